#pragma once

#include "ui/activity/FolderInvite.h"
#include "ui/activity/InviteListController.h"

namespace tavrin {

// The pending folder invitations of the main window: drops stale ones on every load, lists the
// rest newest on top, and accepts or ignores one on request.
class FolderInviteListController : public InviteListController {
    Q_OBJECT
public:
    // Binds the view and loads the list at once.
    explicit FolderInviteListController(ListView* view);

    virtual void AcceptInvite(const FolderInvitePtr& invite);
    virtual void IgnoreInvite(const FolderInvitePtr& invite);
    void LoadInvites() override;

protected:
    void AcceptRow(qint64 row) override;
    void IgnoreRow(qint64 row) override;

private:
    FolderInvitePtr InviteAt(qint64 row) const;
};

} // namespace tavrin
