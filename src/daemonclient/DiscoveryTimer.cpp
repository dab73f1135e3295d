/*
 * Each tick looks up the Discovery singleton and runs its check.
 */
#include "daemonclient/DiscoveryTimer.h"

#include "daemonclient/Discovery.h"

namespace tavrin {

DiscoveryTimer::DiscoveryTimer() : PollTimer(kPeriodMs, [] { Discovery::GetInstance()->Check(); }) {}

} // namespace tavrin
