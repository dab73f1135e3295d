#pragma once

#include "ui/widgets/ListItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tavrin {

// The items of one list in model order, with the subset that passed the last text filter.
// The model never sorts or filters by itself; its controller decides when.
class ListModel {
public:
    // Negative: the first item goes before the second; 0: equal; positive: after.
    using SortFunction = std::function<qint64(const ListItemPtr& a, const ListItemPtr& b)>;

    virtual ~ListModel() = default;

    // Appends to Items only; FilteredSet stays as it is until the next Filter or ClearFilter.
    virtual void AddItem(const ListItemPtr& item);
    // Empties FilteredSet and ends the filter.
    virtual void ClearFilter();
    // Rebuilds FilteredSet from Items: the items whose rowText contains the text, ignoring case,
    // in model order. An empty text matches every item.
    virtual void Filter(const QString& text);
    // Inserts before the index (clamped to 0 .. the number of items).
    virtual void InsertItem(const ListItemPtr& item, qint64 index);
    // Removes the first entry of Items that is this very object; FilteredSet is not touched.
    virtual void RemoveItem(const ListItemPtr& item);
    // Sorts FilteredSet, then Items, keeping the order of items that compare equal.
    virtual void Sort(const SortFunction& comparator);

    QList<ListItemPtr> FilteredSet;
    bool IsFiltered = false;
    QList<ListItemPtr> Items;
};

using ListModelPtr = std::shared_ptr<ListModel>;

} // namespace tavrin
