#include "platform/LockHolders.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Both from stat, so the devices are alike whatever the filesystem.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether descriptor name (a number) of the process whose /proc folder is open at proc leads to
// the file and holds a lock on it: its fdinfo lists the locks taken through that descriptor only.
bool descriptorHolds(int proc, const char* name, const struct stat& file)
{
    struct stat target {};
    if (::fstatat(proc, (QByteArray("fd/") + name).constData(), &target, 0) != 0 || !sameFile(target, file))
        return false;
    const int info = ::openat(proc, (QByteArray("fdinfo/") + name).constData(), O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return false;
    char text[1024];
    const ssize_t got = ::read(info, text, sizeof text);
    ::close(info);
    return got > 0 && QByteArrayView(text, got).contains("\nlock:");
}

} // namespace

QList<qint64> LockHolders::Listed(QByteArrayView list, ino_t inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10954367 0 EOF": the holder, then the file as the
    // device's major and minor number (hexadecimal) and the inode. A waiter's line has "->".
    // Read in place, without cutting the list into lines.
    const QByteArray wanted = ':' + QByteArray::number(quint64(inode)) + ' ';
    QList<qint64> holders;
    for (qsizetype at = list.indexOf(wanted); at >= 0; at = list.indexOf(wanted, at + 1)) {
        const qsizetype lineStart = list.lastIndexOf('\n', at) + 1;
        const QByteArrayView line = list.sliced(lineStart, at - lineStart);
        // "major:minor" stands just before, after a blank; the holder before that.
        const qsizetype blank = line.lastIndexOf(' ');
        const QByteArrayView device = line.sliced(blank + 1);
        if (blank < 0 || device.count(':') != 1 || line.contains("->"))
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

LockHolders::Proof LockHolders::Holds(qint64 pid, const struct stat& file, int descriptor)
{
    if (pid <= 0)
        return Proof::Unseen;
    const int proc = ::open(QByteArray("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return errno == ENOENT ? Proof::HoldsNot : Proof::Unseen;
    Proof proof = Proof::HoldsNot;
    if (descriptor >= 0) {
        if (descriptorHolds(proc, QByteArray::number(descriptor).constData(), file))
            proof = Proof::Holds;
    } else {
        const int fds = ::openat(proc, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* folder = fds >= 0 ? ::fdopendir(fds) : nullptr;
        if (!folder) {
            if (fds >= 0)
                ::close(fds);
            proof = errno == ENOENT ? Proof::HoldsNot : Proof::Unseen;
        }
        while (folder && proof != Proof::Holds) {
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            if (entry->d_name[0] != '.' && descriptorHolds(proc, entry->d_name, file))
                proof = Proof::Holds;
        }
        if (folder)
            ::closedir(folder);
    }
    ::close(proc);
    return proof;
}

std::optional<LockHolders::Found> LockHolders::Of(const struct stat& file)
{
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Of(file, list.readAll());
}

LockHolders::Found LockHolders::Of(const struct stat& file, QByteArrayView list)
{
    Found found;
    for (const qint64 pid : Listed(list, file.st_ino)) {
        if (found.holders.contains(pid) || found.unseen.contains(pid))
            continue;
        switch (Holds(pid, file)) {
        case Proof::Holds:
            found.holders.append(pid);
            break;
        case Proof::Unseen:
            found.unseen.append(pid);
            break;
        case Proof::HoldsNot:
            break; // another file of the same number, elsewhere
        }
    }
    return found;
}

} // namespace tavrin::platform
