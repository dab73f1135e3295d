#pragma once

#include "daemonclient/PollTimer.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Runs Errors::GetInstance()->Check every 5843 ms.
class ErrorsTimer : public PollTimer, public Singleton<ErrorsTimer> {
public:
    static constexpr int kPeriodMs = 5843;
    ErrorsTimer();
};

} // namespace tavrin
