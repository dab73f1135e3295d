#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class FolderStatusWindow;

namespace tavrin {

// What the menu commands and the folder call-backs need of windows and components that are built
// elsewhere (preferences, activity, folder status, the main window's folder list, the update
// checker). Their owners install these once, before the event loop starts; tests install stubs.
// An empty hook is skipped: the command then does nothing visible.
struct WindowHooks {
    // Build a new preferences window and show it modally (it reads App::advancedPrefsAvailable).
    std::function<void()> showPreferencesWindow;
    // Build a new activity window and show it without waiting.
    std::function<void()> showActivityWindow;

    // The folder ID that an open folder status window shows.
    std::function<QString(FolderStatusWindow* window)> folderIDOf;
    // Show that window's folder as paused (true) or running (false).
    std::function<void(FolderStatusWindow* window, bool paused)> setPausedStatus;
    // Pass a device's status word to that window's device list.
    std::function<void(FolderStatusWindow* window, const QString& deviceID, const QString& status)>
        updateDeviceStatus;
    // The main window's folder list: set the paused flag of a folder's row and redraw it.
    std::function<void(const QString& folderID, bool paused)> pauseStatusUpdate;

    // Start an update check against a feed; the checker keeps its skipped versions in a file of
    // the preferences folder.
    std::function<void(const QString& prefFolder, const QString& publicKey, const QUrl& feedUrl)> startUpdateCheck;
};

} // namespace tavrin
