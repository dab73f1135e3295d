#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs FolderStatsSocket::GetInstance()->Check every 2000 ms while the statistics poller has
// observers. It is made stopped: the poller's RegisterObserver and RemoveObserver switch it.
class FolderStatsTimer : public PollTimer, public Singleton<FolderStatsTimer> {
public:
    static constexpr int kPeriodMs = 2000;
    FolderStatsTimer();
};

} // namespace tavrin
