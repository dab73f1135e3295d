#include "single/KeeperProcesses.h"

#include "platform/ProcessEnd.h"
#include "platform/ProcessFamily.h"
#include "single/LockHolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr QByteArrayView kDeleted = " (deleted)";

// The path a link of the process's /proc folder gives, as the system keeps it, also once the file
// was removed (then removed says so, when asked).
QByteArray linkAt(int proc, const QByteArray& link, bool* removed = nullptr)
{
    char path[4096];
    const ssize_t size = ::readlinkat(proc, link.constData(), path, sizeof path);
    QByteArray named(path, size > 0 && size < ssize_t(sizeof path) ? size : 0);
    const bool gone = named.endsWith(kDeleted);
    if (gone)
        named.chop(kDeleted.size());
    if (removed)
        *removed = gone;
    return named;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Seen {
    std::optional<KeeperProcesses::Keeper> keeper;
    QList<QByteArray> arguments;
    // The folder its program's arguments name after "-home", a relative one taken in its working
    // folder, as a path: never walked, for it may be another profile's on a mount that does not answer.
    QString homePath;
    bool holdsHome = false;  // one of its descriptors leads to the folder home
    // One of its descriptors is its own home, by the path the kernel names it by, and not removed:
    // a keeper whose home was removed (restored from a copy) is still the keeper of the home's path.
    bool holdsOwn = false;
    bool unseen = false;     // its descriptors cannot be looked at
};

// The keeper the process is, read through its one /proc folder (a number taken by another process
// meanwhile gives no mix of the two): a live process of ours that runs the keeper's program, as
// the kernel knows it (never its first argument, which any process chooses), started as a keeper
// ("KEEPER PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]"). One look at its descriptors
// finds the lock it took beside its pid file (through descriptor, when given) and whether it holds
// home open (when given).
int openProcess(qint64 pid);

Seen keeperAt(int proc, qint64 pid, int descriptor, const struct stat* home)
{
    Seen seen;
    // Whose it is, by the process family's one rule: one another user ran (a set-uid program he
    // started too) or the superuser ran is never our keeper.
    if (!linkAt(proc, "exe").endsWith("/tavrin-keeper") || ProcessFamily::OwnerAt(proc).whose != ProcessFamily::Whose::Ours)
        return seen;
    seen.arguments = LockHolders::ReadAt(proc, "cmdline").split('\0');
    const ProcessFamily::Stat stat = ProcessFamily::StatAt(proc);
    if (seen.arguments.size() < 8 || seen.arguments.at(5) != "--" || !stat.Runs())
        return seen;
    // A keeper's own child that does its work aside (a look, a note) runs its program and, for a
    // moment after its start, holds all it holds: it is no keeper. (A keeper is started detached:
    // never by a keeper.)
    if (const int parent = stat.parent > 0 ? openProcess(stat.parent) : -1; parent >= 0) {
        const bool aside = linkAt(parent, "exe").endsWith("/tavrin-keeper");
        ::close(parent);
        if (aside)
            return seen;
    }
    KeeperProcesses::Keeper keeper;
    keeper.pid = pid;
    keeper.started = stat.started;
    keeper.program = QFile::decodeName(seen.arguments.at(0));
    keeper.programPath = QFile::decodeName(seen.arguments.at(6));
    keeper.pidFile = QFile::decodeName(seen.arguments.at(1));
    const QByteArray lockName = '/' + QFile::encodeName(QFileInfo(keeper.pidFile).fileName()) + ".lock";
    const qsizetype homeAt = seen.arguments.indexOf("-home", 7);
    if (homeAt > 0 && homeAt + 1 < seen.arguments.size() && !seen.arguments.at(homeAt + 1).isEmpty())
        seen.homePath = QDir::cleanPath(QDir(QFile::decodeName(seen.arguments.at(4))).absoluteFilePath(QFile::decodeName(seen.arguments.at(homeAt + 1))));
    seen.unseen = LockHolders::Descriptors(proc, [&](const char* name, const struct stat& target) {
        const int number = std::atoi(name);
        if (keeper.lockDescriptor < 0 && (descriptor < 0 || number == descriptor)
            && linkAt(proc, QByteArray("fd/") + name).endsWith(lockName) && LockHolders::TakerAt(proc, name))
            keeper.lockDescriptor = number;
        seen.holdsHome = seen.holdsHome || (home && sameFile(target, *home));
        bool removed = false;
        seen.holdsOwn = seen.holdsOwn
                        || (home && !seen.homePath.isEmpty() && linkAt(proc, QByteArray("fd/") + name, &removed) == QFile::encodeName(seen.homePath)
                            && !removed);
        return keeper.lockDescriptor >= 0 && (!home || seen.holdsHome);
    }) == LockHolders::Proof::Unseen;
    seen.keeper = keeper;
    return seen;
}

int openProcess(qint64 pid)
{
    return ::open(("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

std::optional<KeeperProcesses::Keeper> KeeperProcesses::At(qint64 pid, int descriptor)
{
    const int proc = pid > 0 ? openProcess(pid) : -1;
    if (proc < 0)
        return std::nullopt;
    const Seen seen = keeperAt(proc, pid, descriptor, nullptr);
    ::close(proc);
    return seen.keeper;
}

QList<KeeperProcesses::Keeper> KeeperProcesses::OfAgent(const QString& label, const QString& home, const QString& pidFile)
{
    struct stat homeStat {};
    const bool homeRead = !home.isEmpty() && LockHolders::IdentityOf(QFile::encodeName(home), homeStat) && S_ISDIR(homeStat.st_mode);
    const QString pidName = label + QStringLiteral(".pid");
    QList<Keeper> keepers;
    for (const qint64 pid : ProcessFamily::WithOurFolders()) {
        const int proc = openProcess(pid);
        if (proc < 0)
            continue;
        const Seen seen = keeperAt(proc, pid, -1, homeRead ? &homeStat : nullptr);
        if (seen.keeper && QFileInfo(seen.keeper->pidFile).fileName() == pidName
            && ((!pidFile.isEmpty() && seen.keeper->pidFile == pidFile)
                || (!home.isEmpty() && (seen.holdsHome || ((!homeRead || seen.unseen || !seen.holdsOwn) && seen.homePath == QDir::cleanPath(home))))))
            keepers.append(*seen.keeper);
        ::close(proc);
    }
    std::sort(keepers.begin(), keepers.end(), [](const Keeper& a, const Keeper& b) {
        return ProcessFamily::StartedBefore(a.pid, a.started, b.pid, b.started);
    });
    return keepers;
}

void KeeperProcesses::End(const Keeper& keeper)
{
    const int process = ProcessFamily::Open(keeper.pid);
    if (process < 0)
        return;
    QList<int> ends{process};
    const auto closeAll = qScopeGuard([&] {
        for (const int end : ends)
            ::close(end);
    });
    if (ProcessFamily::StatOf(keeper.pid).started != keeper.started)
        return;
    // One that holds no lock, or has not set its handlers yet (its look at the others not done),
    // has run nothing: what children it has are not its program's, and are left alone.
    if (keeper.lockDescriptor >= 0 && ProcessFamily::Catches(keeper.pid, SIGUSR1))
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
        const int end = ProcessFamily::Open(child);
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
    // Those that hold their lock: one that holds none runs nothing.
    for (const Keeper& keeper : OfAgent(label, home, pidFile))
        if (keeper.lockDescriptor >= 0)
            End(keeper);
    QStringList running;
    for (const Keeper& keeper : OfAgent(label, home, pidFile))
        if (keeper.lockDescriptor >= 0)
            running << QStringLiteral("process %1 (keeping its record in %2), which does not stop").arg(keeper.pid).arg(keeper.pidFile);
    return running.isEmpty() ? QString() : QStringLiteral("its keeper still runs: %1").arg(running.join(QStringLiteral("; ")));
}

std::optional<InstanceLock::Holding> KeeperProcesses::LockHeldByOther(const QString& pidFile)
{
    const std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(pidFile + QStringLiteral(".lock"));
    // A keeper of ours holds it before it has written its record, too.
    for (const Keeper& keeper : holder ? OfAgent(QFileInfo(pidFile).completeBaseName(), {}, pidFile) : QList<Keeper>{})
        if (keeper.lockDescriptor >= 0)
            return std::nullopt;
    return holder;
}

} // namespace tavrin::platform
