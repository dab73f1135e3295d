/*
 * Fills two start-up hooks with callbacks that look up their singletons only when run, so
 * installing them sends nothing.
 */
#include "daemonclient/DaemonClientHooks.h"

#include "base/StartupHooks.h"
#include "daemonclient/Status.h"
#include "daemonclient/SystemController.h"

namespace tavrin {

void InstallDaemonClientHooks(StartupHooks& hooks)
{
    hooks.initialStatusCheck = [] { Status::GetInstance()->Check(); };
    hooks.requestRestart = [] { SystemController::GetInstance()->RequestRestart(); };
}

} // namespace tavrin
