#pragma once

#include "ui/widgets/FilteredListController.h"

#include <QHash>
#include <QString>

namespace tavrin {

// What the Receiving and Sending lists share: rows of a name, a progress bar and a percentage.
// Column 0 shows the name, column 1 no text but the percent in its cell tag (the window paints
// the bar from it), column 2 the percent followed by "%". Each row's tag is its record, and the
// row it was last filled in is remembered, so a new percentage rewrites only that row's cells.
// The user cannot sort these lists; they show no cell tips.
class ProgressListController : public FilteredListController {
    Q_OBJECT
public:
    // A header click, were it allowed: the concrete list's order rule.
    virtual void DoSort(qint64 column) = 0;

    // Higher percentage first: -1, 1 or 0 for equal.
    static qint64 ComparePercent(qint64 first, qint64 second);

protected:
    // Does not bind the view: the window does.
    explicit ProgressListController(ListView* view);

    // Fills one row from a record: the name, the record as row tag, then the progress cells.
    void FillProgressRow(const ListItemPtr& item, qint64 row, const QString& name, qint64 percent);
    // Cell tag (row, 1) := percent, cell (row, 1) := "", cell (row, 2) := percent + "%".
    void FillStatusCell(qint64 row, qint64 percent);
    // The row that shows this very record now, or -1 (no row, out of range, or a stale index
    // that another record's row now holds).
    qint64 RowShowing(const ListItem* item) const;
    // Takes the record out of the model and forgets its row (the view is not redrawn).
    void RemoveRecord(const ListItemPtr& item);
    void ForgetAllRows() { RowLookupDict.clear(); }

    tavrin::CellTip* CellTipRequested(qint64, qint64) override { return nullptr; }
    void Sort(qint64 column, qint64 direction) override;

    // The direction of the last sort request; nothing reads it.
    qint64 SortDirection = 1;

private:
    QHash<const ListItem*, qint64> RowLookupDict;
};

} // namespace tavrin
