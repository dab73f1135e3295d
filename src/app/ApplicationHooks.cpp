/*
 * Joins the layers at start-up: functions from the window, daemon, provisioning and update code
 * are stored in the hook tables of App, in its window hooks and in the update checker, so code
 * that calls a hook needs no include of what answers it. Storing a hook runs nothing; the lambdas
 * and function addresses wait for their caller. Separately, stop signals are turned into a quit
 * request to App, which carries the exit status.
 */
#include "app/ApplicationHooks.h"

#include "base/App.h"
#include "app/MenuCommands.h"
#include "widgetkit/MainMenuBar.h"
#include "app/StartupWait.h"
#include "base/WindowHooks.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "config/client/InitTimers.h"
#include "daemonclient/DaemonClientHooks.h"
#include "provisioning/ProvisioningHooks.h"
#include "signin/HelperSignInWindow.h"
#include "ui/activity/ActivityInstall.h"
#include "ui/editing/EditingInstall.h"
#include "ui/folderstatus/FolderStatusInstall.h"
#include "ui/main/MainWindow.h"
#include "ui/preferences/PreferencesWindow.h"
#include "update/UpdateChecker.h"
#include "update/window/UpdateWindow.h"
#include "platform/StopSignals.h"

#include <QCoreApplication>
#include <QPointer>


namespace tavrin {

void InstallApplicationHooks()
{
    // The application's menu bar and its commands, bound by item name.
    MainMenuBar::GetInstance();
    tavrin::MenuCommands::_ApplicationAddMenuHandlers();
    InstallDaemonClientHooks(App::Hooks());
    App::Hooks().initTimers = [] { InitTimers(); };
    InstallProvisioningHooks(App::Hooks());
    MainWindow::InstallStartupHooks(App::Hooks());
    App::Hooks().showLoginWindow = &HelperSignInWindow::ShowModal;
    App::Hooks().startDaemon = &StartupWait::Run;
    // The port is set first and traced afterwards, so the line shows mPort as SetApiPort left it;
    // its result tells which of the two endings is traced.
    App::Hooks().setApiPort = [] {
        const bool fromConfig = SetApiPort();
        App::tracelog(QStringLiteral("SetApiPort: port ") + QString::number(mPort)
                      + (fromConfig ? QStringLiteral(" from config.xml") : QStringLiteral(": config.xml names no port")));
    };
    InstallActivityHooks(App::Hooks());
    InstallFolderStatusHooks();
    InstallEditingHooks();
    App::Hooks().bindConfiguration = [] { return Configuration::GetInstance(); };
    PreferencesWindow::InstallHooks(App::Windows());
    App::Windows().startUpdateCheck = &Updater::UpdateChecker::StartApplicationCheck;
    Updater::UpdateChecker::ChooseUpdateHook() = &UpdateWindow::ShowOffer;
}

void EndOnStopSignals()
{
    // Empties itself when the application object deletes its child, so a repeated call adds no
    // second handler, while a later application object in the same process gets its own.
    static QPointer<platform::StopSignals> installed;
    if (installed)
        return;
    installed = new platform::StopSignals(QCoreApplication::instance());
    QObject::connect(installed, &platform::StopSignals::received, installed, [](int number) {
        App::tracelog(QStringLiteral("Ending on signal ") + QString::number(number));
        // SIGINT (2) gives 130 and SIGTERM (15) gives 143, the statuses a shell reports for
        // programs ended by those signals.
        App::RequestQuit(128 + number);
    });
}

} // namespace tavrin
