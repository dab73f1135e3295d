#include "single/LaunchAgentLoader.h"

#include "platform/AgentPidFile.h"
#include "platform/AgentPropertyList.h"
#include "single/KeptFolder.h"
#include "platform/CheckedProgram.h"
#include "platform/DetachedStart.h"
#include "platform/ResourceFolder.h"
#include "platform/DebugLog.h"
#include "single/InstanceLock.h"
#include "single/AgentProcess.h"
#include "single/KeeperProcesses.h"
#include "platform/KeeperCommand.h"
#include "single/KeeperFolder.h"
#include "platform/CommandRunner.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessEnd.h"
#include "platform/ProcessFamily.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>

#include <csignal>
#include <optional>
#include <utility>
// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

namespace tavrin::platform {

namespace {

LaunchAgentLoader::Handler& handlerOverride()
{
    static LaunchAgentLoader::Handler handler;
    return handler;
}

#ifndef Q_OS_MACOS
using AgentSpec = AgentPropertyList::Agent;

QString lockFilePath(const QString& label)
{
    const QString pidFile = LaunchAgentLoader::PidFilePath(label);
    return pidFile.isEmpty() ? QString() : pidFile + QStringLiteral(".lock");
}

// Keepers this process started, by the pid file each was started for (the agent's in the profile
// as it was then), until each has written it.
QHash<QString, AgentProcess>& startedHere()
{
    static QHash<QString, AgentProcess> records;
    return records;
}

// Programs this process started without a keeper, by pid and start time: only such a start is
// known to be the agent's; a record that names a pid and start time proves nothing of the kind.
QSet<QPair<qint64, qint64>>& startedBareHere()
{
    static QSet<QPair<qint64, qint64>> starts;
    return starts;
}

// Every keeper this process started, by pid and start time, whatever became of it since: a start
// that hands over ends them (EndStartedHere).
QList<QPair<qint64, qint64>>& keepersStartedHere()
{
    static QList<QPair<qint64, qint64>> starts;
    return starts;
}

// The application's own agents as last loaded from their checked files, by path.
QHash<QString, AgentPropertyList::Agent>& acceptedOwn()
{
    static QHash<QString, AgentPropertyList::Agent> agents;
    return agents;
}

// The record at pidFile. Only a keeper names the program it keeps; its record is proved by its lock.
// For a keeper found by what runs, the keeper as found, the kept program's pid from the record
// when that names the keeper.
AgentProcess recordAt(const QString& pidFile, const KeeperProcesses::Keeper* found = nullptr)
{
    const AgentPidFile::Record stored = AgentPidFile::Read(pidFile);
    AgentProcess record;
    record.pid = found ? found->pid : stored.pid;
    record.program = found ? found->program : stored.program;
    record.programPid = !found || stored.pid == found->pid ? stored.programPid : 0;
    record.programPath = found ? found->programPath : stored.programPath;
    record.started = found ? 0 : stored.started;
    if (!record.programPath.isEmpty()) {
        record.pidPath = pidFile;
        record.lockPath = pidFile + QStringLiteral(".lock");
        record.lockDescriptor = found ? found->lockDescriptor : stored.lockDescriptor;
    }
    return record;
}

AgentProcess readPidFileOnly(const QString& label)
{
    return recordAt(LaunchAgentLoader::PidFilePath(label));
}

// The pid file's record; for a keeper this process has just started and that has not written
// its file yet, the record of the start (so a second load at once finds the agent loaded).
AgentProcess readPidFile(const QString& label)
{
    const QString pidFile = LaunchAgentLoader::PidFilePath(label);
    const AgentProcess record = recordAt(pidFile);
    const auto started = startedHere().constFind(pidFile);
    if (started == startedHere().cend())
        return record;
    if (record.pid == started->pid || !started->IsRunning()) {
        startedHere().remove(pidFile);
        return record;
    }
    return record.IsRunning() ? record : *started;
}

// The agent's home: the folder of its label in Application Support, as the application names it.
QString homeOf(const QString& label)
{
    return QDir(SpecialFolders::ApplicationSupport()).filePath(label);
}

// The agent's live keeper: the one its record proves, else the oldest found by what runs (the
// record, the lock's name or their folder taken away under it, or kept in another folder); else
// the record as read.
AgentProcess liveKeeper(const QString& label)
{
    const AgentProcess record = readPidFile(label);
    if (record.IsRunning() && !record.startOnly)
        return record;
    // The agent's keepers in this profile, by what runs, wherever their records lie: the oldest
    // that holds its lock.
    for (const KeeperProcesses::Keeper& keeper : KeeperProcesses::OfAgent(label, homeOf(label), LaunchAgentLoader::PidFilePath(label)))
        if (keeper.lockDescriptor >= 0)
            return recordAt(keeper.pidFile, &keeper);
    return record;
}

// The pid of the program the agent's keeper runs (or of the agent started without one), or 0.
// The record is believed when the process it names is the keeper's child; when it is not, or
// names no live keeper, the keeper's children are looked at.
qint64 keptProgram(const QString& label)
{
    AgentProcess keeper = liveKeeper(label);
    if (!keeper.startOnly && keeper.IsRunning()) {
        if (keeper.programPid == 0 && keeper.programPath.isEmpty())
            return keeper.pid; // started without a keeper
        if (const AgentProcess program = keeper.Program(); program.pid > 0 && program.IsRunning())
            return program.pid;
    } else if (const std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(lockFilePath(label)); holder && holder->proved) {
        keeper = AgentProcess();
        keeper.pid = holder->pid;
        keeper.lockPath = lockFilePath(label);
    } else {
        return 0;
    }
    return keeper.lockPath.isEmpty() ? 0 : keeper.KeptChild();
}

// The keeper program: in the resources folder, else beside the binary (or, for the tests, one
// folder up from theirs).
QString keeperProgram()
{
    const QString name = QStringLiteral("tavrin-keeper");
    QStringList candidates{ResourceFolder::FilePath(name)};
    if (QCoreApplication::instance()) {
        const QDir here(QCoreApplication::applicationDirPath());
        candidates << here.filePath(name) << here.filePath(QStringLiteral("../") + name);
    }
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

// How a keeper of ours runs otherwise than spec says, in words; "" when as spec says or not known.
QString runsOtherwise(qint64 keeper, const AgentSpec& spec)
{
    const std::optional<KeeperCommand> command = KeeperCommand::Of(keeper);
    return command ? command->Otherwise(spec) : QString();
}

// Stops the agent's keeper, then its program; true when neither runs any more, else false with
// why. The keeper first, so it does not start the program again; then the program, should the
// keeper not have stopped it. Each is signalled only through a descriptor of it taken while it was
// proved ours: the program's while its keeper still runs it. A keeper is gone once nobody holds
// its lock by the rule a keeper's start goes by: one the record does not name that is proved
// ours is stopped too, as is every keeper of the agent in this profile that runs, wherever its
// record lies (KeeperProcesses::OfAgent); one not proved ours that holds the lock by that rule
// (one not visible from here) cannot be proved gone, and its record stays, as when there is no folder to find a keeper in. A
// process that a record names by its number and start time alone may be anybody's: never signalled.
bool stopAgent(const QString& label, QString* why)
{
    if (KeeperFolder::Path(why).isEmpty())
        return false;
    const AgentProcess record = liveKeeper(label);
    if (record.lockPath.isEmpty() && !record.startOnly && !startedBareHere().contains({record.pid, record.started})
        && record.IsRunning()) {
        *why = QStringLiteral("process %1 is named by the agent's record alone, which does not prove it the agent's keeper: "
                              "it is not signalled")
                   .arg(record.pid);
        return false;
    }
    const int keeper = record.OpenProved();
    const int program = keeper >= 0 && !record.programPath.isEmpty() ? record.Program().OpenProved() : -1;
    // Its program whatever the record proves: every child ends before the stop returns.
    const QList<int> children = keeper >= 0 ? KeeperProcesses::ChildEnds(record.pid, keeper) : QList<int>{};
    const auto closeBoth = qScopeGuard([&] {
        for (const int process : children + QList<int>{keeper, program})
            if (process >= 0)
                ::close(process);
    });
    // A keeper is looked for again by its lock below.
    if (keeper < 0 && record.lockPath.isEmpty() && record.IsRunning()) {
        *why = QStringLiteral("process %1 cannot be reached").arg(record.pid);
        return false;
    }
    if ((keeper >= 0 && !ProcessEnd::Bring(keeper, 7000)) || (program >= 0 && !ProcessEnd::Bring(program, 5000))) {
        *why = QStringLiteral("process %1 does not stop").arg(keeper >= 0 ? record.pid : record.programPid);
        return false;
    }
    for (const int child : children)
        ProcessEnd::Bring(child, 5000);
    std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(lockFilePath(label));
    if (holder && holder->proved) {
        AgentProcess other;
        other.pid = holder->pid;
        other.lockPath = lockFilePath(label);
        const int process = other.OpenProved();
        if (process >= 0) {
            ProcessEnd::Bring(process, 7000);
            ::close(process);
        }
        holder = InstanceLock::HoldingOf(lockFilePath(label));
    }
    // Every keeper of the agent in this profile, by what runs, wherever its record lies.
    const QString left = KeeperProcesses::EndAll(label, homeOf(label), LaunchAgentLoader::PidFilePath(label));
    if (holder) {
        *why = QStringLiteral("its keeper cannot be proved gone: its lock %1 is held by %2").arg(lockFilePath(label), holder->words);
        return false;
    }
    if (!left.isEmpty()) {
        *why = left;
        return false;
    }
    QFile::remove(LaunchAgentLoader::PidFilePath(label));
    startedHere().remove(LaunchAgentLoader::PidFilePath(label));
    startedBareHere().remove({record.pid, record.started});
    return true;
}

// own: the spec is the application's own agent, and a keeper found running anything else (started
// from a list that named another program) is stopped for one that runs it.
int ownLoad(const AgentSpec& spec, bool own)
{
    const AgentProcess running = liveKeeper(spec.label);
    if (running.IsRunning()) {
        if (!own || running.startOnly)
            return 0;
        const QString otherwise = runsOtherwise(running.pid, spec);
        if (otherwise.isEmpty())
            return 0;
        QString why;
        DebugLog::Write(QStringLiteral("the keeper of %1 %2: stopped").arg(spec.label, otherwise));
        if (!stopAgent(spec.label, &why)) {
            DebugLog::Write(QStringLiteral("the keeper of %1 cannot be stopped: %2").arg(spec.label, why));
            return 1;
        }
    } else if (const std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(lockFilePath(spec.label))) {
        // A keeper the record does not prove holds the lock (or one not proved ours holds it):
        // a keeper started now would find it held and leave.
        DebugLog::Write(QStringLiteral("the keeper of %1 is taken to run: its lock is held by %2").arg(spec.label, holder->words));
        return 0;
    }
    if (!spec.keepAlive && !spec.runAtLoad)
        return 0;

    if (QString why; KeeperFolder::Path(&why).isEmpty()) {
        DebugLog::Write(QStringLiteral("cannot load %1: %2").arg(spec.label, why));
        return 1;
    }
    // The records go into a folder of ours alone, never through a link: none another could change.
    const KeptFolder::Opened folder = KeptFolder::Open(LaunchAgentLoader::StateFolder());
    const auto closeFolder = qScopeGuard([&] {
        if (folder.fd >= 0)
            ::close(folder.fd);
    });
    if (folder.fd < 0) {
        DebugLog::Write(QStringLiteral("cannot load %1: %2").arg(spec.label, folder.refusal.isEmpty() ? folder.error : folder.refusal));
        return 1;
    }

    const QString keeper = spec.keepAlive ? keeperProgram() : QString();
    const QString pidFile = LaunchAgentLoader::PidFilePath(spec.label);
    const QString startedProgram = keeper.isEmpty() ? spec.programArguments.first() : keeper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : spec.environment)
        environment.insert(name, value);
    // The program's logs are its owner's alone (a daemon may trace its key into them). A log that
    // cannot be opened must not keep the agent from starting: that output is discarded and the
    // reason traced. The keeper opens the program's output files itself, and the error log for its
    // own notes: no log is opened by its path in a started child, where a link there is followed.
    auto logTarget = [](const QString& path) {
        QString error;
        const QString target = PrivateFiles::OutputFile(path, &error);
        if (!error.isEmpty())
            DebugLog::Write(error);
        return target;
    };
    const QString outTarget = logTarget(spec.standardOutPath);
    const QString errTarget = logTarget(spec.standardErrorPath);
    qint64 pid = 0;
    QString why;
    if (keeper.isEmpty()) {
        // Without a keeper the program is started here, as checked: never one others could have placed.
        CheckedProgram program(startedProgram);
        pid = program.StartDetached(spec.programArguments.mid(1), environment, spec.workingDirectory, outTarget, errTarget, &why);
    } else {
        DetachedStart::Setup setup;
        setup.environment = environment;
        // Which of its variables are the agent's, so that a running keeper can be compared with it.
        setup.environment.insert(QLatin1String(AgentPidFile::kAgentVariables),
                                 KeeperCommand::AgentVariables(spec).keys().join(QLatin1Char('\n')));
        setup.workingDirectory = spec.workingDirectory;
        pid = DetachedStart::Start(keeper,
                                   QStringList{pidFile, spec.standardOutPath,
                                               spec.standardErrorPath, spec.workingDirectory, QStringLiteral("--")}
                                       + spec.programArguments,
                                   setup, &why);
    }
    if (pid <= 0) {
        DebugLog::Write(QStringLiteral("cannot start %1: %2").arg(startedProgram, why));
        return 1;
    }
    // Known from here on as /proc numbers it, as every process of ours is looked at.
    if (const qint64 listed = ProcessFamily::ListedOf(pid); listed > 0)
        pid = listed;

    // The keeper writes the pid file itself once it runs its program; nobody waits for that (a
    // keeper starting on a busy machine takes a good part of a second). Until then this process
    // knows the keeper by the start. A program without a keeper gets its file here.
    if (!keeper.isEmpty()) {
        AgentProcess start;
        start.pid = pid;
        start.program = keeper;
        start.startOnly = true;
        startedHere().insert(pidFile, start);
        keepersStartedHere().append({pid, ProcessFamily::StatOf(pid).started});
    } else {
        QString error;
        AgentPidFile::Record record;
        record.pid = pid;
        record.program = startedProgram;
        record.started = ProcessFamily::StatOf(pid).started;
        startedBareHere().insert({record.pid, record.started});
        // A keeper that ended meanwhile may have removed the folder, then empty: it is made again.
        const QString name = spec.label + QStringLiteral(".pid");
        bool written = AgentPidFile::WriteIn(folder.fd, LaunchAgentLoader::StateFolder(), name, record, &error);
        if (!written) {
            const KeptFolder::Opened again = KeptFolder::Open(LaunchAgentLoader::StateFolder());
            written = again.fd >= 0 && AgentPidFile::WriteIn(again.fd, LaunchAgentLoader::StateFolder(), name, record, &error);
            if (again.fd >= 0)
                ::close(again.fd);
        }
        if (!written)
            DebugLog::Write(error);
    }
    return 0;
}

int ownUnload(const QString& plistPath, QString* why)
{
    AgentSpec spec;
    QString cause;
    // A list gone with its Library still names its agent by its file name, as launchd names one.
    const QFileInfo list(plistPath);
    if (!list.exists() && !list.isSymLink() && list.suffix() == QLatin1String("plist") && !list.completeBaseName().isEmpty())
        spec.label = list.completeBaseName();
    else if (!AgentPropertyList::Read(plistPath, spec, &cause)) {
        *why = QStringLiteral("cannot read %1: %2").arg(plistPath, cause);
        return 1;
    }
    if (stopAgent(spec.label, &cause))
        return 0;
    *why = QStringLiteral("cannot unload %1: %2").arg(spec.label, cause);
    return 1;
}
#endif

} // namespace

int LaunchAgentLoader::Load(const QString& plistPath)
{
    if (handlerOverride())
        return handlerOverride()(QStringLiteral("load"), plistPath);
#ifdef Q_OS_MACOS
    return CommandRunner::Run(QStringLiteral("/bin/launchctl"), {QStringLiteral("load"), QStringLiteral("-w"), plistPath})
        .exitCode;
#else
    AgentPropertyList::Agent spec;
    return AgentPropertyList::Read(plistPath, spec) ? ownLoad(spec, false) : 1;
#endif
}

int LaunchAgentLoader::LoadOwn(const QString& plistPath, const std::function<QByteArray()>& ownText, QString* rewritten)
{
    if (rewritten)
        rewritten->clear();
    if (handlerOverride())
        return handlerOverride()(QStringLiteral("load"), plistPath);
#ifndef Q_OS_MACOS
    // A keeper of ours that runs the agent as it was last checked: the file is of no use until a
    // keeper starts again, and is read and checked then. The minute's reload asks no more than that.
    // (One this process started from that very list runs it too, before it has written its record.)
    const auto accepted = acceptedOwn().constFind(plistPath);
    if (accepted != acceptedOwn().cend()) {
        const AgentProcess running = readPidFile(accepted->label);
        if (running.IsRunning() && runsOtherwise(running.pid, *accepted).isEmpty())
            return 0;
    }
#endif
    AgentPropertyList::Agent spec;
    QString why;
    if (!AgentPropertyList::ReadOwn(plistPath, ownText, spec, &why, rewritten)) {
        DebugLog::Write(QStringLiteral("cannot load %1: %2").arg(plistPath, why));
        return 1;
    }
#ifdef Q_OS_MACOS
    return CommandRunner::Run(QStringLiteral("/bin/launchctl"), {QStringLiteral("load"), QStringLiteral("-w"), plistPath})
        .exitCode;
#else
    const int code = ownLoad(spec, true);
    if (code == 0)
        acceptedOwn().insert(plistPath, spec);
    return code;
#endif
}

int LaunchAgentLoader::Unload(const QString& plistPath, QString* why)
{
    QString cause;
    if (!why)
        why = &cause;
    why->clear();
    if (handlerOverride())
        return handlerOverride()(QStringLiteral("unload"), plistPath);
#ifdef Q_OS_MACOS
    return CommandRunner::Run(QStringLiteral("/bin/launchctl"), {QStringLiteral("unload"), QStringLiteral("-w"), plistPath})
        .exitCode;
#else
    const int code = ownUnload(plistPath, why);
    if (code != 0)
        DebugLog::Write(*why);
    return code;
#endif
}

qint64 LaunchAgentLoader::RunningPid(const QString& label)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(label);
    return 0;
#else
    // Proved by its record, else found by what runs wherever its record lies.
    const AgentProcess record = liveKeeper(label);
    if (record.IsRunning())
        return record.pid;
    // A holder of the lock that is not proved the agent's keeper: ours, or one not proved ours.
    const std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(lockFilePath(label));
    return !holder ? 0 : holder->proved ? holder->pid : -1;
#endif
}

