#pragma once

#include "ui/activity/FolderInvite.h"
#include "ui/widgets/ListController.h"

namespace tavrin {

// The pending folder invitations of the main window: drops stale ones on every load, lists the
// rest newest on top, and accepts or ignores one on request.
class FoliteListController : public ListController {
    Q_OBJECT
public:
    // Binds the view and loads the list at once.
    explicit FoliteListController(ListView* view);

    virtual void AcceptInvite(const FolderInvitePtr& invite);
    virtual void DoRowAction(qint64 row);
    virtual void IgnoreInvite(const FolderInvitePtr& invite);
    virtual void LoadInvites();
    virtual void SaveFolderInviteData(const FolderInvitePtr& invite);

protected:
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override;
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override;
    void FillRow(const ListItemPtr& item, qint64 row) override;
    void RowActionRequested(qint64 row) override;

private:
    FolderInvitePtr InviteAt(qint64 row) const;
};

} // namespace tavrin
