#pragma once

#include <QtGlobal>

namespace tavrin::platform {

// How long the keeper waits before it starts its program again after an exit.
//
// Never sooner than one throttle interval after the last start. A program that crashes soon
// after its start (its port held by another, a damaged database) waits twice as long after each
// such exit, up to 12 throttle intervals, so it is not started every few seconds for as long as
// the cause lasts. An exit for a restart (status 3: the daemon was asked to restart and, under
// TQNORESTART, leaves it to us) waits at most one throttle interval, whatever came before: it is
// no failure, so it neither waits out nor grows the back-off. A run of two intervals came up:
// whatever ends it, the back-off starts afresh.
class KeeperBackOff {
public:
    enum class Exit {
        Restart, // ended with status 3, as asked
        Crash,   // any other end, a signal or a failed start included
    };
    static constexpr int kRestartStatus = 3;

    explicit KeeperBackOff(qint64 throttleMs);

    // How an exit counts: only a normal exit with status 3 is a restart.
    static Exit ExitOf(bool normalExit, int exitCode);

    // The wait before the next start, after a run of ranMs that ended so; a crash that had to
    // wait makes the next crash's wait longer.
    qint64 NextWait(qint64 ranMs, Exit exit);

    qint64 ThrottleMs() const { return mThrottleMs; }

private:
    qint64 mThrottleMs;
    qint64 mBackOffMs;
};

} // namespace tavrin::platform