qint64 LaunchAgentLoader::ProgramPid(const QString& label)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(label);
    return 0;
#else
    return keptProgram(label);
#endif
}

bool LaunchAgentLoader::RecordLags(const QString& label)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(label);
    return false;
#else
    const qint64 keeper = RunningPid(label);
    const AgentProcess record = readPidFileOnly(label);
    if (keeper <= 0 || (record.pid == keeper && record.programPath.isEmpty()))
        return false;
    return record.pid != keeper || record.programPid != keptProgram(label);
#endif
}

bool LaunchAgentLoader::StartNow(const QString& label)
{
#ifdef Q_OS_MACOS
    // Starts the job when it is not running; a running one is left alone (no -k).
    return CommandRunner::Run(QStringLiteral("/bin/launchctl"),
                              {QStringLiteral("kickstart"), QStringLiteral("gui/%1/%2").arg(::getuid()).arg(label)})
               .exitCode
           == 0;
#else
    // Only a keeper that catches the signal has its handlers in place: the signal would end one
    // that is still starting (and that one starts its program anyway). Whatever the program has
    // made itself since, it runs while it is the keeper's live child; a keeper whose record is out
    // of reach runs it while a child of its runs its program. (A record that lags behind may name
    // a program that has ended: the keeper then waits. One that lags the other way only has the
    // keeper ignore the request: its program runs.)
    const AgentProcess record = liveKeeper(label);
    AgentProcess kept = record.Program();
    kept.program.clear();
    const bool recorded = AgentPidFile::Read(record.pidPath).pid == record.pid;
    if (record.programPath.isEmpty() || record.startOnly || kept.IsRunning() || (!recorded && record.KeptChild() > 0))
        return false;
    const int keeper = record.OpenProved();
    const bool sent = keeper >= 0 && ProcessFamily::Catches(record.pid, SIGUSR1) && ::pidfd_send_signal(keeper, SIGUSR1, nullptr, 0) == 0;
    if (keeper >= 0)
        ::close(keeper);
    return sent;
#endif
}

