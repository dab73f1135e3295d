#pragma once

#include "support/StartupRun.h"

#include <QByteArray>

// A start, the daemon run by its keeper, which starts it again after the throttle given (for as
// long as the object lives): what the start showed, and their pids (0 when the start did not go
// on or the daemon did not come).
class UnderTheKeeper {
public:
    StartupRun outcome;
    qint64 keeper = 0;
    qint64 program = 0;
    explicit UnderTheKeeper(const QByteArray& throttleMs);
    ~UnderTheKeeper();
};
