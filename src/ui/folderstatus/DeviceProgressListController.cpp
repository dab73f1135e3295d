/*
 * Turns completion reports into rows, holding each device's record both in ItemLookupDict, to find
 * it by ID, and in the model, to show it. The two must gain and lose records together.
 * UpdateFolderCompletion is the way in, and a device removed at 100 comes back as a new last row
 * if it later reports less.
 */
#include "ui/folderstatus/DeviceProgressListController.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "ui/widgets/ListView.h"

#include <cmath>
#include <exception>
#include <limits>

namespace tavrin {

namespace {

// The completion as the daemon reports it: a number, possibly with a fraction; 0 when missing.
double CompletionOf(const QVariantMap& data)
{
    const QVariant value = data.value(QStringLiteral("completion"));
    if (!value.isValid() || value.isNull())
        return 0;
    bool ok = false;
    // A text is never converted, not even "50": ok stays false and the check below throws.
    const double number = value.typeId() == QMetaType::QString ? std::numeric_limits<double>::quiet_NaN()
                                                               : value.toDouble(&ok);
    // The limit of 1e15 keeps the later cast to qint64 within range.
    if (!ok || !std::isfinite(number) || std::abs(number) > 1e15)
        throw RuntimeException(QStringLiteral("The completion is not a number"));
    return number;
}

} // namespace

DeviceProgressListController::DeviceProgressListController(ListView* view)
    : ProgressListController(view)
{
}

void DeviceProgressListController::UpdateFolderCompletion(const QVariantMap& data)
{
    try {
        const QVariant device = data.value(QStringLiteral("device"));
        // toString() gives an empty text for a map or list, which would file the record under an
        // empty ID.
        if (device.typeId() == QMetaType::QVariantMap || device.typeId() == QMetaType::QVariantList)
            throw RuntimeException(QStringLiteral("The device is not a text"));
        const QString deviceID = device.toString();
        const double completion = CompletionOf(data);
        // Only a device that is done leaves; 99.6 is not done, so it stays at 99.
        if (completion == 100.0) {
            // An unknown device yields a null record here, so a first report of 100 adds no row.
            RemoveDeviceFromProgressList(ItemLookupDict.value(deviceID));
            return;
        }
        const qint64 percent = qint64(std::trunc(completion));
        DeviceProgressListItemPtr item = ItemLookupDict.value(deviceID);
        if (!item) {
            item = std::make_shared<DeviceProgressListItem>();
            item->id = deviceID;
            Configuration* config = App::config ? App::config : Configuration::GetInstance();
            // The name is looked up only when the row is made; later reports change just the
            // percentage.
            item->name = config->GetDeviceNameForID(deviceID);
            item->percentComplete = percent;
            ItemLookupDict.insert(deviceID, item);
            Model->AddItem(item);
            PopulateView();
            UpdateProgress(item);
            return;
        }
        item->percentComplete = percent;
        UpdateProgress(item);
    } catch (const std::exception&) {
        // Dropped without a word: the next report tries again.
    }
}

void DeviceProgressListController::RemoveDeviceFromProgressList(const DeviceProgressListItemPtr& item)
{
    if (!item)
        return;
    RemoveRecord(item);
    // The caller passes its own copy of the pointer, so the record is still alive while its ID is
    // read here.
    ItemLookupDict.remove(item->id);
    PopulateView();
}

void DeviceProgressListController::UpdateProgress(const DeviceProgressListItemPtr& item)
{
    const qint64 row = RowShowing(item.get());
    // A negative row means the record is not on show. Its percentage is already stored, and
    // FillRow uses it when the row is next filled.
    if (row >= 0)
        FillStatusCell(row, item->percentComplete);
}

void DeviceProgressListController::FillRow(const ListItemPtr& listItem, qint64 row)
{
    if (auto item = std::dynamic_pointer_cast<DeviceProgressListItem>(listItem))
        FillProgressRow(item, row, item->name, item->percentComplete);
}

qint64 DeviceProgressListController::SortByPercent(const ListItemPtr& a, const ListItemPtr& b)
{
    auto first = std::dynamic_pointer_cast<DeviceProgressListItem>(a);
    auto second = std::dynamic_pointer_cast<DeviceProgressListItem>(b);
    // A record of another type counts as 0 percent.
    return ComparePercent(first ? first->percentComplete : 0, second ? second->percentComplete : 0);
}

} // namespace tavrin
