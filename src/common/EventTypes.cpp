#include "common/EventTypes.h"

#include <algorithm>
#include <array>

namespace tavrin {

namespace {
// In byte order, so that a name is found by halving.
constexpr std::array<std::string_view, 25> kNames = {
    "ConfigSaved", "DeviceConnected", "DeviceDisconnected", "DeviceDiscovered", "DevicePaused",
    "DeviceRejected", "DeviceResumed", "DownloadProgress", "FolderCompletion", "FolderErrors",
    "FolderRejected", "FolderScanProgress", "FolderSummary", "ItemFinished", "ItemStarted",
    "ListenAddressesChanged", "LocalChangeDetected", "LocalIndexUpdated", "LoginAttempt",
    "RemoteChangeDetected", "RemoteDownloadProgress", "RemoteIndexUpdated", "Starting",
    "StartupComplete", "StateChanged"};
static_assert(std::is_sorted(kNames.begin(), kNames.end()));
} // namespace

QString EventTypeToText(qint64 type)
{
    if (type < 0 || type >= qint64(kNames.size()))
        return QString();
    const std::string_view name = kNames[size_t(type)];
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

EventTypes TextToEventType(const QString& name)
{
    // The names are ASCII: a name with other characters matches none of them in UTF-8 either.
    const QByteArray utf8 = name.toUtf8();
    return TextToEventType(std::string_view(utf8.constData(), size_t(utf8.size())));
}

EventTypes TextToEventType(std::string_view name)
{
    const auto found = std::lower_bound(kNames.begin(), kNames.end(), name);
    if (found == kNames.end() || *found != name)
        return ConfigSaved;
    return EventTypes(found - kNames.begin());
}

} // namespace tavrin
