#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr qint64 kChunk = 64 * 1024;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

RegularFile::Content failed(const QString& path, int error)
{
    RegularFile::Content content;
    content.found = error == ENOENT || error == ENOTDIR ? RegularFile::Found::Absent : RegularFile::Found::Failed;
    content.error = error;
    content.reason = QString::fromLocal8Bit(std::strerror(error));
    content.problem = QStringLiteral("Cannot read %1: %2").arg(shown(path), content.reason);
    return content;
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return {};
}

RegularFile::Content other(const QString& path, mode_t mode)
{
    RegularFile::Content content;
    content.found = RegularFile::Found::Other;
    const QString kind = kindOf(mode);
    content.reason = kind.isEmpty() ? QStringLiteral("it is not a regular file")
                                    : QStringLiteral("it is %1, not a regular file").arg(kind);
    content.problem = shown(path) + content.reason.mid(2);
    return content;
}

// Reads from start on, up to most bytes (kWhole: to the end).
RegularFile::Content readFrom(int fd, const QString& path, qint64 start, qint64 most, qint64 size)
{
    RegularFile::Content content;
    content.found = RegularFile::Found::File;
    content.size = size;
    QByteArray& bytes = content.bytes;
    const qint64 expected = qMax<qint64>(0, size - start);
    bytes.reserve(most == RegularFile::kWhole ? expected : qMin(expected, most));
    for (;;) {
        const qint64 wanted = most == RegularFile::kWhole ? kChunk : qMin(kChunk, most - bytes.size());
        if (wanted <= 0)
            break;
        const qsizetype had = bytes.size();
        bytes.resize(had + wanted);
        const ssize_t got = ::pread(fd, bytes.data() + had, size_t(wanted), off_t(start + had));
        bytes.resize(had + qMax<ssize_t>(got, 0));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(path, errno);
        if (got == 0)
            break;
    }
    return content;
}

} // namespace

int RegularFile::Open(const QString& path, Content* failure)
{
    const QByteArray name = QFile::encodeName(path);
    // A device is not opened at all: opening one may already do something (a tape rewinds).
    struct stat named {};
    if (::stat(name.constData(), &named) == 0 && !S_ISREG(named.st_mode)) {
        if (failure)
            *failure = other(path, named.st_mode);
        return -1;
    }
    // Without blocking: what took the name since the look above may be a pipe nobody writes to.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (failure)
            *failure = failed(path, errno);
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        if (failure)
            *failure = failed(path, error);
        return -1;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        if (failure)
            *failure = other(path, opened.st_mode);
        return -1;
    }
    return fd;
}

RegularFile::Content RegularFile::Read(const QString& path, qint64 most)
{
    Content content;
    const int fd = Open(path, &content);
    if (fd < 0)
        return content;
    content = ReadOpened(fd, path, most);
    ::close(fd);
    return content;
}

RegularFile::Content RegularFile::Tail(const QString& path, qint64 offset, qint64 most)
{
    Content content;
    const int fd = Open(path, &content);
    if (fd < 0)
        return content;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        content = failed(path, errno);
    } else {
        const qint64 size = info.st_size;
        const qint64 start = qMax(size < offset ? 0 : offset, size - most);
        content = readFrom(fd, path, qMax<qint64>(0, start), most, size);
    }
    ::close(fd);
    return content;
}

RegularFile::Content RegularFile::ReadOpened(int fd, const QString& path, qint64 most)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(path, errno);
    if (!S_ISREG(info.st_mode))
        return other(path, info.st_mode);
    return readFrom(fd, path, 0, most, info.st_size);
}

} // namespace tavrin::platform
