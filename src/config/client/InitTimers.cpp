/*
 * Brings the poll timers to life through their GetInstance calls; the returned values are ignored
 * because creating the instances is the effect wanted, and later calls find them already there.
 */
#include "config/client/InitTimers.h"

#include "daemonclient/ConnectionsTimer.h"
#include "daemonclient/DiscoveryTimer.h"
#include "config/client/DiskStatusTimer.h"
#include "daemonclient/ErrorsTimer.h"
#include "daemonclient/EventsTimer.h"
#include "daemonclient/RejectedEventsTimer.h"
#include "daemonclient/StatusTimer.h"

namespace tavrin {

void InitTimers()
{
    ConnectionsTimer::GetInstance();
    DiscoveryTimer::GetInstance();
    ErrorsTimer::GetInstance();
    EventsTimer::GetInstance();
    RejectedEventsTimer::GetInstance();
    DiskStatusTimer::GetInstance();
    StatusTimer::GetInstance();
}

} // namespace tavrin
