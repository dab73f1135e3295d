#pragma once

namespace tavrin {

// Makes the ways in open the folder and device windows: accepting a folder or device
// invitation, a folder dropped on the main window's folder list, the main window's add commands,
// and its (unoffered) edit commands.
void InstallEditingHooks();

} // namespace tavrin
