/*
 * Turns device entries into list rows with a check box and keeps track of which devices are
 * ticked. Update and LoadDevices make items and hand them to AddItem, which stores them in the
 * model and, when no filter is on, has FillRow write the row. Each row carries its item as the row
 * tag, and the later steps get from a row to its device through that tag. A tick lives in the
 * item's flag, in the cell and in CheckedDeviceIDs, which must change together; the results are
 * read from the ID set, not from the rows.
 */
#include "ui/widgets/CheckedDeviceListController.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

// This device's ID may still be unknown here, in which case nothing is added; GetCheckedDeviceIDs
// and CheckedDevicesChanged therefore try again before they read the set.
CheckedDeviceListController::CheckedDeviceListController(ListView* view)
    : FilteredListController(view, BindView::No)
{
    EnsureThisDevice();
}

// False for every ID while this device's own ID is unknown, so its entry can pass Update at that
// stage; FillRow repeats the test.
bool CheckedDeviceListController::IsThisDevice(const QString& id)
{
    return !mMyID.isEmpty() && SameDeviceID(id, mMyID);
}

void CheckedDeviceListController::EnsureThisDevice()
{
    // An ID not yet known is not an ID: it joins the set once the daemon has reported it.
    if (!mMyID.isEmpty() && !CheckedDeviceIDs.contains(Key(mMyID)))
        CheckedDeviceIDs.insert(Key(mMyID), mMyID);
}

void CheckedDeviceListController::Update(const QVariantList& entries)
{
    for (const QVariant& entry : entries) {
        if (!entry.canConvert<QVariantMap>()) {
            App::tracelog(QStringLiteral("ERROR: a device entry that is not a dictionary was skipped in ")
                          + QStringLiteral("CheckedDeviceListController.Update"));
            continue;
        }
        const CheckedDeviceListItemPtr item = DeviceDictToItem(entry.toMap());
        if (!IsThisDevice(item->id))
            AddItem(item);
    }
}

CheckedDeviceListItemPtr CheckedDeviceListController::DeviceDictToItem(const QVariantMap& entry) const
{
    auto item = std::make_shared<CheckedDeviceListItem>();
    item->Name = Extensions::ValueIgnoringCase(entry, QStringLiteral("name")).toString();
    item->id = Extensions::ValueIgnoringCase(entry, QStringLiteral("deviceId")).toString();

    QString firstAddress;
    QString addressText;
    const QVariant addresses = Extensions::ValueIgnoringCase(entry, QStringLiteral("addresses"));
    if (addresses.isValid()) {
        const QStringList list = addresses.toStringList();
        // An empty address list yields an empty string here, not an out-of-range access.
        firstAddress = list.value(0);
        addressText = list.join(Extensions::ToText(Extensions::EndOfLine::Platform));
    }
    item->Paused = Extensions::ValueIgnoringCase(entry, QStringLiteral("paused")).toBool();

    // The search text holds only the first address; the full list of addresses goes into
    // expandedText alone.
    item->rowText = item->Name + QStringLiteral(" ") + item->pwrap(firstAddress) + QStringLiteral(" ID:") + item->id;
    const QString eol = Extensions::ToText(Extensions::EndOfLine::Platform);
    item->expandedText = QStringLiteral("Name: ") + item->Name + eol + QStringLiteral("ID: ") + item->id + eol
                         + QStringLiteral("Addresses: ") + addressText + eol + QStringLiteral("Paused: ")
                         + Extensions::ToText(item->Paused);
    item->data = entry;
    return item;
}

// The row already exists when this is called, so an item that may not be shown is dealt with by
// removing that row. Its item stays in the model.
void CheckedDeviceListController::FillRow(const ListItemPtr& listItem, qint64 row)
{
    if (!View)
        return;
    const auto item = std::dynamic_pointer_cast<CheckedDeviceListItem>(listItem);
    if (!item || IsThisDevice(item->id)) {
        View->RemoveRow(int(row));
        return;
    }
    View->SetCellCheck(int(row), 0, item->Checked);
    View->SetCellText(int(row), 1, GetNameOrID(*item));
    // Sorting and filtering change which row a device is in, so the item travels with the row and
    // is not looked up by row number.
    View->SetRowTag(int(row), item);
}

void CheckedDeviceListController::RowActionRequested(qint64 row)
{
    if (Extensions::RowOutOfBounds(View.data(), row))
        return;
    const auto item = std::dynamic_pointer_cast<CheckedDeviceListItem>(View->RowTagAt(int(row)));
    if (!item)
        return;
    item->Checked = !item->Checked;
    View->SetCellCheck(int(row), 0, item->Checked);
    if (item->Checked) {
        // An item without an ID can show a tick but has nothing to record: an empty key would put
        // a device that does not exist among the results.
        if (!item->id.isEmpty())
            CheckedDeviceIDs.insert(Key(item->id), item->id);
    } else {
        CheckedDeviceIDs.remove(Key(item->id));
    }
    View->SetSelectedRowIndex(int(row));
}

