// One keeper and one kept program for a launch agent, whatever is done to the keeper's lock, its
// record or their folder while it runs; and a process is signalled only when proved the keeper.

#include "platform/AgentPidFile.h"
#include "single/InstanceLock.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"
#include "single/RuntimeFolder.h"
#include "platform/SpecialFolders.h"
#include "support/FullTmpfs.h"
#include "support/InotifyTaken.h"
#include "support/LockingProcess.h"
#include "support/NamesMade.h"
#include "support/OtherUserReach.h"
#include "support/ProcessorTime.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::KeeperProcesses;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::ProcessFamily;
using tavrin::platform::ProcessProgram;
using tavrin::platform::RuntimeFolder;

namespace {

const QString kKeeper = QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");

QString readText(const QString& path)
{
    return QString::fromUtf8(TestFiles::Read(path));
}

QList<QByteArray> commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
}

// A process that exists and is no zombie.
bool isAlive(qint64 pid)
{
    const QByteArray stat = TestFiles::Read(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The live processes started as keepers of the pid file, counted from every command line: apart
// from the way the loader and the keeper find one.
QList<qint64> keepersOf(const QString& pidFile)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QList<QByteArray> arguments = number ? commandLine(pid) : QList<QByteArray>();
        if (arguments.size() > 1 && arguments.at(0).endsWith("/tavrin-keeper") && arguments.at(1) == QFile::encodeName(pidFile)
            && isAlive(pid))
            found.append(pid);
    }
    return found;
}

// A KeepAlive agent whose program says "started" each time it starts, then stays; its keeper's
// folder is in a runtime folder of its own.
using Agent = TestAgent;

// The live processes that run the agent's program (a script: the shell names it first), counted
// from every command line. None left, its start count is final.
QList<qint64> programsOf(const Agent& agent)
{
    const QByteArray program = QFile::encodeName(agent.program);
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QList<QByteArray> arguments = number ? commandLine(pid) : QList<QByteArray>();
        // (A script started from its opened file is named to the shell by that descriptor.)
        const QByteArray script = arguments.value(1).startsWith("/dev/fd/")
                                      ? QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(QString::fromLatin1(arguments.value(1).mid(8)))))
                                      : arguments.value(1);
        if ((arguments.value(0) == program || script == program) && isAlive(pid))
            found.append(pid);
    }
    return found;
}

// Whether the record says what the keeper should: itself, its program and the program's path.
bool recordNames(const Agent& agent, qint64 keeper, qint64 program)
{
    const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);
    return record.pid == keeper && record.programPid == program && record.programPath == agent.program;
}

// Processor time over the window, as a share of one core: true when under 2 %. The fault it
// catches costs 15-99 % of a core.
bool underTwoPercent(qint64 ticks, qint64 windowMs)
{
    return ticks * 1000 * 50 < windowMs * ProcessorTime::TicksPerSecond();
}

// Processor time over the window, as a share of one core: true when under 1 %. A keeper that
// looks for its files without a watch must cost next to nothing.
bool underOnePercent(qint64 ticks, qint64 windowMs)
{
    return ticks * 1000 * 100 < windowMs * ProcessorTime::TicksPerSecond();
}

// The inotify watches a process has set, through all its descriptors; -1 when it has no inotify
// instance at all.
int watchesOf(qint64 pid)
{
    int watches = -1;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t length = ::readlink(QFile::encodeName(folder + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        if (length <= 0 || QByteArray(target, int(length)) != "anon_inode:inotify")
            continue;
        watches = qMax(watches, 0);
        for (const QByteArray& line : TestFiles::Read(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd)).split('\n'))
            watches += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return watches;
}

// The lines of a log that hold text.
int linesWith(const QString& log, const QString& text)
{
    return int(readText(log).split(QLatin1Char('\n')).filter(text).size());
}

// No other test runs as this user: the inotify instances counted to him are these tests' to take.
constexpr uid_t kKeeperUser = 4377;

// Hands the home and the agent's runtime folder to the user; false when they cannot be.
bool handTo(uid_t user, const QString& home, const Agent& agent)
{
    return tavrin::platform::PrivateFiles::MakeFolder(agent.folder)
           && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(user), home, agent.runtime->path()}) == 0;
}

// Why the real keeper cannot run as kKeeperUser in the home; "" when it can (the home and the
// agent's runtime folder are then his).
QString keeperUserRefusal(const QString& home, const Agent& agent)
{
    if (::getuid() != 0)
        return QStringLiteral("runs the keeper as a user of its own (inotify instances are counted per user, and other "
                              "tests run beside it as this one), which only root may");
    if (const QString refusal = OtherUserReach::Refusal(QDir::tempPath(), kKeeperUser); !refusal.isEmpty())
        return refusal;
    if (!handTo(kKeeperUser, home, agent))
        return QStringLiteral("the test home cannot be handed to user id %1").arg(kKeeperUser);
    return {};
}

// The real keeper of the agent, run as kKeeperUser, its notes in the agent's error log; stopped
// when it goes.
struct UserKeeper {
    QProcess process;
    UserKeeper(const Agent& agent, const QString& home)
    {
        process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kKeeperUser), QStringLiteral("--regid=%1").arg(kKeeperUser),
                                                  QStringLiteral("--clear-groups"), kKeeper, agent.pidFile, agent.out, agent.err, home,
                                                  QStringLiteral("--"), agent.program});
    }
    ~UserKeeper()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    qint64 pid() const { return process.processId(); }
};

// Whether the file at the lock's name is the one the keeper holds by the descriptor its record
// names (whoever runs it).
bool lockHeldBy(const Agent& agent, qint64 keeper)
{
    const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);
    struct stat held {};
    struct stat named {};
    return record.pid == keeper && record.lockDescriptor >= 0
           && ::stat(QFile::encodeName(QStringLiteral("/proc/%1/fd/%2").arg(keeper).arg(record.lockDescriptor)).constData(), &held) == 0
           && ::lstat(QFile::encodeName(agent.lockFile).constData(), &named) == 0 && S_ISREG(named.st_mode)
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Everything a folder holds, hidden names too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The application's --unload-agent for the list, as the user runs it; its exit code and what it said.
QPair<int, QString> unloadAgent(const QString& plist)
{
    QProcess app;
    app.start(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")), {QStringLiteral("--unload-agent"), plist});
    if (!app.waitForFinished(60000))
        return {-1, QStringLiteral("did not end")};
    return {app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1, QString::fromLocal8Bit(app.readAllStandardError())};
}

// A keeper of the agent started by hand for pidFile, in a private folder made for it there, as a
// start with another runtime folder (or for another profile) starts one, its program kept for the
// home given (the agent's by default); stopped when it goes.
struct HandKeeper {
    QProcess process;
    HandKeeper(const Agent& agent, const QString& pidFile, const QString& home, const QString& support = QString())
    {
        tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(pidFile).path());
        process.start(kKeeper, {pidFile, agent.out, agent.err, home, QStringLiteral("--"), agent.program, QStringLiteral("-home"),
                                support.isEmpty() ? agent.support : support});
    }
    ~HandKeeper()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    qint64 pid() const { return process.processId(); }
};

// A process of ours that runs a program named tavrin-keeper (a copy of the shell, reading the
// script at pidFile) with a keeper's command line for the agent, and holds no lock; stopped when
// it goes.
struct NamedLikeAKeeper {
    QProcess process;
    NamedLikeAKeeper(const Agent& agent, const QString& pidFile, const QString& folder)
    {
        const QString copy = QDir(folder).filePath(QStringLiteral("tavrin-keeper"));
        QFile::copy(QStringLiteral("/bin/sh"), copy);
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        TestFiles::Write(pidFile, "read line\n");
        process.start(copy, {pidFile, agent.out, agent.err, folder, QStringLiteral("--"), agent.program, QStringLiteral("-home"), agent.support});
    }
    ~NamedLikeAKeeper()
    {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
    // Whether the shell has opened its script, which it then reads from that descriptor: a record
    // written at the name since does not end it.
    bool HoldsItsScript(const QString& pidFile) const
    {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid());
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096] = {};
            const ssize_t length = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
            if (length > 0 && QFile::decodeName(QByteArray(target, int(length))) == pidFile)
                return true;
        }
        return false;
    }
};

