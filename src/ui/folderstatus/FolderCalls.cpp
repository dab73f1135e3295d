// The folder and device call-backs: they change the configuration and reach the open folder
// status windows through the window hooks the windows install.
#include "ui/folderstatus/FolderCalls.h"

#include "base/App.h"
#include "base/WindowHooks.h"
#include "config/client/Configuration.h"
#include "platform/SpecialFolders.h"
#include "widgetkit/ExternalOpener.h"

#include <QDir>
#include <QFileInfo>

namespace tavrin {

// ---- Folder and device call-backs ----

void FolderCalls::PauseOrResumeFolder(const QString& folderID, bool pause)
{
    try {
        if (!App::config || !App::config->SetFolderPause(folderID, pause))
            return;
    } catch (...) {
        // Nothing changed: the windows keep showing the old state.
        return;
    }
    const WindowHooks& hooks = App::Windows();
    try {
        if (hooks.folderIDOf && hooks.setPausedStatus) {
            const QList<FolderStatusWindow*> windows = FolderStatusWindows;
            for (FolderStatusWindow* window : windows) {
                if (window && hooks.folderIDOf(window) == folderID)
                    hooks.setPausedStatus(window, pause);
            }
        }
    } catch (...) {
    }
    try {
        if (hooks.pauseStatusUpdate)
            hooks.pauseStatusUpdate(folderID, pause);
    } catch (...) {
    }
}

void FolderCalls::RevealFolderOnDisk(const QString& path)
{
    // The configuration may hold "~/..." paths, which the daemon reads from the home folder.
    QString local = QDir::fromNativeSeparators(path);
    if (local == QLatin1String("~"))
        local = platform::SpecialFolders::Home();
    else if (local.startsWith(QLatin1String("~/")))
        local = QDir(platform::SpecialFolders::Home()).filePath(local.mid(2));
    if (local.isEmpty() || !QFileInfo::exists(local))
        return;
    ExternalOpener::ShowFolder(QFileInfo(local).absoluteFilePath());
}

void FolderCalls::updateDeviceStatusAppWide(const QString& deviceID, const QString& status)
{
    const WindowHooks& hooks = App::Windows();
    if (!hooks.updateDeviceStatus)
        return;
    try {
        const QList<FolderStatusWindow*> windows = FolderStatusWindows;
        for (FolderStatusWindow* window : windows) {
            if (window)
                hooks.updateDeviceStatus(window, deviceID, status);
        }
    } catch (...) {
    }
}

} // namespace tavrin
