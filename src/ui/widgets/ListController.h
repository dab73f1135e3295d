#pragma once

#include "ui/widgets/CellTip.h"
#include "ui/widgets/ListModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;

namespace tavrin {

class ListView;

// The base of every list controller: binds one ListView to one ListModel, makes one view row
// per item, and turns what the user does in the view into events for the concrete controller.
//
// Events are protected virtual hooks; one that a subclass does not override does nothing
// (CellTipRequested then gives no tip):
//   FillRow(item, row)                       a row was just made for the item: write its cells
//                                            and store the item as its row tag
//   RowActionRequested(row)                  double click / Return / Enter / Space / check box
//   ContextMenuRequested(menu, row, column)  add actions to the menu for the cell under the
//                                            pointer
//   ContextMenuItemSelected(action, row, column)
//   Sort(column, direction)                  header click (1 ascending, -1 descending): sort
//                                            Model with a comparator, then PopulateView()
//   CellTipRequested(row, column)            fill and return CellTip(), or nullptr for none
//   ViewDoubleClicked(row), ViewKeyPressed(key)
// The Handle... operations check that the row (and column, where one is passed) lies in the
// view and drop the request silently otherwise. The view never sorts or filters by itself.
//
// Ownership: the window keeps the controller; the controller keeps its model (shared, so a
// model can be handed to a second controller) and its tip. View and controller refer to each
// other through guarded pointers, so either may go first.
class ListController : public QObject {
    Q_OBJECT
public:
    // Whether the constructor makes itself the view's controller. Most concrete controllers
    // leave that to the window that makes them.
    enum class BindView { Yes, No };

    explicit ListController(ListView* view, BindView bind = BindView::Yes);
    ~ListController() override;

    // Adds the item to the model and shows it in a new row.
    virtual void AddItem(const ListItemPtr& item);
    // Shows the item in a new row without adding it to the model (also under a filter).
    virtual void AddItemToViewOnly(const ListItemPtr& item);
    // One empty row: at index 0 with InsertNewItemsAtTop, else at the end. Returns its index.
    virtual qint64 MakeRow();
    // Deletes every row, then one row per item of the filtered set (while the model is
    // filtered) or of all items, in model order (reversed on screen with InsertNewItemsAtTop).
    virtual void PopulateView();

    virtual void ConstructContextMenu(QMenu& menu, qint64 row, qint64 column);
    virtual void HandleContextMenuSelection(QAction* item, qint64 row, qint64 column);
    // Clears CellTip(), then returns what CellTipRequested returns (unchecked row and column).
    virtual tavrin::CellTip* HandleCellTipRequest(qint64 row, qint64 column);
    virtual void HandleRowActionRequest(qint64 row);
    // Records the request (CurrentSortColumn, CurrentSortDirection, ViewIsSorted), then Sort.
    virtual void HandleSortRequest(qint64 column, qint64 direction);
    virtual void HandleDoubleClick(qint64 row);
    virtual void HandleKeyPress(const QString& key);

    // New rows go to the top of the view.
    bool InsertNewItemsAtTop = false;
    ListModelPtr Model;
    QPointer<ListView> View;

protected:
    virtual QString pwrap(const QString& text) const;
    virtual QString qwrap(const QString& text) const;

    // The controller's one reusable tip, made on first use.
    tavrin::CellTip* CellTip();
    void SetCellTip(std::unique_ptr<tavrin::CellTip> tip);

    // True when 0 <= row <= the view's last row index (and the same for the column).
    bool RowInView(qint64 row) const;
    bool CellInView(qint64 row, qint64 column) const;

    // ---- events for the concrete controller ----
    virtual tavrin::CellTip* CellTipRequested(qint64 row, qint64 column);
    virtual void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column);
    virtual void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column);
    virtual void FillRow(const ListItemPtr& item, qint64 row);
    virtual void RowActionRequested(qint64 row);
    virtual void Sort(qint64 column, qint64 direction);
    virtual void ViewDoubleClicked(qint64 row);
    virtual void ViewKeyPressed(const QString& key);

    qint64 CurrentSortColumn = -1;
    qint64 CurrentSortDirection = 0;
    bool ViewIsSorted = false;

private:
    std::unique_ptr<tavrin::CellTip> mCellTip;
};

} // namespace tavrin