// Walks the view's rows, not the model, so the devices must have been loaded and given rows before
// this call. An ID without a row is neither ticked nor recorded.
void CheckedDeviceListController::SetCheckedDevicesForFolder(const QVariantMap& deviceIDs)
{
    if (!View)
        return;
    // Folding the keys once lets each row be tested with one hash lookup, whatever the case of the
    // IDs in the folder's dictionary.
    QHash<QString, bool> keys;
    for (auto it = deviceIDs.constBegin(); it != deviceIDs.constEnd(); ++it)
        keys.insert(Key(it.key()), true);
    for (int row = 0; row < View->RowCount(); ++row) {
        const auto item = std::dynamic_pointer_cast<CheckedDeviceListItem>(View->RowTagAt(row));
        if (!item)
            continue;
        item->Checked = !item->id.isEmpty() && keys.contains(Key(item->id));
        View->SetCellCheck(row, 0, item->Checked);
        if (item->Checked) {
            // A ticked ID enters both sets, so a row the user then leaves alone counts as neither
            // added nor removed.
            CheckedDeviceIDs.insert(Key(item->id), item->id);
            OriginalCheckedList.insert(Key(item->id), item->id);
        }
    }
}

QStringList CheckedDeviceListController::GetCheckedDeviceIDs()
{
    EnsureThisDevice();
    // The values come out of a hash, so callers must not rely on their order.
    return CheckedDeviceIDs.values();
}

bool CheckedDeviceListController::CheckedDevicesChanged()
{
    EnsureThisDevice();
    bool changed = false;
    // With a starting set of A and B and a checked set of B and C, this loop appends C to the
    // added IDs and the next one appends A to the removed IDs.
    for (auto it = CheckedDeviceIDs.constBegin(); it != CheckedDeviceIDs.constEnd(); ++it) {
        if (!OriginalCheckedList.contains(it.key())) {
            AddedDeviceIDs.append(it.value());
            changed = true;
        }
    }
    for (auto it = OriginalCheckedList.constBegin(); it != OriginalCheckedList.constEnd(); ++it) {
        if (!CheckedDeviceIDs.contains(it.key())) {
            RemovedDeviceIDs.append(it.value());
            changed = true;
        }
    }
    return changed;
}

QVariantList CheckedDeviceListController::GetDeviceDictionaries() const
{
    return {};
}

QString CheckedDeviceListController::GetNameOrID(const CheckedDeviceListItem& item) const
{
    return item.Name.isEmpty() ? item.id : item.Name;
}

void CheckedDeviceListController::Sort(qint64 column, qint64 direction)
{
    // The comparison methods read SortDirection, so it has to be set before DoSort. The view is
    // populated afterwards because DoSort reorders only the model.
    SortDirection = direction;
    DoSort(column);
    PopulateView();
}

void CheckedDeviceListController::DoSort(qint64 column)
{
    if (column == 0)
        SortByCheckedAndName();
    else if (column == 1)
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
}

// Reduces the text comparison to 1, 0 or -1 and flips the sign when not ascending: "alpha" against
// "Beta" gives -1 ascending and 1 descending. An item of another type compares as equal to
// everything.
qint64 CheckedDeviceListController::SortByName(const ListItemPtr& a, const ListItemPtr& b) const
{
    const auto* left = dynamic_cast<const CheckedDeviceListItem*>(a.get());
    const auto* right = dynamic_cast<const CheckedDeviceListItem*>(b.get());
    if (!left || !right)
        return 0;
    const int order = GetNameOrID(*left).compare(GetNameOrID(*right), Qt::CaseInsensitive);
    if (order == 0)
        return 0;
    const qint64 ascending = order > 0 ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

qint64 CheckedDeviceListController::SortByChecked(const ListItemPtr& a, const ListItemPtr& b) const
{
    const auto* left = dynamic_cast<const CheckedDeviceListItem*>(a.get());
    const auto* right = dynamic_cast<const CheckedDeviceListItem*>(b.get());
    if (!left || !right || left->Checked == right->Checked)
        return 0;
    // Ascending lists the unticked rows first.
    const qint64 ascending = left->Checked ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

void CheckedDeviceListController::SortByCheckedAndName()
{
    // Names ascending first, then the stable sort by check state keeps them in order.
    const qint64 direction = SortDirection;
    SortDirection = 1;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
    // The requested direction must be back before the second sort, since it applies to the check
    // state only. Descending, a ticked "b", an unticked "c" and a ticked "a" end as a, b, c:
    // ticked rows first, names still ascending.
    SortDirection = direction;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByChecked(a, b); });
}

tavrin::CellTip* CheckedDeviceListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    // Clearing first makes each early return below hand back an empty tip, which means no tip.
    tip->Clear();
    if (Extensions::RowOutOfBounds(View.data(), row))
        return tip;
    const auto item = std::dynamic_pointer_cast<CheckedDeviceListItem>(View->RowTagAt(int(row)));
    if (!item || column != 1)
        return tip;
    tip->Content = QStringLiteral("Device ID: ") + splitDeviceID(item->id);
    tip->XOffset = 20;
    tip->YOffset = 20;
    return tip;
}

void CheckedDeviceListController::LoadDevices()
{
    // These rows get no rowText, so the filter finds none of them; this device's row is
    // dropped as it is filled.
    const Configuration* config = Configuration::GetInstance();
    // Iterates over its own copy of the list, so a change to the configuration's list during
    // AddItem cannot invalidate the loop.
    const QList<Configuration::DevicePtr> devices = config->devices;
    for (const Configuration::DevicePtr& device : devices) {
        if (!device)
            continue;
        // Unlike the items made by Update, these carry the introducer's ID but keep data empty and
        // Paused at false.
        auto item = std::make_shared<CheckedDeviceListItem>();
        item->Name = device->name;
        item->id = device->deviceID;
        item->IntroBy = device->introducedBy;
        AddItem(item);
    }
}

} // namespace tavrin
