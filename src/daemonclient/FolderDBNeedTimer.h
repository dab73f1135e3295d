#pragma once

#include "daemonclient/PollTimer.h"

namespace tavrin {

class FolderDBNeedSocket;

// The repeating timer of one window's needed-files poller: each tick runs the socket's Check.
// Made with 2111 ms; the folder status window sets 2000 ms.
class FolderDBNeedTimer : public PollTimer {
public:
    static constexpr int kPeriodMs = 2111;
    explicit FolderDBNeedTimer(FolderDBNeedSocket* socket);

    FolderDBNeedSocket* const socket;
};

} // namespace tavrin
