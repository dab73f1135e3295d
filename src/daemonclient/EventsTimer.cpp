/*
 * The poller is looked up at each tick, not captured beforehand.
 */
#include "daemonclient/EventsTimer.h"

#include "daemonclient/Events.h"

namespace tavrin {

EventsTimer::EventsTimer() : PollTimer(kPeriodMs, [] { Events::GetInstance()->Check(); }) {}

} // namespace tavrin
