// One keeper and one kept program for a launch agent, whatever is done to the keeper's lock, its
// record or their folder while it runs, and however many keepers start at once.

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
#include "support/KeeperFacts.h"
#include "support/LockingProcess.h"
#include "support/NamesMade.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"
#include "support/WakeUps.h"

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

// A KeepAlive agent whose program says "started" each time it starts, then stays; its keeper's
// folder is in a runtime folder of its own.
using Agent = TestAgent;

// Everything a folder holds, hidden names too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A keeper of the agent started by hand for pidFile, in a private folder made for it there, as a
// start with another runtime folder (or for another profile) starts one, its program kept for the
// home given (the agent's by default); stopped when it goes.
struct HandKeeper {
    QProcess process;
    HandKeeper(const Agent& agent, const QString& pidFile, const QString& home, const QString& support = QString())
    {
        tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(pidFile).path());
        process.start(KeeperFacts::Program(), {pidFile, agent.out, agent.err, home, QStringLiteral("--"), agent.program, QStringLiteral("-home"),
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

// Where a start whose row's first folder is the next one's keeps the agent's record.
QString recordInTheNextFolder(const Agent& agent)
{
    return QDir(QFileInfo(agent.folder).path() + QStringLiteral(".1"))
        .filePath(QFileInfo(agent.folder).fileName() + QStringLiteral("/") + agent.label + QStringLiteral(".pid"));
}

// A keeper of the agent for pidFile whose process is held still by its starter until Release:
// traced, stopped at its start as the keeper's program, before it did anything; or stopped by
// SIGSTOP there as a user stops a process, with a child of its own started before it became the
// keeper (Child) when asked; or stopped by SIGSTOP before it began to run the keeper's program at
// all, between its fork and its exec, its command line still its starter's.
struct StoppedKeeper {
    enum class Held { Traced, Stopped, StoppedWithChild, BeforeExec };
    QProcess starter;
    qint64 pid = 0;
    qint64 child = 0;
    StoppedKeeper(const Agent& agent, const QString& pidFile, const QString& home, Held held = Held::Traced)
    {
        tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(pidFile).path());
        static const char* const kHeld[] = {"traced", "stopped", "child", "fork"};
        starter.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QStringLiteral("import ctypes, os, signal, sys\n"
                                                            "libc = ctypes.CDLL(None)\n"
                                                            "child = os.fork()\n"
                                                            "if child == 0:\n"
                                                            "    if sys.argv[1] == 'child' and os.fork() == 0:\n"
                                                            "        signal.pause()\n"
                                                            "        os._exit(0)\n"
                                                            "    if sys.argv[1] == 'fork': os.kill(os.getpid(), 19)\n"
                                                            "    elif libc.ptrace(0, 0, None, None) != 0: os._exit(42)\n"
                                                            "    os.execv(sys.argv[2], sys.argv[2:])\n"
                                                            "_, status = os.waitpid(child, os.WUNTRACED)\n"
                                                            "stop = ctypes.c_long(19 if sys.argv[1] in ('stopped', 'child') else 0)\n"
                                                            "if stop.value: libc.ptrace(17, child, None, stop)\n"
                                                            "print(child if os.WIFSTOPPED(status) else 0, flush=True)\n"
                                                            "sys.stdin.readline()\n"
                                                            "if stop.value or sys.argv[1] == 'fork': os.kill(child, 18)\n"
                                                            "else: libc.ptrace(17, child, None, None)\n"
                                                            "os.waitpid(child, 0)\n"),
                       QString::fromLatin1(kHeld[int(held)]), KeeperFacts::Program(), pidFile, agent.out, agent.err, home,
                       QStringLiteral("--"), agent.program, QStringLiteral("-home"), agent.support});
        if (starter.waitForStarted() && starter.waitForReadyRead(15000))
            pid = starter.readLine().trimmed().toLongLong();
        if (held == Held::StoppedWithChild && pid > 0)
            child = TestProcesses::ChildrenOf(pid).value(0);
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
        if (child > 0)
            TestProcesses::Signal(child, SIGTERM);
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
        QCOMPARE(KeeperFacts::KeepersOf(agent.pidFile), QList<qint64>{keeper});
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
        second.start(KeeperFacts::Program(), {agent.pidFile, agent.out, QString(), home.path(), QStringLiteral("--"), agent.program});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(KeeperFacts::KeepersOf(agent.pidFile), QList<qint64>{keeper});
        // No program beside the first: none started that has yet to say so.
        QCOMPARE(KeeperFacts::ProgramsOf(agent), QList<qint64>{program});
        QCOMPARE(agent.Starts(), 1);

        QVERIFY(TestProcesses::Signal(keeper, SIGCONT));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(agent.lockFile).isFile() && !QFileInfo(agent.lockFile).isSymLink(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).pid == keeper && !QFileInfo(agent.pidFile).isSymLink(), 30000);
        const std::optional<tavrin::platform::InstanceLock::Holding> holder = tavrin::platform::InstanceLock::HoldingOf(agent.lockFile);
        QVERIFY(holder && holder->proved);
        QCOMPARE(holder->pid, keeper);
        QCOMPARE(AgentPidFile::Read(agent.pidFile).programPid, program);
        QCOMPARE(KeeperFacts::ReadText(elsewhere), QStringLiteral("kept\n"));

