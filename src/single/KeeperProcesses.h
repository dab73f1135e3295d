#pragma once

#include "single/InstanceLock.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavrin::platform {

// The live keepers of a pid file, found by the lock each holds, whatever became of the lock's name,
// the record or their folder (removed, or replaced by links): a name can be taken away, a lock held
// through a descriptor cannot. The kernel's list of locks names every holder; a holder is a keeper
// of the pid file only when it is a process of this user, started as the keeper of that pid file
// ("tavrin-keeper PIDFILE ... -- PROGRAM"), and one of its own descriptors holds a lock on a file
// taken under the lock's name. Another user's process is never one, whatever it runs or names.
class KeeperProcesses {
public:
    struct Keeper {
        qint64 pid = 0;
        // When it started (clock ticks after boot, as the system lists it): the oldest keeper is
        // the one that stays.
        qint64 started = 0;
        // The descriptor by which it holds its lock.
        int lockDescriptor = -1;
        // The keeper's program and the program it keeps, from its command line, and the pid file
        // it was started for.
        QString program;
        QString programPath;
        QString pidFile;
    };

    // Every live keeper of pidFile, oldest first; empty when none, or when the list of locks
    // cannot be read.
    static QList<Keeper> Find(const QString& pidFile);
    // The keeper pid is, when it is a live keeper of pidFile; with a descriptor given, holding its
    // lock through that one.
    static std::optional<Keeper> Prove(qint64 pid, const QString& pidFile, int descriptor = -1);
    // Every live keeper of the agent label in a profile, wherever its record lies (in whichever
    // folder the start that made it chose, under the profile's name then): a process of ours that
    // runs the keeper's program (its executable, as the kernel knows it), started for a pid file
    // label.pid, holding the lock it took beside it, and that keeps the agent's home (the folder
    // named after "-home" in its program's arguments is home on disk, reached by any path, or its
    // path is home's when neither can be looked at) or was started for pidFile, the agent's pid
    // file now. Oldest first.
    static QList<Keeper> OfAgent(const QString& label, const QString& home, const QString& pidFile);
    // Ends a keeper found so, then its program should the keeper not have stopped it: each
    // through a descriptor taken while it was that process (the keeper by its start time, its
    // program as its child while the keeper runs). Returns once both have ended, or been killed.
    static void End(const Keeper& keeper);
    // Descriptors of the children of the keeper whose descriptor is process (pid), each taken
    // while it was that keeper's child: its program among them, whatever its record says. The
    // caller brings them to their end once the keeper has ended, and closes them.
    static QList<int> ChildEnds(qint64 pid, int process);
    // Ends every keeper OfAgent finds; "" when none of them runs then, else the sentence that
    // names those still running.
    static QString EndAll(const QString& label, const QString& home, const QString& pidFile);
    // Who holds the lock of pidFile's keeper (pidFile + ".lock") when no live keeper of pidFile
    // does, by the instance lock's rule: the superuser's process, a process of ours that is no such
    // keeper, or one that cannot be looked at. A keeper started then leaves at once (status 3): none runs the agent's program. Nothing
    // when the lock is free, or a keeper of pidFile holds it (or holds the one it took under a name
    // since taken away, which it puts back).
    static std::optional<InstanceLock::Holding> LockHeldByOther(const QString& pidFile);
    // The holders of flock locks in a list in the form of /proc/locks, each once; waiters are none.
    static QList<qint64> FlockHolders(QByteArrayView list);
};

} // namespace tavrin::platform
