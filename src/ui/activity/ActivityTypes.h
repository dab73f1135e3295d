#pragma once

#include <QtGlobal>

namespace tavrin {

// The kinds of activity row. The event kinds share their numbers with the daemon's event types;
// the daemon error and log kinds follow them.
enum class ActivityTypes : qint64 {
    None = 0,
    DeviceConnected = 1,
    DeviceDisconnected = 2,
    FolderErrors = 9,
    FileStarted = 13,
    FileFinished = 14,
    FileError = 15,
    DaemonError = 26,
    LogInformational = 27,
    LogError = 28,
    LogWarning = 29,
    LogAlert = 30,
    LogCritical = 31,
    LogEmergency = 32,
    LogSuccess = 33,
    LogNotice = 34,
    LogDebug = 35,
};

} // namespace tavrin
