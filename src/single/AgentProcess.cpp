#include "single/AgentProcess.h"

#include "platform/KeeperCommand.h"
#include "platform/ProcessEnd.h"
#include "platform/ProcessFamily.h"
#include "single/KeeperProcesses.h"
#include "single/LockHolders.h"

#include <QFile>
#include <QFileInfo>
#include <QPair>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

bool AgentProcess::IsRunning() const
{
    if (pid <= 0)
        return false;
    // The number is /proc's: where /proc is another pid namespace's, it is not the one this
    // process would signal, so /proc is asked first.
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    if (!QFileInfo::exists(proc))
        return ::kill(static_cast<pid_t>(pid), 0) == 0; // no /proc to look into: the signal test (another user's may not be signalled)
    // One another user or the superuser ran is never ours, by the process family's one rule (the
    // signal test says nothing of that when we may signal all processes).
    if (ProcessFamily::OwnerOf(pid).whose != ProcessFamily::Whose::Ours)
        return false;
    // A keeper lives as long as it holds its lock, proved by its own descriptor; also when the
    // lock's name was taken away under it (removed, or replaced by a link), as long as it is a
    // keeper of this record's holding what it took under that name.
    if (!lockPath.isEmpty()) {
        struct stat lock {};
        if (LockHolders::IdentityOf(QFile::encodeName(lockPath), lock)
            && LockHolders::Holds(pid, lock, lockDescriptor) == LockHolders::Proof::Holds)
            return true;
        const std::optional<KeeperProcesses::Keeper> keeper = KeeperProcesses::At(pid);
        return keeper && keeper->pidFile == pidPath && keeper->lockDescriptor >= 0;
    }
    const ProcessFamily::Stat stat = ProcessFamily::StatOf(pid);
    if (stat.read && !stat.Runs())
        return false;
    if (parent > 0 && stat.parent != parent)
        return false;
    // Only a keeper this process started itself is known by its number alone.
    if (parent <= 0 && !startOnly && (started <= 0 || stat.started != started))
        return false;
    QFile cmdline(proc + QStringLiteral("/cmdline"));
    if (!program.isEmpty() && cmdline.open(QIODevice::ReadOnly)) {
        // A script runs as "interpreter script ...": its path is then the second argument.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        const QByteArray named = program.toLocal8Bit();
        if (arguments.value(0) == named || arguments.value(1) == named)
            return true;
        // A script started from its opened file is named to its interpreter by the descriptor.
        const QByteArray script = arguments.value(1);
        if (!script.startsWith("/dev/fd/"))
            return false;
        const QString opened = QFile::symLinkTarget(proc + QStringLiteral("/fd/") + QString::fromLatin1(script.mid(8)));
        return !opened.isEmpty() && (opened == program || opened == QFileInfo(program).canonicalFilePath());
    }
    return true;
}

int AgentProcess::OpenProved() const
{
    if (pid <= 0)
        return -1;
    const int process = ProcessFamily::Open(pid);
    if (process < 0)
        return -1;
    // The proof looks by number: it holds only while the descriptor's process runs after it.
    if (!IsRunning() || ProcessEnd::Within(process, 0)) {
        ::close(process);
        return -1;
    }
    return process;
}

AgentProcess AgentProcess::Program() const
{
    AgentProcess kept;
    kept.pid = programPid;
    kept.program = programPath;
    kept.parent = pid;
    return kept;
}

qint64 AgentProcess::KeptChild() const
{
    const int process = OpenProved();
    if (process < 0)
        return 0;
    // The child found last is looked at first: the process table is read only when it is gone.
    static QPair<qint64, qint64> last;
    qint64 found = 0;
    if (const std::optional<KeeperCommand> command = KeeperCommand::Of(pid)) {
        AgentProcess child;
        child.program = command->Program().first();
        child.parent = pid;
        child.pid = last.first == pid ? last.second : 0;
        const QList<qint64> children = child.IsRunning() ? QList<qint64>{child.pid} : ProcessFamily::ChildrenByParent().value(pid);
        for (const qint64 candidate : children) {
            child.pid = candidate;
            if (child.IsRunning()) {
                found = candidate;
                break;
            }
        }
    }
    if (ProcessEnd::Within(process, 0))
        found = 0;
    ::close(process);
    last = {pid, found};
    return found;
}

} // namespace tavrin::platform
