#include "platform/Leftovers.h"

#include "platform/FolderFiles.h"
#include "platform/ProcessFamily.h"

#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr char kNew[] = ".new-";
// The longest part a writer chooses: a 32-bit number in base 36, or a count.
constexpr qsizetype kLongestPart = 7;

#ifdef O_PATH
// Looked at without opening it: a pipe's writer is not woken, a device not touched, and a file
// of ours that its mode keeps us from reading is still seen.
constexpr int kLook = O_PATH;
#else
constexpr int kLook = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#endif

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
    found.ended = stat.read && !stat.Runs();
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

// A number as this program writes it: digits, no leading zero.
bool isNumber(const QByteArray& text)
{
    return allDigits(text) && (text.size() == 1 || text.at(0) != '0');
}

// The part a writer chooses: small letters and digits, at most kLongestPart of them.
bool isPart(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > kLongestPart)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// The whole mark in what follows a leftover's prefix ("PID-START-PART"); "" when it is not that.
QByteArray markIn(const QByteArray& rest)
{
    const QList<QByteArray> parts = rest.split('-');
    if (parts.size() != 3 || !isNumber(parts.at(0)) || !isNumber(parts.at(1)) || !isPart(parts.at(2)))
        return {};
    return parts.at(0) + '-' + parts.at(1);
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

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// What is at name, as opened without following a link, when it is a plain file of this user's
// with no other name: what a writer of ours makes.
bool ownFileAt(int folder, const QByteArray& name, struct stat* file)
{
    const int fd = ::openat(folder, name.constData(), kLook | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool own = ::fstat(fd, file) == 0 && S_ISREG(file->st_mode) && file->st_uid == ::geteuid()
                     && file->st_nlink == 1;
    ::close(fd);
    return own;
}

// Removes name when its writer is gone and it leads to a file of ours; when asked, only while
// nobody keeps that file locked.
void removeIfGone(int folder, const QByteArray& name, const QByteArray& mark, Leftovers::Held held)
{
    struct stat file {};
    if (!Leftovers::Gone(mark) || !ownFileAt(folder, name, &file))
        return;
    if (held == Leftovers::Held::Kept) {
        FolderFiles::RemoveFree(folder, name, &file);
        return;
    }
    // Only while the name still leads to the file judged.
    struct stat now {};
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, file))
        ::unlinkat(folder, name.constData(), 0);
}

} // namespace

QByteArray Leftovers::OwnMark()
{
    // Asked again each time: a forked child has a mark of its own.
    // By its number in /proc, which is what a mark is judged by.
    const qint64 own = ProcessFamily::Own();
    const QByteArray mark = MarkOf(own);
    return mark.isEmpty() ? QByteArray::number(own > 0 ? own : qint64(::getpid())) : mark;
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
    const Started started = startOf(pid);
    // Its line not to be read: gone when the system says so; else running, but hidden from us
    // (another user's, under hidepid): it may be the writer. (Asked only then: the number is
    // /proc's, which in a pid namespace that kept the system's /proc is not the one to signal.)
    if (!started.read)
        return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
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

void Leftovers::RemoveTemporaries(int folder, const QList<QByteArray>& names)
{
    QList<QByteArray> prefixes;
    for (const QByteArray& name : names) {
        if (!name.isEmpty())
            prefixes << TemporaryPrefix(name);
    }
    if (prefixes.isEmpty())
        return;
    for (const QByteArray& entry : namesIn(folder)) {
        for (const QByteArray& prefix : std::as_const(prefixes)) {
            const QByteArray mark = entry.startsWith(prefix) ? markIn(entry.mid(prefix.size())) : QByteArray();
            if (!mark.isEmpty()) {
                removeIfGone(folder, entry, mark, Held::Removed);
                break;
            }
        }
    }
}

QByteArray Leftovers::TemporaryPrefix(const QByteArray& name)
{
    // Hidden, and short enough for the system's name limit whatever the file's own name.
    return "." + name.left(200) + kNew;
}

} // namespace tavrin::platform
