/*
 * Hands PollTimer the period and a callback that looks up Connections when run.
 */
#include "daemonclient/ConnectionsTimer.h"

#include "daemonclient/Connections.h"

namespace tavrin {

ConnectionsTimer::ConnectionsTimer() : PollTimer(kPeriodMs, [] { Connections::GetInstance()->CheckConnections(); }) {}

} // namespace tavrin
