#pragma once

#include <QtGlobal>

// How often a process woke: the times its threads went to sleep of their own accord (waiting for
// a descriptor, a timer or a lock), as the system counts them for each thread. A busy machine
// stretches the time a process takes, never the number of its waits, so a cost counted so holds
// at any load. -1 when it cannot be read.
class WakeUps {
public:
    static qint64 Of(qint64 pid);
    // Whether wakeUps over a window of windowMs stay within perPace for each paceMs that passed
    // (and one pace more for the window's ends): what a process that waits at that pace may cost.
    // A busy machine lengthens the window, and so only widens the bound.
    static bool WithinPace(qint64 wakeUps, qint64 windowMs, int paceMs, int perPace);
};
