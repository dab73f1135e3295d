/*
 * Turns the configuration's folder entries into check-box rows and keeps track of which folder IDs
 * are ticked. Each entry becomes one record that serves as row tag, sort key and source for
 * refilling the row. A tick is held in three places that have to agree: the record's Checked, the
 * cell, and CheckedFolderIDs. Update must run before SetCheckedFoldersForDevice, which reads the
 * records from the view's rows; CheckedFoldersChanged then compares the ticked IDs with the
 * starting set.
 */
#include "ui/main/CheckedFolderListController.h"

#include "base/App.h"
#include "common/TypeMismatchException.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/RemovalQuestions.h"

#include <QDir>
#include <QFileInfo>

namespace tavrin {

namespace {

// A text value of an entry: the default when the key is missing or null, a failure when the
// value is of another kind.
QString TextValue(const QVariantMap& entry, const QString& key, const QString& fallback)
{
    const auto it = entry.constFind(key);
    if (it == entry.constEnd() || it->isNull())
        return fallback;
    if (it->typeId() != QMetaType::QString)
        throw TypeMismatchException(QStringLiteral("The folder entry's \"") + key + QStringLiteral("\" is not text."));
    return it->toString();
}

// Same rules as TextValue, with no conversion: the text "true" or the number 1 throws instead of
// counting as true.
bool BoolValue(const QVariantMap& entry, const QString& key, bool fallback)
{
    const auto it = entry.constFind(key);
    if (it == entry.constEnd() || it->isNull())
        return fallback;
    if (it->typeId() != QMetaType::Bool)
        throw TypeMismatchException(QStringLiteral("The folder entry's \"") + key
                                    + QStringLiteral("\" is not true or false."));
    return it->toBool();
}

// The name the delivery folder has on disk, or empty when it is not there (the row then keeps
// the e-mail label).
QString DiskNameOfFolder(const QString& path)
{
    if (path.isEmpty())
        return {};
    // cleanPath drops a trailing slash, after which fileName gives the last folder: "/data/Inbox/"
    // becomes "/data/Inbox" and yields "Inbox". Uncleaned, the name would come out empty.
    const QFileInfo info(QDir::cleanPath(path));
    return info.isDir() ? info.fileName() : QString();
}

} // namespace

CheckedFolderListController::CheckedFolderListController(ListView* view)
    : FilteredListController(view, BindView::No)
{
}

// Null for a row outside the list and for a row whose tag is no folder record, so callers test the
// result before using it.
CheckedFolderListItemPtr CheckedFolderListController::RowItem(qint64 row) const
{
    if (Extensions::RowOutOfBounds(View.data(), row))
        return {};
    return std::dynamic_pointer_cast<CheckedFolderListItem>(View->RowTagAt(int(row)));
}

void CheckedFolderListController::Update(const QVariantList& entries)
{
    for (const QVariant& entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            throw TypeMismatchException(QStringLiteral("A folder entry is not a dictionary."));
        const CheckedFolderListItemPtr item = FolderDictToItem(entry.toMap());
        // The delivery folder carries the user's e-mail address as its label; its row shows the
        // folder's own name, while tip and search keep the address.
        if (!App::emailAddress.isEmpty() && item->Label.compare(App::emailAddress, Qt::CaseInsensitive) == 0) {
            // The conversion above has already joined the search text and set the tip, so a label
            // replaced here changes only what the row shows and is sorted by.
            const QString diskName = DiskNameOfFolder(item->Path);
            if (!diskName.isEmpty())
                item->Label = diskName;
        }
        AddItem(item);
    }
}

CheckedFolderListItemPtr CheckedFolderListController::FolderDictToItem(const QVariantMap& entry)
{
    const QString unknown = QStringLiteral("<unknown>");
    auto item = std::make_shared<CheckedFolderListItem>();
    item->id = TextValue(entry, QStringLiteral("id"), QString());
    // A missing label and an empty one differ: the first is shown as "<unknown>", the second stays
    // empty and GetLabelOrID shows the ID instead.
    item->Label = TextValue(entry, QStringLiteral("label"), unknown);
    item->Type = TextValue(entry, QStringLiteral("type"), unknown);
    item->Path = TextValue(entry, QStringLiteral("path"), unknown);
    item->Paused = BoolValue(entry, QStringLiteral("paused"), false);
    // Joined once from the values read above, so it has to follow them. Label "Photos", ID "ab-1"
    // and path "/p" give "Photos ab-1 /p".
    item->rowText = item->Label + QStringLiteral(" ") + item->id + QStringLiteral(" ") + item->Path;
    item->SetExpandedText();
    item->data = entry;

    const auto devices = entry.constFind(QStringLiteral("devices"));
    // An entry without devices, or with null there, is a folder shared with nobody; only a value
    // of another kind is an error.
    if (devices != entry.constEnd() && !devices->isNull()) {
        if (devices->typeId() != QMetaType::QVariantList)
            throw TypeMismatchException(QStringLiteral("The folder entry's \"devices\" is not a list."));
        const QVariantList list = devices->toList();
        for (const QVariant& device : list) {
            if (device.typeId() != QMetaType::QVariantMap)
                throw TypeMismatchException(QStringLiteral("A device of the folder entry is not a dictionary."));
            const QString deviceID = TextValue(device.toMap(), QStringLiteral("deviceID"), QString());
            // Used as a set: key and value are the same, and a device listed twice leaves one
            // entry.
            item->deviceIDLookupDict.insert(deviceID, deviceID);
        }
    }

    // When two entries carry the same ID, the later record takes the place of the earlier one
    // here, though Update adds a row for both.
    ItemLookupDict.insert(item->id, item);
    return item;
}

void CheckedFolderListController::FillRow(const ListItemPtr& listItem, qint64 row)
{
    if (!View)
        return;
    const auto item = std::dynamic_pointer_cast<CheckedFolderListItem>(listItem);
    if (!item)
        return;
    View->SetCellCheck(int(row), 0, item->Checked);
    View->SetCellText(int(row), 1, GetLabelOrID(*item));
    View->SetRowTag(int(row), item);
    RowLookupDict.insert(item.get(), row);
}

QString CheckedFolderListController::GetLabelOrID(const CheckedFolderListItem& item) const
{
    return item.Label.isEmpty() ? item.id : item.Label;
}

void CheckedFolderListController::RowActionRequested(qint64 row)
{
    const CheckedFolderListItemPtr item = RowItem(row);
    if (!item)
        return;
    // Record, cell and ID set change together: a refill after sorting draws the tick from the
    // record, while saving reads the set.
    item->Checked = !item->Checked;
    View->SetCellCheck(int(row), 0, item->Checked);
    if (item->Checked)
        CheckedFolderIDs.insert(item->id, true);
    else
        CheckedFolderIDs.remove(item->id);
    View->SetSelectedRowIndex(int(row));
}

void CheckedFolderListController::SetCheckedFoldersForDevice(const QString& deviceID)
{
    if (!View)
        return;
    for (int row = 0; row < View->RowCount(); ++row) {
        const auto item = std::dynamic_pointer_cast<CheckedFolderListItem>(View->RowTagAt(row));
        if (!item)
            return;
        // The lookup is exact and case-sensitive, so the device ID must be spelled as in the
        // folder entries.
        item->Checked = item->deviceIDLookupDict.contains(deviceID);
        View->SetCellCheck(row, 0, item->Checked);
        if (item->Checked) {
            // Both sets receive the same IDs, so a later comparison finds a difference only where
            // the user has changed a tick.
            CheckedFolderIDs.insert(item->id, true);
            OriginalCheckedList.insert(item->id, true);
        }
    }
}

QStringList CheckedFolderListController::GetCheckedFolderIDs() const
{
    // The IDs come in the hash's order, which is neither the order of the rows nor a stable one.
    return CheckedFolderIDs.keys();
}

// Compares the two sets in both directions. With a and b ticked at the start and b and c ticked
// now, c goes to AddedFolderIDs and a to RemovedFolderIDs. A second call would append the same IDs
// again.
bool CheckedFolderListController::CheckedFoldersChanged()
{
    bool changed = false;
    for (auto it = CheckedFolderIDs.constBegin(); it != CheckedFolderIDs.constEnd(); ++it) {
        if (!OriginalCheckedList.contains(it.key())) {
            AddedFolderIDs.append(it.key());
            changed = true;
        }
    }
    for (auto it = OriginalCheckedList.constBegin(); it != OriginalCheckedList.constEnd(); ++it) {
        if (!CheckedFolderIDs.contains(it.key())) {
            RemovedFolderIDs.append(it.key());
            changed = true;
        }
    }
    return changed;
}

tavrin::CellTip* CheckedFolderListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    // Cleared before the checks, so each early return hands back a tip without text from an
    // earlier cell.
    tip->Clear();
    if (column != 1)
        return tip;
    const CheckedFolderListItemPtr item = RowItem(row);
    if (!item)
        return tip;
    tip->Content = item->ExpandedText;
    tip->XOffset = 20;
    return tip;
}

