#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs Events::GetInstance()->Check every 3673 ms.
class EventsTimer : public PollTimer, public Singleton<EventsTimer> {
public:
    static constexpr int kPeriodMs = 3673;
    EventsTimer();
};

} // namespace tavrin
