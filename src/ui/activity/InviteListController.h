#pragma once

#include "ui/widgets/ListController.h"

namespace tavrin {

class Configuration;

// What the device and folder invitation lists share: one row per invitation with its text, the
// expanded text as the cell tip, and "Accept Invite" / "Ignore Invite" on the context menu; a
// row's action accepts it. The lists differ in which invitations are stale and what accepting or
// ignoring does.
class InviteListController : public ListController {
    Q_OBJECT
public:
    explicit InviteListController(ListView* view);

    virtual void DoRowAction(qint64 row);
    virtual void LoadInvites() = 0;

protected:
    // The configuration client the lists check invitations against.
    static Configuration* Config();

    // The invitation listed in the row; null outside the view.
    ListItemPtr ItemAt(qint64 row) const;
    virtual void AcceptRow(qint64 row) = 0;
    virtual void IgnoreRow(qint64 row) = 0;

    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override;
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override;
    void FillRow(const ListItemPtr& item, qint64 row) override;
    void RowActionRequested(qint64 row) override;
};

} // namespace tavrin
