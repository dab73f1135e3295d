#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs DiskStatus::GetInstance()->Check every 4953 ms.
class DiskStatusTimer : public PollTimer, public Singleton<DiskStatusTimer> {
public:
    static constexpr int kPeriodMs = 4953;
    DiskStatusTimer();
};

} // namespace tavrin
