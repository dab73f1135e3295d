/*
 * Keeps two lists that share the same item objects: Items, and the matches of the last Filter in
 * FilteredSet. IsFiltered is kept apart because an empty FilteredSet can also mean that nothing
 * matched.
 */
#include "ui/widgets/ListModel.h"

#include <algorithm>

namespace tavrin {

void ListModel::AddItem(const ListItemPtr& item)
{
    Items.append(item);
}

void ListModel::ClearFilter()
{
    FilteredSet.clear();
    IsFiltered = false;
}

void ListModel::Filter(const QString& text)
{
    FilteredSet.clear();
    for (const ListItemPtr& item : std::as_const(Items)) {
        // A null entry is left out, even when the text is empty.
        if (item && item->rowText.contains(text, Qt::CaseInsensitive))
            FilteredSet.append(item);
    }
    IsFiltered = true;
}

void ListModel::InsertItem(const ListItemPtr& item, qint64 index)
{
    // In a list of 3 items, index -2 becomes 0 and index 9 becomes 3, which appends.
    const qint64 at = std::clamp<qint64>(index, 0, Items.size());
    Items.insert(at, item);
}

void ListModel::RemoveItem(const ListItemPtr& item)
{
    for (qsizetype i = 0; i < Items.size(); ++i) {
        if (Items.at(i) == item) {
            Items.removeAt(i);
            return;
        }
    }
}

void ListModel::Sort(const SortFunction& comparator)
{
    if (!comparator)
        return;
    const auto before = [&comparator](const ListItemPtr& a, const ListItemPtr& b) {
        // std::stable_sort needs a strict order, so equal items (0) must give false.
        return comparator(a, b) < 0;
    };
    std::stable_sort(FilteredSet.begin(), FilteredSet.end(), before);
    std::stable_sort(Items.begin(), Items.end(), before);
}

} // namespace tavrin
