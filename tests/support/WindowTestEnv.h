#pragma once

// The application's windows as at start-up, for tests that drive the real main window: fresh
// windows, configuration client and hooks, with the hooks the application installs in place.
class WindowTestEnv {
public:
    static void Fresh();
    // Drops the windows, their hooks and the configuration client again.
    static void Clear();
};
