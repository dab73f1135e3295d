/*
 * Keeps the view's rows in step with a model that may be filtered. A new item always enters the
 * model, but gets a row at once only while no filter is on and a view exists.
 */
#include "ui/widgets/FilteredListController.h"

#include "ui/widgets/ListView.h"

namespace tavrin {

FilteredListController::FilteredListController(ListView* view, BindView bind)
    : ListController(view, bind)
{
}

void FilteredListController::AddItem(const ListItemPtr& item)
{
    Model->AddItem(item);
    if (ViewIsFiltered || !View)
        return;
    const qint64 row = MakeRow();
    FillRow(item, row);
}

void FilteredListController::ClearFilter()
{
    ViewIsFiltered = false;
    CurrentFilterString.clear();
    Model->ClearFilter();
    if (View)
        View->DeleteAllRows();
    PopulateView();
}

void FilteredListController::Filter(const QString& text)
{
    ViewIsFiltered = true;
    CurrentFilterString = text;
    Model->Filter(text);
    PopulateView();
}

} // namespace tavrin
