#include "platform/PathWatch.h"

#include "platform/StateWatch.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// A name made, removed or renamed in a folder of the path, or the folder itself moved or removed
// (an unmount under it comes unasked).
constexpr quint32 kStepEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The path of name in folder.
QByteArray below(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Each folder of path from the root and the name the path takes next in it.
void stepsOf(const QByteArray& path, QList<std::pair<QByteArray, QByteArray>>* steps)
{
    QByteArray folder = "/";
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty())
            continue;
        if (!steps->contains(std::pair(folder, name)))
            *steps << std::pair(folder, name);
        folder = below(folder, name);
    }
}

// path with its links resolved as far as it exists now; the rest as given.
QByteArray resolved(const QByteArray& path)
{
    QByteArray head = path;
    QByteArray rest;
    while (!head.isEmpty()) {
        char found[PATH_MAX];
        if (::realpath(head.constData(), found))
            return QByteArray(found) + rest;
        const qsizetype cut = head.lastIndexOf('/');
        if (cut <= 0)
            break;
        rest.prepend(head.mid(cut));
        head.truncate(cut);
    }
    return path;
}

} // namespace

PathWatch::PathWatch(const QString& path, QObject* parent)
    : QObject(parent)
    , mPath(QFile::encodeName(QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path))))
{
    // The first change arms the wait; at its end all that came is read and tells one change at most.
    mCoalesce.setSingleShot(true);
    connect(&mCoalesce, &QTimer::timeout, this, [this] {
        ReadEvents();
        if (mNotifier)
            mNotifier->setEnabled(true);
        if (std::exchange(mMountsChanged, false) && MountsOnPath() != mMountsSeen)
            mMatters = true;
        if (!std::exchange(mMatters, false))
            return;
        // Set on the folders the path goes through now, before the path is resolved again.
        Watch();
        emit changed();
    });
    mLook.setInterval(kLookMs);
    connect(&mLook, &QTimer::timeout, this, &PathWatch::Look);
    mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mOpenError = errno;
    if (mFd >= 0) {
        mNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
        connect(mNotifier.get(), &QSocketNotifier::activated, this, [this] {
            mNotifier->setEnabled(false);
            mCoalesce.start(kCoalesceMs);
        });
    }
    // The mount table says it changed by an urgent-data poll (each poll takes the notice).
    mMounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mMounts >= 0) {
        mMountNotifier = std::make_unique<QSocketNotifier>(mMounts, QSocketNotifier::Exception);
        connect(mMountNotifier.get(), &QSocketNotifier::activated, this, [this] {
            mMountsChanged = true;
            if (!mCoalesce.isActive())
                mCoalesce.start(kCoalesceMs);
        });
    }
}

PathWatch::~PathWatch()
{
    mNotifier.reset();
    mMountNotifier.reset();
    if (mFd >= 0)
        ::close(mFd);
    if (mMounts >= 0)
        ::close(mMounts);
}

QList<std::pair<QByteArray, QByteArray>> PathWatch::Steps() const
{
    // As given (the links' own names) and resolved (the folders the links lead to).
    QList<std::pair<QByteArray, QByteArray>> steps;
    stepsOf(mPath, &steps);
    stepsOf(resolved(mPath), &steps);
    return steps;
}

void PathWatch::Watch()
{
    QString why = mFd < 0 ? QStringLiteral("the system gives no watch (%1)").arg(QString::fromLocal8Bit(std::strerror(mOpenError)))
                : mMounts < 0 ? QStringLiteral("the mount table gives no notice")
                              : QString();
    QHash<int, QList<QByteArray>> names;
    const QList<std::pair<QByteArray, QByteArray>> steps = Steps();
    mFolders.clear();
    for (const auto& [folder, name] : steps) {
        mFolders << folder << below(folder, name);
        if (mFd < 0)
            continue;
        const int wd = ::inotify_add_watch(mFd, folder.constData(), kStepEvents);
        // (A folder of the path that went meanwhile: its parent's note brings the next watch.)
        if (wd < 0 && errno != ENOENT && why.isEmpty())
            why = QStringLiteral("%1 cannot be watched (%2)").arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
        if (wd >= 0)
            names[wd] << name;
    }
    // The folders the path no longer goes through.
    for (auto watched = mNames.cbegin(); watched != mNames.cend(); ++watched) {
        if (!names.contains(watched.key()))
            ::inotify_rm_watch(mFd, watched.key());
    }
    mNames = std::move(names);
    mMountsSeen = MountsOnPath();
    if (why != mWhy) {
        mWhy = why;
        emit noted(why.isEmpty() ? QString()
                                 : QStringLiteral("%1: the path %2 is looked at every %3 ms instead, until it can be watched")
                                       .arg(why, QFile::decodeName(mPath))
                                       .arg(kLookMs));
    }
    if (why.isEmpty()) {
        mLook.stop();
    } else if (!mLook.isActive()) {
        mSeen = Seen();
        mLook.start();
    }
}

void PathWatch::Look()
{
    Watch();
    QByteArray seen = Seen();
    // Watched again: one change for what came while it was not.
    if (!mLook.isActive() || seen != mSeen)
        emit changed();
    mSeen = std::move(seen);
}

QByteArray PathWatch::Seen() const
{
    // Which folder each step reaches (a mount over one shows as another device and inode).
    QByteArray seen;
    for (const auto& [folder, name] : Steps()) {
        struct stat at {};
        if (::stat(below(folder, name).constData(), &at) == 0)
            seen += QByteArray::number(quint64(at.st_dev)) + ':' + QByteArray::number(quint64(at.st_ino));
        seen += '/';
    }
    return seen;
}

QByteArray PathWatch::MountsOnPath() const
{
    if (mMounts < 0 || ::lseek(mMounts, 0, SEEK_SET) != 0)
        return {};
    QByteArray table;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::read(mMounts, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        table.append(buffer, count);
    }
    // Each line: its mount's id, its parent's, the device, the root, then where it is mounted,
    // with a space, tab, newline or backslash in it written as \ and three octal digits.
    QByteArray on;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        QByteArray at = fields.at(4);
        for (qsizetype i = at.indexOf('\\'); i >= 0 && i + 3 < at.size(); i = at.indexOf('\\', i + 1))
            at.replace(i, 4, QByteArray(1, char(at.mid(i + 1, 3).toInt(nullptr, 8))));
        if (mFolders.contains(at))
            on += fields.at(0) + ' ' + at + '\n';
    }
    return on;
}

void PathWatch::ReadEvents()
{
    if (mFd < 0)
        return;
    // The folder itself moved, removed or unmounted, or the name the path takes next in it; a
    // folder the path left says nothing, and other names beside ours nothing either.
    if (StateWatch::ReadEach(mFd, [this](int wd, quint32 mask, const QByteArray& name) {
            const auto watched = mNames.constFind(wd);
            return (mask & IN_Q_OVERFLOW) || (watched != mNames.cend() && (name.isEmpty() || watched->contains(name)));
        }))
        mMatters = true;
}

} // namespace tavrin::platform
