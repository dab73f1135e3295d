#pragma once

#include <QList>
#include <QString>

// The processes running on this machine, as tests count them.
class TestProcesses {
public:
    // The live (not zombie) processes whose first argument ends with program and that hold the
    // text in one of their arguments.
    static int Count(const QString& program, const QString& text);
    // Whether the process runs (a zombie does not).
    static bool IsAlive(qint64 pid);
    // The state letter /proc gives the process ('S' asleep, 'T' stopped, 'Z' a zombie); 0 when it
    // cannot be read.
    static char State(qint64 pid);
    // What runs as pid, for a failing test to say: its state, parent and command line.
    static QString Describe(qint64 pid);
    // The live processes whose parent is pid.
    static QList<qint64> ChildrenOf(qint64 pid);
    // Sends signal to the one process pid; false without one. A pid of 0 or below would reach a
    // whole group, and the suite's tests share one: a stop or resume meant for one process would
    // reach every test's daemon.
    static bool Signal(qint64 pid, int signal);
};
