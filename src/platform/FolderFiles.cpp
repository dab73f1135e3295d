#include "platform/FolderFiles.h"

#include "platform/Leftovers.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// Tries at a free name beside the file before giving up: each collides only with a leftover or
// with a name somebody planted there.
constexpr int kTries = 16;

int closeKeepingErrno(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// What open answers for the file's name, in the folder that holds path (closed again after).
template <typename Opener>
int inFolderOf(const QString& path, Opener open)
{
    QByteArray name;
    const int folder = FolderFiles::OpenFolderOf(path, &name);
    if (folder < 0)
        return -1;
    const int fd = open(folder, name);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

} // namespace

int FolderFiles::OpenFolderOf(const QString& path, QByteArray* name)
{
    const QFileInfo info(path);
    if (name)
        *name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may enter and write but not list still takes names.
    if (fd < 0 && errno == EACCES)
        return ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

int FolderFiles::MakeBeside(int folder, const QByteArray& name, int access, mode_t mode, QByteArray* temporary)
{
    // A write killed midway left its file for ever, unless a later one takes it away.
    Leftovers::Remove(folder, Leftovers::TemporaryPrefix(name));
    const QByteArray stem = Leftovers::TemporaryPrefix(name) + Leftovers::OwnMark() + '-';
    for (int i = 0; i < kTries; ++i) {
        const QByteArray candidate = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::openat(folder, candidate.constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (temporary)
                *temporary = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int FolderFiles::Replace(int folder, const QByteArray& name, int access)
{
    QByteArray temporary;
    const int fd = MakeBeside(folder, name, access, 0600, &temporary);
    if (fd < 0)
        return -1;
    // 0600 whatever the umask took away.
    if (::fchmod(fd, 0600) != 0 || ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int FolderFiles::Open(int folder, const QByteArray& name, int access, Shared shared)
{
    // Not blocking on a pipe that stands at the name; taken off again for a file.
    const int fd = ::openat(folder, name.constData(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A link (ELOOP), or a pipe or socket nobody reads (ENXIO).
        if (errno == ELOOP || errno == ENXIO)
            return Replace(folder, name, access);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return closeKeepingErrno(fd);
    // A device is what the name means (a log sent to the null device); a pipe or a socket could
    // pass the writes on to whoever planted it, and a file with another name is that name's too.
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)
        || (S_ISREG(info.st_mode) && info.st_nlink > 1 && shared == Shared::Replaced)) {
        ::close(fd);
        return Replace(folder, name, access);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return closeKeepingErrno(fd);
    return fd;
}

int FolderFiles::Replace(const QString& path, int access)
{
    return inFolderOf(path, [access](int folder, const QByteArray& name) { return Replace(folder, name, access); });
}

int FolderFiles::Open(const QString& path, int access, Shared shared)
{
    return inFolderOf(path, [access, shared](int folder, const QByteArray& name) { return Open(folder, name, access, shared); });
}

bool FolderFiles::RemoveFree(int folder, const QByteArray& name, const struct stat* judged)
{
    const auto same = [](const struct stat& one, const struct stat& other) { return one.st_dev == other.st_dev && one.st_ino == other.st_ino; };
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat locked {};
    struct stat named {};
    const bool removed = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && (!judged || same(locked, *judged))
                         && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same(locked, named)
                         && ::unlinkat(folder, name.constData(), 0) == 0;
    if (fd >= 0)
        ::close(fd);
    return removed;
}

bool FolderFiles::RemoveFree(const QString& path)
{
    return inFolderOf(path, [](int folder, const QByteArray& name) { return RemoveFree(folder, name) ? 0 : -1; }) == 0;
}

void FolderFiles::SyncFolder(int folder)
{
    // The descriptor may be one that only names the folder: the folder is opened for the sync.
    const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) {
        ::fsync(opened);
        ::close(opened);
    }
}

} // namespace tavrin::platform
