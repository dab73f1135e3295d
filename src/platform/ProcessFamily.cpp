#include "platform/ProcessFamily.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef Q_OS_MACOS
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tavrin::platform {

namespace {

#ifndef Q_OS_MACOS
// The "Uid:" line of a status file opened from folder: "Uid:\t1000\t1000\t1000\t1000", the
// real, effective, saved and filesystem ids. Read in place into a buffer of our own: it comes early
// in the file, and it is asked for every process of a look through the process table.
bool readIds(int folder, ProcessFamily::Ids& ids)
{
    char text[4096];
    const int fd = ::openat(folder, "status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return false;
    text[size] = '\0';
    const char* at = std::strstr(text, "\nUid:");
    if (!at)
        return false;
    const char* field = at + 5;
    qint64* const wanted[] = {&ids.real, &ids.effective, &ids.saved, &ids.filesystem};
    for (qint64* id : wanted) {
        char* end = nullptr;
        const long long value = std::strtoll(field, &end, 10);
        if (end == field || value < 0)
            return false;
        *id = qint64(value);
        field = end;
    }
    return true;
}

// What follows key at the start of a line of a small /proc file ("SigCgt:", "NSpid:", "Pid:"),
// trimmed; "" when the file or the line is not there.
QByteArray fieldOf(const QString& path, const QByteArray& key)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(key.size()).simplified();
    return {};
}
#endif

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

ProcessFamily::Whose ProcessFamily::WhoseIds(const Ids& ids, qint64 me)
{
    // Only the real id: the others are the rights it acts with now or may take back, which a
    // set-uid program gets from its file, not from who ran it.
    if (ids.real < 0)
        return Whose::Unknown;
    if (ids.real == me)
        return Whose::Ours;
    return ids.real == 0 ? Whose::Superuser : Whose::Others;
}

ProcessFamily::Owner ProcessFamily::OwnerAt(int folder)
{
    Owner owner;
#ifdef Q_OS_MACOS
    Q_UNUSED(folder);
#else
    if (readIds(folder, owner.ids))
        owner.whose = WhoseIds(owner.ids, qint64(::geteuid()));
    else
        owner.ids = {};
#endif
    return owner;
}

ProcessFamily::Owner ProcessFamily::OwnerOf(qint64 pid)
{
    Owner owner;
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
#else
    if (pid <= 0)
        return owner;
    const int folder = ::open((QByteArray("/proc/") + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        owner = OwnerAt(folder);
        ::close(folder);
        if (owner.whose != Whose::Unknown)
            return owner;
    }
    // Not to be seen (hidepid), or its status not to be read: the right to signal it tells, which
    // the kernel gives when its real or saved id is our real or effective one.
    if (::kill(pid_t(pid), 0) == 0)
        owner.whose = Whose::Ours;
    else
        owner.whose = errno == ESRCH ? Whose::Gone : errno == EPERM ? Whose::Others : Whose::Unknown;
#endif
    return owner;
}

bool ProcessFamily::ParentOfOurs(qint64 pid, qint64& parent)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
    Q_UNUSED(parent);
    return false;
#else
    const int folder = ::open((QByteArray("/proc/") + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    // Both read through the one folder: a number taken by another process meanwhile gives no mix.
    const bool ours = OwnerAt(folder).whose == Whose::Ours;
    const Stat found = ours ? StatAt(folder) : Stat{};
    ::close(folder);
    parent = found.parent;
    return found.Runs();
#endif
}

QHash<qint64, QList<qint64>> ProcessFamily::ChildrenByParent()
{
    QHash<qint64, QList<qint64>> children;
    for (const qint64 pid : WithOurFolders()) {
        qint64 parent = 0;
        // One that has ended (a zombie until its parent reaps it) runs nothing.
        if (ParentOfOurs(pid, parent))
            children[parent].append(pid);
    }
    return children;
}

QList<qint64> ProcessFamily::WithOurFolders()
{
    QList<qint64> pids;
#ifndef Q_OS_MACOS
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return pids;
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(processes)) {
        bool isPid = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        struct stat folder {};
        if (isPid && ::fstatat(::dirfd(processes), entry->d_name, &folder, 0) == 0 && folder.st_uid == me)
            pids.append(pid);
    }
    ::closedir(processes);
#endif
    return pids;
}

bool ProcessFamily::Catches(qint64 pid, int signal)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
    Q_UNUSED(signal);
    return false;
#else
    if (signal < 1 || signal > 64)
        return false;
    // "SigCgt:\t0000000000004a02": a mask in hex, bit n - 1 for signal n.
    return (fieldOf(QStringLiteral("/proc/%1/status").arg(pid), "SigCgt:").toULongLong(nullptr, 16) >> (signal - 1)) & 1;
#endif
}

qint64 ProcessFamily::Own()
{
#ifdef Q_OS_MACOS
    return qint64(::getpid());
#else
    std::array<char, 32> self{};
    const ssize_t n = ::readlink("/proc/self", self.data(), self.size() - 1);
    return n > 0 ? QByteArray(self.data(), qsizetype(n)).toLongLong() : 0;
#endif
}

bool ProcessFamily::TableIsOurs()
{
    return Own() == qint64(::getpid());
}

bool ProcessFamily::InSandbox()
{
#ifdef Q_OS_MACOS
    return false;
#else
    // The kernel numbers its first pid and user namespaces so, always.
    constexpr ino_t kSystemPids = 0xEFFFFFFCU;
    constexpr ino_t kSystemUsers = 0xEFFFFFFDU;
    // (A mount namespace of its own hides no process: what holds a lock of ours is in sight.)
    struct stat pids {};
    struct stat users {};
    return (::stat("/proc/self/ns/pid", &pids) == 0 && pids.st_ino != kSystemPids)
           || (::stat("/proc/self/ns/user", &users) == 0 && users.st_ino != kSystemUsers);
#endif
}

qint64 ProcessFamily::HereOf(qint64 pid)
{
#ifdef Q_OS_MACOS
    return pid;
#else
    if (pid <= 0 || TableIsOurs())
        return pid;
    // "NSpid:" lists a process's numbers from /proc's namespace down to its own: this one's line
    // tells how deep this namespace lies, and the other's number at that depth is the one it has
    // here when it lives here or below (a zombie's, too, whose namespace links are gone). One that
    // lives beside has a number there of another namespace: only a pidfd's record proves it.
    const qsizetype depth = fieldOf(QStringLiteral("/proc/self/status"), "NSpid:").split(' ').size();
    const QList<QByteArray> its = fieldOf(QStringLiteral("/proc/%1/status").arg(pid), "NSpid:").split(' ');
    return its.size() >= depth ? its.at(depth - 1).toLongLong() : 0;
#endif
}

qint64 ProcessFamily::ListedOf(qint64 here)
{
#ifdef Q_OS_MACOS
    return here;
#else
    if (here <= 0 || TableIsOurs())
        return here;
    const int process = int(::syscall(SYS_pidfd_open, pid_t(here), 0));
    if (process < 0)
        return 0;
    const qint64 listed = ListedAt(process);
    ::close(process);
    return listed;
#endif
}

int ProcessFamily::Open(qint64 pid)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pid);
    return -1;
#else
    const qint64 here = HereOf(pid);
    const int process = here > 0 ? int(::syscall(SYS_pidfd_open, pid_t(here), 0)) : -1;
    // Where /proc is another namespace's, its number here may have been taken since it was read.
    if (process >= 0 && !TableIsOurs() && ListedAt(process) != pid) {
        ::close(process);
        return -1;
    }
    return process;
#endif
}

qint64 ProcessFamily::ListedAt(int pidfd)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(pidfd);
    return 0;
#else
    // "Pid:" in a pidfd's fdinfo is its number as /proc's namespace gives it, -1 once it ended.
    return pidfd < 0 ? 0 : qMax<qint64>(0, fieldOf(QStringLiteral("/proc/self/fdinfo/%1").arg(pidfd), "Pid:").toLongLong());
#endif
}

} // namespace tavrin::platform
