#pragma once

#include <QList>
#include <QString>

class FolderStatusWindow;

namespace tavrin {

// The folder and device call-backs of the windows: they change the configuration and reach the
// open folder status windows through the window hooks the windows install.
class FolderCalls {
public:
    FolderCalls() = delete;

    // The open folder status windows; each adds itself when built and removes itself on close.
    static inline QList<FolderStatusWindow*> FolderStatusWindows;

    // Sets the folder's paused flag in the configuration and shows it in every window that
    // shows the folder. Never fails to the caller.
    static void PauseOrResumeFolder(const QString& folderID, bool pause);
    // Opens an existing folder in the file manager (through the modal seam).
    static void RevealFolderOnDisk(const QString& path);
    // Passes a device's status word to every open folder status window. Never fails.
    static void updateDeviceStatusAppWide(const QString& deviceID, const QString& status);
};

} // namespace tavrin
