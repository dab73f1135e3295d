// The configuration client's device edits.
#include "config/client/Configuration.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/ErrorPayload.h"
#include "common/IgnoredFilesList.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "common/Validators.h"
#include "config/client/ConfigurationMerge.h"
#include "config/client/ConfigurationSync.h"
#include "config/client/DaemonReply.h"
#include "config/records/Device.h"
#include "config/records/Drive.h"
#include "config/records/Folder.h"
#include "config/records/FolderDevice.h"
#include "config/records/Gui.h"
#include "config/records/JsonFields.h"
#include "config/records/Options.h"
#include "config/records/RecordEntries.h"
#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>
namespace tavrin {

// ---- device edits ------------------------------------------------------------------------------

void Configuration::RequireNewDeviceID(const QString& deviceID) const
{
    // Throws before its callers have changed anything, so a refused ID leaves the model as it was.
    if (!IsDeviceID(deviceID))
        throw RuntimeException(QStringLiteral("\"%1\" is not a valid device ID").arg(deviceID));
    // Compared by key rather than by text, so another spelling that yields the same key counts as
    // a duplicate.
    for (const DevicePtr& device : devices) {
        if (DeviceIDKey(device->deviceID) == DeviceIDKey(deviceID))
            throw RuntimeException(QStringLiteral("A device with the ID \"%1\" is already configured").arg(deviceID));
    }
    if (HasDeviceWithID(deviceID))
        throw RuntimeException(QStringLiteral("A device with the ID \"%1\" is already configured").arg(deviceID));
}

// The common path of AddNewDevice and AddNewDeviceSilent, which must ask EditAllowed first. All
// checks that throw run before the first change to the list, the lookup or a folder.
void Configuration::InsertDevice(const QString& typedID, const QString& name, const QStringList& folderIDs, bool post)
{
    RequireNewDeviceID(typedID);
    // Written as the daemon keeps it, so the next read finds the same text.
    const QString canonical = CanonicalDeviceID(typedID);
    const QString deviceID = canonical.isEmpty() ? typedID : canonical;
    const DevicePtr device = std::make_shared<Device>(deviceID, name);
    // The lookup and the list share one record, so a later change of name through either is seen
    // in both.
    devicesLookupDict.insert(DeviceIDKey(deviceID), device);
    devices.append(device);
    // A folder ID that GetFolderByID does not find is skipped; the device is added all the same,
    // sharing only the folders that were found.
    for (const QString& folderID : folderIDs) {
        if (const FolderPtr folder = GetFolderByID(folderID))
            folder->AddDevice(deviceID, QString());
    }
    // Observers are told before the post, so the new device is on show without waiting for the
    // daemon's answer.
    ForceNotifyObservers();
    if (post)
        PostConfiguration();
}

bool Configuration::AddNewDevice(const QString& deviceID, const QString& name, const QStringList& folderIDs)
{
    // Callers meet two kinds of failure: false when edits are not allowed yet, and a
    // RuntimeException for an invalid or already configured ID.
    if (!EditAllowed(QStringLiteral("AddNewDevice")))
        return false;
    InsertDevice(deviceID, name, folderIDs, true);
    return true;
}

void Configuration::AddNewDeviceSilent(const QString& deviceID, const QString& name, const QStringList& folderIDs)
{
    if (!EditAllowed(QStringLiteral("AddNewDeviceSilent")))
        return;
    // Observers are still notified; only the post is left out, so the daemon hears of the device
    // when a later post carries the model.
    InsertDevice(deviceID, name, folderIDs, false);
}

bool Configuration::DeleteDevice(const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("DeleteDevice")))
        return false;
    for (const FolderPtr& folder : std::as_const(folders)) {
        // A folder may list a device twice; none of its entries may stay.
        for (qsizetype before = folder->devices.size(); before > 0; before = folder->devices.size()) {
            // The size is compared after each call, so the loop ends once a removal changes
            // nothing. If a call takes out one entry and a folder lists three, two of them this
            // device, the sizes go 3, 2, 1, and the third call leaves 1 and breaks.
            folder->RemoveDevice(deviceID);
            if (folder->devices.size() == before)
                break;
        }
    }
    // The folders kept beyond the cap no longer share with it either.
    for (qsizetype i = 0; i < mFoldersBeyondCap.size(); ++i) {
        // Qt's JSON values are copied out here, so changes to them reach the kept list only
        // through the replace below.
        QJsonObject folder = mFoldersBeyondCap.at(i).toObject();
        QJsonArray shares = folder.value(QLatin1String("devices")).toArray();
        const qsizetype before = shares.size();
        // Walked from the end, because removeAt shifts the later entries down and a forward walk
        // would skip the one after each removal.
        for (qsizetype j = shares.size() - 1; j >= 0; --j)
            if (DeviceIDKey(shares.at(j).toObject().value(QLatin1String("deviceID")).toString()) == DeviceIDKey(deviceID))
                shares.removeAt(j);
        // Folders that did not share with the device are not rewritten and go back to the daemon
        // as they came.
        if (shares.size() != before) {
            folder.insert(QLatin1String("devices"), shares);
            mFoldersBeyondCap.replace(i, folder);
        }
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (DeviceIDKey(devices[i]->deviceID) == DeviceIDKey(deviceID)) {
            devices.removeAt(i);
            break;
        }
    }
    // A device beyond the cap has no record in the list above, so without this step its entry
    // would be posted back and the device would stay configured.
    for (qsizetype i = mDevicesBeyondCap.size() - 1; i >= 0; --i)
        if (DeviceIDKey(mDevicesBeyondCap.at(i).toObject().value(QLatin1String("deviceID")).toString()) == DeviceIDKey(deviceID))
            mDevicesBeyondCap.removeAt(i);
    devicesLookupDict.remove(DeviceIDKey(deviceID));
    // Reached even when no entry matched. True therefore means that the edit was allowed and a
    // post asked for, not that the daemon has taken it.
    ForceNotifyObservers();
    PostConfiguration();
    return true;
}

