#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs Status::GetInstance()->Check every 4723 ms.
class StatusTimer : public PollTimer, public Singleton<StatusTimer> {
public:
    static constexpr int kPeriodMs = 4723;
    StatusTimer();
};

} // namespace tavrin
