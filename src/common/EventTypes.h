#pragma once

#include <QString>
#include <QtGlobal>

#include <string_view>

namespace tavrin {

// The daemon's event types; the values follow the alphabetical order of the names.
enum EventTypes : qint64 {
    ConfigSaved = 0,
    DeviceConnected = 1,
    DeviceDisconnected = 2,
    DeviceDiscovered = 3,
    DevicePaused = 4,
    DeviceRejected = 5,
    DeviceResumed = 6,
    DownloadProgress = 7,
    FolderCompletion = 8,
    FolderErrors = 9,
    FolderRejected = 10,
    FolderScanProgress = 11,
    FolderSummary = 12,
    ItemFinished = 13,
    ItemStarted = 14,
    ListenAddressesChanged = 15,
    LocalChangeDetected = 16,
    LocalIndexUpdated = 17,
    LoginAttempt = 18,
    RemoteChangeDetected = 19,
    RemoteDownloadProgress = 20,
    RemoteIndexUpdated = 21,
    Starting = 22,
    StartupComplete = 23,
    StateChanged = 24,
};

// The daemon's name of a type; empty for a value outside 0 to 24.
QString EventTypeToText(qint64 type);
// The type of a daemon event name; 0 (ConfigSaved) for a name that is not known.
EventTypes TextToEventType(const QString& name);
// The same for a name in UTF-8, as a parsed answer holds it.
EventTypes TextToEventType(std::string_view name);

} // namespace tavrin
