/*
 * Supplies the tick's action, which looks the poller up afresh each time.
 */
#include "daemonclient/RejectedEventsTimer.h"

#include "daemonclient/RejectedEvents.h"

namespace tavrin {

RejectedEventsTimer::RejectedEventsTimer() : PollTimer(kPeriodMs, [] { RejectedEvents::GetInstance()->Check(); }) {}

} // namespace tavrin
