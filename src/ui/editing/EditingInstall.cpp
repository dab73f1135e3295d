/*
 * Assigns lambdas that open the add and edit windows to the function slots of ActivityHooks and
 * MainWindowHooks, so callers need the hooks and not the window classes. The main window's slots
 * go through EditingHandler::Run, each under its own trace name.
 */
#include "ui/editing/EditingInstall.h"

#include "ui/activity/ActivityHooks.h"
#include "ui/editing/AddDeviceWindow.h"
#include "ui/editing/AddFolderWindow.h"
#include "ui/editing/EditDeviceWindow.h"
#include "ui/editing/EditFolderWindow.h"
#include "ui/editing/EditingHandler.h"
#include "ui/main/MainWindowHooks.h"

namespace tavrin {

void InstallEditingHooks()
{
    ActivityHooks& activity = ActivityHooks::Get();
    activity.showAddFolderWindow = [](const FolderInvitePtr& invite) {
        AddFolderWindow::ShowModal(invite);
        return true;
    };
    activity.showAddDeviceWindow = [](const DeviceInvitePtr& invite) { AddDeviceWindow::ShowModal(invite); };

    MainWindowHooks& main = MainWindowHooks::Get();
    main.addFolder = [](const QString& folderPath) {
        EditingHandler::Run(QStringLiteral("MainWindow.FoldersAddFolder"), [&folderPath] {
            AddFolderWindow::ShowModal(folderPath);
        });
    };
    main.addDevice = [] {
        // The null argument opens the window without an invitation.
        EditingHandler::Run(QStringLiteral("DevicesContainerControl.DevicesAddButton_Action"),
                            [] { AddDeviceWindow::ShowModal(nullptr); });
    };
    main.editFolder = [](const QVariantMap& folderEntry) {
        // Show returns while the window is still open, so this Run covers only its construction
        // and display; the window's remove button makes its own Run call.
        EditingHandler::Run(QStringLiteral("FolderListController.ShowFolderEdit"),
                            [&folderEntry] { EditFolderWindow::Show(folderEntry); });
    };
    main.editDevice = [](const QVariantMap& deviceEntry) {
        EditingHandler::Run(QStringLiteral("DeviceListController.ShowDeviceEdit"),
                            [&deviceEntry] { EditDeviceWindow::ShowModal(deviceEntry); });
    };
}

} // namespace tavrin
