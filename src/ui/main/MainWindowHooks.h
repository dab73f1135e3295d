#pragma once

#include "base/App.h"
#include "ui/folderstatus/FolderCalls.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace tavrin {

// What the main window and its lists hand to windows and commands that other parts of the
// application provide (status, add and edit windows, the invitation lists, the app-wide pause
// and device-state fan-out). Each owner installs its entry once before the main window opens;
// an empty entry means the command does nothing yet. Tests install recorders.
struct MainWindowHooks {
    // Open a folder status window for a folder's configuration entry (not modal).
    std::function<void(const QVariantMap& folderEntry)> viewFolderStatus;
    // Open the edit-folder window for a folder's configuration entry (not modal).
    std::function<void(const QVariantMap& folderEntry)> editFolder;
    // Show the add-folder window modally, prefilled with a folder path (empty: a blank window).
    std::function<void(const QString& folderPath)> addFolder;
    // Show the add-device window modally.
    std::function<void()> addDevice;
    // Show the edit-device window modally for a device's configuration entry.
    std::function<void(const QVariantMap& deviceEntry)> editDevice;
    // Ask the user and remove the folder / device from the configuration.
    std::function<void(const QString& folderID)> askUserRemoveFolder;
    std::function<void(const QString& deviceID)> askUserRemoveDevice;
    // Pause (true) or resume (false) a folder in the configuration and post it. Empty: the
    // main window does it through the configuration client itself.
    std::function<void(const QString& folderID, bool paused)> pauseOrResumeFolder;
    // Show a folder in the file manager (through the modal seam, so tests record it).
    std::function<void(const QString& path)> revealFolderOnDisk = &tavrin::FolderCalls::RevealFolderOnDisk;
    // Hand a device's shown state to the open folder status windows.
    std::function<void(const QString& deviceID, const QString& state)> updateDeviceStatusAppWide;
    // Reload the invitation lists (the Invitations page).
    std::function<void()> loadDeviceInvites;
    std::function<void()> loadFolderInvites;

    static MainWindowHooks& Get()
    {
        static MainWindowHooks hooks;
        return hooks;
    }
    static void ResetForTests() { Get() = MainWindowHooks(); }
};

} // namespace tavrin
