#pragma once

#include "support/TestAgent.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <sys/types.h>

// What the keeper's tests read of the real keeper, its agent's program and their files: found from
// every process's command line and descriptors, apart from the way the loader and the keeper find them.
class KeeperFacts {
public:
    // The real keeper's program.
    static QString Program();

    static QString ReadText(const QString& path);
    static QList<QByteArray> CommandLine(qint64 pid);
    // A process that exists and is no zombie.
    static bool IsAlive(qint64 pid);
    // The live processes started as keepers of the pid file, counted from every command line (a
    // fork of one that has yet to run its own program is no second one).
    static QList<qint64> KeepersOf(const QString& pidFile);
    // The live processes that run the agent's program (a script: the shell names it first), counted
    // from every command line (the script's fork that has yet to run its command is no second one).
    // None left, its start count is final.
    static QList<qint64> ProgramsOf(const TestAgent& agent);
    // Whether a program's number, read once, is of a program started after the one before (0: none
    // runs). Read twice, the old number and then the 0 of the wait between would pass.
    static bool Replaced(qint64 now, qint64 before) { return now > 0 && now != before; }
    // Whether the record says what the keeper should: itself, its program and the program's path.
    static bool RecordNames(const TestAgent& agent, qint64 keeper, qint64 program);
    // Whether the keeper's wake-ups over a window are what a keeper that waits on a fault may
    // have: a try of its mend every 200 ms at most, with a few wake-ups each (its timer, the
    // watch's notice of the try's traces, the end of the watch's coalescing wait; 3 or so are
    // seen). The fault it catches (a keeper that spins on its own traces) wakes it thousands of times.
    static bool IdlesAtItsPace(qint64 wakeUps, qint64 windowMs);
    // The lines of a log that hold text.
    static int LinesWith(const QString& log, const QString& text);
    // Hands the home and the agent's runtime folder to the user; false when they cannot be.
    static bool HandTo(uid_t user, const QString& home, const TestAgent& agent);
    // Whether the file at the lock's name is the one the keeper holds by the descriptor its record
    // names (whoever runs it).
    static bool LockHeldBy(const TestAgent& agent, qint64 keeper);
    // The application's --unload-agent for the list, as the user runs it; its exit code and what it said.
    static QPair<int, QString> UnloadAgent(const QString& plist);
};
