#pragma once

#include "base/ObserverInterface.h"
#include "ui/widgets/FilteredListController.h"

namespace tavrin {

// Drives the Activity window's list. Its model is the activity tracker's own list (shared, not
// copied), newest rows on top; while it is the tracker's controller every new row shows at once.
class ActivityListController : public FilteredListController, public ObserverInterface {
    Q_OBJECT
public:
    explicit ActivityListController(ListView* view);
    ~ActivityListController() override;

    // Never registered with a subject: does nothing.
    void Update(const QVariantMap& payload) override;

    // Takes the row of an item that left the tracker's list out of the view.
    void RemoveItemFromViewOnly(const ListItemPtr& item);

    virtual void DoSort(qint64 column);
    virtual qint64 SortByEventText(const ListItemPtr& a, const ListItemPtr& b) const;
    virtual qint64 SortByTime(const ListItemPtr& a, const ListItemPtr& b) const;

    // 1 selects the ascending comparisons, any other value the descending ones.
    qint64 SortDirection = 1;

protected:
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void FillRow(const ListItemPtr& item, qint64 row) override;
    void Sort(qint64 column, qint64 direction) override;
};

} // namespace tavrin
