/*
 * Keeps the list of remote devices and their connection states in step with the daemon's answers
 * and events. Device entries become records, which go into the model for the rows and into a
 * lookup by normalised ID for state changes. Connection answers and single events both end in
 * UpdateStatusDisplay, which finds the record's current row and passes the state on to the rest of
 * the application. The first device list is added to the model directly; later ones replace the
 * model's records and put the sort order and filter back. The own device is kept out of the rows.
 */
#include "ui/main/DeviceListController.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/EventTypes.h"
#include "common/RuntimeException.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "daemonclient/Connection.h"
#include "events/EventItem.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

#include <QAction>

namespace tavrin {

DeviceListController::DeviceListController(ListView* view)
    : FilteredListController(view, BindView::No)
{
}

// While the own ID is still empty no device counts as the own one, so its record can enter the
// model; FillRow checks again.
bool DeviceListController::IsOwnDevice(const QString& id) const
{
    return !mMyID.isEmpty() && SameDeviceID(id, mMyID);
}

DeviceListItemPtr DeviceListController::DeviceDictToItem(const QVariantMap& entry)
{
    auto item = std::make_shared<DeviceListItem>();
    item->Name = Extensions::ValueIgnoringCase(entry, QStringLiteral("name")).toString();
    item->id = Extensions::ValueIgnoringCase(entry, QStringLiteral("deviceId")).toString();
    QString firstAddress;
    QString addressText;
    const QVariant addresses = Extensions::ValueIgnoringCase(entry, QStringLiteral("addresses"));
    if (addresses.isValid()) {
        // The kind is tested explicitly because toStringList would also accept a single text and
        // turn it into a list of one.
        if (addresses.metaType().id() != QMetaType::QVariantList && addresses.metaType().id() != QMetaType::QStringList)
            throw RuntimeException(QStringLiteral("The addresses of device ") + item->id + QStringLiteral(" are not a list"));
        const QStringList list = addresses.toStringList();
        // An empty list gives an empty text here instead of an access out of range.
        firstAddress = list.value(0);
        addressText = list.join(Extensions::ToText(Extensions::EndOfLine::Platform));
    }
    item->Paused = Extensions::ValueIgnoringCase(entry, QStringLiteral("paused")).toBool();
    // The row text takes in only the first address, while the expanded text below lists them all,
    // one to a line.
    item->rowText = item->Name + QLatin1Char(' ') + item->pwrap(firstAddress) + QStringLiteral(" ID:") + item->id;
    const QString eol = Extensions::ToText(Extensions::EndOfLine::Platform);
    item->expandedText = QStringLiteral("Name: ") + item->Name + eol + QStringLiteral("ID: ") + item->id + eol
        + QStringLiteral("Addresses: ") + addressText + eol + QStringLiteral("Paused: ") + Extensions::ToText(item->Paused);
    item->data = entry;
    // With the own device left out of the lookup, connection answers and events for it find no
    // record and are dropped.
    if (!IsOwnDevice(item->id))
        ItemLookupDict.insert(LookupKey(item->id), item);
    return item;
}

QString DeviceListController::GetNameOrID(const DeviceListItem& item)
{
    return item.Name.isEmpty() ? item.id : item.Name;
}

void DeviceListController::Update(const QVariantMap& payload)
{
    // Before any device entry has been read there are no records to update, and UpdateConnections
    // returns at once.
    if (payload.contains(QStringLiteral("connections")))
        UpdateConnections(payload);
    if (!payload.contains(QStringLiteral("devices")))
        return;
    if (!firstUpdate) {
        UpdateReload(payload);
        return;
    }
    const QVariantList devices = payload.value(QStringLiteral("devices")).toList();
    for (const QVariant& entry : devices) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            throw RuntimeException(QStringLiteral("A device entry is not a dictionary"));
        const DeviceListItemPtr item = DeviceDictToItem(entry.toMap());
        if (!IsOwnDevice(item->id))
            Model->AddItem(item);
    }
    PopulateView();
    firstUpdate = false;
}

void DeviceListController::UpdateReload(const QVariantMap& payload)
{
    Model->ClearFilter();
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    const QVariantList devices = payload.value(QStringLiteral("devices")).toList();
    for (const QVariant& entry : devices) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            throw RuntimeException(QStringLiteral("A device entry is not a dictionary"));
        const DeviceListItemPtr item = DeviceDictToItem(entry.toMap());
        if (!IsOwnDevice(item->id))
            Model->AddItem(item);
    }
    // The chosen sort column and filter outlive the reload: both are applied to the new records
    // before the view is filled, so the rows are drawn once in their final order.
    if (ViewIsSorted)
        DoSort(CurrentSortColumn);
    if (ViewIsFiltered)
        Model->Filter(CurrentFilterString);
    PopulateView();
}

