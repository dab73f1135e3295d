/*
 * Feeds the activity list view from the tracker's model and keeps cell texts, tips and sorting in
 * step with it. Construction links both sides: the tracker gets a pointer through which it pushes
 * new rows, and the controller takes over the tracker's model, so a sort here reorders the
 * tracker's list as well.
 */
#include "ui/activity/ActivityListController.h"

#include "ui/activity/ActivityListItem.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

namespace {

// Reduces a comparison to -1, 0 or 1 and flips it unless the direction is 1: a comparison of 5
// with direction 0 gives -1. Equal items stay 0 either way.
qint64 Directed(qint64 direction, int comparison)
{
    const qint64 sign = comparison > 0 ? 1 : (comparison < 0 ? -1 : 0);
    return direction == 1 ? sign : -sign;
}

// Null for an empty pointer or another item type, so callers must test the result.
const ActivityListItem* AsActivity(const ListItemPtr& item)
{
    return dynamic_cast<const ActivityListItem*>(item.get());
}

} // namespace

ActivityListController::ActivityListController(ListView* view)
    : FilteredListController(view, BindView::Yes)
{
    ActivityTracker* tracker = ActivityTracker::GetInstance();
    tracker->Controller = this;
    Model = tracker->List;
    InsertNewItemsAtTop = true;
}

ActivityListController::~ActivityListController()
{
    // Whichever controller the tracker names now, it stops showing new rows at once.
    if (ActivityTracker::HasInstance())
        ActivityTracker::GetInstance()->Controller = nullptr;
}

void ActivityListController::Update(const QVariantMap&)
{
}

void ActivityListController::RemoveItemFromViewOnly(const ListItemPtr& item)
{
    if (!View)
        return;
    // Newest rows go on top, so the oldest is usually the last one.
    for (int row = View->RowCount() - 1; row >= 0; --row) {
        // Compares pointers with the tag FillRow stored, so another row with equal texts is not
        // taken for this one.
        if (View->RowTagAt(row) == item) {
            View->RemoveRow(row);
            return;
        }
    }
}

void ActivityListController::FillRow(const ListItemPtr& item, qint64 row)
{
    const ActivityListItem* activity = AsActivity(item);
    if (!View || !activity)
        return;
    View->SetCellText(int(row), 0, activity->TimeString);
    View->SetCellText(int(row), 1, activity->rowText);
    // Tips and row removal find the item again through this tag.
    View->SetRowTag(int(row), item);
}

tavrin::CellTip* ActivityListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    tip->Clear();
    if (!RowInView(row))
        return tip;
    const ActivityListItem* item = AsActivity(View->RowTagAt(int(row)));
    if (!item)
        return tip;
    if (column == 0) {
        tip->Content = item->SQLTimeText;
    } else {
        tip->Content = item->expandedText;
        tip->YOffset = 20;
    }
    return tip;
}

void ActivityListController::Sort(qint64 column, qint64 direction)
{
    // The comparisons read SortDirection, so it has to be set before DoSort runs.
    SortDirection = direction;
    DoSort(column);
    PopulateView();
}

void ActivityListController::DoSort(qint64 column)
{
    if (column == 0)
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByTime(a, b); });
    else if (column == 1)
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByEventText(a, b); });
}

// Works on whole seconds, so rows of the same second count as equal.
qint64 ActivityListController::SortByTime(const ListItemPtr& a, const ListItemPtr& b) const
{
    const ActivityListItem* first = AsActivity(a);
    const ActivityListItem* second = AsActivity(b);
    const qint64 x = first ? first->SortTime : 0;
    const qint64 y = second ? second->SortTime : 0;
    return Directed(SortDirection, x > y ? 1 : (x < y ? -1 : 0));
}

qint64 ActivityListController::SortByEventText(const ListItemPtr& a, const ListItemPtr& b) const
{
    return Directed(SortDirection, QString::compare(a ? a->rowText : QString(), b ? b->rowText : QString()));
}

} // namespace tavrin
