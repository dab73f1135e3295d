#include "platform/ProcessFamily.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

#ifndef Q_OS_MACOS
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrin::platform {

namespace {

// A process's parent, user and state (its letter in the stat line); false when it is gone.
bool readProcess(qint64 pid, qint64& parent, qint64& uid, char& state)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
    Q_UNUSED(parent);
    Q_UNUSED(uid);
    Q_UNUSED(state);
    return false;
#else
    struct stat status {};
    if (::stat((QByteArray("/proc/") + QByteArray::number(pid)).constData(), &status) != 0)
        return false;
    uid = qint64(status.st_uid);
    const ProcessFamily::Stat found = ProcessFamily::StatOf(pid);
    parent = found.parent;
    state = found.state;
    return found.read;
#endif
}

} // namespace

ProcessFamily::Stat ProcessFamily::StatOf(qint64 pid)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
    return {};
#else
    return StatAt(AT_FDCWD, QByteArray("/proc/") + QByteArray::number(pid) + "/stat");
#endif
}

ProcessFamily::Stat ProcessFamily::StatAt(int folder, const QByteArray& name)
{
    Stat found;
#ifdef Q_OS_MACOS
    Q_UNUSED(folder);
    Q_UNUSED(name);
#else
    // Read in place into a buffer of our own: it is asked on every look at a program the keeper
    // runs. A stat line is well under 1 KiB but for a name of up to 64 bytes.
    char text[1024];
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return found;
    text[size] = '\0';
    // The fields follow the last ')' (a name may hold one): the state first, the parent next, the
    // start time 20th.
    const char* close = std::strrchr(text, ')');
    if (!close || close + 2 >= text + size)
        return found;
    const char* field = close + 2;
    for (int index = 0; index <= 19 && *field; ++index) {
        if (index == 0)
            found.state = *field;
        else if (index == 1)
            found.parent = std::strtoll(field, nullptr, 10);
        else if (index == 19) {
            found.started = std::strtoll(field, nullptr, 10);
            found.read = true;
        }
        field = std::strchr(field, ' ');
        if (!field)
            break;
        ++field;
    }
#endif
    return found;
}

qint64 ProcessFamily::RealUserOf(qint64 pid)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
    return -1;
#else
    // "Uid:\t1000\t1000\t1000\t1000": the real user comes first. Read in place: it is asked on
    // every look at the keeper.
    char text[4096];
    const int fd = ::open((QByteArray("/proc/") + QByteArray::number(pid) + "/status").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    const char* at = std::strstr(text, "\nUid:");
    if (!at)
        return -1;
    const char* digits = at + 5;
    while (*digits == ' ' || *digits == '\t')
        ++digits;
    char* end = nullptr;
    const long long uid = std::strtoll(digits, &end, 10);
    return end != digits ? qint64(uid) : -1;
#endif
}

bool ProcessFamily::ParentAndUser(qint64 pid, qint64& parent, qint64& uid)
{
    char state = 0;
    return readProcess(pid, parent, uid, state);
}

QHash<qint64, QList<qint64>> ProcessFamily::ChildrenByParent(qint64 uid)
{
    QHash<qint64, QList<qint64>> children;
#ifdef Q_OS_MACOS
    Q_UNUSED(uid);
#else
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return children;
    while (const dirent* entry = ::readdir(processes)) {
        bool isPid = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        struct stat status {};
        if (!isPid || ::fstatat(::dirfd(processes), entry->d_name, &status, 0) != 0 || qint64(status.st_uid) != uid)
            continue;
        qint64 parent = 0;
        qint64 owner = -1;
        char state = 0;
        // One that has ended (a zombie until its parent reaps it) runs nothing.
        if (readProcess(pid, parent, owner, state) && owner == uid && state != 'Z' && state != 'X')
            children[parent].append(pid);
    }
    ::closedir(processes);
#endif
    return children;
}

} // namespace tavrin::platform
