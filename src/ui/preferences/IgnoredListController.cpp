/*
 * Fills, toggles and sorts a list whose rows carry a check box and a text, leaving it to
 * subclasses what an ID, a check flag and a text are. A toggle flips the flag in the record
 * reached through the row's tag and adds or withdraws the ID in mUnChecked, which sorting never
 * touches. Sorting orders the Model and then calls PopulateView; the comparators read
 * SortDirection, so it has to be set before they run.
 */
#include "ui/preferences/IgnoredListController.h"

#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

#include <algorithm>

namespace tavrin {

IgnoredListController::IgnoredListController(ListView* view)
    : FilteredListController(view, BindView::No)
{
}

void IgnoredListController::AddIDs(const QStringList& ids)
{
    for (const QString& id : ids)
        AddID(id);
}

void IgnoredListController::FillRow(const ListItemPtr& item, qint64 row)
{
    if (!View || !item)
        return;
    const bool* checked = CheckedOf(*item);
    if (!checked)
        return;
    View->SetCellCheck(int(row), 0, *checked);
    View->SetCellText(int(row), 1, TextOf(*item));
    // The tag is how RowActionRequested finds the record again, whatever order the rows are in.
    View->SetRowTag(int(row), item);
    RowLookupDict.insert(item.get(), row);
}

void IgnoredListController::RowActionRequested(qint64 row)
{
    if (Extensions::RowOutOfBounds(View.data(), row))
        return;
    const ListItemPtr item = View->RowTagAt(int(row));
    bool* checked = item ? CheckedOf(*item) : nullptr;
    if (!checked)
        return;
    *checked = !*checked;
    View->SetCellCheck(int(row), 0, *checked);
    const QString id = IDOf(*item);
    // Matching goes through SameID, so an ID spelled differently in another row finds or withdraws
    // the same mark.
    const auto same = [this, &id](const QString& other) { return SameID(other, id); };
    if (*checked)
        mUnChecked.removeIf(same);
    else if (std::none_of(mUnChecked.cbegin(), mUnChecked.cend(), same))
        mUnChecked.append(id);
    View->SetSelectedRowIndex(int(row));
}

void IgnoredListController::Sort(qint64 column, qint64 direction)
{
    SortDirection = direction;
    DoSort(column);
    PopulateView();
}

void IgnoredListController::DoSort(qint64 column)
{
    if (column == 0)
        SortByCheckedAndName();
    else if (column == 1)
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
}

qint64 IgnoredListController::SortByName(const ListItemPtr& a, const ListItemPtr& b) const
{
    if (!a || !b)
        return 0;
    const int order = TextOf(*a).compare(TextOf(*b), Qt::CaseInsensitive);
    if (order == 0)
        return 0;
    const qint64 ascending = order > 0 ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

qint64 IgnoredListController::SortByChecked(const ListItemPtr& a, const ListItemPtr& b) const
{
    const bool* left = a ? CheckedOf(*a) : nullptr;
    const bool* right = b ? CheckedOf(*b) : nullptr;
    if (!left || !right || *left == *right)
        return 0;
    // Ascending lists the unticked rows first.
    const qint64 ascending = *left ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

void IgnoredListController::SortByCheckedAndName()
{
    // Texts ascending first; the stable sort by check state then keeps them in order.
    const qint64 direction = SortDirection;
    // SortByName reads SortDirection, so it is held at 1 for the first pass and put back for the
    // second. With direction 0 the ticked rows come first, yet each group still runs from A to Z.
    SortDirection = 1;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
    SortDirection = direction;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByChecked(a, b); });
}

} // namespace tavrin
