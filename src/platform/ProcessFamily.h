#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QtGlobal>

namespace tavrin::platform {

// Who started whom, as the system's process table says: a daemon serves from a worker it started,
// and a keeper's program is its child. Read from /proc; nothing is known where it cannot be read.
class ProcessFamily {
public:
    // From a process's stat line ("pid (comm) S ppid ..."): its state, parent and start time (in
    // clock ticks since boot, which with the pid tells a process from a later one of that number).
    struct Stat {
        bool read = false;  // the line was read whole
        char state = 0;
        qint64 parent = 0;
        qint64 started = 0;
    };
    static Stat StatOf(qint64 pid);
    // The same from a stat file opened from a folder's descriptor: a process's own /proc folder,
    // held open so that a number taken by another process meanwhile gives no mix of the two.
    static Stat StatAt(int folder, const QByteArray& name = QByteArrayLiteral("stat"));
    // The real user of a live process, from its status (its /proc folder is root's for one that
    // is not dumpable); -1 when it cannot be read.
    static qint64 RealUserOf(qint64 pid);
    // A process's parent and the user it runs as (the owner of its /proc folder); false when it is
    // gone or cannot be read.
    static bool ParentAndUser(qint64 pid, qint64& parent, qint64& uid);
    // The live processes that run as uid, by their parents: one look through the process table.
    // Only each process's parent is read, not its files.
    static QHash<qint64, QList<qint64>> ChildrenByParent(qint64 uid);
};

} // namespace tavrin::platform
