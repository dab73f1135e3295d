#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs Discovery::GetInstance()->Check every 6607 ms.
class DiscoveryTimer : public PollTimer, public Singleton<DiscoveryTimer> {
public:
    static constexpr int kPeriodMs = 6607;
    DiscoveryTimer();
};

} // namespace tavrin