void DeviceListController::UpdateConnections(const QVariantMap& payload)
{
    if (ItemLookupDict.isEmpty())
        return;
    const QVariant value = payload.value(QStringLiteral("connections"));
    // Checked before the conversion, since value() would otherwise give an empty list and the
    // wrong payload would pass unnoticed.
    if (!value.canConvert<ConnectionList>())
        throw RuntimeException(QStringLiteral("The connections are not a list of connection records"));
    const ConnectionList samples = value.value<ConnectionList>();
    // The same IDs come on every answer: what each one is keyed by is worked out once for the
    // own device's ID it was worked out with.
    if (mConnectionKeysFor != mMyID || mConnectionKeys.size() > kMostConnectionKeys) {
        // The cache is emptied whole when it has grown past the limit. The size is tested once per
        // answer, so a single long answer can still carry it above the limit until the next call.
        mConnectionKeys.clear();
        mConnectionKeysFor = mMyID;
    }
    for (const Connection& sample : samples) {
        auto known = mConnectionKeys.constFind(sample.deviceID);
        if (known == mConnectionKeys.cend()) {
            // The own device has no row.
            const bool own = IsOwnDevice(sample.deviceID);
            // The iterator is taken from insert, because the one from the failed search does not
            // point to the new entry. For the own device an empty key is stored; it is never
            // looked up, as the loop skips that entry first.
            known = mConnectionKeys.insert(sample.deviceID, {own, own ? QString() : LookupKey(sample.deviceID)});
        }
        if (known->own)
            continue;
        const DeviceListItemPtr item = ItemLookupDict.value(known->key);
        if (!item)
            continue;
        // Paused is tested first and wins: a sample that is both paused and connected reads
        // "paused".
        const QString state = sample.paused ? QStringLiteral("paused")
            : sample.connected                 ? QStringLiteral("online")
                                               : QStringLiteral("offline");
        // Most answers bring the states already shown: the cell, painted from the state, is
        // left alone; the other windows are told as before.
        const bool changed = item->State != state;
        // Assigned only after the comparison, which would otherwise find the two states equal each
        // time.
        item->State = state;
        UpdateStatusDisplay(item, changed);
    }
}

void DeviceListController::ShowStatesUnknown()
{
    const QString unknown = QStringLiteral("unknown");
    // Walks the lookup and not the rows, so records hidden by the filter lose their old state too.
    // as_const keeps the loop from detaching, and so copying, a shared hash.
    for (const DeviceListItemPtr& item : std::as_const(ItemLookupDict)) {
        const bool changed = item->State != unknown;
        item->State = unknown;
        UpdateStatusDisplay(item, changed);
    }
}

// The events name the device under different keys: "id" for connecting and disconnecting, "device"
// for pausing and resuming. Other events give an empty ID, which makes HandleEvent ignore them.
QString DeviceListController::GetDeviceID(const EventItem& event)
{
    switch (event.type) {
    case EventTypes::DeviceConnected:
    case EventTypes::DeviceDisconnected:
        return event.Data().value(QStringLiteral("id")).toString();
    case EventTypes::DevicePaused:
    case EventTypes::DeviceResumed:
        return event.Data().value(QStringLiteral("device")).toString();
    default:
        return {};
    }
}

QString DeviceListController::GetDeviceStatusString(const EventItem& event)
{
    switch (event.type) {
    case EventTypes::DeviceConnected:
    // A resumed device is shown as online straight away; the next connection answer sets the state
    // the daemon reports.
    case EventTypes::DeviceResumed:
        return QStringLiteral("online");
    case EventTypes::DeviceDisconnected:
        return QStringLiteral("offline");
    case EventTypes::DevicePaused:
        return QStringLiteral("paused");
    default:
        // HandleEvent does not get here, as GetDeviceID gives no ID for other events and it
        // returns before asking for the state.
        return QStringLiteral("unknown");
    }
}

void DeviceListController::HandleEvent(const EventItem& event)
{
    const QString id = GetDeviceID(event);
    if (id.isEmpty())
        return;
    const DeviceListItemPtr item = ItemLookupDict.value(LookupKey(id));
    if (!item)
        return;
    item->State = GetDeviceStatusString(event);
    Configuration* config = App::config ? App::config : Configuration::GetInstance();
    // The configuration's own device object gets the same state, so code that reads it there
    // agrees with the list. A device missing from the configuration still has its row updated.
    if (const std::shared_ptr<Device> device = config->GetDeviceByID(id))
        device->state = item->State;
    UpdateStatusDisplay(item);
}

DeviceListItemPtr DeviceListController::RowItem(qint64 row) const
{
    if (!View || Extensions::RowOutOfBounds(View.data(), row))
        return nullptr;
    return std::dynamic_pointer_cast<DeviceListItem>(View->RowTagAt(int(row)));
}

void DeviceListController::FillRow(const ListItemPtr& listItem, qint64 row)
{
    auto item = std::dynamic_pointer_cast<DeviceListItem>(listItem);
    if (!item || !View)
        return;
    // Catches an own device whose record was made before its ID was known.
    if (IsOwnDevice(item->id)) {
        View->RemoveRow(int(row));
        return;
    }
    View->SetCellText(int(row), 0, GetNameOrID(*item));
    View->SetRowTag(int(row), item);
    // Renewed at each fill, as sorting and filtering move records to other rows.
    RowLookupDict.insert(item.get(), row);
    FillStatusCell(item, row);
}

