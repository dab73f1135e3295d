#include "single/LockHolders.h"

#include "platform/ProcessFamily.h"

#include <QByteArrayView>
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
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

namespace {

// The file's identity as the file system that holds it gives it (a btrfs subvolume's device among
// them, so a snapshot's file is never another's), from what the kernel keeps of it: never asked of
// a file system's server (a FUSE mount or a network home whose server does not answer).
bool identityAt(int folder, const char* path, struct stat& file)
{
    struct statx info {};
    if (::statx(folder, path, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &info) != 0)
        return false;
    file = {};
    file.st_mode = info.stx_mode;
    file.st_ino = info.stx_ino;
    file.st_dev = ::makedev(info.stx_dev_major, info.stx_dev_minor);
    return true;
}

} // namespace

bool LockHolders::TargetAt(int proc, const char* name, struct stat& target)
{
    return identityAt(proc, (QByteArray("fd/") + name).constData(), target);
}

bool LockHolders::IdentityOf(const QByteArray& path, struct stat& file)
{
    return identityAt(AT_FDCWD, path.constData(), file);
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
    while (const dirent* entry = ::readdir(folder)) {
        struct stat target {};
        if (entry->d_name[0] == '.')
            continue;
        if (!TargetAt(proc, entry->d_name, target)) {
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
    else if (!TargetAt(proc, QByteArray::number(descriptor).constData(), target))
        proof = errno == EACCES || errno == EPERM ? Proof::Unseen : Proof::HoldsNot;
    else if (holds(QByteArray::number(descriptor).constData(), target))
        proof = Proof::Holds;
    ::close(proc);
    return proof;
}

LockHolders::Found LockHolders::Of(const QByteArray& path, const struct stat& file)
{
    Found found;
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
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && sameFile(opened, file))
        found.tried = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? Tried::Free : errno == EWOULDBLOCK ? Tried::Held : Tried::Untried;
    if (fd >= 0)
        ::close(fd);
    return found;
}

} // namespace tavrin::platform
