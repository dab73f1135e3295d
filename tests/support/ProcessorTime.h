#pragma once

#include <QtGlobal>

// The processor time a process has used (user and system), as the system lists it in its stat
// line: in clock ticks, TicksPerSecond() of them a second. -1 when it cannot be read.
class ProcessorTime {
public:
    static qint64 TicksOf(qint64 pid);
    static qint64 TicksPerSecond();
};
