/*
 * Writes progress records into list rows and finds a record's row again through an index keyed by
 * the record's address. Each fill renews the entry, and a lookup is checked against the row's tag
 * before its row is used. A sort reorders the model first and then refills the view.
 */
#include "ui/folderstatus/ProgressListController.h"

#include "ui/widgets/ListView.h"

namespace tavrin {

ProgressListController::ProgressListController(ListView* view)
    : FilteredListController(view, BindView::No)
{
}

qint64 ProgressListController::ComparePercent(qint64 first, qint64 second)
{
    if (first > second)
        return -1;
    if (first < second)
        return 1;
    return 0;
}

void ProgressListController::FillProgressRow(const ListItemPtr& item, qint64 row, const QString& name, qint64 percent)
{
    if (!View)
        return;
    View->SetCellText(int(row), 0, name);
    View->SetRowTag(int(row), item);
    RowLookupDict.insert(item.get(), row);
    FillStatusCell(row, percent);
}

// Uses View unchecked, so the caller must know that the list still exists.
void ProgressListController::FillStatusCell(qint64 row, qint64 percent)
{
    View->SetCellTag(int(row), 1, percent);
    View->SetCellText(int(row), 1, QString());
    View->SetCellText(int(row), 2, QString::number(percent) + QStringLiteral("%"));
}

qint64 ProgressListController::RowShowing(const ListItem* item) const
{
    if (!item || !View)
        return -1;
    const qint64 row = RowLookupDict.value(item, -1);
    if (row < 0 || row >= View->RowCount())
        return -1;
    return View->RowTagAt(int(row)).get() == item ? row : -1;
}

void ProgressListController::RemoveRecord(const ListItemPtr& item)
{
    Model->RemoveItem(item);
    // The key is a bare address, which a later record could be given again.
    RowLookupDict.remove(item.get());
}

void ProgressListController::Sort(qint64 column, qint64 direction)
{
    SortDirection = direction;
    DoSort(column);
    PopulateView();
}

} // namespace tavrin
