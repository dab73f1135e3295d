#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// Ends every process whose environment holds one entry ("HOME=" a test home, or the mark a test
// program hands to all it starts), whatever started it and wherever it went since (a keeper in a
// session of its own, its daemon, a worker): when the object goes, and when the program that made
// it is killed first (a time limit's SIGKILL runs no destructor), through a watcher in a session
// of its own. The watcher is a copy of this program (a fork): make the object before the program
// starts threads of its own.
class LeftoverReaper {
public:
    // When the program is killed first, the watcher also removes leftFolder (the program's own
    // folder, which it would have removed as it ended) once what carries the entry is ended.
    explicit LeftoverReaper(const QByteArray& entry, const QString& leftFolder = QString());
    ~LeftoverReaper();
    LeftoverReaper(const LeftoverReaper&) = delete;
    LeftoverReaper& operator=(const LeftoverReaper&) = delete;

    // The live processes (not this one) whose environment holds the entry. Plain system calls:
    // it also runs while the program ends.
    static QList<qint64> Carrying(const QByteArray& entry);
    // Kills them, again until none is left (a keeper may start its program meanwhile); how many
    // were killed. Each is held by a pidfd before its environment is read and killed through it:
    // a number that passed to another process meanwhile is never signalled.
    static int EndAll(const QByteArray& entry);

private:
    QByteArray mEntry;
    pid_t mWatcher = -1;
    int mTell = -1;
};
