/*
 * Supplies a poll timer's period and its callback, which asks Status to check.
 */
#include "daemonclient/StatusTimer.h"

#include "daemonclient/Status.h"

namespace tavrin {

StatusTimer::StatusTimer() : PollTimer(kPeriodMs, [] { Status::GetInstance()->Check(); }) {}

} // namespace tavrin
