#include "single/KeeperProcesses.h"

#include "platform/ProcessEnd.h"
#include "platform/ProcessFamily.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace tavrin::platform {

namespace {

constexpr char kKeeperName[] = "tavrin-keeper";
constexpr QByteArrayView kDeleted = " (deleted)";

// A file of the process's /proc folder, read whole up to a size no such file of a keeper reaches.
QByteArray readAt(int proc, const char* name, qsizetype most = 64 * 1024)
{
    QByteArray content;
    const int fd = ::openat(proc, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    ssize_t got = 0;
    while (content.size() < most && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

// Its start time; 0 for one that has ended (a zombie holds no lock but may still be listed).
qint64 startedAt(int proc)
{
    const ProcessFamily::Stat stat = ProcessFamily::StatAt(proc);
    return stat.Runs() ? stat.started : 0;
}

// Whether descriptor name of the process holds a lock on a plain file taken as lockName: the
// descriptor's path, as the system keeps it, ends in that name, also once the file was removed.
bool holdsLockNamed(int proc, const QByteArray& name, const QByteArray& lockName)
{
    const QByteArray link = "fd/" + name;
    struct stat target {};
    if (::fstatat(proc, link.constData(), &target, 0) != 0 || !S_ISREG(target.st_mode))
        return false;
    char path[4096];
    const ssize_t size = ::readlinkat(proc, link.constData(), path, sizeof path);
    if (size <= 0 || size == ssize_t(sizeof path))
        return false;
    QByteArrayView named(path, size);
    if (named.endsWith(kDeleted))
        named.chop(kDeleted.size());
    if (!named.endsWith('/' + lockName))
        return false;
    return readAt(proc, ("fdinfo/" + name).constData(), 4096).contains("\nlock:");
}

} // namespace

QList<qint64> KeeperProcesses::FlockHolders(QByteArrayView list)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10954367 0 EOF"; a waiter's line has "->" after the number.
    QList<qint64> holders;
    for (const QByteArray& line : list.toByteArray().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        if (ok && pid > 0 && !holders.contains(pid))
            holders.append(pid);
    }
    return holders;
}

namespace {

// The descriptor of the process that holds a lock taken as lockName: the one given, else any of
// its descriptors (the record that names the one may be gone); -1 for none.
int lockDescriptorAt(int proc, const QByteArray& lockName, int descriptor)
{
    if (descriptor >= 0)
        return holdsLockNamed(proc, QByteArray::number(descriptor), lockName) ? descriptor : -1;
    int found = -1;
    const int fds = ::openat(proc, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = fds >= 0 ? ::fdopendir(fds) : nullptr;
    if (!folder && fds >= 0)
        ::close(fds);
    while (folder && found < 0) {
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        if (entry->d_name[0] != '.' && holdsLockNamed(proc, QByteArray(entry->d_name), lockName))
            found = std::atoi(entry->d_name);
    }
    if (folder)
        ::closedir(folder);
    return found;
}

// The keeper the process is, read through its one /proc folder (a number taken by another process
// meanwhile gives no mix of the two): a live process of ours that runs the keeper's program, as
// the kernel knows it (never its first argument, which any process chooses), started as a keeper
// ("KEEPER PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]"), holding the lock it took
// beside its pid file (through descriptor, when given). Its command line goes to arguments.
std::optional<KeeperProcesses::Keeper> keeperAt(int proc, qint64 pid, int descriptor, QList<QByteArray>& arguments)
{
    // Whose it is, by the process family's one rule: one another user ran (a set-uid program he
    // started too) or the superuser ran is never our keeper.
    if (ProcessFamily::OwnerAt(proc).whose != ProcessFamily::Whose::Ours)
        return std::nullopt;
    char path[4096];
    const ssize_t size = ::readlinkat(proc, "exe", path, sizeof path);
    QByteArrayView exe(path, size > 0 && size < ssize_t(sizeof path) ? size : 0);
    if (exe.endsWith(kDeleted))
        exe.chop(kDeleted.size());
    if (!exe.endsWith(QByteArray("/") + kKeeperName))
        return std::nullopt;
    arguments = readAt(proc, "cmdline").split('\0');
    if (arguments.size() < 8 || arguments.at(5) != "--")
        return std::nullopt;
    KeeperProcesses::Keeper keeper;
    keeper.pid = pid;
    keeper.started = startedAt(proc);
    keeper.program = QFile::decodeName(arguments.at(0));
    keeper.programPath = QFile::decodeName(arguments.at(6));
    keeper.pidFile = QFile::decodeName(arguments.at(1));
    keeper.lockDescriptor = lockDescriptorAt(proc, QFile::encodeName(QFileInfo(keeper.pidFile).fileName()) + ".lock", descriptor);
    if (keeper.started <= 0 || keeper.lockDescriptor < 0)
        return std::nullopt;
    return keeper;
}

// Whether the keeper keeps the agent whose home is given (home: its status; homeRead: whether
// it could be had): a folder the keeper holds open is it (the keeper holds its program's home
// from its start, whatever its path becomes), or the folder its program's arguments name after
// "-home" is it on disk (through any path, link or mount); when neither can be looked at, their
// paths are one.
bool keepsHome(int proc, const QList<QByteArray>& arguments, const QString& home, const struct stat& homeStat, bool homeRead)
{
    if (homeRead) {
        const int fds = ::openat(proc, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* folder = fds >= 0 ? ::fdopendir(fds) : nullptr;
        if (!folder && fds >= 0)
            ::close(fds);
        bool held = false;
        while (folder && !held) {
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            struct stat target {};
            held = entry->d_name[0] != '.' && ::fstatat(::dirfd(folder), entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)
                   && target.st_dev == homeStat.st_dev && target.st_ino == homeStat.st_ino;
        }
        if (folder)
            ::closedir(folder);
        if (held)
            return true;
    }
    const qsizetype at = arguments.indexOf("-home", 7);
    if (at < 0 || at + 1 >= arguments.size() || arguments.at(at + 1).isEmpty())
        return false;
    const QByteArray named = arguments.at(at + 1);
    // A relative path is the keeper's program's, started in the keeper's working folder.
    const int cwd = ::openat(proc, "cwd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat there {};
    const bool thereRead = cwd >= 0 && ::fstatat(cwd, named.constData(), &there, 0) == 0;
    if (cwd >= 0)
        ::close(cwd);
    if (homeRead && thereRead)
        return there.st_dev == homeStat.st_dev && there.st_ino == homeStat.st_ino;
    return named.startsWith('/') && QDir::cleanPath(QFile::decodeName(named)) == QDir::cleanPath(home);
}

QList<KeeperProcesses::Keeper> oldestFirst(QList<KeeperProcesses::Keeper> keepers)
{
    std::sort(keepers.begin(), keepers.end(), [](const KeeperProcesses::Keeper& a, const KeeperProcesses::Keeper& b) {
        return ProcessFamily::StartedBefore(a.pid, a.started, b.pid, b.started);
    });
    return keepers;
}

// Every holder of a flock lock that is a keeper (keeperAt) for which wanted says yes. A keeper
// takes its lock itself: the list names it as the lock's holder.
template <typename Wanted>
QList<KeeperProcesses::Keeper> holdingKeepers(const Wanted& wanted)
{
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QList<KeeperProcesses::Keeper> keepers;
    for (const qint64 pid : KeeperProcesses::FlockHolders(list.readAll())) {
        const int proc = ::open(("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0)
            continue;
        QList<QByteArray> arguments;
        if (const std::optional<KeeperProcesses::Keeper> keeper = keeperAt(proc, pid, -1, arguments); keeper && wanted(proc, *keeper, arguments))
            keepers.append(*keeper);
        ::close(proc);
    }
    return oldestFirst(keepers);
}

} // namespace

std::optional<KeeperProcesses::Keeper> KeeperProcesses::Prove(qint64 pid, const QString& pidFile, int descriptor)
{
    if (pid <= 0 || pidFile.isEmpty())
        return std::nullopt;
    const int proc = ::open(("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return std::nullopt;
    QList<QByteArray> arguments;
    const std::optional<Keeper> keeper = keeperAt(proc, pid, descriptor, arguments);
    ::close(proc);
    if (!keeper || keeper->pidFile != pidFile)
        return std::nullopt;
    return keeper;
}

QList<KeeperProcesses::Keeper> KeeperProcesses::Find(const QString& pidFile)
{
    return holdingKeepers([&pidFile](int, const Keeper& keeper, const QList<QByteArray>&) { return keeper.pidFile == pidFile; });
}

QList<KeeperProcesses::Keeper> KeeperProcesses::OfAgent(const QString& label, const QString& home, const QString& pidFile)
{
    struct stat homeStat {};
    const bool homeRead = !home.isEmpty() && ::stat(QFile::encodeName(home).constData(), &homeStat) == 0 && S_ISDIR(homeStat.st_mode);
    const QString pidName = label + QStringLiteral(".pid");
    return holdingKeepers([&](int proc, const Keeper& keeper, const QList<QByteArray>& arguments) {
        if (QFileInfo(keeper.pidFile).fileName() != pidName)
            return false;
        return (!pidFile.isEmpty() && keeper.pidFile == pidFile) || (!home.isEmpty() && keepsHome(proc, arguments, home, homeStat, homeRead));
    });
}

void KeeperProcesses::End(const Keeper& keeper)
{
    const int process = ::pidfd_open(static_cast<pid_t>(keeper.pid), 0);
    if (process < 0)
        return;
    QList<int> ends{process};
    const auto closeAll = qScopeGuard([&] {
        for (const int end : ends)
            ::close(end);
    });
    if (ProcessFamily::StatOf(keeper.pid).started != keeper.started)
        return;
    ends << ChildEnds(keeper.pid, process);
    // Its number was its own all along the look.
    if (ProcessEnd::Within(process, 0))
        return;
    ProcessEnd::Bring(process, 7000);
    for (const int end : ends.mid(1))
        ProcessEnd::Bring(end, 5000);
}

QList<int> KeeperProcesses::ChildEnds(qint64 pid, int process)
{
    QList<int> ends;
    for (const qint64 child : ProcessFamily::ChildrenByParent().value(pid)) {
        const int end = ::pidfd_open(static_cast<pid_t>(child), 0);
        if (end >= 0 && ProcessFamily::StatOf(child).parent == pid)
            ends << end;
        else if (end >= 0)
            ::close(end);
    }
    // Taken while the keeper still ran: a child seen then was its own, not one of a process that
    // took its number since.
    if (ProcessEnd::Within(process, 0)) {
        for (const int end : ends)
            ::close(end);
        return {};
    }
    return ends;
}

QString KeeperProcesses::EndAll(const QString& label, const QString& home, const QString& pidFile)
{
    for (const Keeper& keeper : OfAgent(label, home, pidFile))
        End(keeper);
    QStringList running;
    for (const Keeper& keeper : OfAgent(label, home, pidFile))
        running << QStringLiteral("process %1 (keeping its record in %2), which does not stop").arg(keeper.pid).arg(keeper.pidFile);
    return running.isEmpty() ? QString() : QStringLiteral("its keeper still runs: %1").arg(running.join(QStringLiteral("; ")));
}

std::optional<InstanceLock::Holding> KeeperProcesses::LockHeldByOther(const QString& pidFile)
{
    std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(pidFile + QStringLiteral(".lock"));
    // A keeper of ours holds it before it has written its record, too.
    if (!holder || (holder->proved && Prove(holder->pid, pidFile)) || !Find(pidFile).isEmpty())
        return std::nullopt;
    return holder;
}

} // namespace tavrin::platform
