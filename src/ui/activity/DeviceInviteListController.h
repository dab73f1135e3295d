#pragma once

#include "ui/activity/DeviceInvite.h"
#include "ui/activity/FolderInviteListController.h"
#include "ui/activity/InviteListController.h"

#include <QPointer>

namespace tavrin {

// The pending device invitations of the main window: drops stale ones on every load, lists the
// rest newest on top, and accepts or ignores one on request.
class DeviceInviteListController : public InviteListController {
    Q_OBJECT
public:
    // Binds the view and loads the list at once.
    explicit DeviceInviteListController(ListView* view);

    virtual void AcceptInvite(const DeviceInvitePtr& invite);
    virtual void IgnoreInvite(const DeviceInvitePtr& invite);
    void LoadInvites() override;

    // The folder invitations of the same window, reloaded after a device is ignored.
    QPointer<FolderInviteListController> FolderInvitesController;

protected:
    void AcceptRow(qint64 row) override;
    void IgnoreRow(qint64 row) override;

private:
    DeviceInvitePtr InviteAt(qint64 row) const;
};

} // namespace tavrin
