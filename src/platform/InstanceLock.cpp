#include "platform/InstanceLock.h"

#include "platform/LockHolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr char kSocketLine[] = "socket ";
// Rounds of taking a leftover away and trying again before a lock that keeps changing under our
// hands counts as somebody else's.
constexpr int kAttempts = 6;
constexpr qint64 kNoHolderListed = -1;
constexpr qint64 kListUnreadable = -2;

std::function<void()>& beforeCheck()
{
    static std::function<void()> hook;
    return hook;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray readFrom(int fd)
{
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while (content.size() < int(sizeof buffer) && (got = ::pread(fd, buffer, sizeof buffer, content.size())) > 0)
        content.append(buffer, got);
    return content;
}

// "process 12 of tavrin on host", from what the holder wrote; "" when nothing whole is there.
QString describeRecord(const QByteArray& content)
{
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 4 || lines.at(0).toLongLong() <= 0)
        return {};
    return QStringLiteral("process %1 of %2 on %3")
        .arg(QString::fromLatin1(lines.at(0)), QString::fromUtf8(lines.at(1)), QString::fromUtf8(lines.at(2)));
}

// The process the system lists as keeping a lock on the file: its number (0 when it is not
// visible from here), kNoHolderListed, or kListUnreadable.
qint64 listedHolder(dev_t device, ino_t inode)
{
    const std::optional<QList<qint64>> holders = LockHolders::Of(device, inode);
    if (!holders)
        return kListUnreadable;
    return holders->isEmpty() ? kNoHolderListed : holders->first();
}

QString describeProcess(qint64 pid)
{
    if (pid <= 0)
        return QStringLiteral("a process not visible from here");
    struct stat info {};
    if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &info) != 0)
        return QStringLiteral("process %1").arg(pid);
    return QStringLiteral("process %1 of user id %2").arg(pid).arg(info.st_uid);
}

} // namespace

InstanceLock::InstanceLock(const QString& path)
    : mPath(path)
{
}

InstanceLock::~InstanceLock()
{
    if (mFd < 0)
        return;
    // Only our own file goes, and while we still hold it, so no start takes it meanwhile.
    struct stat mine {};
    struct stat named {};
    if (::fstat(mFd, &mine) == 0 && ::lstat(QFile::encodeName(mPath).constData(), &named) == 0 && mine.st_dev == named.st_dev
        && mine.st_ino == named.st_ino)
        ::unlink(QFile::encodeName(mPath).constData());
    ::close(mFd);
}

void InstanceLock::SetBeforeCheckForTests(std::function<void()> hook)
{
    beforeCheck() = std::move(hook);
}

InstanceLock::Outcome InstanceLock::Take()
{
    mHolder.clear();
    mError.clear();
    mNote.clear();
    for (int i = 0; i < kAttempts; ++i) {
        switch (TryOnce()) {
        case Step::Taken:
            return Outcome::Taken;
        case Step::Held:
            return Outcome::Held;
        case Step::Failed:
            return Outcome::Failed;
        case Step::Again:
            break;
        }
    }
    // Replaced each time it was taken: another start is at it, and never two may run.
    mHolder = QStringLiteral("another start taking it at the same moment");
    return Outcome::Held;
}

InstanceLock::Step InstanceLock::TryOnce()
{
    const QByteArray name = QFile::encodeName(mPath);
    struct stat at {};
    if (::lstat(name.constData(), &at) == 0 && !S_ISREG(at.st_mode))
        return ClearNonFile();
    // Not followed if a link takes the name meanwhile; a pipe would not keep us waiting.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return JudgeUnopened();
        if (error == ELOOP || error == EISDIR || error == ENXIO)
            return Step::Again;
        mError = systemText(error);
        return Step::Failed;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return Step::Again;
    }
    if (beforeCheck()) {
        const std::function<void()> hook = std::exchange(beforeCheck(), {});
        hook();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            mHolder = describeRecord(readFrom(fd));
            if (mHolder.isEmpty())
                mHolder = QStringLiteral("a holder that has not said who it is");
            ::close(fd);
            return Step::Held;
        }
        ::close(fd);
        mError = QStringLiteral("it cannot be locked: %1").arg(systemText(error));
        return Step::Failed;
    }
    // What we hold is ours only while the name still leads to it: a lock removed and made anew
    // meanwhile is somebody else's.
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        ::close(fd);
        return Step::Again;
    }
    const QByteArray before = readFrom(fd);
    QString left = describeRecord(before);
    if (left.isEmpty())
        left = QStringLiteral("no holder can be read from it");
    if (opened.st_uid != ::geteuid()) {
        // Left by a run as another user: ours takes its place (the profile's folder is ours).
        const bool removed = ::unlink(name.constData()) == 0 || errno == ENOENT;
        ::close(fd);
        if (!removed) {
            mError = QStringLiteral("another user's lock, which cannot be removed: %1").arg(systemText(errno));
            return Step::Failed;
        }
        mNote = QStringLiteral("The instance lock %1 was left behind (another user's, %2); taken over").arg(shown(mPath), left);
        return Step::Again;
    }
    if (!before.isEmpty())
        mNote = QStringLiteral("The instance lock %1 was left behind (%2); taken over").arg(shown(mPath), left);
    // Who holds it, as Qt's lock files say it. A record that cannot be written (a full disk)
    // changes nothing: the lock is what keeps others out.
    const QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                              + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
                              + QSysInfo::machineHostName().toUtf8() + '\n';
    [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
    [[maybe_unused]] const auto written = ::pwrite(fd, record.constData(), size_t(record.size()), 0);
    ::fchmod(fd, 0600);
    mFd = fd;
    return Step::Taken;
}

