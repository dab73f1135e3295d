#include "daemonclient/DaemonClientHooks.h"

#include "app/StartupHooks.h"
#include "daemonclient/InitTimers.h"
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
