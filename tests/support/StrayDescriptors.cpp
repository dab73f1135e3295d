/*
 * Holds a pipe and a high-numbered null device open and inheritable, then looks through /proc to
 * see whether another process got them. HeldBy() needs the object's own descriptors, so IsOpen()
 * should be checked first. Inheritable() and Listed() are static and work from a process's number
 * or from a listing alone.
 */
#include "support/StrayDescriptors.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Far above what a test holds otherwise, as the null device a keeper was seen holding at 251.
constexpr int kHighNumber = 500;

QString fdFolder(qint64 pid)
{
    return QStringLiteral("/proc/%1/fd").arg(pid);
}

QStringList numbersIn(qint64 pid)
{
    return QDir(fdFolder(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

StrayDescriptors::StrayDescriptors()
{
    if (::pipe(mPipe) != 0)
        mPipe[0] = mPipe[1] = -1;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        // F_DUPFD takes the lowest free number from 500 up and leaves the copy open on exec, so a
        // second object gets 501 while the first lives. It gives -1 if the limit on open files is
        // too low, and IsOpen() is then false.
        mNull = ::fcntl(null, F_DUPFD, kHighNumber);
        ::close(null);
    }
}

StrayDescriptors::~StrayDescriptors()
{
    for (const int fd : {mPipe[0], mPipe[1], mNull})
        if (fd >= 0)
            ::close(fd);
}

bool StrayDescriptors::IsOpen() const
{
    return mPipe[0] >= 0 && mPipe[1] >= 0 && mNull >= 0;
}

QStringList StrayDescriptors::HeldBy(qint64 pid) const
{
    struct stat pipe {};
    ::fstat(mPipe[0], &pipe);
    QStringList held;
    for (const QString& number : numbersIn(pid)) {
        const QString path = fdFolder(pid) + QLatin1Char('/') + number;
        struct stat target {};
        // stat() follows the link to the open file itself. A descriptor closed since the folder
        // was listed fails here and is skipped.
        if (::stat(QFile::encodeName(path).constData(), &target) != 0)
            continue;
        // Both ends of a pipe share one device and inode, so either is found under whatever number
        // the process has it. The null device is common to many programs, so it counts only at the
        // very number held here.
        if (target.st_dev == pipe.st_dev && target.st_ino == pipe.st_ino)
            held << QStringLiteral("pipe ") + number;
        else if (number.toInt() == mNull && QFile::symLinkTarget(path) == QLatin1String("/dev/null"))
            held << QStringLiteral("null device ") + number;
    }
    return held;
}

QStringList StrayDescriptors::Inheritable(qint64 pid)
{
    QStringList inheritable;
    for (const QString& number : numbersIn(pid)) {
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(number));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("flags:"))
                continue;
            bool octal = false;
            // The kernel writes the flags in octal: "flags:\t0100002" has no O_CLOEXEC bit, so
            // that number is listed.
            const int flags = line.mid(6).trimmed().toInt(&octal, 8);
            if (octal && !(flags & O_CLOEXEC))
                inheritable << number;
        }
    }
    // Sorted as numbers, since as text "10" would come before "9".
    std::sort(inheritable.begin(), inheritable.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return inheritable;
}

QStringList StrayDescriptors::Listed(const QByteArray& listing)
{
    QStringList held;
    for (const QByteArray& line : listing.split('\n')) {
        const qsizetype arrow = line.indexOf(" -> ");
        // "total 0" has no arrow and is passed over. A line ending in "7 -> pipe:[99]" gives "7".
        if (arrow < 0 || line.mid(arrow + 4).endsWith("/fd"))
            continue;
        const QList<QByteArray> words = line.left(arrow).split(' ');
        held << QString::fromLatin1(words.constLast());
    }
    return held;
}