InstanceLock::Step InstanceLock::ClearNonFile()
{
    const QByteArray name = QFile::encodeName(mPath);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return Step::Again;
    QString what = QStringLiteral("something that is not a file stands in its place");
    bool removed = false;
    if (S_ISDIR(info.st_mode)) {
        what = QStringLiteral("a folder stands in its place");
        // What the folder holds is somebody's: kept, under a name of its own.
        const QByteArray aside = name + ".left-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
                                 + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        removed = ::rmdir(name.constData()) == 0 || ::rename(name.constData(), aside.constData()) == 0;
    } else {
        if (S_ISLNK(info.st_mode))
            what = QStringLiteral("a link stands in its place");
        // A link goes, never what it leads to.
        removed = ::unlink(name.constData()) == 0 || errno == ENOENT;
    }
    if (!removed) {
        mError = QStringLiteral("%1, which cannot be removed").arg(what);
        return Step::Failed;
    }
    mNote = QStringLiteral("The instance lock %1 was left behind (%2); taken over").arg(shown(mPath), what);
    return Step::Again;
}

InstanceLock::Step InstanceLock::JudgeUnopened()
{
    const int error = errno;
    const QByteArray name = QFile::encodeName(mPath);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return Step::Again;
        // Not there, and the folder takes no new name.
        mError = systemText(error);
        return Step::Failed;
    }
    if (!S_ISREG(info.st_mode))
        return Step::Again;
    // Another user's lock, or ours with its mode taken away, whose holder may well run: the
    // system's own list says whether anybody keeps it locked.
    const qint64 holder = listedHolder(info.st_dev, info.st_ino);
    if (holder == kListUnreadable) {
        mHolder = QStringLiteral("a holder that cannot be seen: neither the lock nor the system's list of locks can be read");
        return Step::Held;
    }
    if (holder != kNoHolderListed) {
        mHolder = describeProcess(holder);
        return Step::Held;
    }
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        mError = QStringLiteral("it cannot be opened (%1), nor removed (%2)").arg(systemText(error), systemText(errno));
        return Step::Failed;
    }
    mNote = QStringLiteral("The instance lock %1 was left behind (it cannot be opened, and nobody keeps it locked); taken over")
                .arg(shown(mPath));
    return Step::Again;
}

void InstanceLock::NameSocket(const QString& socketPath)
{
    if (mFd < 0)
        return;
    // One write of one short line: a reader sees the whole line or none of it.
    const QByteArray line = kSocketLine + QFile::encodeName(socketPath) + '\n';
    const off_t end = ::lseek(mFd, 0, SEEK_END);
    if (end >= 0) {
        [[maybe_unused]] const auto written = ::pwrite(mFd, line.constData(), size_t(line.size()), end);
    }
}

QString InstanceLock::SocketNamedIn(const QString& path)
{
    // Links are not followed and a pipe does not block. A lock of another user's is not trusted
    // with where a start's arguments go.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
        content = readFrom(fd);
    ::close(fd);
    // Only a whole line counts: the holder may be writing it right now.
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith(kSocketLine) && content.contains(line + '\n'))
            return QFile::decodeName(line.mid(int(sizeof kSocketLine) - 1));
    }
    return {};
}

} // namespace tavrin::platform
