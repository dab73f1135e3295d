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
        // Read, and still running: not ended nor a zombie (which holds nothing, listens nowhere).
        bool Runs() const { return read && state != 'Z' && state != 'X'; }
    };
    static Stat StatOf(qint64 pid);
    // Which of two processes started first: by start time, then by number when both started in
    // the same tick. Of two instances or two keepers that meet, the earlier stays.
    static bool StartedBefore(qint64 pid, qint64 started, qint64 otherPid, qint64 otherStarted)
    {
        return started != otherStarted ? started < otherStarted : pid < otherPid;
    }
    // The same from a stat file opened from a folder's descriptor: a process's own /proc folder,
    // held open so that a number taken by another process meanwhile gives no mix of the two.
    static Stat StatAt(int folder, const QByteArray& name = QByteArrayLiteral("stat"));
    // Whose a process is. The one rule, for the locks, the keeper finder, the loader and the
    // listener's owner alike: whoever ran it, its real user id. A set-uid program runs for whoever
    // started it (another user's su or passwd, effective root, is his; the user's own is the
    // user's), and a start through sudo runs for the superuser (sudo sets the real id too). A
    // process whose real id is root's is the superuser's; any other is another user's. What a
    // process may do with the rights it acts with is not this rule's business: the kernel lets us
    // look into a process's descriptors only while all its ids are ours and it is dumpable.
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
    // The one reader: the first field (the real id) of the "Uid:" line of the process's status,
    // which anybody who sees the process may read, dumpable or not (for one that is not dumpable
    // the kernel makes its fd/ and status root's but closes only fd/; its /proc folder stays its
    // effective user's). Hidden from us (hidepid), the right to signal it tells, which the kernel
    // gives when its real or saved id is ours: ours when we may, another user's when we may not
    // (ids -1: not known whose; a caller that knows more, as a lock's owner, may tell the
    // superuser's from it).
    static Owner OwnerOf(qint64 pid);
    // The same from the process's own /proc folder, held open.
    static Owner OwnerAt(int folder);
    // A process's parent, when it is a live process of ours (the rule above); false otherwise.
    static bool ParentOfOurs(qint64 pid, qint64& parent);
    // The live processes of ours (the rule above) that act as us, by their parents: one look
    // through the process table. Only each process's status and parent are read, not its files.
    static QHash<qint64, QList<qint64>> ChildrenByParent();
    // The processes whose /proc folder is ours: those that act as us (a folder is its process's
    // effective user's, dumpable or not). A program of ours runs so, and so does every process it
    // starts but a set-uid one, whose descriptors we may not look into anyway.
    static QList<qint64> WithOurFolders();
    // This process's number as /proc numbers it (what /proc/self leads to): the number every
    // other read from /proc is compared with. In a pid namespace of its own that kept the
    // system's /proc, getpid() gives another. 0 when /proc cannot be read.
    static qint64 Own();
    // Whether /proc numbers the processes as this one's pid namespace does. A start in a pid
    // namespace of its own that kept the system's /proc sees the processes of another there: a
    // number it reads is not the one by which this process signals it.
    static bool TableIsOurs();
    // Whether this process runs in a pid or user namespace of its own (a sandbox or a container),
    // where what runs outside may be out of its sight.
    static bool InSandbox();
    // The number by which this process reaches (signals, waits for) the process /proc numbers
    // pid: pid itself where /proc is this namespace's, else its number here from its status when
    // it lives in this pid namespace or below (a child of ours does); 0 when it has none.
    static qint64 HereOf(qint64 pid);
    // The reverse: the number /proc gives the process this one reaches as here; 0 when none.
    static qint64 ListedOf(qint64 here);
    // A pidfd on the process /proc numbers pid, proved that very process by what /proc says of
    // the descriptor; -1 when it cannot be had (gone, or in no namespace this one reaches).
    static int Open(qint64 pid);
    // The number /proc gives the process a pidfd holds; 0 when it has ended or is not known.
    static qint64 ListedAt(int pidfd);
    // Whether the process has a handler for the signal in place (its status's caught signals):
    // sent to one that has not, a signal whose default is to end the process ends it.
    static bool Catches(qint64 pid, int signal);
};

} // namespace tavrin::platform
