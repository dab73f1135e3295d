#pragma once

namespace tavrin {

// Installs what reaches the folder status windows: the folder list's View Status command and
// row action, the pause, device-state and folder-completion call-backs of the application, and
// the main window's hand-over of pauses and device states to them.
void InstallFolderStatusHooks();

} // namespace tavrin
