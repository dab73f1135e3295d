// The configuration client's look-ups and its lists of ignored devices and folders.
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

namespace {

// Paths follow the file system: case-insensitive where the platform's usual volumes are.
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
// Here "/Data" and "/data" are two folders; under the branch above they are one.
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

} // namespace

// ---- queries -----------------------------------------------------------------------------------

Configuration::DevicePtr Configuration::GetDeviceByID(const QString& deviceID) const
{
    // The lookup dictionary is keyed by DeviceIDKey, not by the ID as written, so each access has
    // to convert the ID first. An unknown ID yields a null pointer, which callers must check.
    return devicesLookupDict.value(DeviceIDKey(deviceID));
}

QString Configuration::GetDeviceNameForID(const QString& deviceID) const
{
    const DevicePtr device = GetDeviceByID(deviceID);
    // An empty text can mean either an unknown device or a known one without a name;
    // HasDeviceWithID tells the two apart.
    return device ? device->name : QString();
}

bool Configuration::HasDeviceWithID(const QString& deviceID) const
{
    return devicesLookupDict.contains(DeviceIDKey(deviceID));
}

Configuration::FolderPtr Configuration::GetFolderByID(const QString& folderID) const
{
    // Folder IDs are used as keys unchanged, unlike device IDs, so "Docs" does not find "docs". An
    // unknown ID gives a null pointer.
    return foldersLookupDict.value(folderID);
}

bool Configuration::HasFolderWithID(const QString& folderID) const
{
    return foldersLookupDict.contains(folderID);
}

bool Configuration::OtherFoldersUseThisPath(const QString& folderID, const QString& path) const
{
    for (const FolderPtr& folder : folders) {
        // The folder's own entry is passed over, so a folder does not clash with itself: with only
        // folder "a" at "/x", asking for "a" and "/x" gives false, asking for "b" and "/x" gives
        // true. The paths are compared as plain text, so "/x/" and "/x" count as different.
        if (folder->path.compare(path, kPathCase) == 0 && folder->id != folderID)
            return true;
    }
    return false;
}

bool Configuration::HasFolderWithLabelContaining(const QString& text) const
{
    for (const FolderPtr& folder : folders) {
        // An empty text is contained in every label, so it gives true as soon as there is one
        // folder.
        if (folder->label.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- ignored devices and folders ---------------------------------------------------------------

bool Configuration::DeviceIsIgnored(const QString& deviceID) const
{
    return ignoredDevicesLookupDict.contains(DeviceIDKey(deviceID));
}

bool Configuration::FolderIsIgnored(const QString& folderID) const
{
    return ignoredFoldersLookupDict.contains(folderID);
}

void Configuration::IgnoreDevice(const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("IgnoreDevice")))
        return;
    // A device already ignored ends here, which keeps the list free of duplicates and avoids a
    // needless post.
    if (DeviceIsIgnored(deviceID))
        return;
    // The dictionary answers DeviceIsIgnored and the list keeps the ID as it was given; both must
    // change together or the look-up and the list disagree.
    ignoredDevicesLookupDict.insert(DeviceIDKey(deviceID), true);
    ignoredDevices.append(deviceID);
    // Observers are told after both collections hold the new ID and before the post is started.
    ForceNotifyObservers();
    PostConfiguration();
}

void Configuration::IgnoreFolder(const QString& folderID)
{
    if (!EditAllowed(QStringLiteral("IgnoreFolder")))
        return;
    if (FolderIsIgnored(folderID))
        return;
    // Same pairing as for devices, but the folder ID itself is the key.
    ignoredFoldersLookupDict.insert(folderID, true);
    ignoredFolders.append(folderID);
    ForceNotifyObservers();
    PostConfiguration();
}

// Device IDs match in any of their forms; folder IDs only exactly, as the daemon tells them apart.
static void RemoveFirstMatch(QStringList& list, const QString& id, bool deviceIDs = false)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (deviceIDs ? SameDeviceID(list[i], id) : list[i] == id) {
            // The loop ends right after the removal, since removeAt shifts the later entries down
            // and the index would skip one.
            list.removeAt(i);
            return;
        }
    }
}

void Configuration::UnignoreDevice(const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("UnIgnoreDevice")))
        return;
    if (!DeviceIsIgnored(deviceID))
        return;
    ignoredDevicesLookupDict.remove(DeviceIDKey(deviceID));
    // The listed ID may be written in another form than the one passed in, so the list is searched
    // by device identity, not by equal text.
    RemoveFirstMatch(ignoredDevices, deviceID, true);
}

void Configuration::UnignoreFolder(const QString& folderID)
{
    if (!EditAllowed(QStringLiteral("UnIgnoreFolder")))
        return;
    if (!FolderIsIgnored(folderID))
        return;
    ignoredFoldersLookupDict.remove(folderID);
    RemoveFirstMatch(ignoredFolders, folderID);
}

void Configuration::AddIgnoredDevices(const QStringList& deviceIDs)
{
    if (!EditAllowed(QStringLiteral("AddIgnoredDevices")))
        return;
    for (const QString& id : deviceIDs) {
        // IgnoreDevice records the ID at once, so an ID repeated in deviceIDs is skipped the
        // second time. Each new ID notifies and posts separately: three new IDs make three calls
        // of PostConfiguration.
        if (!DeviceIsIgnored(id))
            IgnoreDevice(id);
    }
}

void Configuration::AddIgnoredFolders(const QStringList& folderIDs)
{
    if (!EditAllowed(QStringLiteral("AddIgnoredFolders")))
        return;
    for (const QString& id : folderIDs) {
        // Works as in AddIgnoredDevices, with one notification and one post for each new folder.
        if (!FolderIsIgnored(id))
            IgnoreFolder(id);
    }
}

} // namespace tavrin
