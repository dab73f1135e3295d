#pragma once

#include "ui/widgets/ListController.h"

namespace tavrin {

// A ListController with a text filter, driven by the list's ListSearchField. The filter keeps
// the items whose rowText contains the text, ignoring case, in model order.
//
// Concrete controllers fill rows in FillRow as with ListController. When they rebuild their
// items they restore the user's view from CurrentSortColumn/ViewIsSorted and
// CurrentFilterString/ViewIsFiltered before PopulateView().
class FilteredListController : public ListController {
    Q_OBJECT
public:
    explicit FilteredListController(ListView* view, BindView bind = BindView::Yes);

    // Adds the item to the model; makes and fills a row only while no filter is in force (a
    // filtered view shows it after the next Filter it matches or ClearFilter).
    void AddItem(const ListItemPtr& item) override;
    // Removes the filter and shows every item again (always repopulates).
    virtual void ClearFilter();
    // Filters all items (not the previous result) by the text and repopulates.
    virtual void Filter(const QString& text);

    QString FilterText() const { return CurrentFilterString; }
    bool IsFiltered() const { return ViewIsFiltered; }

protected:
    QString CurrentFilterString;
    bool ViewIsFiltered = false;
};

} // namespace tavrin
