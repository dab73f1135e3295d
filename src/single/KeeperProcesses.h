#pragma once

#include "single/InstanceLock.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavrin::platform {

// The keepers of ours, found among the user's own processes by what they run (each process whose
// /proc folder is another user's is passed over by that alone): a process of this user that runs
// the keeper's program, as the kernel knows it, started as a keeper ("tavrin-keeper PIDFILE ... --
// PROGRAM"). It proves itself alive by the lock it holds through a descriptor on a file taken
// under the lock's name beside its pid file, whatever became of that name, the record or their
// folder (removed, or replaced by links): a name can be taken away, a lock held through a
// descriptor cannot. Another user's process is never one, whatever it runs or names.
class KeeperProcesses {
public:
    struct Keeper {
        qint64 pid = 0;
        // When it started (clock ticks after boot, as the system lists it): the oldest keeper is
        // the one that stays.
        qint64 started = 0;
        // The descriptor by which it holds its lock; -1 while it holds none (it starts, or leaves).
        int lockDescriptor = -1;
        // The keeper's program and the program it keeps, from its command line, and the pid file
        // it was started for.
        QString program;
        QString programPath;
        QString pidFile;
    };

    // The keeper process pid is, holding its lock or not; its lock descriptor the one given when
    // that one holds it, else any that does. Nothing when it is no keeper of ours.
    static std::optional<Keeper> At(qint64 pid, int descriptor = -1);
    // Every keeper of the agent label in a profile, wherever its record lies (in whichever folder
    // the start that made it chose): one started for a pid file label.pid that keeps the agent's
    // home (a folder it holds open is home, by the identity its file system gives it, reached by
    // any path: a snapshot's or a copy's is another profile's; or, where it holds no descriptor of
    // its own home yet or none can be looked at, the path named after "-home" in its program's
    // arguments is home's, as it is for one whose home was removed since, the profile restored from
    // a copy, say) or was started for pidFile,
    // the agent's pid file now. No path of another keeper is walked: its home may lie on a mount
    // that does not answer. Oldest first; one that
    // holds no lock yet among them.
    static QList<Keeper> OfAgent(const QString& label, const QString& home, const QString& pidFile);
    // Ends a keeper found so, then, when it runs its program, that program should the keeper not
    // have stopped it: each through a descriptor taken while it was that process (the keeper by its
    // start time, its program as its child while the keeper runs). One that holds no lock, or has
    // not set its signal handlers yet, has run nothing, and its children are left alone. Returns
    // once they have ended, or been killed.
    static void End(const Keeper& keeper);
    // Descriptors of the children of the keeper whose descriptor is process (pid), each taken
    // while it was that keeper's child: its program among them, whatever its record says. The
    // caller brings them to their end once the keeper has ended, and closes them.
    static QList<int> ChildEnds(qint64 pid, int process);
    // Ends every keeper OfAgent finds that holds its lock; "" when none of them runs then, else
    // the sentence that names those still running.
    static QString EndAll(const QString& label, const QString& home, const QString& pidFile);
    // Who holds the lock of pidFile's keeper (pidFile + ".lock") when no keeper of pidFile holds a
    // lock, by the instance lock's rule: the superuser's process, a process of ours that is no such
    // keeper, or one that cannot be seen from here. A keeper started then leaves at once (status
    // 3): none runs the agent's program. Nothing when the lock is free, or a keeper of pidFile holds
    // it (or holds the one it took under a name since taken away, which it puts back).
    static std::optional<InstanceLock::Holding> LockHeldByOther(const QString& pidFile);
};

} // namespace tavrin::platform
