#pragma once

#include <QString>
#include <QtGlobal>

// Process-wide daemon connection settings of the module tavrin: plain state, no instance.
namespace tavrin {

inline QString mHost;
inline qint64 mPort = 0;
inline bool mSSL = false;
inline QString mAPIKey;              // sent only in the X-API-Key header; never traced or shown
inline QString mMyID;                // this device's ID, from the daemon status
inline bool mDebuggingEnabled = false;
inline bool mSystemLoggingEnabled = false;
inline QString tavrindVersion;

// The daemon's base URL without a trailing "/": scheme, host, ":" and port.
QString GetConnectionString();

} // namespace tavrin
