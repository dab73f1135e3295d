#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace tavrin::platform {

// Who keeps a lock on a file. The kernel's list of locks (/proc/locks) names a lock's holder even
// when its file cannot be opened or read. It names the file by its inode and its filesystem's
// device, which is not always the device stat gives (on btrfs, stat gives a subvolume's): the
// mount table names that device for the mount that holds the file. It names the process that took
// a lock, which may have ended while a process it started (or handed the descriptor to) holds it:
// who holds it now is found from the processes' own descriptors. A holder counts when it is a
// process of ours whose own descriptors prove it, one leading to the file (as stat gives it) and
// holding a lock there, or a process of the superuser; a process of another user, seen or hidden
// (hidepid), holds nothing of ours. Whose a process is, is the process family's one rule.
class LockHolders {
public:
    // The holders the list names for files with this inode on this device (as the list and the
    // mount table give it; on any device when not known). A waiter ("->") is no holder; -1 is a
    // holder not visible from here (another pid namespace).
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

    struct Other {
        qint64 pid = 0;
        qint64 user = -1;  // -1: hidden from us
    };
    struct Found {
        QList<qint64> holders;     // processes of ours proved to hold it
        QList<qint64> unseen;      // listed, but not provable either way (-1 for one not visible)
        QList<qint64> superusers;  // listed, processes of the superuser: they hold it (root's descriptors are not ours to look at)
        QList<Other> others;       // listed, processes of other users: no holders of ours
        QList<qint64> gone;        // listed, but ended: the lock lives on in a descriptor another process keeps
    };
    // Who holds a lock on the file at path (as stat gave it); nothing when the list cannot be read.
    static std::optional<Found> Of(const QByteArray& path, const struct stat& file);
    // The same, from a list already read.
    static Found Of(const struct stat& file, QByteArrayView list, std::optional<dev_t> device = std::nullopt);

    // Which process of ours holds a lock on the file now, whoever the list names: the first whose
    // own descriptors prove it (Holds), else the first whose descriptors cannot be looked at
    // (Unseen: it may), else none (HoldsNot, pid 0). Looks through every process of ours: for a
    // lock that is held while no holder the list names is ours, not for every look.
    struct Now {
        Proof proof = Proof::HoldsNot;
        qint64 pid = 0;  // -1 with Unseen when the process table cannot be read
    };
    static Now OursHoldingNow(const struct stat& file);
};

} // namespace tavrin::platform
