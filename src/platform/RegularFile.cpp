#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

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

RegularFile::Note& tooLargeNote()
{
    static RegularFile::Note note;
    return note;
}

RegularFile::Content tooLarge(const QString& path, qint64 size, qint64 cap)
{
    RegularFile::Content content;
    content.found = RegularFile::Found::TooLarge;
    content.size = size;
    content.error = EFBIG;
    const QLocale locale;
    content.reason = QStringLiteral("it is too large (%1 bytes; at most %2 bytes are read)")
                         .arg(locale.toString(size), locale.toString(cap));
    content.problem = shown(path) + content.reason.mid(2);
    if (tooLargeNote())
        tooLargeNote()(content.problem);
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
    // Room for the last read too, which finds the end: else that read alone moves the whole text.
    bytes.reserve(most == RegularFile::kWhole ? expected + kChunk : qMin(expected + kChunk, most));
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

// The whole file when it holds no more than cap, judged by its size when opened and again by
// what it gave: one that grew past the cap while it was read is no less too large.
RegularFile::Content wholeOf(int fd, const QString& path, qint64 cap)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(path, errno);
    if (!S_ISREG(info.st_mode))
        return other(path, info.st_mode);
    if (info.st_size > cap)
        return tooLarge(path, info.st_size, cap);
    RegularFile::Content content = readFrom(fd, path, 0, cap + 1, info.st_size);
    if (content.Ok() && content.bytes.size() > cap)
        return tooLarge(path, qMax<qint64>(info.st_size, content.bytes.size()), cap);
    return content;
}

// What was opened by the name is not what was looked at: the name was given to another file.
RegularFile::Content replaced(const QString& path)
{
    RegularFile::Content content = failed(path, EAGAIN);
    content.reason = QStringLiteral("it was replaced while it was opened");
    content.problem = QStringLiteral("Cannot read %1: %2").arg(shown(path), content.reason);
    return content;
}

#ifdef O_PATH
RegularFile::Content withoutProc(const QString& path)
{
    RegularFile::Content content;
    content.found = RegularFile::Found::Failed;
    content.error = ENOTSUP;
    content.reason = QStringLiteral("/proc is not mounted, and files are opened only through it (so that what is "
                                    "read is what was looked at)");
    content.problem = QStringLiteral("Cannot read %1: %2").arg(shown(path), content.reason);
    return content;
}
#endif

RegularFile::Content refused(int fd, RegularFile::Content content)
{
    ::close(fd);
    return content;
}

} // namespace

int RegularFile::Open(const QString& path, Content* failure)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [failure](const Content& content) {
        if (failure)
            *failure = content;
        return -1;
    };
    struct stat seen {};
#ifdef O_PATH
    // What is at the name is looked at through a descriptor that opens nothing: a device's driver
    // is not called (a tape would rewind), a pipe's writer sees no reader.
    const int look = ::open(name.constData(), O_PATH | O_CLOEXEC);
    if (look < 0)
        return fail(failed(path, errno));
    if (::fstat(look, &seen) != 0)
        return fail(refused(look, failed(path, errno)));
    if (!S_ISREG(seen.st_mode))
        return fail(refused(look, other(path, seen.st_mode)));
    // Then that very file is opened, through the descriptor, not the name: whatever has taken the
    // name since is never opened. Only /proc reopens a descriptor. Without it (a container that
    // mounts none) the file is not read: opening by the name again would open whatever took the
    // name meanwhile (a device's driver called, a pipe's writer let go), however it is checked
    // afterwards. A link at /proc/self/fd never fails to open with ENOENT, even to a removed file.
    const int fd = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(look)).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int openError = errno;
    ::close(look);
    if (fd < 0 && openError == ENOENT)
        return fail(withoutProc(path));
    if (fd < 0)
        return fail(failed(path, openError));
#else
    // A device is not opened at all when it is there at the look: opening one may already do
    // something (a tape rewinds).
    if (::stat(name.constData(), &seen) == 0 && !S_ISREG(seen.st_mode))
        return fail(other(path, seen.st_mode));
    // Without blocking: what took the name since the look above may be a pipe nobody writes to.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(failed(path, errno));
    seen = {};
#endif
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return fail(refused(fd, failed(path, errno)));
    if (!S_ISREG(opened.st_mode))
        return fail(refused(fd, other(path, opened.st_mode)));
    if (seen.st_ino != 0 && (seen.st_dev != opened.st_dev || seen.st_ino != opened.st_ino))
        return fail(refused(fd, replaced(path)));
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

RegularFile::Content RegularFile::Whole(const QString& path, qint64 cap)
{
    Content content;
    const int fd = Open(path, &content);
    if (fd < 0)
        return content;
    content = wholeOf(fd, path, cap);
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
    if (most == kWhole)
        return wholeOf(fd, path, kWholeCap);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(path, errno);
    if (!S_ISREG(info.st_mode))
        return other(path, info.st_mode);
    return readFrom(fd, path, 0, most, info.st_size);
}

RegularFile::Content RegularFile::WholeOpened(int fd, const QString& path, qint64 cap)
{
    return wholeOf(fd, path, cap);
}

void RegularFile::SetTooLargeNote(Note note)
{
    tooLargeNote() = std::move(note);
}

} // namespace tavrin::platform
