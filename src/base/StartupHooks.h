#pragma once

#include <QString>

#include <functional>

namespace tavrin {

class Configuration;

// The steps of the start-up sequence that other subsystems provide. AppShell::Event_Open runs them in
// its fixed order with its own trace lines; an empty hook is skipped (the step does nothing).
// A subsystem installs its step once, before the event loop starts (see main.cpp); tests install
// stubs. A hook that throws ends the start-up sequence at that step, like any failing step.
struct StartupHooks {
    // Install and load the daemon, then wait for it without blocking the event loop, showing
    // what is awaited; call proceed once it answers (the rest of the start-up runs then). A failure
    // is the hook's to tell the user. Empty: install and load here and go on at once.
    std::function<void(std::function<void()> proceed)> startDaemon;
    // Install or update the daemon program and its log rotator, and load their agents.
    std::function<void()> installTavrind;
    // Load a launch agent by label; failures are dropped by the caller.
    std::function<void(const QString& label)> enableLaunchAgent;
    // Add the partner device to the daemon's config.xml when it is missing.
    std::function<void()> addPartnerDevice;
    // Read the daemon's REST port from config.xml.
    std::function<void()> setApiPort;
    // The configuration client singleton; stored in App::config.
    std::function<Configuration*()> bindConfiguration;
    // Build the sign-in window and show it modally (AppShell::ShowLogin handles its failures).
    std::function<void()> showLoginWindow;
    // Make the activity tracker (which registers with the application log and the pollers).
    std::function<void()> bindActivity;
    // Send the one status request of start-up.
    std::function<void()> initialStatusCheck;
    // Start the seven poll timers.
    std::function<void()> initTimers;
    // Show the main window and bring it to the front. Empty: a placeholder window opens.
    std::function<void()> showMainWindow;
    // Look for the partner folder; sets App::PartnerFolderExists when it is there.
    std::function<void()> finishPartnerSetup;
    // Build the partner set-up window and show it modally.
    std::function<void()> showPartnerSetupWindow;
    // Ask the daemon to restart.
    std::function<void()> requestRestart;
    // Asked when the platform requests a quit; false declines it. Empty: every quit goes on.
    std::function<bool()> confirmQuit;
};

} // namespace tavrin
