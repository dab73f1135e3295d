/*
 * Ties the poll timer's tick to the shared DiskStatus measurement.
 */
#include "config/client/DiskStatusTimer.h"

#include "config/client/DiskStatus.h"

namespace tavrin {

DiskStatusTimer::DiskStatusTimer() : PollTimer(kPeriodMs, [] { DiskStatus::GetInstance()->Check(); }) {}

} // namespace tavrin