// Changes the model only: the caller has to notify the observers and post afterwards. Folder IDs
// that are not found are skipped.
void Configuration::AddDeviceToFolders(const QStringList& folderIDs, const QString& deviceID, const QString& introducer)
{
    if (!EditAllowed(QStringLiteral("AddDeviceToFolders")))
        return;
    if (!IsDeviceID(deviceID))
        throw RuntimeException(QStringLiteral("\"%1\" is not a valid device ID").arg(deviceID));
    for (const QString& folderID : folderIDs) {
        if (const FolderPtr folder = GetFolderByID(folderID))
            folder->AddDevice(deviceID, introducer);
    }
}

// Like AddDeviceToFolders, this neither notifies nor posts. The device itself stays configured;
// only its shares in the named folders are touched.
void Configuration::RemoveDeviceFromFolders(const QStringList& folderIDs, const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("RemoveDeviceFromFolders")))
        return;
    for (const QString& folderID : folderIDs) {
        if (const FolderPtr folder = GetFolderByID(folderID))
            folder->RemoveDevice(deviceID);
    }
}

// Moves a device to a new ID in its record, the lookup and the folder shares together, since all
// three are matched by the ID's key. Nothing is published or posted here.
void Configuration::UpdateDeviceID(const QString& oldID, const QString& newID)
{
    if (!EditAllowed(QStringLiteral("UpdateDeviceID")))
        return;
    const auto matches = [&oldID](const DevicePtr& device) { return DeviceIDKey(device->deviceID) == DeviceIDKey(oldID); };
    // An unknown old ID ends quietly, and does so before the new one is checked, so no exception
    // is thrown in that case.
    if (std::none_of(devices.cbegin(), devices.cend(), matches))
        return;
    // When only the spelling differs the keys are equal, and the duplicate check would find the
    // device itself and refuse the change.
    if (DeviceIDKey(oldID) != DeviceIDKey(newID))
        RequireNewDeviceID(newID);
    for (const DevicePtr& device : std::as_const(devices)) {
        if (matches(device))
            device->deviceID = newID;
    }
    // The lookup and every folder's share follow the device to its new ID.
    if (const DevicePtr filed = devicesLookupDict.take(DeviceIDKey(oldID)))
        devicesLookupDict.insert(DeviceIDKey(newID), filed);
    // Shares are edited in place through a reference, which keeps their other fields, and a folder
    // listing the device twice has both entries changed.
    for (const FolderPtr& folder : std::as_const(folders)) {
        for (auto& share : folder->devices) {
            if (DeviceIDKey(share.deviceID) == DeviceIDKey(oldID))
                share.deviceID = newID;
        }
    }
}

// Renames each listed record whose key matches, in the model only; an unknown ID changes nothing.
void Configuration::UpdateDeviceName(const QString& deviceID, const QString& name)
{
    if (!EditAllowed(QStringLiteral("UpdateDeviceName")))
        return;
    for (const DevicePtr& device : std::as_const(devices)) {
        if (DeviceIDKey(device->deviceID) == DeviceIDKey(deviceID))
            device->name = name;
    }
}

void Configuration::SetDeviceNameForID(const QString& deviceID, const QString& name)
{
    if (!EditAllowed(QStringLiteral("SetDeviceNameForID")))
        return;
    // Renames just the one record GetDeviceByID returns, and does nothing when it returns null.
    // Publishing and posting are left to the caller here too.
    if (const DevicePtr device = GetDeviceByID(deviceID))
        device->name = name;
}

} // namespace tavrin
