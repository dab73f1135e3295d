// One keeper and one kept program for a launch agent, whatever is done to the keeper's lock, its
// record or their folder while it runs; and a process is signalled only when proved the keeper.

#include "platform/AgentPidFile.h"
#include "platform/InstanceLock.h"
#include "platform/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "support/LockingProcess.h"
#include "support/OtherUserReach.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;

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

// A KeepAlive agent whose program says "started" each time it starts, then stays.
struct Agent {
    QString label = QStringLiteral("com.example.kept");
    QString program;
    QString out;
    QString plist;
    QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid"));
    QString lockFile = pidFile + QStringLiteral(".lock");
    explicit Agent(const QString& home)
        : program(QDir(home).filePath(QStringLiteral("stays")))
        , out(QDir(home).filePath(QStringLiteral("stays.txt")))
        , plist(QDir(home).filePath(label + QStringLiteral(".plist")))
    {
        TestFiles::Write(program, "#!/bin/sh\necho started\nexec sleep 60\n", true);
        TestFiles::Write(plist, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                               "<key>Label</key><string>%1</string>\n<key>ProgramArguments</key><array>"
                                               "<string>%2</string></array>\n<key>KeepAlive</key><true/>\n"
                                               "<key>StandardOutPath</key><string>%3</string>\n</dict>\n</plist>\n")
                                    .arg(label, program, out)
                                    .toUtf8());
    }
    int starts() const { return int(readText(out).count(QStringLiteral("started"))); }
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

        QCOMPARE(::kill(pid_t(keeper), SIGSTOP), 0);
        const auto resume = qScopeGuard([&] { ::kill(pid_t(keeper), SIGCONT); });
        const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
        QVERIFY(TestFiles::Write(elsewhere, "kept\n"));
        if (done == QLatin1String("lock")) {
            QVERIFY(QFile::remove(agent.lockFile));
        } else if (done == QLatin1String("folder")) {
            QVERIFY(QDir(LaunchAgentLoader::StateFolder()).removeRecursively());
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
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(LaunchAgentLoader::StateFolder()));
        QProcess second;
        second.start(kKeeper, {agent.pidFile, agent.out, QString(), home.path(), QStringLiteral("--"), agent.program});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(keepersOf(agent.pidFile), QList<qint64>{keeper});
        QCOMPARE(agent.starts(), 1);

        QCOMPARE(::kill(pid_t(keeper), SIGCONT), 0);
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
        QTRY_VERIFY(!isAlive(program));
        QCOMPARE(agent.starts(), 1);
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
        QCOMPARE(::kill(pid_t(keeper), SIGSTOP), 0);
        const auto resume = qScopeGuard([&] { ::kill(pid_t(keeper), SIGCONT); });
        QVERIFY(QDir(LaunchAgentLoader::StateFolder()).removeRecursively());
        // Held still, it does not end on the loader's request; it is ended as one that does not.
        QString why;
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist, &why), 0);
        QVERIFY2(keepersOf(agent.pidFile).isEmpty(), qPrintable(why));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QTRY_VERIFY(!isAlive(program));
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
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(LaunchAgentLoader::StateFolder()));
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
        QTRY_COMPARE(agent.starts(), 1);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).programPid > 0);
        const qint64 ours = LaunchAgentLoader::RunningPid(agent.label);
        QVERIFY(ours > 0 && ours != other.processId());
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
        QVERIFY(!isAlive(ours));
        QVERIFY(other.state() == QProcess::Running);
    }

    // Another user's process opened the keeper's lock while it was 0644 (an earlier version's),
    // locked it, started a child that keeps the descriptor, and ended: the kernel's list of locks
    // names the process that took it, which is gone. None of the user's processes holds it, so a
    // keeper the user starts takes a fresh lock, says what it saw, and runs its program.
    void aLockOnlyAnotherUsersChildHoldsKeepsNoKeeperOut()
    {
        if (::getuid() != 0)
            QSKIP("runs processes as other users, which only root may");
        // The keeper runs as a user with no other process (root's own include some whose
        // descriptors nobody may look at, which may hold anything).
        const uid_t user = 4242;
        TestHome home;
        const Agent agent(home.path());
        if (const QString refusal = OtherUserReach::Refusal(QDir::tempPath(), user); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(LaunchAgentLoader::StateFolder()));
        QVERIFY(TestFiles::Write(agent.lockFile, "1\ntavrin-keeper\nelsewhere\n"));
        QCOMPARE(::chmod(QFile::encodeName(agent.lockFile).constData(), 0644), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("4242:4242"), home.path()}), 0);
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
        QTRY_COMPARE_WITH_TIMEOUT(agent.starts(), 1, 15000);
        QCOMPARE(keeper.state(), QProcess::Running);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(agent.lockFile).constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_uid, user);
        QTRY_VERIFY(AgentPidFile::Read(agent.pidFile).pid == keeper.processId());
    }
};

QTEST_GUILESS_MAIN(TestKeeperFiles)
#include "tst_keeperfiles.moc"
