#pragma once

#include "ui/activity/DeviceInvite.h"
#include "ui/activity/FoliteListController.h"
#include "ui/widgets/ListController.h"

#include <QPointer>

namespace tavrin {

// The pending device invitations of the main window: drops stale ones on every load, lists the
// rest newest on top, and accepts or ignores one on request.
class DeviteListController : public ListController {
    Q_OBJECT
public:
    // Binds the view and loads the list at once.
    explicit DeviteListController(ListView* view);

    virtual void AcceptInvite(const DeviceInvitePtr& invite);
    virtual void DoRowAction(qint64 row);
    virtual void IgnoreInvite(const DeviceInvitePtr& invite);
    virtual void LoadInvites();

    // The folder invitations of the same window, reloaded after a device is ignored.
    QPointer<FoliteListController> FolderInvitesController;

protected:
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override;
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override;
    void FillRow(const ListItemPtr& item, qint64 row) override;
    void RowActionRequested(qint64 row) override;

private:
    DeviceInvitePtr InviteAt(qint64 row) const;
};

} // namespace tavrin
