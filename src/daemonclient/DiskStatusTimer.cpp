/*
 * Each tick looks up the DiskStatus singleton and runs its check.
 */
#include "daemonclient/DiskStatusTimer.h"

#include "daemonclient/DiskStatus.h"

namespace tavrin {

DiskStatusTimer::DiskStatusTimer() : PollTimer(kPeriodMs, [] { DiskStatus::GetInstance()->Check(); }) {}

} // namespace tavrin