QString LaunchAgentLoader::PidFilePath(const QString& label)
{
    const QString folder = StateFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(label + QStringLiteral(".pid"));
}

QString LaunchAgentLoader::StateFolder()
{
    return KeeperFolder::Path();
}

QString LaunchAgentLoader::TakeStateFolder()
{
#ifdef Q_OS_MACOS
    return {};
#else
    return KeeperFolder::Take();
#endif
}

void LaunchAgentLoader::EndStartedHere()
{
#ifndef Q_OS_MACOS
    // Each only while it is the process started (by its start time): its program with it, when it
    // runs one already.
    for (const auto& [pid, started] : std::exchange(keepersStartedHere(), {})) {
        KeeperProcesses::Keeper keeper = KeeperProcesses::At(pid).value_or(KeeperProcesses::Keeper{});
        keeper.pid = pid;
        keeper.started = started;
        KeeperProcesses::End(keeper);
    }
    for (const auto& [pid, started] : std::exchange(startedBareHere(), {})) {
        const int process = ProcessFamily::Open(pid);
        if (process >= 0 && ProcessFamily::StatOf(pid).started == started)
            ProcessEnd::Bring(process, 5000);
        if (process >= 0)
            ::close(process);
    }
    startedHere().clear();
#endif
}

void LaunchAgentLoader::SetHandlerForTests(Handler handler)
{
    handlerOverride() = std::move(handler);
}

} // namespace tavrin::platform
