#include "app/ApplicationHooks.h"

#include "app/App.h"
#include "app/WindowHooks.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "daemonclient/DaemonClientHooks.h"
#include "provisioning/ProvisioningHooks.h"
#include "signin/CognitoLoginWindow.h"
#include "ui/activity/ActivityInstall.h"
#include "ui/main/MainWindow.h"
#include "update/UpdateChecker.h"
#include "update/window/VanuUpdateWindow.h"

namespace tavrin {

void InstallApplicationHooks()
{
    InstallDaemonClientHooks(App::Hooks());
    InstallProvisioningHooks(App::Hooks());
    MainWindow::InstallStartupHooks(App::Hooks());
    App::Hooks().showLoginWindow = &CognitoLoginWindow::ShowModal;
    App::Hooks().setApiPort = [] { SetApiPort(); };
    InstallActivityHooks(App::Hooks());
    App::Hooks().bindConfiguration = [] { return Configuration::GetInstance(); };
    App::Windows().startUpdateCheck = &Vanu::UpdateChecker::StartApplicationCheck;
    Vanu::UpdateChecker::ChooseUpdateHook() = &VanuUpdateWindow::ShowOffer;
}

} // namespace tavrin
