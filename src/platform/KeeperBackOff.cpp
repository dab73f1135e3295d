/*
 * Works out the pause before a program's next start from how long it ran and how it ended,
 * carrying the crash wait from call to call in one field.
 */
#include "platform/KeeperBackOff.h"

#include <algorithm>

namespace tavrin::platform {

namespace {
constexpr qint64 kCapIntervals = 12;
constexpr qint64 kSettledIntervals = 2;
} // namespace

KeeperBackOff::KeeperBackOff(qint64 throttleMs)
    : mThrottleMs(std::max<qint64>(0, throttleMs))
    , mBackOffMs(mThrottleMs)
{
}

KeeperBackOff::Exit KeeperBackOff::ExitOf(bool normalExit, int exitCode)
{
    // A signal's number may be 3 as well (SIGQUIT): that is a crash.
    return normalExit && exitCode == kRestartStatus ? Exit::Restart : Exit::Crash;
}

qint64 KeeperBackOff::NextWait(qint64 ranMs, Exit exit)
{
    ranMs = std::max<qint64>(0, ranMs);
    if (ranMs >= mThrottleMs * kSettledIntervals)
        mBackOffMs = mThrottleMs;
    if (exit == Exit::Restart)
        return std::max<qint64>(0, mThrottleMs - ranMs);
    const qint64 wait = std::max<qint64>(0, mBackOffMs - ranMs);
    // With a throttle of 10 s, instant crashes wait 10, 20, 40, 80, then 120 s; a run that
    // outlasted its wait doubles nothing.
    if (wait > 0)
        mBackOffMs = std::min(mBackOffMs * 2, mThrottleMs * kCapIntervals);
    return wait;
}

} // namespace tavrin::platform
