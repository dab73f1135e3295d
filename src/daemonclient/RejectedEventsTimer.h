/*
 * Declares a process-wide timer that starts ticking when GetInstance() first creates it.
 */
#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs RejectedEvents::GetInstance()->Check every 5101 ms.
class RejectedEventsTimer : public PollTimer, public Singleton<RejectedEventsTimer> {
public:
    static constexpr int kPeriodMs = 5101;
    RejectedEventsTimer();
};

} // namespace tavrin
