#pragma once

namespace tavrin {

struct StartupHooks;

// Plugs daemon provisioning into the application's start-up: installing the daemon and its log
// rotator, loading the daemon's launch agent (at start and on every reload tick), the partner
// device step, the partner folder check, the partner set-up window and the daemon restart. Also
// routes the launch-agent message boxes to the application's boxes.
void InstallProvisioningHooks(StartupHooks& hooks);

} // namespace tavrin
