#pragma once

#include "daemonclient/PollTimer.h"

namespace tavrin {

class FolderDBStatusSocket;

// The repeating 3000 ms timer of one window's database status poller: each tick runs the
// socket's Check. The window owns both and releases the timer first.
class FolderDBStatusTimer : public PollTimer {
public:
    static constexpr int kPeriodMs = 3000;
    explicit FolderDBStatusTimer(FolderDBStatusSocket* socket);

    FolderDBStatusSocket* const dbStatusSocket;
};

} // namespace tavrin
