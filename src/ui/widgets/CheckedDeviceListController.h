#pragma once

#include "ui/widgets/CheckedDeviceListItem.h"
#include "ui/widgets/FilteredListController.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tavrin {

// The check-box list of remote devices in which the user picks the devices a folder is shared
// with (the device chooser of the folder windows). Column 0 is the check box, column 1 the
// device's name (its ID when it has none).
//
// Use: make it on the chooser's DeviceListbox, set the list's and the search field's
// controller to it, call Update with the configuration's device entries, then (edit window)
// SetCheckedDevicesForFolder with the folder's device IDs. On save read GetCheckedDeviceIDs.
//
// This device never has a row, but its ID (tavrin::mMyID, once known) is always among the
// checked IDs. Device IDs are compared without regard to case.
class CheckedDeviceListController : public FilteredListController {
    Q_OBJECT
public:
    explicit CheckedDeviceListController(ListView* view);

    // Appends the IDs added to and removed from the starting set to AddedDeviceIDs and
    // RemovedDeviceIDs; true when this call appended any.
    bool CheckedDevicesChanged();
    // The row item of one device entry ("name", "deviceID", "addresses", "paused"; keys matched
    // ignoring case).
    CheckedDeviceListItemPtr DeviceDictToItem(const QVariantMap& entry) const;
    // Sorts the model for a column: 0 by check state then name, 1 by name; others leave it.
    void DoSort(qint64 column);
    // Every checked ID, this device's included.
    QStringList GetCheckedDeviceIDs();
    QVariantList GetDeviceDictionaries() const;
    // Adds one row per device record of the configuration client.
    void LoadDevices();
    // Ticks the rows whose device IDs are keys of the dictionary and records them as the
    // starting set. Only adds to the sets.
    void SetCheckedDevicesForFolder(const QVariantMap& deviceIDs);
    // Adds one unticked row per device entry, this device excepted. Entries that are not
    // dictionaries are skipped and traced.
    void Update(const QVariantList& entries);

    QStringList AddedDeviceIDs;
    QStringList RemovedDeviceIDs;

protected:
    QString GetNameOrID(const CheckedDeviceListItem& item) const;
    qint64 SortByChecked(const ListItemPtr& a, const ListItemPtr& b) const;
    void SortByCheckedAndName();
    qint64 SortByName(const ListItemPtr& a, const ListItemPtr& b) const;

    void FillRow(const ListItemPtr& item, qint64 row) override;
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void RowActionRequested(qint64 row) override;
    void Sort(qint64 column, qint64 direction) override;

    // A set of device IDs: folded ID -> ID as first given.
    using IDSet = QHash<QString, QString>;
    IDSet OriginalCheckedList;
    // 1 ascending, any other value descending.
    qint64 SortDirection = 1;

private:
    static QString Key(const QString& id) { return id.toCaseFolded(); }
    static bool IsThisDevice(const QString& id);
    void EnsureThisDevice();

    IDSet CheckedDeviceIDs;
};

} // namespace tavrin