void DeviceListController::FillStatusCell(const DeviceListItemPtr& item, qint64 row, bool cellChanged)
{
    // Column 1 carries no text because it is painted from the record's state. The hook below is
    // called even when the cell is left alone, so other windows hear of each report.
    if (cellChanged)
        View->SetCellText(int(row), 1, QString());
    if (MainWindowHooks::Get().updateDeviceStatusAppWide)
        MainWindowHooks::Get().updateDeviceStatusAppWide(item->id, item->State);
}

void DeviceListController::UpdateStatusDisplay(const DeviceListItemPtr& item, bool cellChanged)
{
    if (!item || !View)
        return;
    // A record that has no row yet gives -1 and the method ends there. The application-wide hook
    // is called from FillStatusCell, so it is not told about such a record either.
    const qint64 row = RowLookupDict.value(item.get(), -1);
    if (row < 0 || row > View->LastRowIndex())
        return;
    // The remembered row can be out of date. If a record was last filled into row 3 and a filter
    // now shows another device there, the tags differ and that device's cell is left untouched.
    if (View->RowTagAt(int(row)).get() != item.get())
        return;
    FillStatusCell(item, row, cellChanged);
    if (cellChanged)
        View->TipFollowsRow(int(row));
}

// Returns the entries as the daemon sent them, in the model's present order, and not values
// rebuilt from the records.
QVariantList DeviceListController::GetDeviceDictionaries() const
{
    QVariantList result;
    for (const ListItemPtr& listItem : std::as_const(Model->Items)) {
        if (auto item = std::dynamic_pointer_cast<DeviceListItem>(listItem))
            result.append(item->data);
    }
    return result;
}

CellTip* DeviceListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    tip->Clear();
    const DeviceListItemPtr item = RowItem(row);
    if (!item)
        return tip;
    if (column == 0) {
        // The ID in one piece, on one line, as the user compares it with another device's; an
        // ID of another length than a device ID's shows no ID, as everywhere else.
        tip->Content = QStringLiteral("Device ID: ") + (splitDeviceID(item->id).isEmpty() ? QString() : item->id);
        tip->XOffset = -60;
        tip->YOffset = 20;
    } else {
        tip->Content = item->State;
        tip->XOffset = 10;
    }
    return tip;
}

void DeviceListController::ContextMenuItemSelected(QAction* action, qint64 row, qint64)
{
    const DeviceListItemPtr item = RowItem(row);
    if (!item || !action)
        return;
    // The command is recognised by its visible text, ignoring case, so rewording the menu entry
    // without changing it here leaves the command without effect.
    if (action->text().compare(QLatin1String("Edit Device"), Qt::CaseInsensitive) == 0)
        ShowDeviceEdit(row);
    else if (action->text().compare(QLatin1String("Remove Device"), Qt::CaseInsensitive) == 0)
        RemoveDevice(item);
}

void DeviceListController::ShowDeviceEdit(qint64 row)
{
    const DeviceListItemPtr item = RowItem(row);
    if (item && MainWindowHooks::Get().editDevice)
        MainWindowHooks::Get().editDevice(item->data);
}

void DeviceListController::RemoveDevice(const DeviceListItemPtr& item)
{
    // Only asks through the hook; the record and its row stay as they are here.
    if (MainWindowHooks::Get().askUserRemoveDevice)
        MainWindowHooks::Get().askUserRemoveDevice(item->id);
}

// Gives -1, 0 or 1, ignoring case, and turns the sign when the direction is not 1. "online"
// against "offline" gives 1 ascending and -1 descending.
qint64 DeviceListController::Compare(const QString& a, const QString& b) const
{
    const int order = a.compare(b, Qt::CaseInsensitive);
    if (order == 0)
        return 0;
    const qint64 ascending = order > 0 ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

void DeviceListController::SortByStatusAndName()
{
    const qint64 kept = SortDirection;
    // Names are sorted ascending first and the direction is restored before the states are
    // compared, as Compare reads it. The second sort must be stable to keep the names in order
    // within a state. Descending gives unknown, paused, online, offline, each group from A to Z.
    SortDirection = 1;
    DoSort(0);
    SortDirection = kept;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) {
        return Compare(static_cast<const DeviceListItem&>(*a).State, static_cast<const DeviceListItem&>(*b).State);
    });
}

void DeviceListController::DoSort(qint64 column)
{
    if (column == 0) {
        // The casts here are unchecked, so the model may hold nothing but device records.
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) {
            return Compare(GetNameOrID(static_cast<const DeviceListItem&>(*a)), GetNameOrID(static_cast<const DeviceListItem&>(*b)));
        });
    } else if (column == 1) {
        SortByStatusAndName();
    }
}

void DeviceListController::Sort(qint64 column, qint64 direction)
{
    // Set before DoSort, whose comparisons read it; PopulateView then refills the rows in the new
    // order.
    SortDirection = direction;
    DoSort(column);
    PopulateView();
}

} // namespace tavrin
