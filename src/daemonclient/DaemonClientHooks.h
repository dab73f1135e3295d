#pragma once

namespace tavrin {

struct StartupHooks;

// Installs the daemon clients' steps of the start-up sequence: the first status request and the
// daemon restart that the partner set-up asks for. The poll timers' step is the shell's to install
// (InitTimers also starts the disk monitor, which reads the configuration).
void InstallDaemonClientHooks(StartupHooks& hooks);

} // namespace tavrin
