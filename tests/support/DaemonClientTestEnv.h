#pragma once

#include <QtGlobal>

class StandinDaemon;

// Points the daemon clients at a running stand-in and gives every test fresh clients.
class DaemonClientTestEnv {
public:
    // Host, port and API key of the stand-in into the connection settings.
    static void Connect(const StandinDaemon& daemon);
    // Drops every daemon client singleton, the poll timers and the shared network manager, and
    // clears the own device ID and the closing flag.
    static void ResetAll();
    // What each test of a daemon client starts from: the stand-in running (started again when a
    // test stopped it), fresh clients pointed at it, and no scripted answers or logged requests.
    // False when the stand-in would not start.
    static bool Fresh(StandinDaemon& daemon);
};
