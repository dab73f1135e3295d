#include "platform/StateWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr quint32 kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB
                                  | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr quint32 kParentEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

StateWatch::StateWatch(const QString& folder, const QList<QByteArray>& names, QObject* parent)
    : QObject(parent)
    , mFolder(QFileInfo(folder).absoluteFilePath())
    , mParent(QFileInfo(mFolder).absolutePath())
    , mFolderName(QFile::encodeName(QFileInfo(mFolder).fileName()))
    , mNames(names)
{
    // The first change arms the wait, and nothing is read meanwhile: what came in the wait is
    // read at once at its end, however much it is, and tells of one change at most.
    mCoalesce.setSingleShot(true);
    connect(&mCoalesce, &QTimer::timeout, this, [this] {
        const bool matters = ReadEvents();
        mNotifier->setEnabled(true);
        if (matters)
            emit changed();
    });
    mLook.setInterval(kLookMs);
    connect(&mLook, &QTimer::timeout, this, &StateWatch::Look);
}

StateWatch::~StateWatch()
{
    mNotifier.reset();
    if (mFd >= 0)
        ::close(mFd);
}

void StateWatch::Open()
{
    mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0)
        return;
    mNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, [this] {
        mNotifier->setEnabled(false);
        mCoalesce.start(kCoalesceMs);
    });
}

void StateWatch::Watch()
{
    QString why;
    if (mFd < 0) {
        Open();
        if (mFd < 0)
            why = QStringLiteral("the system gives no watch (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Added again each time: the same folder keeps its watch, and one that took the name since
    // gets its own while the one it replaced is let go.
    auto watch = [this, &why](const QString& path, quint32 events, int& wd) {
        const int now = ::inotify_add_watch(mFd, QFile::encodeName(path).constData(), events | IN_ONLYDIR | IN_DONT_FOLLOW);
        const int error = errno;
        if (wd >= 0 && wd != now)
            ::inotify_rm_watch(mFd, wd);
        wd = now;
        // A folder missing, moved away, unreadable or a link is the mend's to tell of (or none of
        // ours); only the system's own want (its watches all taken) is noted here.
        if (now < 0 && error != ENOENT && error != ENOTDIR && error != EACCES && error != ELOOP && why.isEmpty())
            why = QStringLiteral("%1 cannot be watched (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    };
    if (mFd >= 0) {
        watch(mParent, kParentEvents, mParentWd);
        watch(mFolder, kFolderEvents, mFolderWd);
    }
    const bool whole = mFd >= 0 && mParentWd >= 0 && mFolderWd >= 0;
    // One folder still missing is no end of the system's want: that ends only with both set.
    if (whole || !why.isEmpty())
        NoteWhy(why);
    if (whole) {
        mLook.stop();
        return;
    }
    if (!mLook.isActive()) {
        mSeen = Seen();
        mLook.start();
    }
}

void StateWatch::Stop()
{
    mLook.stop();
}

void StateWatch::Look()
{
    Watch();
    if (!mLook.isActive()) {
        // Watched again: one look for whatever came while it was not.
        emit changed();
        return;
    }
    QByteArray seen = Seen();
    if (seen == mSeen)
        return;
    mSeen = std::move(seen);
    emit changed();
}

QByteArray StateWatch::Seen() const
{
    // Each one's identity, mode, owner, links, size and change times: whatever is made, removed,
    // renamed, written or chmod-ed there shows in one of them (a read shows in none).
    struct Shown {
        quint64 device = 0;
        quint64 inode = 0;
        quint64 mode = 0;
        quint64 owner = 0;
        quint64 links = 0;
        qint64 size = 0;
        qint64 times[4] = {};
        qint64 error = 0;
    };
    QByteArray seen;
    auto add = [&seen](const QByteArray& path) {
        Shown shown;
        struct stat at {};
        if (::lstat(path.constData(), &at) == 0) {
            shown = {quint64(at.st_dev), quint64(at.st_ino), quint64(at.st_mode), quint64(at.st_uid), quint64(at.st_nlink), qint64(at.st_size),
                     {qint64(at.st_mtim.tv_sec), qint64(at.st_mtim.tv_nsec), qint64(at.st_ctim.tv_sec), qint64(at.st_ctim.tv_nsec)}, 0};
        } else {
            shown.error = errno;
        }
        seen.append(reinterpret_cast<const char*>(&shown), sizeof shown);
    };
    const QByteArray folder = QFile::encodeName(mFolder);
    const QByteArray parent = QFile::encodeName(mParent);
    add(parent);
    add(folder);
    for (const QByteArray& name : mNames)
        add(folder + '/' + name);
    return seen;
}

void StateWatch::NoteWhy(const QString& why)
{
    if (why == mWhy)
        return;
    mWhy = why;
    emit noted(why.isEmpty() ? QString()
                             : QStringLiteral("%1: the folder %2 is looked at every %3 ms instead, until it can be watched")
                                   .arg(why, mFolder)
                                   .arg(kLookMs));
}

bool StateWatch::ReadEvents()
{
    return ReadEach(mFd, [this](int wd, quint32 mask, const QByteArray& name) { return Matters(wd, mask, name); });
}

bool StateWatch::ReadEach(int fd, const std::function<bool(int, quint32, const QByteArray&)>& matters)
{
    alignas(struct inotify_event) static char buffer[64 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            // (Each is heard, also after one that mattered: hearing one may keep state.)
            if (matters(event->wd, event->mask, name))
                any = true;
        }
    }
    return any;
}

bool StateWatch::Matters(int wd, quint32 mask, const QByteArray& name)
{
    if (mask & IN_Q_OVERFLOW)
        return true;
    if (mask & IN_IGNORED) {
        // The folder is gone (or unwatched for another): watched again at the next look.
        // (One let go for the folder that took its name says nothing.)
        bool current = false;
        for (int* watched : {&mFolderWd, &mParentWd}) {
            if (*watched == wd) {
                *watched = -1;
                current = true;
            }
        }
        return current;
    }
    if (wd == mParentWd)
        return name.isEmpty() || name == mFolderName;
    if (wd != mFolderWd)
        return false;
    if (name.isEmpty())
        return true;
    // Only the names kept here: the keeper's own new files (made, written, removed when a write
    // fails) and other programs' files beside them tell of nothing.
    return mNames.contains(name);
}

} // namespace tavrin::platform
