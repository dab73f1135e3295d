#include "app/ApplicationHooks.h"

#include "app/App.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "daemonclient/DaemonClientHooks.h"
#include "provisioning/ProvisioningHooks.h"
#include "signin/CognitoLoginWindow.h"
#include "ui/activity/ActivityInstall.h"
#include "ui/main/MainWindow.h"

#include <QElapsedTimer>

namespace tavrin {

void InstallApplicationHooks()
{
    InstallDaemonClientHooks(App::Hooks());
    InstallProvisioningHooks(App::Hooks());
    MainWindow::InstallStartupHooks(App::Hooks());
    App::Hooks().showLoginWindow = &CognitoLoginWindow::ShowModal;
    App::Hooks().setApiPort = [] {
        QElapsedTimer waited;
        waited.start();
        const bool fromConfig = SetApiPort();
        App::tracelog(QStringLiteral("SetApiPort: port ") + QString::number(mPort)
                      + (fromConfig ? QStringLiteral(" from config.xml after ")
                                    : QStringLiteral(": config.xml named no port within "))
                      + QString::number(waited.elapsed()) + QStringLiteral(" ms"));
    };
    InstallActivityHooks(App::Hooks());
    App::Hooks().bindConfiguration = [] { return Configuration::GetInstance(); };
}

} // namespace tavrin
