#pragma once

#include "base/ObserverInterface.h"
#include "ui/folderstatus/DeviceProgressListItem.h"
#include "ui/folderstatus/ProgressListController.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

namespace tavrin {

class ListView;

// The Sending list of a folder status window: one row per remote device that reported its
// completion of the folder (name, bar, percent), in the order of first report. Fed only by the
// FolderCompletion data that the application hands to the window: a report adds or updates the
// device's row, a report of exactly 100 percent removes it.
class DeviceProgressListController : public ProgressListController, public ObserverInterface {
    Q_OBJECT
public:
    // The window binds the view. It registers with nothing.
    explicit DeviceProgressListController(ListView* view);

    // The data of one FolderCompletion event ("device", "completion"). Never fails to the
    // caller: a value it cannot read ends the update where it is.
    void UpdateFolderCompletion(const QVariantMap& data);
    // Rewrites the progress cells of the record's row when the row still shows it.
    void UpdateProgress(const DeviceProgressListItemPtr& item);
    // Nothing: the list subscribes to no publisher.
    void Update(const QVariantMap&) override {}

    DeviceProgressListItemPtr ItemForID(const QString& deviceID) const { return ItemLookupDict.value(deviceID); }

    static qint64 SortByPercent(const ListItemPtr& a, const ListItemPtr& b);
    // Every order rule of this list ranks all rows equal: the order of first report stays.
    void DoSort(qint64) override {}

protected:
    void FillRow(const ListItemPtr& item, qint64 row) override;
    void RemoveDeviceFromProgressList(const DeviceProgressListItemPtr& item);

    QHash<QString, DeviceProgressListItemPtr> ItemLookupDict;
};

} // namespace tavrin
