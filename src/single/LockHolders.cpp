#include "single/LockHolders.h"

#include "platform/ProcessFamily.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Both from stat, so the devices are alike whatever the filesystem.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Not allowed to look: the process is another user's, or cannot be looked into by anybody.
bool refused(int error)
{
    return error == EACCES || error == EPERM;
}

// Whether descriptor name (a number) of the process whose /proc folder is open at proc leads to
// the file and holds a lock on it: its fdinfo lists the locks taken through that descriptor only.
LockHolders::Proof descriptorHolds(int proc, const char* name, const struct stat& file)
{
    struct stat target {};
    if (::fstatat(proc, (QByteArray("fd/") + name).constData(), &target, 0) != 0)
        return refused(errno) ? LockHolders::Proof::Unseen : LockHolders::Proof::HoldsNot;
    if (!sameFile(target, file))
        return LockHolders::Proof::HoldsNot;
    const int info = ::openat(proc, (QByteArray("fdinfo/") + name).constData(), O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return refused(errno) ? LockHolders::Proof::Unseen : LockHolders::Proof::HoldsNot;
    char text[1024];
    const ssize_t got = ::read(info, text, sizeof text);
    ::close(info);
    return got > 0 && QByteArrayView(text, got).contains("\nlock:") ? LockHolders::Proof::Holds : LockHolders::Proof::HoldsNot;
}

// Whether the process whose /proc folder is open at proc holds a lock on the file: through the
// descriptor given, else through any of its descriptors. Descriptors listed that cannot be looked
// at (a process nobody may look into) may hold it.
LockHolders::Proof holdsAt(int proc, const struct stat& file, int descriptor)
{
    if (descriptor >= 0)
        return descriptorHolds(proc, QByteArray::number(descriptor).constData(), file);
    const int fds = ::openat(proc, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = fds >= 0 ? ::fdopendir(fds) : nullptr;
    if (!folder) {
        const int error = errno;
        if (fds >= 0)
            ::close(fds);
        return error == ENOENT ? LockHolders::Proof::HoldsNot : LockHolders::Proof::Unseen;
    }
    LockHolders::Proof proof = LockHolders::Proof::HoldsNot;
    bool unseen = false;
    while (proof != LockHolders::Proof::Holds) {
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        const LockHolders::Proof one = descriptorHolds(proc, entry->d_name, file);
        unseen = unseen || one == LockHolders::Proof::Unseen;
        if (one == LockHolders::Proof::Holds)
            proof = LockHolders::Proof::Holds;
    }
    ::closedir(folder);
    return proof != LockHolders::Proof::Holds && unseen ? LockHolders::Proof::Unseen : proof;
}

// "major:minor": "fe:00" as the list writes it (hexadecimal), "254:0" as the mount table does;
// nothing when it is no such pair.
std::optional<dev_t> deviceNamed(QByteArrayView text, int base)
{
    const qsizetype colon = text.indexOf(':');
    bool majorOk = false;
    bool minorOk = false;
    const unsigned major = text.first(qMax<qsizetype>(colon, 0)).toUInt(&majorOk, base);
    const unsigned minor = text.sliced(colon + 1).toUInt(&minorOk, base);
    if (colon <= 0 || !majorOk || !minorOk)
        return std::nullopt;
    return ::makedev(major, minor);
}

} // namespace

QList<qint64> LockHolders::Listed(QByteArrayView list, ino_t inode, std::optional<dev_t> device)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10954367 0 EOF": the kind, the holder, then the file as
    // the device's major and minor number (hexadecimal) and the inode. A waiter's line has "->".
    // Read in place, without cutting the list into lines.
    const QByteArray wanted = ':' + QByteArray::number(quint64(inode)) + ' ';
    QList<qint64> holders;
    for (qsizetype at = list.indexOf(wanted); at >= 0; at = list.indexOf(wanted, at + 1)) {
        const qsizetype lineStart = list.lastIndexOf('\n', at) + 1;
        const QByteArrayView line = list.sliced(lineStart, at - lineStart);
        // "major:minor" stands just before, after a blank; the holder before that.
        const qsizetype blank = line.lastIndexOf(' ');
        const QByteArrayView named = line.sliced(blank + 1);
        if (blank < 0 || named.count(':') != 1 || line.contains("->"))
            continue;
        // Only a flock's line: a POSIX or open-file-description lock is no flock's holder.
        const qsizetype number = line.indexOf(':');
        if (number < 0 || !line.sliced(number + 1).trimmed().startsWith("FLOCK "))
            continue;
        if (device && deviceNamed(named, 16) != device)
            continue;
        QByteArrayView before = line.first(blank).trimmed();
        const QByteArrayView holder = before.sliced(before.lastIndexOf(' ') + 1);
        bool ok = false;
        const qint64 pid = holder.toLongLong(&ok);
        if (ok)
            holders.append(pid);
    }
    return holders;
}

