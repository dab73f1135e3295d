/*
 * Made switched off, so creating the singleton does not by itself start polling.
 */
#include "daemonclient/FolderStatsTimer.h"

#include "daemonclient/FolderStatsSocket.h"

namespace tavrin {

FolderStatsTimer::FolderStatsTimer() : PollTimer(kPeriodMs, [] { FolderStatsSocket::GetInstance()->Check(); })
{
    setRunning(false);
}

} // namespace tavrin
