/*
 * The tick holds the socket by plain pointer; the socket must outlive the running timer.
 */
#include "daemonclient/FolderDBStatusTimer.h"

#include "daemonclient/FolderDBStatusSocket.h"

namespace tavrin {

FolderDBStatusTimer::FolderDBStatusTimer(FolderDBStatusSocket* socket)
    : PollTimer(kPeriodMs, [socket] { socket->Check(); })
    , dbStatusSocket(socket)
{
}

} // namespace tavrin