std::optional<dev_t> LockHolders::ListedDevice(const QByteArray& path, const struct stat& file)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &info) != 0
        || !(info.stx_mask & STATX_MNT_ID) || info.stx_ino != file.st_ino
        || ::makedev(info.stx_dev_major, info.stx_dev_minor) != file.st_dev)
        return std::nullopt;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "36 25 0:43 / /home rw,relatime ...": the mount's id, its parent's, then its filesystem's
    // device in decimal. Read in place.
    const QByteArray text = '\n' + table.readAll();
    const QByteArray wanted = '\n' + QByteArray::number(quint64(info.stx_mnt_id)) + ' ';
    const qsizetype at = text.indexOf(wanted);
    if (at < 0)
        return std::nullopt;
    const qsizetype parentEnd = text.indexOf(' ', at + wanted.size());
    const qsizetype deviceEnd = parentEnd < 0 ? -1 : text.indexOf(' ', parentEnd + 1);
    if (deviceEnd < 0)
        return std::nullopt;
    return deviceNamed(QByteArrayView(text).sliced(parentEnd + 1, deviceEnd - parentEnd - 1), 10);
}

LockHolders::Proof LockHolders::Holds(qint64 pid, const struct stat& file, int descriptor)
{
    if (pid <= 0)
        return Proof::Unseen;
    const int proc = ::open(QByteArray("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        // Not to be seen may be hidden (hidepid) rather than gone: gone only when the system
        // says there is no such process.
        const bool gone = errno == ENOENT && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        return gone ? Proof::HoldsNot : Proof::Unseen;
    }
    const Proof proof = holdsAt(proc, file, descriptor);
    ::close(proc);
    return proof;
}

std::optional<LockHolders::Found> LockHolders::Of(const QByteArray& path, const struct stat& file)
{
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Of(file, list.readAll(), ListedDevice(path, file));
}

LockHolders::Found LockHolders::Of(const struct stat& file, QByteArrayView list, std::optional<dev_t> device)
{
    Found found;
    QList<qint64> judged;
    for (const qint64 pid : Listed(list, file.st_ino, device)) {
        if (judged.contains(pid))
            continue;
        judged.append(pid);
        if (pid <= 0) {
            found.unseen.append(pid);
            continue;
        }
        // Whose it is decides first: another user's process holds nothing of ours, whatever it
        // locks, and one hidden from us is another user's. The superuser's holds: its descriptors
        // are not ours to look at, and it may take any file it likes.
        const ProcessFamily::Owner owner = ProcessFamily::OwnerOf(pid);
        switch (owner.whose) {
        case ProcessFamily::Whose::Gone:
            found.gone.append(pid);
            continue;
        case ProcessFamily::Whose::Others:
            // Hidden, of a file only the superuser can have made: the superuser's.
            if (owner.ids.real < 0 && file.st_uid == 0 && ::geteuid() != 0)
                found.superusers.append(pid);
            continue;
        case ProcessFamily::Whose::Superuser:
            found.superusers.append(pid);
            continue;
        case ProcessFamily::Whose::Unknown:
            found.unseen.append(pid);
            continue;
        case ProcessFamily::Whose::Ours:
            break;
        }
        // One of ours holds only what its own descriptors prove. One that does not hold the file
        // is at the number of a taker that has ended; one that has ended itself holds nothing; one
        // nobody may look into is none of our programs, which take their locks themselves.
        const ProcessFamily::Stat stat = ProcessFamily::StatOf(pid);
        const Proof proof = stat.read && !stat.Runs() ? Proof::HoldsNot : Holds(pid, file);
        if (proof == Proof::Holds)
            found.holders.append(pid);
        else if (proof == Proof::Unseen)
            found.closed.append(pid);
        else
            found.gone.append(pid);
    }
    return found;
}

} // namespace tavrin::platform
