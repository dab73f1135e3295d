#pragma once

namespace tavrin {

struct StartupHooks;

// Makes start-up create the activity tracker after the sign-in, and links the tracker and the
// invitation lists to the main window's lists.
void InstallActivityHooks(StartupHooks& hooks);

} // namespace tavrin