        // Mended, the agent is as before: a load starts nothing, an unload ends both.
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
        QVERIFY(KeeperFacts::KeepersOf(agent.pidFile).isEmpty());
        QTRY_VERIFY(KeeperFacts::ProgramsOf(agent).isEmpty());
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
        keeper.start(KeeperFacts::Program(), {agent.pidFile, agent.out, agent.err, home.path(), QStringLiteral("--"), agent.program});
        const auto stop = qScopeGuard([&keeper] {
            keeper.terminate();
            if (!keeper.waitForFinished(10000))
                keeper.kill();
        });
        QVERIFY(keeper.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(agent.Starts() == 1 || keeper.state() == QProcess::NotRunning, 20000);
        QVERIFY2(keeper.state() == QProcess::Running, qPrintable(KeeperFacts::ReadText(agent.err)));
        QCOMPARE(agent.Starts(), 1);
        QVERIFY2(KeeperFacts::ReadText(agent.err).contains(QStringLiteral("left behind")), qPrintable(KeeperFacts::ReadText(agent.err)));
        QTRY_VERIFY(KeeperFacts::LockHeldBy(agent, keeper.processId()));
    }

    // A keeper whose record cannot be written (a folder at its name; removed, on a full disk)
    // tries again at its retry's pace and no faster, though each try changes the folder it
    // watches: under 2 % of a core and a few tries a second over 10 s. Once the cause is gone, the
    // record is right again.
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
        const qint64 wokeBefore = WakeUps::Of(keeper);
        QVERIFY(wokeBefore >= 0);
        QElapsedTimer window;
        window.start();
        QTest::qWait(10000);
        const qint64 woke = WakeUps::Of(keeper) - wokeBefore;
        const qint64 windowMs = window.elapsed();
        const qint64 tried = tries.Count() - triedBefore;
        const QByteArray cost = QStringLiteral("%1 wake-ups, %2 tries%3 in %4 ms")
                                    .arg(woke)
                                    .arg(tried)
                                    .arg(tries.Overflowed() ? QStringLiteral(" (and more)") : QString())
                                    .arg(windowMs)
                                    .toUtf8();
        qInfo("%s", cost.constData());
        QVERIFY2(KeeperFacts::IdlesAtItsPace(woke, windowMs), cost.constData());
        QVERIFY2(!tries.Overflowed() && tried <= 4 * windowMs / 1000, cost.constData());
        QVERIFY(KeeperFacts::IsAlive(keeper));
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, qint64(0));

        if (disk)
            QVERIFY(disk->Free());
        else
            QVERIFY(QDir(agent.pidFile).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::RecordNames(agent, keeper, program), 30000);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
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
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::Replaced(AgentPidFile::Read(agent.pidFile).programPid, first), 10000);
        const qint64 second = AgentPidFile::Read(agent.pidFile).programPid;
        QVERIFY(KeeperFacts::RecordNames(agent, keeper, second));

        const QString restored = QDir(home.path()).filePath(QStringLiteral("restored.pid"));
        QVERIFY(TestFiles::Write(restored, older));
        QVERIFY(::rename(QFile::encodeName(restored).constData(), QFile::encodeName(agent.pidFile).constData()) == 0);
        QCOMPARE(AgentPidFile::Read(agent.pidFile).programPid, first);
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::RecordNames(agent, keeper, second), 30000);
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
        QTRY_VERIFY(KeeperFacts::ReadText(agent.err).contains(QStringLiteral("other users can change it")));
        // Several looks later: nothing written, one note.
        QTest::qWait(1500);
        QVERIFY(!QFileInfo::exists(agent.pidFile));
        QCOMPARE(KeeperFacts::ReadText(agent.err).count(QStringLiteral("other users can change it")), 1);
        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::RecordNames(agent, keeper, program), 30000);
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
        QVERIFY2(KeeperFacts::KeepersOf(agent.pidFile).isEmpty(), qPrintable(why));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QTRY_VERIFY(!KeeperFacts::IsAlive(program));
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
        // Held still meanwhile: a live keeper puts its files back into the folder being removed.
        QVERIFY(TestProcesses::Signal(keeper, SIGSTOP));
        auto resume = qScopeGuard([&] { TestProcesses::Signal(keeper, SIGCONT); });
        QVERIFY(QDir(after == QLatin1String("emptied") ? agent.folder : base).removeRecursively());
        if (after == QLatin1String("other")) {
            QCOMPARE(::mkdir(baseName.constData(), 0755), 0);
            QCOMPARE(::chown(baseName.constData(), 65534, 65534), 0);
        } else if (after == QLatin1String("link")) {
            QVERIFY(QFile::link(mine, base));
        } else if (after == QLatin1String("own")) {
            QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(base));
        }
        resume.dismiss();
        QVERIFY(TestProcesses::Signal(keeper, SIGCONT));
        const QString note = QStringLiteral("tavrin-keeper: the folder %1, in which this program started, was taken away").arg(base);
        if (after == QLatin1String("emptied")) {
            QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::RecordNames(agent, keeper, program) && KeeperFacts::LockHeldBy(agent, keeper), 15000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::ReadText(agent.err).contains(note), 15000);
            // Each change there brings the keeper another look.
            for (int i = 0; i < 3; ++i) {
                QVERIFY(TestFiles::Write(QDir(base).filePath(QStringLiteral("churn")), "x"));
                QVERIFY(QFile::remove(QDir(base).filePath(QStringLiteral("churn"))));
            }
            QCOMPARE(entriesOf(after == QLatin1String("link") ? mine : base), QStringList());
            QCOMPARE(QFileInfo(base).isSymLink(), after == QLatin1String("link"));
            QVERIFY(KeeperFacts::IsAlive(keeper));
            QVERIFY(KeeperFacts::IsAlive(program));
            // Its record out of reach, a load (the application's reload each minute) starts no
            // keeper beside it.
            QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
            QCOMPARE(KeeperProcesses::OfAgent(agent.label, agent.support, LaunchAgentLoader::PidFilePath(agent.label)).size(), 1);
        }
        // Stopped, it has written all its notes.
        QVERIFY(TestProcesses::Signal(keeper, SIGTERM));
        QTRY_VERIFY_WITH_TIMEOUT(!KeeperFacts::IsAlive(keeper), 15000);
        QCOMPARE(KeeperFacts::LinesWith(agent.err, note), after == QLatin1String("emptied") ? 0 : 1);
        QTRY_VERIFY(KeeperFacts::ProgramsOf(agent).isEmpty());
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

        const auto [code, said] = KeeperFacts::UnloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        for (const qint64 pid : {keeper, again})
            QVERIFY2(!KeeperFacts::IsAlive(pid), qPrintable(QStringLiteral("process %1 still runs").arg(pid)));
        QVERIFY(KeeperFacts::IsAlive(third.pid()));
        QVERIFY(KeeperFacts::IsAlive(thirdProgram));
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
        const QString log = KeeperFacts::ReadText(agent.err);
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
        QVERIFY2(KeeperFacts::ReadText(agent.err).contains(QStringLiteral("another keeper already runs for %1 (process %2").arg(agent.pidFile).arg(first.pid)),
                 qPrintable(KeeperFacts::ReadText(agent.err)));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(older).pid == first.pid && AgentPidFile::Read(older).programPid > 0, 15000);
        // (The program says it started a moment after its keeper records it.) One program runs: the older's.
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 1, 15000);
        QCOMPARE(KeeperFacts::ProgramsOf(agent), QList<qint64>{AgentPidFile::Read(older).programPid});
        QVERIFY(KeeperFacts::IsAlive(first.pid));
    }

    // A keeper of the agent held still before it took its lock, its record where the next keeps it
    // or in another folder, keeps no later keeper waiting; the later runs the agent's program, once:
    // - stopped (SIGSTOP) as the keeper's program: the later ends it, saying so; let go, it has
    //   nothing left to run, and what it had started before it became a keeper is left alone;
    // - held between its fork and its exec (no keeper yet by what it runs): let go, it finds the
    //   later running, however much older its process is, and leaves.
    void aKeeperHeldBeforeItsLockKeepsNoneOut_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("elsewhere");
        const int stopped = int(StoppedKeeper::Held::StoppedWithChild);
        const int beforeExec = int(StoppedKeeper::Held::BeforeExec);
        QTest::newRow("stopped, its record where the next keeps it") << stopped << false;
        QTest::newRow("stopped, its record in another folder") << stopped << true;
        QTest::newRow("before its exec, its record where the next keeps it") << beforeExec << false;
        QTest::newRow("before its exec, its record in another folder") << beforeExec << true;
    }

    void aKeeperHeldBeforeItsLockKeepsNoneOut()
    {
        QFETCH(int, held);
        QFETCH(bool, elsewhere);
        const bool stopped = held == int(StoppedKeeper::Held::StoppedWithChild);
        TestHome home;
        const Agent agent(home.path());
        const QString older = elsewhere ? recordInTheNextFolder(agent) : agent.pidFile;
        StoppedKeeper first(agent, older, home.path(), StoppedKeeper::Held(held));
        if (first.pid <= 0 && stopped)
            QSKIP("a process cannot be held still at its start here (tracing refused)");
        QVERIFY(first.pid > 0);
        QTRY_COMPARE(ProcessFamily::StatOf(first.pid).state, 'T');
        QVERIFY(!stopped || first.child > 0);

        HandKeeper second(agent, agent.pidFile, home.path());
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        const qint64 keeper = second.pid();
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, keeper);
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 1, 15000);
        if (stopped) {
            QVERIFY(!KeeperFacts::IsAlive(first.pid));
            QVERIFY2(KeeperFacts::ReadText(agent.err).contains(QStringLiteral("another keeper started before this one for %1 (process %2) was stopped "
                                                                 "before it took its lock; it was ended").arg(older).arg(first.pid)),
                     qPrintable(KeeperFacts::ReadText(agent.err)));
        }
        first.Release();
        QVERIFY(first.starter.waitForFinished(30000));
        first.pid = 0;  // reaped: its number may be another's now
        if (!stopped)
            QVERIFY2(KeeperFacts::ReadText(agent.err).contains(QStringLiteral("another keeper already runs for %1 (process %2").arg(older).arg(keeper)),
                     qPrintable(KeeperFacts::ReadText(agent.err)));
        QVERIFY(KeeperFacts::IsAlive(keeper));
        QCOMPARE(agent.Starts(), 1);
        QCOMPARE(KeeperFacts::ProgramsOf(agent), QList<qint64>{AgentPidFile::Read(agent.pidFile).programPid});
        QCOMPARE(KeeperFacts::KeepersOf(agent.pidFile) + (elsewhere ? KeeperFacts::KeepersOf(older) : QList<qint64>()), QList<qint64>{keeper});
        if (stopped)
            QVERIFY(KeeperFacts::IsAlive(first.child));
    }

    // A keeper that ends takes its record and its lock with it, and then its folder in the row
    // when nothing else is left there; beside another keeper's lock, the folder stays.
    void aKeeperThatEndsLeavesNothingOfItsOwn_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("alone in its folder") << false;
        QTest::newRow("beside another keeper's lock") << true;
    }

    void aKeeperThatEndsLeavesNothingOfItsOwn()
    {
        QFETCH(bool, beside);
        TestHome home;
        const Agent agent(home.path());
        std::optional<HandKeeper> keeper(std::in_place, agent, agent.pidFile, home.path());
        const QString other = QDir(agent.folder).filePath(QStringLiteral("com.example.other.pid.lock"));
        if (beside)
            QVERIFY(TestFiles::Write(other, "1\ntavrin-keeper\nhere\n"));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        keeper.reset();
        QVERIFY(!QFileInfo::exists(agent.pidFile));
        QVERIFY(!QFileInfo::exists(agent.lockFile));
        QCOMPARE(QFileInfo::exists(agent.folder), beside);
        if (beside)
            QCOMPARE(entriesOf(agent.folder), QStringList{QStringLiteral("com.example.other.pid.lock")});
    }
};

QTEST_GUILESS_MAIN(TestKeeperFiles)
#include "tst_keeperfiles.moc"
