#include "single/KeeperProcesses.h"

#include "platform/ProcessEnd.h"
#include "platform/ProcessFamily.h"

#include <QByteArray>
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

std::optional<KeeperProcesses::Keeper> KeeperProcesses::Prove(qint64 pid, const QString& pidFile, int descriptor)
{
    if (pid <= 0 || pidFile.isEmpty())
        return std::nullopt;
    // Everything is read through the one folder of the process: a number taken by another process
    // meanwhile gives no mix of the two.
    const int proc = ::open(("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return std::nullopt;
    std::optional<Keeper> found;
    const auto done = [&] {
        ::close(proc);
        return found;
    };
    // Whose it is, by the process family's one rule: one another user ran (a set-uid program he
    // started too) or the superuser ran is never our keeper.
    if (ProcessFamily::OwnerAt(proc).whose != ProcessFamily::Whose::Ours)
        return done();
    // "KEEPER PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]", each ended by a '\0'.
    const QList<QByteArray> arguments = readAt(proc, "cmdline").split('\0');
    if (arguments.size() < 8 || arguments.at(5) != "--" || QFileInfo(QFile::decodeName(arguments.at(0))).fileName() != QLatin1String(kKeeperName)
        || arguments.at(1) != QFile::encodeName(pidFile))
        return done();
    Keeper keeper;
    keeper.pid = pid;
    keeper.started = startedAt(proc);
    if (keeper.started <= 0)
        return done();
    keeper.program = QFile::decodeName(arguments.at(0));
    keeper.programPath = QFile::decodeName(arguments.at(6));
    const QByteArray lockName = QFile::encodeName(QFileInfo(pidFile).fileName()) + ".lock";
    if (descriptor >= 0) {
        if (holdsLockNamed(proc, QByteArray::number(descriptor), lockName))
            keeper.lockDescriptor = descriptor;
    } else {
        // Any of its descriptors: the record that names the one may be gone.
        const int fds = ::openat(proc, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* folder = fds >= 0 ? ::fdopendir(fds) : nullptr;
        if (!folder && fds >= 0)
            ::close(fds);
        while (folder && keeper.lockDescriptor < 0) {
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            if (entry->d_name[0] != '.' && holdsLockNamed(proc, QByteArray(entry->d_name), lockName))
                keeper.lockDescriptor = std::atoi(entry->d_name);
        }
        if (folder)
            ::closedir(folder);
    }
    if (keeper.lockDescriptor >= 0)
        found = keeper;
    return done();
}

QList<KeeperProcesses::Keeper> KeeperProcesses::Find(const QString& pidFile)
{
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QList<Keeper> keepers;
    for (const qint64 pid : FlockHolders(list.readAll())) {
        if (const std::optional<Keeper> keeper = Prove(pid, pidFile))
            keepers.append(*keeper);
    }
    std::sort(keepers.begin(), keepers.end(), [](const Keeper& a, const Keeper& b) {
        return ProcessFamily::StartedBefore(a.pid, a.started, b.pid, b.started);
    });
    return keepers;
}

QList<KeeperProcesses::Keeper> KeeperProcesses::OfAgent(const QString& label, const QStringList& folderNames)
{
    QList<Keeper> keepers;
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return keepers;
    const QString pidName = label + QStringLiteral(".pid");
    while (const dirent* entry = ::readdir(processes)) {
        bool isPid = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        if (!isPid)
            continue;
        const int proc = ::openat(::dirfd(processes), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0)
            continue;
        const auto close = qScopeGuard([proc] { ::close(proc); });
        const ProcessFamily::Whose whose = ProcessFamily::OwnerAt(proc).whose;
        if (whose != ProcessFamily::Whose::Ours && whose != ProcessFamily::Whose::Superuser)
            continue;
        const QList<QByteArray> arguments = readAt(proc, "cmdline").split('\0');
        if (arguments.size() < 8 || arguments.at(5) != "--")
            continue;
        const QFileInfo pidFile(QFile::decodeName(arguments.at(1)));
        if (pidFile.fileName() != pidName || !folderNames.contains(QFileInfo(pidFile.path()).fileName()))
            continue;
        // Its program as the kernel knows it, never its first argument, which any process chooses.
        bool keeperProgram = false;
        if (whose == ProcessFamily::Whose::Ours) {
            char path[4096];
            const ssize_t size = ::readlinkat(proc, "exe", path, sizeof path);
            QByteArrayView exe(path, size > 0 && size < ssize_t(sizeof path) ? size : 0);
            if (exe.endsWith(kDeleted))
                exe.chop(kDeleted.size());
            keeperProgram = exe.endsWith(QByteArray("/") + kKeeperName);
        } else {
            keeperProgram = readAt(proc, "comm", 64).trimmed() == kKeeperName;
        }
        Keeper keeper;
        keeper.pid = pid;
        keeper.started = startedAt(proc);
        if (!keeperProgram || keeper.started <= 0)
            continue;
        keeper.program = QFile::decodeName(arguments.at(0));
        keeper.programPath = QFile::decodeName(arguments.at(6));
        keeper.pidFile = pidFile.filePath();
        keeper.superuser = whose == ProcessFamily::Whose::Superuser;
        keepers.append(keeper);
    }
    ::closedir(processes);
    std::sort(keepers.begin(), keepers.end(), [](const Keeper& a, const Keeper& b) {
        return ProcessFamily::StartedBefore(a.pid, a.started, b.pid, b.started);
    });
    return keepers;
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

QString KeeperProcesses::EndAll(const QString& label, const QStringList& folderNames)
{
    for (const Keeper& keeper : OfAgent(label, folderNames))
        if (!keeper.superuser)
            End(keeper);
    QStringList running;
    for (const Keeper& keeper : OfAgent(label, folderNames))
        running << (keeper.superuser ? QStringLiteral("process %1 of the superuser, which only the superuser can stop").arg(keeper.pid)
                                     : QStringLiteral("process %1, which does not stop").arg(keeper.pid));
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