// Where a start whose row's first folder is the next one's keeps the agent's record.
QString recordInTheNextFolder(const Agent& agent)
{
    return QDir(QFileInfo(agent.folder).path() + QStringLiteral(".1"))
        .filePath(QFileInfo(agent.folder).fileName() + QStringLiteral("/") + agent.label + QStringLiteral(".pid"));
}

// A keeper of the agent for pidFile whose process is held still by its starter right after it
// began to run the keeper, before it did anything, until Release: traced, stopped at its start;
// or, when stopped is asked, stopped by SIGSTOP as a user stops a process.
struct StoppedKeeper {
    QProcess starter;
    qint64 pid = 0;
    StoppedKeeper(const Agent& agent, const QString& pidFile, const QString& home, bool stopped = false)
    {
        tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(pidFile).path());
        starter.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QStringLiteral("import ctypes, os, sys\n"
                                                            "libc = ctypes.CDLL(None)\n"
                                                            "child = os.fork()\n"
                                                            "if child == 0:\n"
                                                            "    if libc.ptrace(0, 0, None, None) != 0: os._exit(42)\n"
                                                            "    os.execv(sys.argv[2], sys.argv[2:])\n"
                                                            "_, status = os.waitpid(child, os.WUNTRACED)\n"
                                                            "stop = ctypes.c_long(19 if sys.argv[1] == 'stopped' else 0)\n"
                                                            "if stop.value: libc.ptrace(17, child, None, stop)\n"
                                                            "print(child if os.WIFSTOPPED(status) else 0, flush=True)\n"
                                                            "sys.stdin.readline()\n"
                                                            "if stop.value: os.kill(child, 18)\n"
                                                            "else: libc.ptrace(17, child, None, None)\n"
                                                            "os.waitpid(child, 0)\n"),
                       stopped ? QStringLiteral("stopped") : QStringLiteral("traced"), kKeeper, pidFile, agent.out, agent.err, home,
                       QStringLiteral("--"), agent.program, QStringLiteral("-home"), agent.support});
        if (starter.waitForStarted() && starter.waitForReadyRead(15000))
            pid = starter.readLine().trimmed().toLongLong();
    }
    void Release()
    {
        starter.write("go\n");
        starter.waitForBytesWritten();
    }
    ~StoppedKeeper()
    {
        Release();
        if (pid > 0)
            TestProcesses::Signal(pid, SIGTERM);
        if (!starter.waitForFinished(10000))
            starter.kill();
        starter.waitForFinished();
    }
};

} // namespace

class TestKeeperFiles : public QObject {
    Q_OBJECT
private slots:
    // The keeper's lock removed, its folder removed, or links planted at the lock and the record
    // (or the record alone removed) under a live keeper. Held still meanwhile, so that what the
    // application and a second keeper see is what was done, not what the keeper made of it: the
    // agent still runs that keeper, a load (as a Pause makes when it finds no keeper) starts
    // nothing, and a second keeper leaves. Let go, the keeper puts its lock's name and its record
    // back (a link is replaced, what it led to kept), and an unload stops it and its program.
    void oneKeeperWhateverBecomesOfItsFiles_data()
    {
        QTest::addColumn<QString>("done");
        QTest::newRow("lock removed") << QStringLiteral("lock");
        QTest::newRow("folder removed") << QStringLiteral("folder");
        QTest::newRow("links at the lock and the record") << QStringLiteral("links");
        QTest::newRow("record removed") << QStringLiteral("record");
    }
    void oneKeeperWhateverBecomesOfItsFiles()
    {
        QFETCH(QString, done);
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QCOMPARE(keepersOf(agent.pidFile), QList<qint64>{keeper});
        QTRY_COMPARE(agent.Starts(), 1);

        QVERIFY(TestProcesses::Signal(keeper, SIGSTOP));
        const auto resume = qScopeGuard([&] { TestProcesses::Signal(keeper, SIGCONT); });
        const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
        QVERIFY(TestFiles::Write(elsewhere, "kept\n"));
        if (done == QLatin1String("lock")) {
            QVERIFY(QFile::remove(agent.lockFile));
        } else if (done == QLatin1String("folder")) {
            QVERIFY(QDir(agent.folder).removeRecursively());
        } else if (done == QLatin1String("links")) {
            for (const QString& name : {agent.lockFile, agent.pidFile}) {
                QVERIFY(QFile::remove(name));
                QVERIFY(QFile::link(elsewhere, name));
            }
        } else {
            QVERIFY(QFile::remove(agent.pidFile));
        }

        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        // A keeper started by hand, in the folder as the loader makes it.
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(agent.folder));
        QProcess second;
        second.start(kKeeper, {agent.pidFile, agent.out, QString(), home.path(), QStringLiteral("--"), agent.program});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(keepersOf(agent.pidFile), QList<qint64>{keeper});
        // No program beside the first: none started that has yet to say so.
        QCOMPARE(programsOf(agent), QList<qint64>{program});
        QCOMPARE(agent.Starts(), 1);

