#include "platform/ProcessFamily.h"

#include <QByteArray>

#include <cstdio>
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
    const QByteArray folder = QByteArray("/proc/") + QByteArray::number(pid);
    struct stat status {};
    if (::stat(folder.constData(), &status) != 0)
        return false;
    uid = qint64(status.st_uid);
    const int fd = ::open((folder + "/stat").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // "pid (name) state parent ...": the name is at most 16 bytes, but may hold ')' and spaces.
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char* end = std::strrchr(text, ')');
    if (!end)
        return false;
    long long value = 0;
    if (std::sscanf(end + 1, " %c %lld", &state, &value) != 2)
        return false;
    parent = qint64(value);
    return true;
#endif
}

} // namespace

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
