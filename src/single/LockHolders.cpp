#include "single/LockHolders.h"

#include "platform/ProcessFamily.h"

#include <QByteArrayView>
#include <QHash>
#include <QPair>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Both as TargetAt and IdentityOf give them: a descriptor's device is its mount's (which is
    // not what stat says of a file on a btrfs subvolume).
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The number after "key" at a line's start in a /proc text, -1 when there is none.
qint64 fieldOf(QByteArrayView text, QByteArrayView key)
{
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        end = end < 0 ? text.size() : end;
        const QByteArrayView line = text.sliced(at, end - at);
        if (line.startsWith(key)) {
            bool ok = false;
            const qint64 value = line.sliced(key.size()).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
        at = end + 1;
    }
    return -1;
}

} // namespace

QByteArray LockHolders::ReadAt(int proc, const char* name, qsizetype most)
{
    QByteArray content;
    const int fd = ::openat(proc, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[8192];
    ssize_t got = 0;
    while (content.size() < most && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

dev_t LockHolders::Mounts::DeviceOf(qint64 mountId)
{
    if (!mRead) {
        mRead = true;
        // "36 35 98:0 /mnt1 /mnt2 rw ...": the mount's number, its parent's, its device.
        const int proc = mProc >= 0 ? mProc : ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const QByteArray& line : ReadAt(proc, "mountinfo", 16 * 1024 * 1024).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            const QList<QByteArray> device = fields.value(2).split(':');
            if (device.size() == 2)
                mDevices.insert(fields.at(0).toLongLong(), ::makedev(device.at(0).toUInt(), device.at(1).toUInt()));
        }
        if (mProc < 0 && proc >= 0)
            ::close(proc);
    }
    return mDevices.value(mountId, dev_t(-1));
}

bool LockHolders::TargetAt(int proc, const char* name, Mounts& mounts, struct stat& target)
{
    // What the kernel says of the open file, never asked of its filesystem (a mount that does not
    // answer, or a network server that is gone, would hold the look for ever).
    errno = 0;
    const QByteArray info = ReadAt(proc, (QByteArray("fdinfo/") + name).constData());
    const qint64 mount = fieldOf(info, "mnt_id:");
    const qint64 inode = fieldOf(info, "ino:");
    if (mount < 0 || inode < 0) {
        errno = errno ? errno : ENOENT;
        return false;
    }
    target = {};
    target.st_dev = mounts.DeviceOf(mount);
    target.st_ino = ino_t(inode);
    return target.st_dev != dev_t(-1);
}

bool LockHolders::IdentityOf(const QByteArray& path, struct stat& file)
{
    // Our own file: its mount as the kernel numbers it gives the device a descriptor of it is seen on.
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0)
        return false;
    Mounts mine;
    file = {};
    file.st_mode = info.stx_mode;
    file.st_ino = info.stx_ino;
    file.st_dev = (info.stx_mask & STATX_MNT_ID) ? mine.DeviceOf(qint64(info.stx_mnt_id)) : dev_t(-1);
    if (file.st_dev == dev_t(-1))
        file.st_dev = ::makedev(info.stx_dev_major, info.stx_dev_minor);
    return true;
}

namespace {

int openProcess(qint64 pid)
{
    return ::open(("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

LockHolders::Proof LockHolders::Descriptors(int proc, const std::function<bool(const char*, const struct stat&)>& visit)
{
    const int fds = ::openat(proc, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = fds >= 0 ? ::fdopendir(fds) : nullptr;
    if (!folder) {
        const int error = errno;
        if (fds >= 0)
            ::close(fds);
        return error == ENOENT ? Proof::HoldsNot : Proof::Unseen;
    }
    Proof proof = Proof::HoldsNot;
    Mounts mounts(proc);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat target {};
        if (entry->d_name[0] == '.')
            continue;
        if (!TargetAt(proc, entry->d_name, mounts, target)) {
            proof = errno == EACCES || errno == EPERM ? Proof::Unseen : proof;
        } else if (visit(entry->d_name, target)) {
            proof = Proof::Holds;
            break;
        }
    }
    ::closedir(folder);
    return proof;
}

std::optional<qint64> LockHolders::TakerAt(int proc, const char* name)
{
    const int info = ::openat(proc, (QByteArray("fdinfo/") + name).constData(), O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return std::nullopt;
    char text[4096];
    const ssize_t got = ::read(info, text, sizeof text);
    ::close(info);
    // "lock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF": a flock held exclusive, and who took
    // it. A shared one (a look trying it) and a POSIX or open-file-description lock hold nothing.
    const QByteArrayView all(text, got > 0 ? got : 0);
    for (qsizetype at = all.indexOf("\nlock:"); at >= 0; at = all.indexOf("\nlock:", at + 1)) {
        const qsizetype end = all.indexOf('\n', at + 1);
        const QList<QByteArray> fields = all.sliced(at + 6, (end < 0 ? all.size() : end) - at - 6).toByteArray().simplified().split(' ');
        bool ok = false;
        const qint64 taker = fields.value(4).toLongLong(&ok);
        if (fields.value(1) == "FLOCK" && fields.value(3) == "WRITE" && ok)
            return qMax<qint64>(taker, 0);
    }
    return std::nullopt;
}

LockHolders::Proof LockHolders::Holds(qint64 pid, const struct stat& file, int descriptor)
{
    if (pid <= 0)
        return Proof::Unseen;
    const int proc = openProcess(pid);
    if (proc < 0) {
        // Not to be seen may be hidden (hidepid) rather than gone: gone only when the system
        // says there is no such process.
        const bool gone = errno == ENOENT && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        return gone ? Proof::HoldsNot : Proof::Unseen;
    }
    const auto holds = [&](const char* name, const struct stat& target) { return sameFile(target, file) && TakerAt(proc, name); };
    Proof proof = Proof::HoldsNot;
    struct stat target {};
    if (descriptor < 0)
        proof = Descriptors(proc, holds);
    else if (Mounts mounts(proc); !TargetAt(proc, QByteArray::number(descriptor).constData(), mounts, target))
        proof = errno == EACCES || errno == EPERM ? Proof::Unseen : Proof::HoldsNot;
    else if (holds(QByteArray::number(descriptor).constData(), target))
        proof = Proof::Holds;
    ::close(proc);
    return proof;
}

LockHolders::Found LockHolders::Of(const QByteArray& path, const struct stat& given)
{
    Found found;
    // Descriptors are judged by their mount's device, which is not what stat says on every file
    // system (a btrfs subvolume's): the file, while it is still the one at path, in those terms.
    struct stat file = given;
    if (struct stat seen {}; IdentityOf(path, seen) && seen.st_ino == given.st_ino)
        file.st_dev = seen.st_dev;
    // Each process of ours that holds it, with the one that took the lock.
    QList<QPair<qint64, qint64>> held;
    for (const qint64 pid : ProcessFamily::WithOurFolders()) {
        const int proc = openProcess(pid);
        if (proc < 0)
            continue;
        const qsizetype before = held.size();
        Descriptors(proc, [&](const char* name, const struct stat& target) {
            if (sameFile(target, file))
                if (const std::optional<qint64> taker = TakerAt(proc, name); taker && !held.contains(QPair(pid, *taker)))
                    held.append({pid, *taker});
            return false;
        });
        // Whose it is, by the process family's one rule: one another user ran (a set-uid program
        // acting as us) holds nothing of ours.
        if (held.size() > before && ProcessFamily::OwnerAt(proc).whose != ProcessFamily::Whose::Ours)
            held.resize(before);
        ::close(proc);
    }
    for (const auto& [holder, taker] : held)
        if (holder == taker && !found.holders.contains(holder))
            found.holders.append(holder);
    for (const auto& [holder, taker] : held) {
        if (found.holders.contains(taker) || found.gone.contains(taker) || found.closed.contains(taker) || found.superusers.contains(taker))
            continue;
        if (taker <= 0) {
            found.unseen = true;
            continue;
        }
        // Left to one of ours by another: the taker holds it only as its own descriptors prove.
        const ProcessFamily::Owner owner = ProcessFamily::OwnerOf(taker);
        const ProcessFamily::Stat stat = ProcessFamily::StatOf(taker);
        const Proof proof = stat.read && !stat.Runs() ? Proof::HoldsNot : Holds(taker, file);
        if (owner.whose == ProcessFamily::Whose::Gone || (owner.whose == ProcessFamily::Whose::Ours && proof == Proof::HoldsNot))
            found.gone.append(taker);
        else if (owner.whose == ProcessFamily::Whose::Ours)
            (proof == Proof::Holds ? found.holders : found.closed).append(taker);
        else if (owner.whose == ProcessFamily::Whose::Superuser)
            found.superusers.append(taker);
        else if (owner.whose == ProcessFamily::Whose::Unknown)
            found.unseen = true;
    }
    if (!held.isEmpty())
        return found;
    // Nobody of ours that can be looked into holds it: whether anybody does, trying it tells.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && sameFile(opened, given))
        found.tried = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? Tried::Free : errno == EWOULDBLOCK ? Tried::Held : Tried::Untried;
    if (fd >= 0)
        ::close(fd);
    return found;
}

} // namespace tavrin::platform