        QVERIFY(TestProcesses::Signal(keeper, SIGCONT));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(agent.lockFile).isFile() && !QFileInfo(agent.lockFile).isSymLink(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).pid == keeper && !QFileInfo(agent.pidFile).isSymLink(), 30000);
        const std::optional<tavrin::platform::InstanceLock::Holding> holder = tavrin::platform::InstanceLock::HoldingOf(agent.lockFile);
        QVERIFY(holder && holder->proved);
        QCOMPARE(holder->pid, keeper);
        QCOMPARE(AgentPidFile::Read(agent.pidFile).programPid, program);
        QCOMPARE(readText(elsewhere), QStringLiteral("kept\n"));

        // Mended, the agent is as before: a load starts nothing, an unload ends both.
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
        QVERIFY(keepersOf(agent.pidFile).isEmpty());
        QTRY_VERIFY(programsOf(agent).isEmpty());
        QCOMPARE(agent.Starts(), 1);
    }

    // A lock put back whose record names a live program of the user's that is not a keeper (a
    // sleep: its number reused, or a record anybody wrote) keeps no keeper out: only a live
    // process running the keeper's own program counts as the lock's taker. The keeper takes the
    // lock over, says so, and runs its program.
    void aRecordNamingAnotherLiveProgramKeepsNoKeeperOut()
    {
        TestHome home;
        const Agent agent(home.path());
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(agent.folder));
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        const auto stopSleeper = qScopeGuard([&sleeper] {
            sleeper.kill();
            sleeper.waitForFinished();
        });
        const qint64 pid = sleeper.processId();
        QTRY_VERIFY(ProcessProgram::Of(pid).path.endsWith(QLatin1String("/sleep")));
        const QByteArray record = QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\nstarted "
                                  + QByteArray::number(ProcessFamily::StatOf(pid).started) + "\nprogram "
                                  + QFile::encodeName(ProcessProgram::Of(pid).path) + "\n";
        QVERIFY(TestFiles::Write(agent.lockFile, record));
        QCOMPARE(::chmod(QFile::encodeName(agent.lockFile).constData(), 0600), 0);

        QProcess keeper;
        keeper.start(kKeeper, {agent.pidFile, agent.out, agent.err, home.path(), QStringLiteral("--"), agent.program});
        const auto stop = qScopeGuard([&keeper] {
            keeper.terminate();
            if (!keeper.waitForFinished(10000))
                keeper.kill();
        });
        QVERIFY(keeper.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(agent.Starts() == 1 || keeper.state() == QProcess::NotRunning, 20000);
        QVERIFY2(keeper.state() == QProcess::Running, qPrintable(readText(agent.err)));
        QCOMPARE(agent.Starts(), 1);
        QVERIFY2(readText(agent.err).contains(QStringLiteral("left behind")), qPrintable(readText(agent.err)));
        QTRY_VERIFY(lockHeldBy(agent, keeper.processId()));
    }

    // A keeper whose record cannot be written (a folder at its name; removed, on a full disk)
    // tries again at its retry's pace and no faster, though each try changes the folder it
    // watches: under 2 % of a core and a few tries a second over 10 s. Once the cause is gone, the
    // record is right within a second.
    void aKeeperThatCannotWriteItsRecordIdles_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("a folder at the record's name") << QStringLiteral("folder");
        QTest::newRow("the record removed on a full disk") << QStringLiteral("full");
    }
    void aKeeperThatCannotWriteItsRecordIdles()
    {
        QFETCH(QString, cause);
        TestHome home;
        const Agent agent(home.path());
        std::unique_ptr<FullTmpfs> disk;
        if (cause == QLatin1String("full")) {
            disk = std::make_unique<FullTmpfs>(agent.folder, 256);
            if (!disk->ok())
                QSKIP(qPrintable(disk->why()));
        }
        qint64 keeper = 0;
        const auto unload = qScopeGuard([&] {
            if (keeper > 0)
                TestProcesses::Signal(keeper, SIGCONT);
            LaunchAgentLoader::Unload(agent.plist);
            QDir(agent.pidFile).removeRecursively();
            disk.reset();
        });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;

        // Held still while the cause is made: a live keeper puts a removed record back at once.
        QVERIFY(TestProcesses::Signal(keeper, SIGSTOP));
        QVERIFY(QFile::remove(agent.pidFile));
        if (disk)
            QVERIFY(disk->Fill());
        else
            QVERIFY(QDir().mkpath(QDir(agent.pidFile).filePath(QStringLiteral("inside"))));
        NamesMade tries(agent.folder, agent.NewRecords());
        QVERIFY(tries.ok());
        QVERIFY(TestProcesses::Signal(keeper, SIGCONT));
        QTRY_VERIFY(tries.Count() > 0);

        const qint64 triedBefore = tries.Count();
        const qint64 ticksBefore = ProcessorTime::TicksOf(keeper);
        QElapsedTimer window;
        window.start();
        QTest::qWait(10000);
        const qint64 ticks = ProcessorTime::TicksOf(keeper) - ticksBefore;
        const qint64 windowMs = window.elapsed();
        const qint64 tried = tries.Count() - triedBefore;
        const QByteArray cost = QStringLiteral("%1 ticks of %2 a second, %3 tries%4 in %5 ms")
                                    .arg(ticks)
                                    .arg(ProcessorTime::TicksPerSecond())
                                    .arg(tried)
                                    .arg(tries.Overflowed() ? QStringLiteral(" (and more)") : QString())
                                    .arg(windowMs)
                                    .toUtf8();
        qInfo("%s", cost.constData());
        QVERIFY2(underTwoPercent(ticks, windowMs), cost.constData());
        QVERIFY2(!tries.Overflowed() && tried <= 4 * windowMs / 1000, cost.constData());
        QVERIFY(isAlive(keeper));
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, qint64(0));

        if (disk)
            QVERIFY(disk->Free());
        else
            QVERIFY(QDir(agent.pidFile).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(recordNames(agent, keeper, program), 1000);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
    }

    // Another program making and removing its files beside the keeper's, in its folder and the
    // one above, wakes the keeper for nothing: its processor time stays under 2 % of a core.
    void aNeighbourChurningFilesCostsTheKeeperLittle()
    {
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        const QByteArray folders[] = {QFile::encodeName(agent.folder),
                                      QFile::encodeName(QFileInfo(agent.folder).path())};

        const qint64 ticksBefore = ProcessorTime::TicksOf(keeper);
        QElapsedTimer window;
        window.start();
        // Bounded: 4,000 files made and removed in each folder, a pair every half millisecond
        // or so, as a busy neighbour would.
        for (int i = 0; i < 4000; ++i) {
            for (const QByteArray& folder : folders) {
                const QByteArray name = folder + "/neighbour-" + QByteArray::number(i % 7);
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                QVERIFY(fd >= 0);
                ::close(fd);
                QCOMPARE(::unlink(name.constData()), 0);
            }
            ::usleep(500);
        }
        // What came last is read and looked at by now.
        QTest::qWait(1000);
        const qint64 ticks = ProcessorTime::TicksOf(keeper) - ticksBefore;
        const qint64 windowMs = window.elapsed();
        const QByteArray cost =
            QStringLiteral("%1 ticks of %2 a second in %3 ms").arg(ticks).arg(ProcessorTime::TicksPerSecond()).arg(windowMs).toUtf8();
        qInfo("%s", cost.constData());
        QVERIFY2(underTwoPercent(ticks, windowMs), cost.constData());
        QVERIFY(recordNames(agent, keeper, program));
    }

    // The keeper's own older record put back by a rename (as a restore from a backup does),
    // naming a program that has ended: compared whole with what it should say, it is written
    // again at once.
    void aRestoredOlderRecordIsCorrected()
    {
        TestHome home;
        const Agent agent(home.path());
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200");
        const auto unload = qScopeGuard([&] {
            LaunchAgentLoader::Unload(agent.plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 first = AgentPidFile::Read(agent.pidFile).programPid;
        const QByteArray older = TestFiles::Read(agent.pidFile);
        QTRY_COMPARE(agent.Starts(), 1);
        QVERIFY(TestProcesses::Signal(first, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0
                                     && AgentPidFile::Read(agent.pidFile).programPid != first, 10000);
        const qint64 second = AgentPidFile::Read(agent.pidFile).programPid;
        QVERIFY(recordNames(agent, keeper, second));

        const QString restored = QDir(home.path()).filePath(QStringLiteral("restored.pid"));
        QVERIFY(TestFiles::Write(restored, older));
        QVERIFY(::rename(QFile::encodeName(restored).constData(), QFile::encodeName(agent.pidFile).constData()) == 0);
        QCOMPARE(AgentPidFile::Read(agent.pidFile).programPid, first);
        QTRY_VERIFY_WITH_TIMEOUT(recordNames(agent, keeper, second), 2000);
        QTRY_COMPARE(agent.Starts(), 2);
    }

    // A state folder that other users can write is not used: the loader starts no keeper in it,
    // and a keeper whose folder becomes so writes nothing there, says so once, and puts its record
    // back once the folder is private again.
    void aStateFolderOthersCanWriteIsRefused()
    {
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        const QByteArray folder = QFile::encodeName(agent.folder);
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(agent.folder));
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
        QVERIFY(!LaunchAgentLoader::TakeStateFolder().isEmpty());
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 1);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QVERIFY(QDir(agent.folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(agent.Starts(), 0);

        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QVERIFY(LaunchAgentLoader::TakeStateFolder().isEmpty());
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
        QVERIFY(QFile::remove(agent.pidFile));
        QTRY_VERIFY(readText(agent.err).contains(QStringLiteral("other users can change it")));
        // Several looks later: nothing written, one note.
        QTest::qWait(1500);
        QVERIFY(!QFileInfo::exists(agent.pidFile));
        QCOMPARE(readText(agent.err).count(QStringLiteral("other users can change it")), 1);
        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recordNames(agent, keeper, program), 5000);
    }

    // A keeper whose lock's name was taken away is still found, and stopped, by an unload that
    // comes before it mends its files (held still, it cannot).
    void anUnloadFindsAKeeperWhoseLockNameIsGone()
    {
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QVERIFY(TestProcesses::Signal(keeper, SIGSTOP));
        const auto resume = qScopeGuard([&] { TestProcesses::Signal(keeper, SIGCONT); });
        QVERIFY(QDir(agent.folder).removeRecursively());
        // Held still, it does not end on the loader's request; it is ended as one that does not.
        QString why;
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist, &why), 0);
        QVERIFY2(keepersOf(agent.pidFile).isEmpty(), qPrintable(why));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QTRY_VERIFY(!isAlive(program));
    }

    // The keeper's folder is made again only in the private folder above it that the keeper
    // started in, which it holds (locked shared, so age-based cleaners pass it over). That one
    // taken away, as a root cleaner may, and another put at its name (another user's folder, a
    // link to a folder of the user's, a folder the user's next start made): the keeper makes
    // nothing there, says so once, and keeps its program. Its own folder emptied while the folder
    // above stays: it puts its lock and record back.
    void aKeeperMakesItsFolderOnlyWhereItStarted_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("its own folder emptied") << QStringLiteral("emptied");
        QTest::newRow("made again by another user") << QStringLiteral("other");
        QTest::newRow("a link to a folder of the user's") << QStringLiteral("link");
        QTest::newRow("made again by the user") << QStringLiteral("own");
    }
    void aKeeperMakesItsFolderOnlyWhereItStarted()
    {
        QFETCH(QString, after);
        if (after == QLatin1String("other") && ::getuid() != 0)
            QSKIP("hands a folder to another user, which only root may");
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QTRY_COMPARE(agent.Starts(), 1);
        const QString base = QFileInfo(agent.folder).path();
        const QByteArray baseName = QFile::encodeName(base);
        {
            // An exclusive lock, as a cleaner takes before it removes a folder, is not to be had.
            const int fd = ::open(baseName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            QVERIFY2(!locked, "the keeper holds no lock on the folder above its own");
        }
        const QString mine = QDir(home.path()).filePath(QStringLiteral("mine"));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(mine));
        QVERIFY(QDir(after == QLatin1String("emptied") ? agent.folder : base).removeRecursively());
        if (after == QLatin1String("other")) {
            QCOMPARE(::mkdir(baseName.constData(), 0755), 0);
            QCOMPARE(::chown(baseName.constData(), 65534, 65534), 0);
        } else if (after == QLatin1String("link")) {
            QVERIFY(QFile::link(mine, base));
        } else if (after == QLatin1String("own")) {
            QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(base));
        }
        const QString note = QStringLiteral("tavrin-keeper: the folder %1, in which this program started, was taken away").arg(base);
        if (after == QLatin1String("emptied")) {
            QTRY_VERIFY_WITH_TIMEOUT(recordNames(agent, keeper, program) && lockHeldBy(agent, keeper), 15000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(readText(agent.err).contains(note), 15000);
            // Each change there brings the keeper another look.
            for (int i = 0; i < 3; ++i) {
                QVERIFY(TestFiles::Write(QDir(base).filePath(QStringLiteral("churn")), "x"));
                QVERIFY(QFile::remove(QDir(base).filePath(QStringLiteral("churn"))));
            }
            QCOMPARE(entriesOf(after == QLatin1String("link") ? mine : base), QStringList());
            QCOMPARE(QFileInfo(base).isSymLink(), after == QLatin1String("link"));
            QVERIFY(isAlive(keeper));
            QVERIFY(isAlive(program));
            // Its record out of reach, a load (the application's reload each minute) starts no
            // keeper beside it.
            QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
            QCOMPARE(KeeperProcesses::OfAgent(agent.label, agent.support, LaunchAgentLoader::PidFilePath(agent.label)).size(), 1);
        }
        // Stopped, it has written all its notes.
        QVERIFY(TestProcesses::Signal(keeper, SIGTERM));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(keeper), 15000);
        QCOMPARE(linesWith(agent.err, note), after == QLatin1String("emptied") ? 0 : 1);
        QTRY_VERIFY(programsOf(agent).isEmpty());
        QCOMPARE(agent.Starts(), 1);
    }

    // A keeper of the profile's agent whose record lies elsewhere: in another folder of the row (a
    // start made it while that was the profile's private folder), in a folder named for an old
    // path of the profile (its home since moved to where the profile is now), or in the row's
    // first folder, removed by a cleaner and its name another's since (the application then keeps
    // its own in the next). It is known by the home it keeps: the loader finds it running, starts
    // none beside it, finds its program (the daemon the application trusts), asks it to start its
    // program now, and the application's --unload-agent ends it and its program. A keeper of the
    // same label for another profile is no keeper of this profile's agent and runs on.
    void aKeeperIsFoundWhereverItsRecordLies_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("another folder of the row") << QStringLiteral("row");
        QTest::newRow("a folder named for an old path of the profile") << QStringLiteral("old");
        QTest::newRow("the row's first folder, taken by another since") << QStringLiteral("taken");
    }
    void aKeeperIsFoundWhereverItsRecordLies()
    {
        QFETCH(QString, where);
        TestHome home;
        const Agent agent(home.path());
        // A program that ends waits long for its next start: only a request starts it sooner.
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "600000");
        const auto unload = qScopeGuard([&] {
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
            LaunchAgentLoader::Unload(agent.plist);
        });
        const QString base = QFileInfo(agent.folder).path();
        const QString pidName = agent.label + QStringLiteral(".pid");
        std::unique_ptr<HandKeeper> hand;
        QString pidFile = agent.pidFile;
        if (where == QLatin1String("taken")) {
            QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        } else if (where == QLatin1String("row")) {
            pidFile = QDir(base + QStringLiteral(".1")).filePath(QFileInfo(agent.folder).fileName() + QLatin1Char('/') + pidName);
            hand = std::make_unique<HandKeeper>(agent, pidFile, home.path());
        } else {
            const QString oldLibrary = QDir(home.path()).filePath(QStringLiteral("before/Library"));
            const QString oldSupport = QDir(oldLibrary).filePath(QStringLiteral("Application Support/") + agent.label);
            QVERIFY(QDir().mkpath(oldSupport));
            pidFile = QDir(base).filePath(RuntimeFolder::NamesFor(oldLibrary).first() + QLatin1Char('/') + pidName);
            hand = std::make_unique<HandKeeper>(agent, pidFile, home.path(), oldSupport);
        }
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(pidFile).programPid > 0, 15000);
        const qint64 keeper = AgentPidFile::Read(pidFile).pid;
        const qint64 program = AgentPidFile::Read(pidFile).programPid;
        if (where == QLatin1String("taken")) {
            QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
            QVERIFY(QDir(base).removeRecursively());
            QCOMPARE(::mkdir(QFile::encodeName(base).constData(), 0755), 0);
            if (::getuid() == 0)
                QCOMPARE(::chown(QFile::encodeName(base).constData(), 65534, 65534), 0);
            QCOMPARE(LaunchAgentLoader::StateFolder(), QDir(base + QStringLiteral(".1")).filePath(QFileInfo(agent.folder).fileName()));
        } else if (where == QLatin1String("old")) {
            // The profile moved since the keeper started: its home is where the profile is now.
            const QString oldSupport = QDir(home.path()).filePath(QStringLiteral("before/Library/Application Support/") + agent.label);
            QVERIFY(QDir().rmdir(agent.support));
            QVERIFY(QDir().rename(oldSupport, agent.support));
        }
        QTemporaryDir otherHome;
        const QString otherLibrary = QDir(otherHome.path()).filePath(QStringLiteral(".local/share/tavrin/Library"));
        const QString otherSupport = QDir(otherLibrary).filePath(QStringLiteral("Application Support/") + agent.label);
        QVERIFY(QDir().mkpath(otherSupport));
        const QString another = QDir(base + QStringLiteral(".1")).filePath(RuntimeFolder::NamesFor(otherLibrary).first() + QLatin1Char('/') + pidName);
        HandKeeper third(agent, another, home.path(), otherSupport);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(another).programPid > 0, 15000);
        const qint64 thirdProgram = AgentPidFile::Read(another).programPid;

        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
        QCOMPARE(LaunchAgentLoader::ProgramPid(agent.label), program);
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
        QCOMPARE(KeeperProcesses::OfAgent(agent.label, agent.support, LaunchAgentLoader::PidFilePath(agent.label)).size(), 1);
        // Its program ended, the keeper waits: a request starts it at once.
        QVERIFY(!LaunchAgentLoader::StartNow(agent.label));
        QVERIFY(TestProcesses::Signal(program, SIGKILL));
        QTRY_COMPARE(LaunchAgentLoader::ProgramPid(agent.label), qint64(0));
        QVERIFY(LaunchAgentLoader::StartNow(agent.label));
        qint64 again = 0;
        QTRY_VERIFY_WITH_TIMEOUT((again = LaunchAgentLoader::ProgramPid(agent.label)) > 0, 15000);
        QTRY_COMPARE(agent.Starts(), 3);

        const auto [code, said] = unloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        for (const qint64 pid : {keeper, again})
            QVERIFY2(!isAlive(pid), qPrintable(QStringLiteral("process %1 still runs").arg(pid)));
        QVERIFY(isAlive(third.pid()));
        QVERIFY(isAlive(thirdProgram));
    }

    // A keeper whose folder can hold no lock (no inode left there, or a read-only file system)
    // runs nothing unguarded: it starts no program, says why in the program's error log and ends.
    void aKeeperThatCannotTakeItsLockRunsNothing_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("no inode left") << QStringLiteral("inodes");
        QTest::newRow("a read-only file system") << QStringLiteral("read-only");
    }
    void aKeeperThatCannotTakeItsLockRunsNothing()
    {
        QFETCH(QString, cause);
        TestHome home;
        const Agent agent(home.path());
        QVERIFY(QDir().mkpath(agent.folder));
        const QByteArray folder = QFile::encodeName(agent.folder);
        const QByteArray options = QStringLiteral("size=256k,nr_inodes=8,mode=0700,uid=%1,gid=%2").arg(::getuid()).arg(::getgid()).toLatin1();
        if (::mount("tavrin-test", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        if (cause == QLatin1String("inodes")) {
            for (int i = 0; i < 64; ++i) {
                const int fd = ::open(QFile::encodeName(QDir(agent.folder).filePath(QStringLiteral("taken-%1").arg(i))).constData(),
                                      O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0) {
                    QCOMPARE(errno, ENOSPC);
                    break;
                }
                ::close(fd);
            }
        } else {
            QCOMPARE(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0);
        }

        HandKeeper keeper(agent, agent.pidFile, home.path());
        QVERIFY(keeper.process.waitForFinished(30000));
        QCOMPARE(keeper.process.exitCode(), 1);
        const QString log = readText(agent.err);
        QVERIFY2(log.contains(QStringLiteral("tavrin-keeper: cannot take the lock %1.lock: ").arg(agent.pidFile)), qPrintable(log));
        QCOMPARE(agent.Starts(), 0);
    }

    // Two keepers of one agent whose records lie in two folders start at once; the older one is
    // held still before it takes its lock. The younger, holding its own, waits for it rather than
    // run (an older start of its program that holds no lock yet either takes it or leaves). Let go,
    // the older takes its lock and runs the agent's program; the younger leaves, naming it.
    void twoKeepersStartedAtOnceNeverBothStay()
    {
        TestHome home;
        const Agent agent(home.path());
        const QString older = recordInTheNextFolder(agent);
        StoppedKeeper first(agent, older, home.path());
        if (first.pid <= 0)
            QSKIP("a process cannot be held still at its start here (tracing refused)");
        HandKeeper second(agent, agent.pidFile, home.path());
        QVERIFY(second.process.waitForStarted());
        // Waiting: holding its lock, asleep, its program not started.
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(QStringLiteral("/proc/%1/wchan").arg(second.pid())).contains("nanosleep"), 15000);
        QCOMPARE(agent.Starts(), 0);

        first.Release();
        QVERIFY(second.process.waitForFinished(15000));
        QCOMPARE(second.process.exitCode(), 3);
        QVERIFY2(readText(agent.err).contains(QStringLiteral("another keeper already runs for %1 (process %2").arg(agent.pidFile).arg(first.pid)),
                 qPrintable(readText(agent.err)));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(older).pid == first.pid && AgentPidFile::Read(older).programPid > 0, 15000);
        // (The program says it started a moment after its keeper records it.) One program runs: the older's.
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 1, 15000);
        QCOMPARE(programsOf(agent), QList<qint64>{AgentPidFile::Read(older).programPid});
        QVERIFY(isAlive(first.pid));
    }

    // A keeper of the agent stopped (SIGSTOP) before it took its lock, its record where the next
    // keeps it or in another folder, keeps no later keeper waiting: the later ends it, saying so,
    // and runs the agent's program, once; let go, the stopped one has nothing left to run.
    void aKeeperStoppedBeforeItsLockKeepsNoneOut_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("its record where the next keeps it") << false;
        QTest::newRow("its record in another folder") << true;
    }
    void aKeeperStoppedBeforeItsLockKeepsNoneOut()
    {
        QFETCH(bool, elsewhere);
        TestHome home;
        const Agent agent(home.path());
        const QString older = elsewhere ? recordInTheNextFolder(agent) : agent.pidFile;
        StoppedKeeper first(agent, older, home.path(), true);
        if (first.pid <= 0)
            QSKIP("a process cannot be held still at its start here (tracing refused)");
        QTRY_COMPARE(ProcessFamily::StatOf(first.pid).state, 'T');

        HandKeeper second(agent, agent.pidFile, home.path());
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        const qint64 keeper = second.pid();
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, keeper);
        QVERIFY(!isAlive(first.pid));
        QVERIFY2(readText(agent.err).contains(QStringLiteral("another keeper started before this one for %1 (process %2) was stopped "
                                                             "before it took its lock; it was ended").arg(older).arg(first.pid)),
                 qPrintable(readText(agent.err)));
        first.Release();
        QVERIFY(first.starter.waitForFinished(15000));
        first.pid = 0;  // reaped: its number may be another's now
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 1, 15000);
        QCOMPARE(programsOf(agent), QList<qint64>{AgentPidFile::Read(agent.pidFile).programPid});
        QCOMPARE(keepersOf(agent.pidFile) + (elsewhere ? keepersOf(older) : QList<qint64>()), QList<qint64>{keeper});
    }

    // A keeper that ends takes its record and its lock with it, and then its folder in the row
    // when nothing else is left there; beside the application's lock, the folder stays.
    void aKeeperThatEndsLeavesNothingOfItsOwn_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("alone in its folder") << false;
        QTest::newRow("beside the application's lock") << true;
    }
    void aKeeperThatEndsLeavesNothingOfItsOwn()
    {
        QFETCH(bool, beside);
        TestHome home;
        const Agent agent(home.path());
        std::optional<HandKeeper> keeper(std::in_place, agent, agent.pidFile, home.path());
        const QString application = QDir(agent.folder).filePath(QStringLiteral("instance.lock"));
        if (beside)
            QVERIFY(TestFiles::Write(application, "1\ntavrin\nhere\n"));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        keeper.reset();
        QVERIFY(!QFileInfo::exists(agent.pidFile));
        QVERIFY(!QFileInfo::exists(agent.lockFile));
        QCOMPARE(QFileInfo::exists(agent.folder), beside);
        if (beside)
            QCOMPARE(entriesOf(agent.folder), QStringList{QStringLiteral("instance.lock")});
    }

    // A process of ours that runs a program named tavrin-keeper with a keeper's command line for
    // the agent, but holds no lock of its keeper, is no keeper: a load starts the keeper and its
    // daemon comes, and an unload leaves that process alone.
    void aProcessNamedLikeAKeeperIsNoKeeper()
    {
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QVERIFY(QDir().mkpath(agent.folder));
        QCOMPARE(::chmod(QFile::encodeName(agent.folder).constData(), 0700), 0);
        const NamedLikeAKeeper named(agent, agent.pidFile, home.path());
        QTRY_VERIFY(commandLine(named.pid()).size() > 8 && named.HoldsItsScript(agent.pidFile));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));

        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, 15000);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        QVERIFY(keeper > 0 && keeper != named.pid());
        QTRY_COMPARE(agent.Starts(), 1);
        const auto [code, said] = unloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        QVERIFY(!isAlive(keeper));
        QVERIFY(isAlive(named.pid()));
        // Its program ended too, the count is final: started once.
        QTRY_VERIFY(programsOf(agent).isEmpty());
        QCOMPARE(agent.Starts(), 1);
    }

    // A list that names no agent of this profile (a mistyped path, another profile's list, there
    // or gone, a mistyped name in the profile's own folder) stops nothing, even when its label is
    // that of this profile's running agent: the application's --unload-agent ends 1 and says why.
    void anUnloadOfAnotherListStopsNothing_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("why");
        const QString elsewhere = QStringLiteral("tavrin: %1 is not the list of a launch agent of this profile");
        QTest::newRow("a mistyped path") << QStringLiteral("mistyped") << elsewhere;
        QTest::newRow("another profile's list") << QStringLiteral("another") << elsewhere;
        QTest::newRow("another profile's list, gone") << QStringLiteral("gone") << elsewhere;
        QTest::newRow("a mistyped name in the profile's own folder")
            << QStringLiteral("name") << QStringLiteral("tavrin: %1 does not exist, and no launch agent of this profile has that name");
    }
    void anUnloadOfAnotherListStopsNothing()
    {
        QFETCH(QString, list);
        QFETCH(QString, why);
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QTemporaryDir otherHome;
        QString plist = QStringLiteral("/nowhere/%1.plist").arg(agent.label);
        if (list == QLatin1String("name")) {
            plist = QDir(tavrin::platform::SpecialFolders::LaunchAgents()).filePath(agent.label + QStringLiteral("d.plist"));
        } else if (list != QLatin1String("mistyped")) {
            plist = QDir(otherHome.path()).filePath(QStringLiteral(".local/share/tavrin/Library/LaunchAgents/") + agent.label + QStringLiteral(".plist"));
            if (list == QLatin1String("another"))
                QVERIFY(TestFiles::Write(plist, TestFiles::Read(agent.plist)));
        }

        const auto [code, said] = unloadAgent(plist);
        QCOMPARE(code, 1);
        QVERIFY2(said.contains(why.arg(plist)), qPrintable(said));
        QVERIFY(isAlive(keeper));
        QVERIFY(isAlive(program));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
    }

    // The application's own agent's list gone (its Library removed): --unload-agent still stops
    // the agent that its file name names.
    void anUnloadOfTheOwnAgentsGoneListStopsIt()
    {
        TestHome home;
        TestAgent::Options options;
        options.label = QStringLiteral("com.tavrin.tavrind");
        const Agent agent(home.path(), options);
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QVERIFY(QFile::remove(agent.plist));

        const auto [code, said] = unloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        QVERIFY(!isAlive(keeper));
        QVERIFY(!isAlive(program));
    }

    // A record that names a process of ours by its number and start time proves nothing: neither
    // the application's --unload-agent nor the loader of another process signals it; each says
    // why, and the record stays.
    void aProcessNamedByNumberAndStartTimeIsNotSignalled()
    {
        TestHome home;
        const Agent agent(home.path());
        QProcess named;
        named.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 60"), agent.program});
        QVERIFY(named.waitForStarted(5000));
        const auto stop = qScopeGuard([&] {
            named.kill();
            named.waitForFinished(5000);
        });
        QTRY_VERIFY(commandLine(named.processId()).value(0) == QFile::encodeName(agent.program));
        const QByteArray stat = TestFiles::Read(QStringLiteral("/proc/%1/stat").arg(named.processId()));
        AgentPidFile::Record record;
        record.pid = named.processId();
        record.program = agent.program;
        record.started = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19).toLongLong();
        QVERIFY(record.started > 0);
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(agent.folder));
        QString why;
        QVERIFY2(AgentPidFile::Write(agent.pidFile, record, &why), qPrintable(why));
        const QString told = QStringLiteral("process %1 is named by the agent's record alone").arg(named.processId());

        QCOMPARE(LaunchAgentLoader::Unload(agent.plist, &why), 1);
        QVERIFY2(why.contains(told), qPrintable(why));
        QProcess app;
        app.start(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")),
                  {QStringLiteral("--unload-agent"), agent.plist});
        QVERIFY(app.waitForFinished(30000));
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QCOMPARE(app.exitCode(), 1);
        QVERIFY2(said.contains(told), qPrintable(said));
        QVERIFY(isAlive(named.processId()));
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, named.processId());
    }

    // A keeper that has no watch (the user's inotify instances all taken by another program of
    // his), or whose watched folders went away (the runtime folder moved away, as a cleaner may,
    // and back), still notices: it looks at a slow pace, which costs under 1 % of a core,
    // puts back its removed record and lock within 5 s, and sets its watch again once it can.
    void aKeeperWithoutItsWatchStillNotices_data()
    {
        QTest::addColumn<bool>("instancesTaken");
        QTest::newRow("the user's inotify instances all taken") << true;
        QTest::newRow("the runtime folder moved away and back") << false;
    }
    void aKeeperWithoutItsWatchStillNotices()
    {
        QFETCH(bool, instancesTaken);
        TestHome home;
        const Agent agent(home.path());
        if (const QString refusal = keeperUserRefusal(home.path(), agent); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        std::optional<InotifyTaken> taken;
        if (instancesTaken) {
            taken.emplace(kKeeperUser);
            if (!taken->ok())
                QSKIP(qPrintable(taken->why()));
        }
        const QString runtime = agent.runtime->path();
        const QString away = runtime + QStringLiteral(".away");
        const auto back = qScopeGuard([&] { ::rename(QFile::encodeName(away).constData(), QFile::encodeName(runtime).constData()); });
        UserKeeper keeper(agent, home.path());
        QVERIFY(keeper.process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QVERIFY(recordNames(agent, keeper.pid(), program));
        QCOMPARE(watchesOf(keeper.pid()), instancesTaken ? -1 : 2);
        if (!instancesTaken) {
            QCOMPARE(::rename(QFile::encodeName(runtime).constData(), QFile::encodeName(away).constData()), 0);
            QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 0, 10000);
        }

        // Looking without a watch: next to nothing.
        const qint64 ticksBefore = ProcessorTime::TicksOf(keeper.pid());
        QElapsedTimer window;
        window.start();
        QTest::qWait(5000);
        const qint64 ticks = ProcessorTime::TicksOf(keeper.pid()) - ticksBefore;
        const qint64 windowMs = window.elapsed();
        const QByteArray cost =
            QStringLiteral("%1 ticks of %2 a second in %3 ms").arg(ticks).arg(ProcessorTime::TicksPerSecond()).arg(windowMs).toUtf8();
        qInfo("%s", cost.constData());
        QVERIFY2(underOnePercent(ticks, windowMs), cost.constData());

        if (!instancesTaken)
            QCOMPARE(::rename(QFile::encodeName(away).constData(), QFile::encodeName(runtime).constData()), 0);
        QVERIFY(QFile::remove(agent.pidFile));
        QVERIFY(QFile::remove(agent.lockFile));
        QTRY_VERIFY_WITH_TIMEOUT(recordNames(agent, keeper.pid(), program) && lockHeldBy(agent, keeper.pid()), 5000);
        if (instancesTaken) {
            QCOMPARE(linesWith(agent.err, QStringLiteral("the system gives no watch")), 1);
            // Given back, the instances make a watch again.
            taken.reset();
            QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 2, 5000);
            QTRY_COMPARE(linesWith(agent.err, QStringLiteral("is watched again")), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 2, 5000);
            // A folder that went away is no fault of the watch's: nothing noted of it.
            QCOMPARE(linesWith(agent.err, QStringLiteral("watch")), 0);
        }
        QVERIFY(recordNames(agent, keeper.pid(), program));
    }

    // The keeper's folder made unreadable while the program is started again: noted once, however
    // often the keeper tries meanwhile, and once it can be read again the record names the program
    // that runs now.
    void anUnreadableFolderIsNotedOnceAndTheRecordMendedAfter_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("over");
        QTest::newRow("0000") << 0000 << QStringLiteral("cannot keep the lock") << QStringLiteral("and the record are kept again");
        QTest::newRow("0500") << 0500 << QStringLiteral("record not written") << QStringLiteral("record written again");
    }
    void anUnreadableFolderIsNotedOnceAndTheRecordMendedAfter()
    {
        QFETCH(int, mode);
        QFETCH(QString, cause);
        QFETCH(QString, over);
        TestHome home;
        const Agent agent(home.path());
        if (const QString refusal = keeperUserRefusal(home.path(), agent); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200");
        const QByteArray folder = QFile::encodeName(agent.folder);
        const auto restore = qScopeGuard([&] {
            ::chmod(folder.constData(), 0700);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });
        UserKeeper keeper(agent, home.path());
        QVERIFY(keeper.process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        const qint64 first = AgentPidFile::Read(agent.pidFile).programPid;
        QTRY_COMPARE(agent.Starts(), 1);

        QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
        QVERIFY(TestProcesses::Signal(first, SIGKILL));
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(agent.err, cause), 1, 5000);
        // Several tries later: still one note.
        QTest::qWait(1500);
        QCOMPARE(linesWith(agent.err, cause), 1);
        QCOMPARE(linesWith(agent.err, QStringLiteral("tavrin-keeper: ")) - linesWith(agent.err, QStringLiteral("starting it again")), 1);

        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid != first && isAlive(AgentPidFile::Read(agent.pidFile).programPid)
                                     && recordNames(agent, keeper.pid(), AgentPidFile::Read(agent.pidFile).programPid),
                                 5000);
        QTRY_COMPARE(linesWith(agent.err, over), 1);
        QCOMPARE(linesWith(agent.err, cause), 1);
    }

    // The keeper's folder removed again and again (a program that keeps at it): each time all is
    // put back, and the log tells of the cause once, then once how many more times it came when it
    // has stopped.
    void aCauseThatLastsIsNotedOnce()
    {
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        const QString lockNote = QStringLiteral("the lock %1 was taken away under this keeper; put back").arg(agent.lockFile);
        const int times = 8;
        for (int i = 0; i < times; ++i) {
            QVERIFY(QDir(agent.folder).removeRecursively());
            QTRY_VERIFY_WITH_TIMEOUT(recordNames(agent, keeper, program) && lockHeldBy(agent, keeper), 5000);
        }
        QCOMPARE(linesWith(agent.err, lockNote), 1);
        // Once it stops, one line more tells how many more times it came.
        const QRegularExpression repeats(QStringLiteral("%1[^\\n]* \\(so again ([0-9]+) more times over [0-9]+ s; none in the last [0-9]+ s\\)")
                                             .arg(QRegularExpression::escape(lockNote)));
        QTRY_VERIFY_WITH_TIMEOUT(repeats.match(readText(agent.err)).hasMatch(), 30000);
        QVERIFY2(repeats.match(readText(agent.err)).captured(1).toInt() >= times - 1, qPrintable(readText(agent.err)));
        QCOMPARE(linesWith(agent.err, lockNote), 2);
    }

    // The user's inotify instances all taken, then given back while one of the keeper's folders
    // still cannot be watched (the runtime folder moved away; the keeper's own folder unreadable
    // while the runtime folder can be watched): the keeper is not watched again while one watch is missing and
    // its looks go on, and says so once both are set.
    void watchedAgainOnlyWhenBothWatchesAreSet_data()
    {
        QTest::addColumn<bool>("runtimeAway");
        QTest::addColumn<int>("watchesMeanwhile");
        QTest::newRow("the runtime folder moved away") << true << 0;
        QTest::newRow("the keeper's folder unreadable") << false << 1;
    }
    void watchedAgainOnlyWhenBothWatchesAreSet()
    {
        QFETCH(bool, runtimeAway);
        QFETCH(int, watchesMeanwhile);
        TestHome home;
        const Agent agent(home.path());
        if (const QString refusal = keeperUserRefusal(home.path(), agent); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        std::optional<InotifyTaken> taken(std::in_place, kKeeperUser);
        if (!taken->ok())
            QSKIP(qPrintable(taken->why()));
        const QString runtime = agent.runtime->path();
        const QString away = runtime + QStringLiteral(".away");
        const QByteArray folder = QFile::encodeName(agent.folder);
        const auto back = qScopeGuard([&] {
            ::rename(QFile::encodeName(away).constData(), QFile::encodeName(runtime).constData());
            ::chmod(folder.constData(), 0700);
        });
        UserKeeper keeper(agent, home.path());
        QVERIFY(keeper.process.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        QTRY_COMPARE(linesWith(agent.err, QStringLiteral("the system gives no watch")), 1);
        QCOMPARE(watchesOf(keeper.pid()), -1);

        if (runtimeAway)
            QCOMPARE(::rename(QFile::encodeName(runtime).constData(), QFile::encodeName(away).constData()), 0);
        else
            QCOMPARE(::chmod(folder.constData(), 0000), 0);
        taken.reset();
        // The look that opened an instance set what it could: had it said so, it would be written.
        QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), watchesMeanwhile, 5000);
        QCOMPARE(linesWith(agent.err, QStringLiteral("watched again")), 0);

        if (runtimeAway)
            QCOMPARE(::rename(QFile::encodeName(away).constData(), QFile::encodeName(runtime).constData()), 0);
        else
            QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 2, 5000);
        QTRY_COMPARE(linesWith(agent.err, QStringLiteral("is watched again")), 1);
        QCOMPARE(linesWith(agent.err, QStringLiteral("the system gives no watch")), 1);
    }

    // A cause that comes and goes again and again in a short time (the keeper's lock taken away,
    // its folder made unreadable and readable again): one note of it and of its end, and when
    // the keeper ends, within the quiet time that would have told it, one line with how many
    // more times it came.
    void aCauseThatComesAndGoesIsNotedOnceWithItsCount_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("over");
        QTest::newRow("the lock taken away") << false << QStringLiteral("was taken away under this keeper; put back") << QString();
        QTest::newRow("the folder unreadable and readable again")
            << true << QStringLiteral("cannot keep the lock") << QStringLiteral("and the record are kept again");
    }
    void aCauseThatComesAndGoesIsNotedOnceWithItsCount()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, cause);
        QFETCH(QString, over);
        TestHome home;
        const Agent agent(home.path());
        if (const QString refusal = keeperUserRefusal(home.path(), agent); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        const QByteArray folder = QFile::encodeName(agent.folder);
        const auto restore = qScopeGuard([&] { ::chmod(folder.constData(), 0700); });
        std::optional<UserKeeper> keeper(std::in_place, agent, home.path());
        QVERIFY(keeper->process.waitForStarted(5000));
        const qint64 pid = keeper->pid();
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        QTRY_COMPARE(watchesOf(pid), 2);

        const int times = 5;
        for (int i = 0; i < times; ++i) {
            if (unreadable) {
                QCOMPARE(::chmod(folder.constData(), 0000), 0);
                // Seen: the mend that finds it so lets the folder's watch go.
                if (i == 0)
                    QTRY_COMPARE_WITH_TIMEOUT(linesWith(agent.err, cause), 1, 5000);
                else
                    QTRY_COMPARE_WITH_TIMEOUT(watchesOf(pid), 1, 5000);
                QCOMPARE(::chmod(folder.constData(), 0700), 0);
                QTRY_COMPARE_WITH_TIMEOUT(watchesOf(pid), 2, 5000);
            } else {
                QVERIFY(QFile::remove(agent.lockFile));
            }
            QTRY_VERIFY_WITH_TIMEOUT(lockHeldBy(agent, pid), 5000);
        }
        QCOMPARE(linesWith(agent.err, cause), 1);
        if (!over.isEmpty())
            QCOMPARE(linesWith(agent.err, over), 1);

        // Ended within the quiet time (or, on a machine so slow that it has passed, after it):
        // the count is written either way.
        keeper.reset();
        QVERIFY(!isAlive(pid));
        const QString log = readText(agent.err);
        const QStringList counts = log.split(QLatin1Char('\n')).filter(cause).filter(QStringLiteral(" more times over "));
        QVERIFY2(counts.size() == 1, qPrintable(log));
        // The line starts with what holds now: the cause's end, where one is written.
        QVERIFY2(counts.first().startsWith(QStringLiteral("tavrin-keeper: ") + (over.isEmpty() ? QStringLiteral("the lock") : QString()))
                     && (over.isEmpty() || counts.first().contains(over + QStringLiteral(" (it came again"))),
                 qPrintable(log));
        const int more = QRegularExpression(QStringLiteral("again ([0-9]+) more times")).match(counts.first()).captured(1).toInt();
        // Each time was waited for, so each was seen (where the folder's mode changed back at the
        // very moment between the mend's two looks, that time may go uncounted).
        QVERIFY2(unreadable ? more >= 1 && more <= times - 1 : more == times - 1, qPrintable(log));
        QCOMPARE(linesWith(agent.err, cause), 2);
        if (!over.isEmpty())
            QCOMPARE(linesWith(agent.err, over), 2);
        QCOMPARE(linesWith(agent.err, QStringLiteral("tavrin-keeper: ")) - linesWith(agent.err, QStringLiteral("starting it again")),
                 over.isEmpty() ? 2 : 3);
    }

    // Another user's process started as a keeper of our pid file, holding a lock of that name
    // (of its own, elsewhere), is no keeper of ours: the agent is not taken to run, a load starts
    // a keeper, which stays, and an unload leaves that process alone.
    void anotherUsersProcessIsNoKeeper()
    {
        if (::getuid() != 0)
            QSKIP("runs a process as another user, which only root may");
        // Made before the test home, where the other user can reach it.
        QTemporaryDir theirs;
        QVERIFY(theirs.isValid());
        if (const QString refusal = OtherUserReach::Refusal(QDir::tempPath()); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        TestHome home;
        const Agent agent(home.path());
        QCOMPARE(::chmod(QFile::encodeName(theirs.path()).constData(), 0777), 0);
        // It locks its file, then writes the keeper's command line over its own.
        const QString script = QStringLiteral(
            "import fcntl, os, sys\n"
            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "line = b'\\0'.join(a.encode() for a in [sys.argv[2], sys.argv[3], '', '', '/', '--', '/bin/true']) + b'\\0'\n"
            "stat = open('/proc/self/stat', 'rb').read()\n"
            "fields = stat[stat.rindex(b')') + 2:].split()\n"
            "start, end = int(fields[45]), int(fields[46])\n"
            "mem = open('/proc/self/mem', 'r+b', buffering=0)\n"
            "mem.seek(start)\n"
            "mem.write(line.ljust(end - start, b'\\0'))\n"
            "mem.close()\n"
            "print('ready', flush=True)\n"
            "sys.stdin.read()\n");
        QProcess other;
        other.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                               QStringLiteral("--"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script,
                                               QDir(theirs.path()).filePath(agent.label + QStringLiteral(".pid.lock")), kKeeper, agent.pidFile});
        QVERIFY(other.waitForStarted(5000));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(agent.plist);
            other.kill();
            other.waitForFinished(5000);
        });
        QByteArray said;
        QTRY_VERIFY((said += other.readAllStandardOutput()).contains("ready") || other.state() != QProcess::Running);
        QVERIFY2(said.contains("ready"), other.readAllStandardError().constData());
        QCOMPARE(keepersOf(agent.pidFile), QList<qint64>{other.processId()});

        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_COMPARE(agent.Starts(), 1);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 ours = LaunchAgentLoader::RunningPid(agent.label);
        QVERIFY(ours > 0 && ours != other.processId());
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
        QVERIFY(!isAlive(ours));
        QVERIFY(other.state() == QProcess::Running);
    }

    // Another user's process opened the keeper's lock while it was 0644 (an earlier version's),
    // locked it, started a child that keeps the descriptor, and ended. The user cannot look into
    // that child, nor tell it from a holder of his he cannot see (the superuser's, or one in
    // another pid namespace): a keeper he starts finds the lock held by a holder that cannot be
    // seen from here, says so, leaves it as it is and runs nothing.
    void aLockOnlyAnotherUsersChildHoldsIsHeldUnseen()
    {
        if (::getuid() != 0)
            QSKIP("runs processes as other users, which only root may");
        const uid_t user = 4242;
        TestHome home;
        const Agent agent(home.path());
        if (const QString refusal = OtherUserReach::Refusal(QDir::tempPath(), user); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(agent.folder));
        QVERIFY(TestFiles::Write(agent.lockFile, "1\ntavrin-keeper\nelsewhere\n"));
        QCOMPARE(::chmod(QFile::encodeName(agent.lockFile).constData(), 0644), 0);
        QVERIFY(handTo(user, home.path(), agent));
        LockingProcess other(agent.lockFile, LockingProcess::Kind::OtherUserChildLocks);
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));
        QTRY_VERIFY(!other.IsRunning());
        QCOMPARE(::chmod(QFile::encodeName(agent.lockFile).constData(), 0600), 0);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(agent.lockFile).constData(), &before), 0);

        QProcess keeper;
        keeper.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=4242"), QStringLiteral("--regid=4242"), QStringLiteral("--clear-groups"),
                                                 kKeeper, agent.pidFile, agent.out, QString(), home.path(), QStringLiteral("--"),
                                                 agent.program});
        QVERIFY(keeper.waitForStarted(5000));
        const auto stop = qScopeGuard([&] {
            keeper.terminate();
            if (!keeper.waitForFinished(10000))
                keeper.kill();
        });
        QVERIFY(keeper.waitForFinished(30000));
        QCOMPARE(keeper.exitCode(), 3);
        const QByteArray said = keeper.readAllStandardError();
        QVERIFY2(said.contains("a holder that cannot be seen from here"), said.constData());
        QCOMPARE(agent.Starts(), 0);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(agent.lockFile).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
    }
};

QTEST_GUILESS_MAIN(TestKeeperFiles)
#include "tst_keeperfiles.moc"
