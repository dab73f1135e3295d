#include "daemonclient/DaemonClientHooks.h"

#include "base/StartupHooks.h"
#include "config/client/InitTimers.h"
#include "daemonclient/Status.h"
#include "daemonclient/SystemController.h"

namespace tavrin {

void InstallDaemonClientHooks(StartupHooks& hooks)
{
    hooks.initialStatusCheck = [] { Status::GetInstance()->Check(); };
    hooks.initTimers = [] { InitTimers(); };
    hooks.requestRestart = [] { SystemController::GetInstance()->RequestRestart(); };
}

} // namespace tavrin
