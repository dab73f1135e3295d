#pragma once

#include "ui/widgets/FilteredListController.h"

#include <QHash>
#include <QStringList>

namespace tavrin {

// What the ignored-devices and ignored-folders lists share: one ticked row per ignored ID;
// unticking a row marks its ID to be un-ignored at OK, ticking it again withdraws the mark.
// Column 0 is the check box, column 1 the row's text. The marks live apart from the rows, so
// sorting and filtering keep them; two rows of one ID (as SameID tells) share one mark.
//
// Like the other check lists it does not bind itself: the window sets the list's and the search
// field's controller to it.
class IgnoredListController : public FilteredListController {
    Q_OBJECT
public:
    // At least one row is unticked.
    bool ItemsWereUnignored() const { return !mUnChecked.isEmpty(); }
    // Column 0: by check state, each group by text ascending; column 1: by text; other columns
    // leave the model as it is.
    void DoSort(qint64 column);

    // 1 ascending, any other value descending.
    qint64 SortDirection = 1;

protected:
    explicit IgnoredListController(ListView* view);

    // The ID, the check flag and the column-1 text of a record of this list; CheckedOf answers
    // nullptr for a record of another kind.
    virtual QString IDOf(const ListItem& item) const = 0;
    virtual bool* CheckedOf(ListItem& item) const = 0;
    virtual QString TextOf(const ListItem& item) const = 0;
    // Whether two IDs name the same device or folder.
    virtual bool SameID(const QString& a, const QString& b) const = 0;

    // Adds one ticked row for the ID (its text is the ID).
    virtual void AddID(const QString& id) = 0;
    void AddIDs(const QStringList& ids);
    // The unticked IDs, each once, in the order they were unticked.
    QStringList UnCheckedIDs() const { return mUnChecked; }

    void FillRow(const ListItemPtr& item, qint64 row) override;
    void RowActionRequested(qint64 row) override;
    void Sort(qint64 column, qint64 direction) override;

    qint64 SortByChecked(const ListItemPtr& a, const ListItemPtr& b) const;
    void SortByCheckedAndName();
    qint64 SortByName(const ListItemPtr& a, const ListItemPtr& b) const;

    QHash<const ListItem*, qint64> RowLookupDict;

private:
    QStringList mUnChecked;
};

} // namespace tavrin
