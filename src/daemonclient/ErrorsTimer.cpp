/*
 * Each tick looks up the Errors singleton and runs its check.
 */
#include "daemonclient/ErrorsTimer.h"

#include "daemonclient/Errors.h"

namespace tavrin {

ErrorsTimer::ErrorsTimer() : PollTimer(kPeriodMs, [] { Errors::GetInstance()->Check(); }) {}

} // namespace tavrin
