/*
 * Fills the hook tables through which other parts of the program reach FolderStatusWindow. A pause
 * from the folder list runs into FolderCalls, which changes the configuration and then comes back
 * through folderIDOf and setPausedStatus to the open windows of that folder. While these hooks are
 * empty, FolderCalls skips the window steps.
 */
#include "ui/folderstatus/FolderStatusInstall.h"

#include "base/App.h"
#include "ui/folderstatus/FolderCalls.h"
#include "base/WindowHooks.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/folderstatus/FolderStatusWindow.h"
#include "ui/main/MainWindowHooks.h"

namespace tavrin {

void InstallFolderStatusHooks()
{
    WindowHooks& windows = App::Windows();
    // The pointer is used untested here; the loops in FolderCalls skip null windows before
    // calling.
    windows.folderIDOf = [](FolderStatusWindow* window) { return window->folderID; };
    windows.setPausedStatus = [](FolderStatusWindow* window, bool paused) { window->setPausedStatus(paused); };
    windows.updateDeviceStatus = [](FolderStatusWindow* window, const QString& deviceID, const QString& status) {
        window->updateDeviceStatus(deviceID, status);
    };
    ActivityHooks::Get().folderCompletion = [](const QString& folderID, const EventItem& event) {
        FolderStatusWindow::HandleFolderCompletion(folderID, event);
    };
    MainWindowHooks& main = MainWindowHooks::Get();
    main.viewFolderStatus = [](const QVariantMap& folderEntry) { FolderStatusWindow::Open(folderEntry); };
    // The folder list's pause goes through the application, which also tells the open windows.
    main.pauseOrResumeFolder = &tavrin::FolderCalls::PauseOrResumeFolder;
    main.updateDeviceStatusAppWide = &tavrin::FolderCalls::updateDeviceStatusAppWide;
}

} // namespace tavrin
