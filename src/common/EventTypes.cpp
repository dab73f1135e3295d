#include "common/EventTypes.h"

#include <array>

namespace tavrin {

namespace {
constexpr std::array<const char*, 25> kNames = {
    "ConfigSaved", "DeviceConnected", "DeviceDisconnected", "DeviceDiscovered", "DevicePaused",
    "DeviceRejected", "DeviceResumed", "DownloadProgress", "FolderCompletion", "FolderErrors",
    "FolderRejected", "FolderScanProgress", "FolderSummary", "ItemFinished", "ItemStarted",
    "ListenAddressesChanged", "LocalChangeDetected", "LocalIndexUpdated", "LoginAttempt",
    "RemoteChangeDetected", "RemoteDownloadProgress", "RemoteIndexUpdated", "Starting",
    "StartupComplete", "StateChanged"};
}

QString EventTypeToText(qint64 type)
{
    if (type < 0 || type >= qint64(kNames.size()))
        return QString();
    return QString::fromLatin1(kNames[size_t(type)]);
}

EventTypes TextToEventType(const QString& name)
{
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return EventTypes(i);
    }
    return ConfigSaved;
}

} // namespace tavrin
