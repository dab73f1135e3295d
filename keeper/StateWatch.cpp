#include "StateWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace tavrin::keeper {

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
    , mFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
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
    if (mFd >= 0) {
        mNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
        connect(mNotifier.get(), &QSocketNotifier::activated, this, [this] {
            mNotifier->setEnabled(false);
            mCoalesce.start(kCoalesceMs);
        });
    }
}

StateWatch::~StateWatch()
{
    mNotifier.reset();
    if (mFd >= 0)
        ::close(mFd);
}

void StateWatch::Watch()
{
    if (mFd < 0)
        return;
    // Added again each time: the same folder keeps its watch, and one that took the name since
    // gets its own while the one it replaced is let go.
    auto watch = [this](const QString& path, quint32 events, int& wd) {
        const int now = ::inotify_add_watch(mFd, QFile::encodeName(path).constData(), events | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0 && wd != now)
            ::inotify_rm_watch(mFd, wd);
        wd = now;
    };
    watch(mParent, kParentEvents, mParentWd);
    watch(mFolder, kFolderEvents, mFolderWd);
}

bool StateWatch::ReadEvents()
{
    alignas(struct inotify_event) static char buffer[64 * 1024];
    bool matters = false;
    for (;;) {
        const ssize_t count = ::read(mFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (Matters(event->wd, event->mask, name))
                matters = true;
        }
    }
    return matters;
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

} // namespace tavrin::keeper
