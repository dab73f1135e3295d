/*
 * Counts new names in a folder through an inotify watch set in the constructor. Each Count()
 * drains the queued events without blocking and adds the matching ones to a running total.
 */
#include "NamesMade.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <sys/inotify.h>
#include <unistd.h>

NamesMade::NamesMade(const QString& folder, const QByteArray& prefix)
    : mPrefix(prefix)
    , mFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (mFd >= 0)
        mWd = ::inotify_add_watch(mFd, QFile::encodeName(folder).constData(), IN_CREATE);
}

NamesMade::~NamesMade()
{
    if (mFd >= 0)
        ::close(mFd);
}

qint64 NamesMade::Count()
{
    // Room for 64 events with names of the longest size, aligned so that the bytes can be read as
    // inotify_event.
    alignas(struct inotify_event) char buffer[64 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t count = mFd >= 0 ? ::read(mFd, buffer, sizeof buffer) : -1;
        if (count < 0 && errno == EINTR)
            continue;
        // An empty queue makes the non-blocking read fail with EAGAIN, which ends the loop here.
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Records vary in length: len counts the name's bytes after the header, padding
            // included.
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                mOverflowed = true;
            else if (event->len > 0 && QByteArray(event->name).startsWith(mPrefix))
                ++mCount;
        }
    }
    return mCount;
}
