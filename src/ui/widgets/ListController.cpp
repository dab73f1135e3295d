/*
 * Turns model items into view rows and passes the view's requests on to the hooks. Rows are made
 * by MakeRow and then written by FillRow, which gets the index MakeRow returned. The view may be
 * gone at any time, so the methods test View before they use it; without a view, added items still
 * reach the model.
 */
#include "ui/widgets/ListController.h"

#include "ui/widgets/ListView.h"

namespace tavrin {

ListController::ListController(ListView* view, BindView bind)
    : Model(std::make_shared<ListModel>())
    , View(view)
{
    // With BindView::No the link runs one way: this controller can make rows, but the view sends
    // it nothing until the view's controller field is set.
    if (view && bind == BindView::Yes)
        view->controller = this;
}

ListController::~ListController() = default;

void ListController::AddItem(const ListItemPtr& item)
{
    Model->AddItem(item);
    if (!View)
        return;
    const qint64 row = MakeRow();
    FillRow(item, row);
}

void ListController::AddItemToViewOnly(const ListItemPtr& item)
{
    if (!View)
        return;
    const qint64 row = MakeRow();
    FillRow(item, row);
}

qint64 ListController::MakeRow()
{
    if (!View)
        return -1;
    // Each row made at the top pushes the others down by one: items A, B, C end up as C, B, A, and
    // a row index taken earlier then points to another item.
    if (InsertNewItemsAtTop) {
        View->InsertRow(0);
        return 0;
    }
    View->AddRow();
    return View->LastAddedRowIndex();
}

void ListController::PopulateView()
{
    if (!View)
        return;
    // A copy: a FillRow handler may change the model while the rows are made.
    const QList<ListItemPtr> source = Model->IsFiltered ? Model->FilteredSet : Model->Items;
    View->DeleteAllRows();
    for (const ListItemPtr& item : source) {
        const qint64 row = MakeRow();
        FillRow(item, row);
    }
    // The row under a tip that shows may now hold another item, or the same one changed.
    View->TipFollowsRow(int(View->currentRow));
}

bool ListController::RowInView(qint64 row) const
{
    // An empty view has a last row index of -1, so even row 0 is refused.
    return View && row >= 0 && row <= View->LastRowIndex();
}

bool ListController::CellInView(qint64 row, qint64 column) const
{
    return RowInView(row) && column >= 0 && column <= View->LastColumnIndex();
}

void ListController::ConstructContextMenu(QMenu& menu, qint64 row, qint64 column)
{
    if (CellInView(row, column))
        ContextMenuRequested(menu, row, column);
}

void ListController::HandleContextMenuSelection(QAction* item, qint64 row, qint64 column)
{
    if (CellInView(row, column))
        ContextMenuItemSelected(item, row, column);
}

// Inside the class the method CellTip hides the type of the same name, so the type is written with
// its namespace.
tavrin::CellTip* ListController::HandleCellTipRequest(qint64 row, qint64 column)
{
    // One tip object serves all cells; it is cleared before the hook fills it, or the last cell's
    // tip could show for this one.
    CellTip()->Clear();
    return CellTipRequested(row, column);
}

void ListController::HandleRowActionRequest(qint64 row)
{
    if (RowInView(row))
        RowActionRequested(row);
}

void ListController::HandleSortRequest(qint64 column, qint64 direction)
{
    // Recorded before Sort runs, so an override already finds the new column and direction in the
    // fields.
    CurrentSortColumn = column;
    CurrentSortDirection = direction;
    ViewIsSorted = true;
    Sort(column, direction);
}

void ListController::HandleDoubleClick(qint64 row)
{
    if (RowInView(row))
        ViewDoubleClicked(row);
}

void ListController::HandleKeyPress(const QString& key)
{
    ViewKeyPressed(key);
}

QString ListController::pwrap(const QString& text) const
{
    return QStringLiteral("(") + text + QStringLiteral(")");
}

QString ListController::qwrap(const QString& text) const
{
    // Returns the text unchanged, unlike ListItem::qwrap.
    return text;
}

tavrin::CellTip* ListController::CellTip()
{
    if (!mCellTip)
        mCellTip = std::make_unique<tavrin::CellTip>();
    return mCellTip.get();
}

void ListController::SetCellTip(std::unique_ptr<tavrin::CellTip> tip)
{
    // Frees the tip held so far, so a pointer CellTip() gave out earlier must not be used
    // afterwards. After a null tip, the next CellTip() call makes a new one.
    mCellTip = std::move(tip);
}

tavrin::CellTip* ListController::CellTipRequested(qint64, qint64)
{
    return nullptr;
}

void ListController::ContextMenuItemSelected(QAction*, qint64, qint64) {}
void ListController::ContextMenuRequested(QMenu&, qint64, qint64) {}
void ListController::FillRow(const ListItemPtr&, qint64) {}
void ListController::RowActionRequested(qint64) {}
void ListController::Sort(qint64, qint64) {}
void ListController::ViewDoubleClicked(qint64) {}
void ListController::ViewKeyPressed(const QString&) {}

} // namespace tavrin
