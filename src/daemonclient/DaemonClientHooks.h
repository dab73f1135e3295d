#pragma once

namespace tavrin {

struct StartupHooks;

// Installs the daemon clients' steps of the start-up sequence: the first status request, the
// seven poll timers, and the daemon restart that the partner set-up asks for.
void InstallDaemonClientHooks(StartupHooks& hooks);

} // namespace tavrin
