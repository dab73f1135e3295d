#include "platform/Leftovers.h"

#include "platform/ProcessFamily.h"

#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr char kNew[] = ".new-";

struct Started {
    bool read = false;    // the system's line for the process was read
    bool ended = false;   // it has ended and waits to be reaped
    QByteArray start;     // its start time, in clock ticks since boot
};

Started startOf(qint64 pid)
{
    const ProcessFamily::Stat stat = ProcessFamily::StatOf(pid);
    Started found;
    found.read = stat.read;
    found.ended = stat.state == 'Z' || stat.state == 'X';
    found.start = QByteArray::number(stat.started);
    return found;
}

bool allDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The mark in what follows a leftover's prefix ("MARK-ANYTHING"); "" when there is none.
QByteArray markIn(const QByteArray& rest)
{
    const qsizetype dash = rest.lastIndexOf('-');
    return dash > 0 && dash + 1 < rest.size() ? rest.left(dash) : QByteArray();
}

// The names in the folder (not "." and ".."); nothing when it cannot be listed.
QList<QByteArray> namesIn(int folder)
{
    QList<QByteArray> names;
    // The descriptor may be one that only names the folder: the folder is opened for the listing.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Removes name when its writer is gone and, when asked, nobody keeps the file locked.
void removeIfGone(int folder, const QByteArray& name, const QByteArray& mark, Leftovers::Held held)
{
    if (!Leftovers::Gone(mark))
        return;
    int fd = -1;
    if (held == Leftovers::Held::Kept) {
        // Never blocking on a pipe that stands at the name, nor following a link.
        fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return;
        }
    }
    // A folder is not what a writer leaves: unlinkat refuses it.
    ::unlinkat(folder, name.constData(), 0);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

QByteArray Leftovers::OwnMark()
{
    // Asked again each time: a forked child has a mark of its own.
    const QByteArray mark = MarkOf(::getpid());
    return mark.isEmpty() ? QByteArray::number(::getpid()) : mark;
}

QByteArray Leftovers::MarkOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    const Started started = startOf(pid);
    if (started.read)
        return started.ended ? QByteArray() : QByteArray::number(pid) + '-' + started.start;
    // No line to read (no /proc): the number alone, while a process has it.
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        return QByteArray::number(pid);
    return {};
}

bool Leftovers::Gone(const QByteArray& mark)
{
    const QList<QByteArray> parts = mark.split('-');
    if (parts.size() > 2 || !allDigits(parts.at(0)) || (parts.size() == 2 && !allDigits(parts.at(1))))
        return false;
    bool ok = false;
    const qint64 pid = parts.at(0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const Started started = startOf(pid);
    // Running, but its line hidden from us (another user's, under hidepid): it may be the writer.
    if (!started.read)
        return false;
    return started.ended || (parts.size() == 2 && parts.at(1) != started.start);
}

void Leftovers::Remove(int folder, const QByteArray& prefix, Held held)
{
    if (prefix.isEmpty())
        return;
    for (const QByteArray& name : namesIn(folder)) {
        if (!name.startsWith(prefix))
            continue;
        const QByteArray mark = markIn(name.mid(prefix.size()));
        if (!mark.isEmpty())
            removeIfGone(folder, name, mark, held);
    }
}

void Leftovers::RemoveTemporaries(int folder)
{
    for (const QByteArray& name : namesIn(folder)) {
        const qsizetype at = name.lastIndexOf(kNew);
        if (!name.startsWith('.') || at < 2)
            continue;
        const QByteArray mark = markIn(name.mid(at + qsizetype(sizeof kNew) - 1));
        if (!mark.isEmpty())
            removeIfGone(folder, name, mark, Held::Removed);
    }
}

QByteArray Leftovers::TemporaryPrefix(const QByteArray& name)
{
    // Hidden, and short enough for the system's name limit whatever the file's own name.
    return "." + name.left(200) + kNew;
}

} // namespace tavrin::platform
