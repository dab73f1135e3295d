/*
 * Each tick calls the socket through a plain pointer, so it must outlive the running timer.
 */
#include "daemonclient/FolderDBNeedTimer.h"

#include "daemonclient/FolderDBNeedSocket.h"

namespace tavrin {

FolderDBNeedTimer::FolderDBNeedTimer(FolderDBNeedSocket* dbNeedSocket)
    : PollTimer(kPeriodMs, [dbNeedSocket] { dbNeedSocket->Check(); })
    , socket(dbNeedSocket)
{
}

} // namespace tavrin
