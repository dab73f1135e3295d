#pragma once

#include "ui/widgets/DeviceListItem.h"
#include "ui/widgets/FilteredListController.h"

#include <QHash>
#include <QVariantMap>

#include <memory>

namespace tavrin {

class EventItem;
class ListView;

using DeviceListItemPtr = std::shared_ptr<DeviceListItem>;

// The main window's list of remote devices (this device is never listed) with one status dot
// per device, from configuration payloads, connection samples and device events.
class DeviceListController : public FilteredListController {
    Q_OBJECT
public:
    // Does not bind the view: the window sets the view's and the search field's controller.
    explicit DeviceListController(ListView* view);

    // "connections" updates the states; then "devices" fills (first time) or rebuilds the list.
    void Update(const QVariantMap& payload);
    void UpdateReload(const QVariantMap& payload);
    // The daemon does not answer: every device's state is unknown until the next connections.
    void ShowStatesUnknown();
    // DeviceConnected / DeviceDisconnected (and DevicePaused / DeviceResumed).
    void HandleEvent(const EventItem& event);

    DeviceListItemPtr DeviceDictToItem(const QVariantMap& entry);
    void DoSort(qint64 column);
    void UpdateStatusDisplay(const DeviceListItemPtr& item, bool cellChanged = true);
    QVariantList GetDeviceDictionaries() const;
    void ShowDeviceEdit(qint64 row);

    static QString GetNameOrID(const DeviceListItem& item);
    static QString GetDeviceID(const EventItem& event);
    static QString GetDeviceStatusString(const EventItem& event);

    DeviceListItemPtr ItemForID(const QString& deviceID) const { return ItemLookupDict.value(LookupKey(deviceID)); }
    // Device IDs are compared without regard to case: the key of an ID in ItemLookupDict.
    static QString LookupKey(const QString& deviceID) { return deviceID.toCaseFolded(); }

protected:
    void FillRow(const ListItemPtr& item, qint64 row) override;
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override;
    void Sort(qint64 column, qint64 direction) override;

private:
    void UpdateConnections(const QVariantMap& payload);
    void FillStatusCell(const DeviceListItemPtr& item, qint64 row, bool cellChanged = true);
    void RemoveDevice(const DeviceListItemPtr& item);
    DeviceListItemPtr RowItem(qint64 row) const;
    bool IsOwnDevice(const QString& id) const;
    qint64 Compare(const QString& a, const QString& b) const;
    void SortByStatusAndName();

    bool firstUpdate = true;
    QHash<QString, DeviceListItemPtr> ItemLookupDict;
    QHash<const DeviceListItem*, qint64> RowLookupDict;
    qint64 SortDirection = 1;
    // A connection sample's device ID -> its key in ItemLookupDict, valid for the own device's ID
    // in mConnectionKeysFor.
    struct ConnectionKey {
        bool own = false;
        QString key;
    };
    QHash<QString, ConnectionKey> mConnectionKeys;
    QString mConnectionKeysFor;
    static constexpr qsizetype kMostConnectionKeys = 1024;
};

} // namespace tavrin
