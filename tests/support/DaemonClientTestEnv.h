#pragma once

class StandinDaemon;

// Points the daemon clients at a running stand-in and gives every test fresh clients.
class DaemonClientTestEnv {
public:
    // Host, port and API key of the stand-in into the connection settings.
    static void Connect(const StandinDaemon& daemon);
    // Drops every daemon client singleton, the poll timers and the shared network manager, and
    // clears the own device ID and the closing flag.
    static void ResetAll();
};
