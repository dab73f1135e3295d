// A process is signalled, stopped or counted as a launch agent's keeper only when proved the keeper:
// not for its name, its number, its start time, nor its user's lock.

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
#include "support/OtherUserReach.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;

namespace {

// A KeepAlive agent whose program says "started" each time it starts, then stays; its keeper's
// folder is in a runtime folder of its own.
using Agent = TestAgent;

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

} // namespace

class TestKeeperProved : public QObject {
    Q_OBJECT
private slots:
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
        QTRY_VERIFY(KeeperFacts::CommandLine(named.pid()).size() > 8 && named.HoldsItsScript(agent.pidFile));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));

        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, 15000);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        QVERIFY(keeper > 0 && keeper != named.pid());
        QTRY_COMPARE(agent.Starts(), 1);
        const auto [code, said] = KeeperFacts::UnloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        QVERIFY(!KeeperFacts::IsAlive(keeper));
        QVERIFY(KeeperFacts::IsAlive(named.pid()));
        // Its program ended too, the count is final: started once.
        QTRY_VERIFY(KeeperFacts::ProgramsOf(agent).isEmpty());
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

        const auto [code, said] = KeeperFacts::UnloadAgent(plist);
        QCOMPARE(code, 1);
        QVERIFY2(said.contains(why.arg(plist)), qPrintable(said));
        QVERIFY(KeeperFacts::IsAlive(keeper));
        QVERIFY(KeeperFacts::IsAlive(program));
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

        const auto [code, said] = KeeperFacts::UnloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        QVERIFY(!KeeperFacts::IsAlive(keeper));
        QVERIFY(!KeeperFacts::IsAlive(program));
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
        QVERIFY(named.waitForStarted(60000));
        const auto stop = qScopeGuard([&] {
            named.kill();
            named.waitForFinished(5000);
        });
        QTRY_VERIFY(KeeperFacts::CommandLine(named.processId()).value(0) == QFile::encodeName(agent.program));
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
        QVERIFY(KeeperFacts::IsAlive(named.processId()));
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, named.processId());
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
                                               QDir(theirs.path()).filePath(agent.label + QStringLiteral(".pid.lock")), KeeperFacts::Program(), agent.pidFile});
        QVERIFY(other.waitForStarted(60000));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(agent.plist);
            other.kill();
            other.waitForFinished(5000);
        });
        QByteArray said;
        QTRY_VERIFY((said += other.readAllStandardOutput()).contains("ready") || other.state() != QProcess::Running);
        QVERIFY2(said.contains("ready"), other.readAllStandardError().constData());
        QCOMPARE(KeeperFacts::KeepersOf(agent.pidFile), QList<qint64>{other.processId()});

        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_COMPARE(agent.Starts(), 1);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 ours = LaunchAgentLoader::RunningPid(agent.label);
        QVERIFY(ours > 0 && ours != other.processId());
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
        QVERIFY(!KeeperFacts::IsAlive(ours));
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
        QVERIFY(KeeperFacts::HandTo(user, home.path(), agent));
        LockingProcess other(agent.lockFile, LockingProcess::Kind::OtherUserChildLocks);
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));
        QTRY_VERIFY(!other.IsRunning());
        QCOMPARE(::chmod(QFile::encodeName(agent.lockFile).constData(), 0600), 0);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(agent.lockFile).constData(), &before), 0);

        QProcess keeper;
        keeper.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=4242"), QStringLiteral("--regid=4242"), QStringLiteral("--clear-groups"),
                                                 KeeperFacts::Program(), agent.pidFile, agent.out, QString(), home.path(), QStringLiteral("--"),
                                                 agent.program});
        QVERIFY(keeper.waitForStarted(60000));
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

QTEST_GUILESS_MAIN(TestKeeperProved)
#include "tst_keeperproved.moc"
