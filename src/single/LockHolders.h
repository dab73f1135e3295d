#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace tavrin::platform {

// Who keeps a flock on a file, from the descriptors of the processes that may hold it: those whose
// /proc folder is ours (the user's own; the superuser's when we are the superuser), every other
// process passed over by its folder's owner alone. So what a look costs grows with our own
// processes, never with what other users lock, and no list of everyone's locks is read. A process
// holds the file when one of its descriptors leads to it (device and inode, as stat gives them)
// and that descriptor's fdinfo has a lock line: the line names the process that took the lock
// (0 when it is not visible from here), which may have ended and left it to a child. Our programs
// take their locks themselves, close-on-exec, and hand them to no program they start, so a process
// of ours that holds a lock another took is no holder of ours. Whether anybody holds the file at
// all, seen or not, is told by trying it: shared, for a moment, so no start taking it exclusive
// ever counts the look as a holder (a holder is one that holds it exclusive).
class LockHolders {
public:
    enum class Proof {
        Holds,     // a descriptor of the process leads to the file and holds a lock there
        HoldsNot,  // none does (or the process is gone)
        Unseen,    // its descriptors cannot be looked at from here (not dumpable, hidden, or another user's)
    };
    // A file of the process's /proc folder open at proc, read whole up to most bytes.
    static QByteArray ReadAt(int proc, const char* name, qsizetype most = 64 * 1024);
    // What descriptor name of the process at proc leads to (type, device and inode), as the file
    // system that holds it gives them from what the kernel keeps (statx, AT_STATX_DONT_SYNC), never
    // asked of a server: a file of a FUSE mount or network home that does not answer is looked at
    // as any other. A btrfs subvolume's files have its own device, so a snapshot's are never the
    // original's. False, with errno, when it cannot be looked at.
    static bool TargetAt(int proc, const char* name, struct stat& target);
    // Our own file at path, in the same terms.
    static bool IdentityOf(const QByteArray& path, struct stat& file);
    // Calls visit with each descriptor of the process whose /proc folder is open at proc (its
    // number, and what it leads to, as TargetAt gives it) until visit says true. Unseen when its
    // descriptors cannot be looked at.
    static Proof Descriptors(int proc, const std::function<bool(const char* name, const struct stat& target)>& visit);
    // The process that took the exclusive flock held through descriptor name of the process at
    // proc, as this pid namespace numbers it (0: not visible from here); nothing when none is held.
    static std::optional<qint64> TakerAt(int proc, const char* name);
    // Whether the process holds a lock on the file (as IdentityOf gives it). With a descriptor
    // number given, only that one of the process's descriptors is looked at.
    static Proof Holds(qint64 pid, const struct stat& file, int descriptor = -1);

    enum class Tried {
        Free,     // it could be locked: nobody holds it
        Held,     // somebody holds it, seen from here or not
        Untried,  // it cannot be opened (its mode, or another's file), or its name leads elsewhere now
    };
    struct Found {
        QList<qint64> holders;     // processes of ours that took it and hold it
        QList<qint64> gone;        // its takers, ended or their number another's now; a process of ours holds what they left
        QList<qint64> closed;      // its takers, processes of ours nobody may look into; one of ours holds it too
        QList<qint64> superusers;  // its takers, processes of the superuser; one of ours holds it too
        bool unseen = false;       // a process of ours holds it, taken by one not visible from here
        Tried tried = Tried::Untried;  // tried only when no process of ours holds it
    };
    // Who holds a lock on the file at path (as stat gave it, while path still leads to it). A
    // taker of another user's holds nothing of ours, and whatever holds it in another pid
    // namespace, or among processes that cannot be looked into, is in none of these: only tried
    // tells of it.
    static Found Of(const QByteArray& path, const struct stat& file);
};

} // namespace tavrin::platform
