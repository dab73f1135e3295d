/*
 * Declares a singleton timer that polls the daemon's connection statistics at a period fixed at
 * compile time.
 */
#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs Connections::GetInstance()->CheckConnections every 6379 ms.
class ConnectionsTimer : public PollTimer, public Singleton<ConnectionsTimer> {
public:
    static constexpr int kPeriodMs = 6379;
    ConnectionsTimer();
};

} // namespace tavrin
