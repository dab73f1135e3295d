#pragma once

#include <QString>

namespace tavrin {

// The questions asked before a device or a folder leaves the daemon configuration. On a yes the
// configuration client removes it, publishes the configuration and posts it; nothing on disk is
// deleted. Both block until the box is answered.

// True when the user confirmed (and the device was removed).
bool AskUserRemoveDevice(const QString& deviceID);
// True when the user confirmed (and the folder was removed); false without asking when the
// configuration holds no such folder.
bool AskUserRemoveFolder(const QString& folderID);

} // namespace tavrin
