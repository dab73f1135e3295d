#pragma once

namespace tavrin {

// Installs every hook that the start-up sequence, the menu commands and the windows rely on, each
// by the code that owns the window or question. main calls it once before the event loop starts;
// tests that drive the real windows call it too, then replace only what must not block.
void InstallApplicationHooks();

// From now on Ctrl-C (SIGINT), SIGTERM and SIGHUP end the application as a confirmed quit does, with the
// exit status 128 + the signal's number, at any stage: a modal window's loop ends with the main
// loop, and the start-up starts nothing more. Until the application object goes.
void EndOnStopSignals();

} // namespace tavrin