// The list offers no context-menu command.
void CheckedFolderListController::ContextMenuRequested(QMenu&, qint64, qint64) {}
void CheckedFolderListController::ContextMenuItemSelected(QAction*, qint64, qint64) {}

void CheckedFolderListController::Sort(qint64 column, qint64 direction)
{
    // Set before DoSort, because the comparison methods read the direction from this field.
    SortDirection = direction;
    DoSort(column);
    // Rows are refilled from the records, so the ticks survive the sort.
    PopulateView();
}

void CheckedFolderListController::DoSort(qint64 column)
{
    if (column == 0)
        SortByCheckedAndName();
    else if (column == 1)
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
}

// Compares the text shown in the row, ignoring case, and gives -1, 0 or 1. "b" against "A" gives 1
// when ascending and -1 when descending; a record that is no folder counts as equal to anything.
qint64 CheckedFolderListController::SortByName(const ListItemPtr& a, const ListItemPtr& b) const
{
    const auto* left = dynamic_cast<const CheckedFolderListItem*>(a.get());
    const auto* right = dynamic_cast<const CheckedFolderListItem*>(b.get());
    if (!left || !right)
        return 0;
    const int order = GetLabelOrID(*left).compare(GetLabelOrID(*right), Qt::CaseInsensitive);
    if (order == 0)
        return 0;
    const qint64 ascending = order > 0 ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

qint64 CheckedFolderListController::SortByChecked(const ListItemPtr& a, const ListItemPtr& b) const
{
    const auto* left = dynamic_cast<const CheckedFolderListItem*>(a.get());
    const auto* right = dynamic_cast<const CheckedFolderListItem*>(b.get());
    if (!left || !right || left->Checked == right->Checked)
        return 0;
    // Ascending lists the unticked rows first.
    const qint64 ascending = left->Checked ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

void CheckedFolderListController::SortByCheckedAndName()
{
    // Labels ascending first; the stable sort by check state then keeps each group in that order.
    const qint64 direction = SortDirection;
    // SortByName reads this field, so it is forced to ascending for the first pass and restored
    // before the second. Descending with Beta and Alpha ticked and Gamma not, the result is Alpha,
    // Beta, Gamma: ticked rows first, labels still from A to Z.
    SortDirection = 1;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
    SortDirection = direction;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByChecked(a, b); });
}

void CheckedFolderListController::DeleteFolder(const FolderListItem& item)
{
    AskUserRemoveFolder(item.id);
}

void CheckedFolderListController::ShowFolderEdit(qint64 row)
{
    const CheckedFolderListItemPtr item = RowItem(row);
    // Passes on the entry as it was given to Update, so a label replaced by the folder's disk name
    // does not reach the edit window. Without the hook nothing happens.
    if (item && MainWindowHooks::Get().editFolder)
        MainWindowHooks::Get().editFolder(item->data);
}

} // namespace tavrin
