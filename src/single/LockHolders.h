#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace tavrin::platform {

// Who keeps a flock on a file. The kernel's list of locks (/proc/locks) names a lock's holder even
// when its file cannot be opened or read, and only its FLOCK lines name holders of a flock (a
// POSIX or open-file-description lock does not conflict with one; the latter shows as pid -1). It
// names the file by its inode and its filesystem's device, which is not always the device stat
// gives (on btrfs, stat gives a subvolume's): the mount table names that device for the mount that
// holds the file. It names the process that took a lock, which may have ended, or whose number
// another process may have since. Our programs take their locks close-on-exec and hand them to no
// program they start, so a taker of ours that has ended leaves no holder of ours. A holder counts
// when the list names a process of ours whose own descriptors prove it, one leading to the file
// (as stat gives it) and holding a lock there, or a process of the superuser; a process of another
// user, seen or hidden (hidepid), holds nothing of ours, and neither does one of ours that holds
// nothing: one that has ended (a zombie too), one at a taker's number that does not hold the file,
// or one nobody may look into (our programs are dumpable). Whose a process is, is the process
// family's one rule.
class LockHolders {
public:
    // The holders the list's FLOCK lines name for files with this inode on this device (as the list
    // and the mount table give it; on any device when not known). A waiter ("->") is no holder; 0 is
    // a holder not visible from here (another pid namespace).
    static QList<qint64> Listed(QByteArrayView list, ino_t inode, std::optional<dev_t> device = std::nullopt);

    // The device the list names the file at path by: that of the mount holding it, as the mount
    // table gives it. Nothing when that cannot be had, or when path no longer leads to the file.
    static std::optional<dev_t> ListedDevice(const QByteArray& path, const struct stat& file);

    enum class Proof {
        Holds,     // a descriptor of the process leads to the file and holds a lock there
        HoldsNot,  // none does (or the process is gone)
        Unseen,    // its descriptors cannot be looked at from here (not dumpable, hidden, or another user's)
    };
    // Whether the process holds a lock on the file. With a descriptor number given, only that one
    // of the process's descriptors is looked at.
    static Proof Holds(qint64 pid, const struct stat& file, int descriptor = -1);

    struct Found {
        QList<qint64> holders;     // processes of ours proved to hold it
        QList<qint64> unseen;      // listed, but whose cannot be told (0 for one not visible from here)
        QList<qint64> superusers;  // listed, processes of the superuser: they hold it (root's descriptors are not ours to look at)
        QList<qint64> gone;        // listed, but ended (a zombie too), or its number now another process's of ours that
                                   // does not hold it: the lock lives on in a descriptor another process keeps
        QList<qint64> closed;      // listed, processes of ours that nobody may look into: no holders of ours
    };
    // Who holds a lock on the file at path (as stat gave it); nothing when the list cannot be read.
    // A process of another user that the list names is none of these: it holds nothing of ours.
    // A holder hidden from us (hidepid) is another user's, but of a file the superuser owns, which
    // only the superuser can have made: the superuser's (a start of ours through sudo always holds
    // a lock of its own, never one of the user's).
    static std::optional<Found> Of(const QByteArray& path, const struct stat& file);
    // The same, from a list already read.
    static Found Of(const struct stat& file, QByteArrayView list, std::optional<dev_t> device = std::nullopt);
};

} // namespace tavrin::platform
