#include "platform/PathWatch.h"

#include "platform/StateWatch.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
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

} // namespace

PathWatch::PathWatch(const QString& path, QObject* parent)
    : QObject(parent)
    // (As given: a ".." goes up from what the names before it reach, which only the resolution
    // knows.)
    , mPath(QFile::encodeName(QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path)))
{
    // The first change arms the wait, and the notices are paused meanwhile: at its end all that
    // came is read and tells one change at most.
    mCoalesce.setSingleShot(true);
    connect(&mCoalesce, &QTimer::timeout, this, &PathWatch::Settle);
    mLook.setInterval(kLookMs);
    connect(&mLook, &QTimer::timeout, this, &PathWatch::Settle);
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

void PathWatch::Open()
{
    if (mFd < 0) {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        mOpenError = errno;
        if (mFd >= 0) {
            mNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
            connect(mNotifier.get(), &QSocketNotifier::activated, this, [this] {
                mNotifier->setEnabled(false);
                mCoalesce.start(kCoalesceMs);
            });
        }
    }
    if (mMounts >= 0)
        return;
    // The mount table says it changed by an urgent-data poll (each poll takes the notice).
    mMounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mMounts < 0)
        return;
    mMountNotifier = std::make_unique<QSocketNotifier>(mMounts, QSocketNotifier::Exception);
    connect(mMountNotifier.get(), &QSocketNotifier::activated, this, [this] {
        ++mCosts.mountNotices;
        // (A storm of mounts elsewhere wakes us once a wait, not at its pace.)
        mMountNotifier->setEnabled(false);
        mMountsChanged = true;
        if (!mCoalesce.isActive())
            mCoalesce.start(kCoalesceMs);
    });
    ReadMounts();
}

QList<std::pair<QByteArray, QByteArray>> PathWatch::Steps(QByteArray* seen) const
{
    // As the kernel resolves the path: a link's own name is a step, and its target goes on from
    // the link's folder (or from the root), before the rest of the path. Where a step reaches
    // nothing (or a link too many), the watch on its folder tells when that changes; where a
    // folder cannot be looked into, the rest is taken as given (no watch can be set there: the
    // look stands in).
    QList<std::pair<QByteArray, QByteArray>> steps;
    QSet<std::pair<QByteArray, QByteArray>> taken;
    // The names still to take, the next one last: a link's target is put on top.
    QList<QByteArray> rest = mPath.split('/');
    std::reverse(rest.begin(), rest.end());
    QByteArray folder = "/";
    int links = 0;
    bool there = true;
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeLast();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            // (folder is never a link: its parent is the one it was reached from.)
            folder.truncate(std::max<qsizetype>(folder.lastIndexOf('/'), 1));
            continue;
        }
        if (!taken.contains(std::pair(folder, name))) {
            taken.insert(std::pair(folder, name));
            steps << std::pair(folder, name);
        }
        const QByteArray at = below(folder, name);
        struct stat step {};
        if (there && ::lstat(at.constData(), &step) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                break;
            there = false;
        }
        if (!there) {
            *seen += '/';
            folder = at;
            continue;
        }
        *seen += QByteArray::number(quint64(step.st_dev)) + ':' + QByteArray::number(quint64(step.st_ino)) + '/';
        if (!S_ISLNK(step.st_mode)) {
            folder = at;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t size = ++links <= kMostLinks ? ::readlink(at.constData(), target, sizeof target) : -1;
        if (size <= 0)
            break;
        if (target[0] == '/')
            folder = "/";
        const QList<QByteArray> names = QByteArray(target, size).split('/');
        for (auto next = names.crbegin(); next != names.crend(); ++next)
            rest << *next;
    }
    return steps;
}

void PathWatch::Watch()
{
    Open();
    QString why = mFd < 0 ? QStringLiteral("the system gives no watch (%1)").arg(QString::fromLocal8Bit(std::strerror(mOpenError)))
                : mMounts < 0 ? QStringLiteral("the mount table gives no notice")
                              : QString();
    QHash<int, QSet<QByteArray>> names;
    QByteArray seen;
    const QList<std::pair<QByteArray, QByteArray>> steps = Steps(&seen);
    mFolders.clear();
    for (const auto& [folder, name] : steps) {
        mFolders << folder << below(folder, name);
        if (mFd < 0)
            continue;
        const int wd = ::inotify_add_watch(mFd, folder.constData(), kStepEvents);
        // (A folder of the path that went meanwhile, or a file where it takes a folder: its
        // parent's note brings the next watch.)
        if (wd < 0 && errno != ENOENT && errno != ENOTDIR && why.isEmpty())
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
    mSeen = std::move(seen);
    if (why != mWhy) {
        mWhy = why;
        emit noted(why.isEmpty() ? QString()
                                 : QStringLiteral("%1: the path %2 is looked at every %3 ms instead, until it can be watched")
                                       .arg(why, QFile::decodeName(mPath))
                                       .arg(kLookMs));
    }
    if (why.isEmpty())
        mLook.stop();
    else if (!mLook.isActive())
        mLook.start();
}

void PathWatch::Settle()
{
    // (A look reads what came too: what it finds is told once, not again at the wait's end.)
    mCoalesce.stop();
    ReadEvents();
    if (mNotifier)
        mNotifier->setEnabled(true);
    if (std::exchange(mMountsChanged, false)) {
        ReadMounts();
        mMountNotifier->setEnabled(true);
        if (MountsOnPath() != mMountsSeen)
            mMatters = true;
    }
    const bool looking = mLook.isActive();
    if (!mMatters && !looking)
        return;
    const QByteArray before = mSeen;
    // Set on the folders the path goes through now, before the path is resolved again.
    Watch();
    // Watched again: one change for what came while it was not.
    if (std::exchange(mMatters, false) || (looking && (!mLook.isActive() || mSeen != before)))
        emit changed();
}

void PathWatch::ReadMounts()
{
    // The notice taken first: a change after this read brings the next.
    pollfd notice {mMounts, POLLPRI, 0};
    ::poll(&notice, 1, 0);
    if (::lseek(mMounts, 0, SEEK_SET) != 0)
        return;
    ++mCosts.mountReads;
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
    mTable.clear();
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        QByteArray at = fields.at(4);
        for (qsizetype i = at.indexOf('\\'); i >= 0 && i + 3 < at.size(); i = at.indexOf('\\', i + 1))
            at.replace(i, 4, QByteArray(1, char(at.mid(i + 1, 3).toInt(nullptr, 8))));
        mTable << std::pair(fields.at(0), at);
    }
}

QByteArray PathWatch::MountsOnPath() const
{
    QByteArray on;
    for (const auto& [id, at] : mTable) {
        if (mFolders.contains(at))
            on += id + ' ' + at + '\n';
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
