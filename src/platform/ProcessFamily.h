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
    // Whose a process is. The one rule, for the locks, the keeper finder, the loader and the
    // listener's owner alike: a process is ours when every user id the kernel keeps for it (real,
    // effective, saved, filesystem) is ours. Its effective id is whose rights it acts with, its
    // real and saved ids are what it may take back at any moment: a setuid-root program the user
    // runs (real ours, effective root) acts as root, and one that dropped to another user acts as
    // him, however it was started. A process not ours one of whose ids is root's has root's
    // rights, or may take them back: the superuser's. Any other is another user's.
    enum class Whose { Ours, Superuser, Others, Gone, Unknown };
    struct Ids {
        qint64 real = -1;
        qint64 effective = -1;
        qint64 saved = -1;
        qint64 filesystem = -1;
    };
    static Whose WhoseIds(const Ids& ids, qint64 me);
    struct Owner {
        Whose whose = Whose::Unknown;
        Ids ids;  // as its status gives them; -1 each when it cannot be read (hidden, or gone)
    };
    // The one reader: the "Uid:" line of the process's status, which anybody who sees the process
    // may read, dumpable or not (for one that is not dumpable the kernel makes its fd/ and status
    // root's but closes only fd/; its /proc folder stays its effective user's). Hidden
    // from us (hidepid), the right to signal it tells: ours when we may (our own processes are
    // never hidden from us for being another user's), another user's when we may not.
    static Owner OwnerOf(qint64 pid);
    // The same from the process's own /proc folder, held open.
    static Owner OwnerAt(int folder);
    // A process's parent, when it is a live process of ours (the rule above); false otherwise.
    static bool ParentOfOurs(qint64 pid, qint64& parent);
    // The live processes of ours (the rule above), by their parents: one look through the process
    // table. Only each process's status and parent are read, not its files.
    static QHash<qint64, QList<qint64>> ChildrenByParent();
    // The processes whose /proc folder is ours: a folder is its process's effective user's,
    // dumpable or not, so one whose folder is not ours is not ours by the rule and need not be read.
    static QList<qint64> WithOurFolders();
};

} // namespace tavrin::platform
