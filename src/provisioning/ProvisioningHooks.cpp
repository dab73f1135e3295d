/*
 * Fills the start-up's hooks with lambdas that pass each provisioning step on to the class that
 * does it. The steps run when start-up calls the hooks; only the launch-agent message handler is
 * set at once.
 */
#include "provisioning/ProvisioningHooks.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "base/StartupHooks.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/PartnerSetupWindow.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/PartnerSetup.h"
#include "widgetkit/ModalSeam.h"

namespace tavrin {

void InstallProvisioningHooks(StartupHooks& hooks)
{
    hooks.installTavrind = [] {
        DaemonInstaller installer;
        installer.CopyDaemon();
        installer.CopyLogRotator();
        installer.CreateLogRotatorPlistFile();
    };
    hooks.enableLaunchAgent = [](const QString& label) {
        // Loading the agent runs the program: only one nobody else could have placed or changed.
        if (label == LaunchControl::Label() && !DaemonInstaller::MayRunProgram())
            return;
        EnableLaunchAgent(label);
    };
    hooks.addPartnerDevice = [] { PartnerSetup::AddPartnerDevice(); };
    hooks.finishPartnerSetup = [] { PartnerSetup::FinishAfterSignIn(); };
    hooks.showPartnerSetupWindow = [] {
        PartnerSetupWindow window;
        // The answer is not passed on to start-up: OK has already handed the choice to
        // AcceptFolder before the window closes.
        ModalSeam::Exec(window);
    };
    // A restart hook set before this call is kept, while the other hooks assigned here replace
    // whatever was there.
    if (!hooks.requestRestart)
        hooks.requestRestart = [] { PartnerSetup::RequestRestart(); };
    SetLaunchAgentMessageHandler([](const QString& message) { tavrin::MessageBoxes::ShowInfo(message); });
}

} // namespace tavrin
