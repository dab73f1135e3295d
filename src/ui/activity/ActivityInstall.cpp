#include "ui/activity/ActivityInstall.h"

#include "base/StartupHooks.h"
#include "common/NilObjectException.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/activity/InvitationLists.h"

#include "base/App.h"
#include "widgetkit/MainMenuBar.h"
#include "base/WindowHooks.h"
#include "ui/activity/ActivityWindow.h"
#include "ui/main/DeviceListController.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"

namespace tavrin {

void InstallActivityHooks(StartupHooks& hooks)
{
    hooks.bindActivity = [] { ActivityTracker::GetInstance(); };
    // The Activity command: a new window each time, shown without waiting; File Close closes it.
    App::Windows().showActivityWindow = [] {
        auto* window = new ActivityWindow();
        window->show();
    };
    ActivityHooks& activity = ActivityHooks::Get();
    // The main window is fetched afresh for every event; the accessor makes it when needed.
    activity.folderListEvent = [](const EventItem& event) {
        FolderListController* folders = MainWindow::GetInstance()->FoldersController;
        if (!folders)
            throw NilObjectException(QStringLiteral("The main window has no folder list"));
        folders->HandleEvent(event);
    };
    activity.deviceListEvent = [](const EventItem& event) {
        DeviceListController* devices = MainWindow::GetInstance()->DevicesController;
        if (!devices)
            throw NilObjectException(QStringLiteral("The main window has no device list"));
        devices->HandleEvent(event);
    };
    // The main window makes the invitation lists' controllers when it opens.
    activity.attachInvitationLists = [] { MainWindow::GetInstance(); };
    MainWindowHooks::Get().loadDeviceInvites = [] { InvitationLists::LoadDeviceInvites(); };
    MainWindowHooks::Get().loadFolderInvites = [] { InvitationLists::LoadFolderInvites(); };
}

} // namespace tavrin
