#pragma once

namespace tavrin {

// Installs every hook that the start-up sequence, the menu commands and the windows rely on, each
// by the code that owns the window or question. main calls it once before the event loop starts;
// tests that drive the real windows call it too, then replace only what must not block.
void InstallApplicationHooks();

} // namespace tavrin
