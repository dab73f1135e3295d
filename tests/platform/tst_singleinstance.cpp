// One application per profile: a second start hands over to the first and ends.

#include "platform/InstanceLock.h"
#include "platform/OutsideText.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"
#include "platform/ProgramPathCheck.h"
#include "platform/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/LockingProcess.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

namespace {

// A start that ran beside the first (the fault a test shows) starts a keeper and a daemon in
// the profile: whatever runs there (its command line names one of the folders) is ended.
void EndWhatRunsIn(const QStringList& folders)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (pid <= 0 || pid == QCoreApplication::applicationPid() || !command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = command.readAll();
        for (const QString& folder : folders) {
            if (line.contains(QFile::encodeName(folder)))
                ::kill(pid_t(pid), SIGKILL);
        }
    }
}

// A profile in a home of its own, with this test program running as its instance (see main): a
// process of ours other than the test. Its socket lies beside its lock, or (when asked) its profile
// is too long for that. Whatever runs there when it goes (the real application's keeper and daemon,
// when a test's fault let a start run) is ended with it.
struct RunningProfile {
    TestHome home;
    QTemporaryDir runtime{QStringLiteral("/tmp/tr-XXXXXX")};
    QTemporaryDir data{QStringLiteral("/tmp/td-XXXXXX")};
    QString library;
    QString lockPath;
    QProcess first;

    explicit RunningProfile(bool socketBeside = true)
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("XDG_DATA_HOME", socketBeside ? data.path().toUtf8()
                                              : QDir(home.path()).filePath(QString(90, QLatin1Char('d'))).toUtf8());
        library = SpecialFolders::Library();
        QDir().mkpath(library);
        lockPath = QDir(library).filePath(QStringLiteral("tavrin-instance.lock"));
    }
    ~RunningProfile()
    {
        ::kill(pid_t(first.processId()), SIGCONT);
        first.kill();
        first.waitForFinished();
        EndWhatRunsIn({data.path(), home.path()});
    }
};

// A session without a runtime folder, whose temporary folder is temp, on a profile in home too
// long for the socket beside its lock; the session's own comes back at the end.
struct NoRuntimeFolder {
    QByteArray savedTemp = qgetenv("TMPDIR");
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    NoRuntimeFolder(const QString& temp, const QString& home)
    {
        qputenv("TMPDIR", QFile::encodeName(temp));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_DATA_HOME", QDir(home).filePath(QString(90, QLatin1Char('d'))).toUtf8());
    }
    ~NoRuntimeFolder()
    {
        qputenv("TMPDIR", savedTemp);
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    static QString AppProgram() { return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")); }

    // The real application started as a user starts it: as root, without the right to read and
    // write any file whatever its mode, which no user has (and without which root's runs show
    // nothing of what a user's start meets).
    static void StartAsAUser(QProcess& app, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        if (::geteuid() == 0)
            app.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                             QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                                             AppProgram()}
                                                     + arguments);
        else
            app.start(AppProgram(), arguments);
    }

    // A process of another user (a throwaway user id), running a short program in the system's
    // Python, which any user can run.
    static void StartAsAnotherUser(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                             QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                                                             QStringLiteral("-c"), program}
                                                     + arguments);
    }

    static void Stop(QProcess& process)
    {
        process.kill();
        process.waitForFinished();
    }

    // This test program itself, run as an instance of its own (see main): a process of ours other
    // than the test, which claims the profile as the application does, keeps its names while its
    // loop runs and says what it is asked. Started as a user starts it, when asked.
    static void StartFirstInstance(QProcess& first, const QString& profile, const QStringList& arguments = {},
                                   bool asAUser = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::SeparateChannels);
        const QStringList given = QStringList{QStringLiteral("--first-instance"), profile} + arguments;
        if (asAUser && ::geteuid() == 0)
            first.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                               QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                                               QCoreApplication::applicationFilePath()}
                                                       + given);
        else
            first.start(QCoreApplication::applicationFilePath(), given);
    }

    // Starts this program as the profile's running instance; false when it does not come up.
    static bool StartRunning(RunningProfile& profile)
    {
        StartFirstInstance(profile.first, profile.library);
        return ReadUntil(profile.first, &QProcess::readAllStandardOutput, "ready\n").contains("ready\n");
    }

    // The real application, started as a user starts it, saying what it does on its way.
    static void StartApp(QProcess& app, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        app.setProcessEnvironment(environment);
        app.start(AppProgram(), arguments);
    }

    // Whether the process holds the lock at its name and listens where it names.
    static bool KeepsTheProfile(qint64 pid, const QString& lockPath)
    {
        const std::optional<tavrin::platform::InstanceLock::Holding> holding = tavrin::platform::InstanceLock::HoldingOf(lockPath);
        if (!holding || holding->pid != pid)
            return false;
        QLocalSocket reach;
        reach.connectToServer(tavrin::platform::InstanceLock::SocketNamedIn(lockPath));
        return reach.waitForConnected(2000);
    }

    // Puts a copy of the profile in its place, as a restore does (the copy's lock is locked by
    // nobody, its socket dead); with a process given, the copy's lock record names that process
    // as its taker, by its number, start time and executable.
    static bool RestoreFromACopy(const QString& library, qint64 named = 0)
    {
        auto run = [](const QStringList& arguments) {
            QProcess process;
            process.start(arguments.first(), arguments.mid(1));
            return process.waitForFinished(10000) && process.exitCode() == 0;
        };
        const QString copy = library + QStringLiteral(".copy");
        if (!run({QStringLiteral("cp"), QStringLiteral("-a"), library, copy}))
            return false;
        if (named > 0) {
            const QString lock = QDir(copy).filePath(QStringLiteral("tavrin-instance.lock"));
            QList<QByteArray> lines = TestFiles::Read(lock).split('\n');
            if (lines.size() < 6)
                return false;
            lines[0] = QByteArray::number(named);
            lines[3] = "started " + QByteArray::number(tavrin::platform::ProcessFamily::StatOf(named).started);
            lines[4] = "program " + QFile::encodeName(tavrin::platform::ProcessProgram::Of(named).path);
            if (!TestFiles::Write(lock, lines.join('\n')) || ::chmod(QFile::encodeName(lock).constData(), 0600) != 0)
                return false;
        }
        return run({QStringLiteral("mv"), library, library + QStringLiteral(".away")}) && run({QStringLiteral("mv"), copy, library});
    }

    static QByteArray ReadUntil(QProcess& process, QByteArray (QProcess::*read)(), const QByteArray& wanted, int ms = 15000)
    {
        QByteArray said;
        QDeadlineTimer deadline(ms);
        while (!said.contains(wanted) && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            said += (process.*read)();
        }
        return said + (process.*read)();
    }

private slots:
    // The real application, started a second time for the same profile, asks the first to come
    // forward (with its arguments) and ends at once; nothing of its own start-up runs.
    void secondStartBringsTheFirstForwardAndEnds()
    {
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        QVERIFY(QFile::exists(first.SocketPath()));
        // Lock and socket belong to the profile, not to the session's runtime folder (where the
        // socket's path there fits: a long temporary folder may hold the profile).
        if (QFile::encodeName(SpecialFolders::Library()).size() < 80)
            QVERIFY(first.SocketPath().startsWith(SpecialFolders::Library()));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        // A start from another session of the same user has another runtime folder.
        QTemporaryDir otherRuntime;
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Its start-up never ran: no daemon was installed into the profile.
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // The lock of a live instance removed, or replaced by a file nobody holds: a later start of
    // the real application still finds the instance where it listens, hands over and ends; no
    // second instance runs beside the first.
    void aLiveInstanceIsFoundWhateverBecameOfItsLock_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced") << true;
    }
    void aLiveInstanceIsFoundWhateverBecameOfItsLock()
    {
        QFETCH(bool, replaced);
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString lockPath = QDir(SpecialFolders::Library()).filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(QFile::remove(lockPath));
        if (replaced) {
            QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nelsewhere\n"));
            QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
        }
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(10000), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }


    // A running instance whose profile a backup tool put back from a copy (or whose lock and
    // socket were removed, or replaced by copies: a lock nobody holds, a dead socket) keeps one
    // instance on the profile: a later start, meeting the copies while the running one is stopped,
    // takes nothing over and waits (the copy's record names the running one, alive and running the
    // same program: this one's, started again); once the running one goes on, it puts its names
    // back, takes the hand-over, and the later start ends. A running one that stays stopped is
    // named to the user, and the copy of its lock stays nobody's. Where the running one is not
    // stopped, the start is the real application's.
    void aRestoredProfileKeepsOneInstance_data()
    {
        QTest::addColumn<QString>("restore");
        QTest::addColumn<bool>("socketInProfile");
        // Whether the running one is stopped while the later start meets what was done, and
        // whether it goes on after.
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("profile restored from a copy") << QStringLiteral("copy") << true << true << true;
        QTest::newRow("lock and socket replaced by copies") << QStringLiteral("replace") << true << true << true;
        QTest::newRow("profile restored, the running one stays stopped") << QStringLiteral("copy") << true << true << false;
        // Nothing names the running one then: it puts its names back before a start comes.
        QTest::newRow("lock and socket removed") << QStringLiteral("remove") << true << false << true;
        // Its socket is not in the profile: it answers there, and puts its lock back.
        QTest::newRow("profile restored, socket in the runtime folder") << QStringLiteral("copy") << false << false << true;
    }
    void aRestoredProfileKeepsOneInstance()
    {
        QFETCH(QString, restore);
        QFETCH(bool, socketInProfile);
        QFETCH(bool, stopped);
        QFETCH(bool, resumes);
        // A profile short enough for the socket beside its lock whatever the session's temporary
        // folder, or one too long for it.
        RunningProfile profile{socketInProfile};
        const QString& library = profile.library;
        const QString& lockPath = profile.lockPath;
        const QString socketPath = QDir(library).filePath(QStringLiteral("tavrin-instance.sock"));
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QCOMPARE(QFile::exists(socketPath), socketInProfile);
        // Stopped, it cannot put anything back before the later start meets the copies.
        if (stopped)
            QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        if (restore == QLatin1String("copy")) {
            QVERIFY(RestoreFromACopy(library));
        } else {
            for (const QString& name : {lockPath, socketPath}) {
                if (restore == QLatin1String("replace"))
                    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), name, name + QStringLiteral(".copy")}), 0);
                QVERIFY(QFile::remove(name));
                if (restore == QLatin1String("replace"))
                    QCOMPARE(::rename(QFile::encodeName(name + QStringLiteral(".copy")).constData(), QFile::encodeName(name).constData()), 0);
            }
        }
        if (!stopped)
            QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(first.processId(), lockPath), 15000);

        QProcess second;
        if (stopped)
            StartFirstInstance(second, library, {QStringLiteral("tavrin://open/folder")});
        else
            StartApp(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        if (stopped) {
            // The copy names the running one, which lives: not taken.
            const QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, "asked until it has put its lock back");
            QVERIFY2(said.contains("asked until it has put its lock back"), said.constData());
            QVERIFY(!said.contains("taken over"));
        }
        if (!resumes) {
            QVERIFY(second.waitForFinished(30000));
            const QByteArray said = second.readAllStandardError();
            QCOMPARE(second.exitCode(), 1);
            QVERIFY2(said.contains("Another instance of tavrin holds this profile (process "
                                   + QByteArray::number(first.processId()) + " of "),
                     said.constData());
            QVERIFY2(said.contains("cannot be brought forward"), said.constData());
            // The copy is nobody's still.
            QVERIFY(!tavrin::platform::InstanceLock::HoldingOf(lockPath));
            return;
        }
        if (stopped)
            QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n", 20000);
        QVERIFY2(asked.contains("asked tavrin://open/folder\n"), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
        QVERIFY(KeepsTheProfile(first.processId(), lockPath));
    }

    // Two instances never stay on one profile, whatever is done to its folder or its lock's
    // record: the Library removed whole while the instance runs (a reset by hand, a restore that
    // removes before it copies back), then the real application started, with the running one
    // stopped meanwhile or not; or a copy of the profile put back whose lock's record names a live
    // program that is not tavrin (a number reused), while the running one is stopped. The running
    // one makes its folder again; should the later start have taken the profile meanwhile, the
    // two meet once the running one goes on, and the later hands over and ends. Either way one
    // instance holds the profile after, the running one, and it came forward.
    void oneInstanceWhateverBecomesOfTheProfile_data()
    {
        QTest::addColumn<QString>("done");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("Library removed whole") << QStringLiteral("removed") << false;
        QTest::newRow("Library removed whole, the running one stopped") << QStringLiteral("removed") << true;
        QTest::newRow("a copy naming a live program that is not tavrin, the running one stopped")
            << QStringLiteral("copy naming sleep") << true;
    }
    void oneInstanceWhateverBecomesOfTheProfile()
    {
        QFETCH(QString, done);
        QFETCH(bool, stopped);
        RunningProfile profile{};
        const QString &library = profile.library, &lockPath = profile.lockPath;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QProcess sleeper;
        const auto stopSleeper = qScopeGuard([&sleeper] { Stop(sleeper); });
        if (stopped)
            QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        if (done == QLatin1String("removed")) {
            QVERIFY(QDir(library).removeRecursively());
        } else {
            sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(sleeper.waitForStarted());
            QTRY_VERIFY(tavrin::platform::ProcessProgram::Of(sleeper.processId()).path.endsWith(QLatin1String("/sleep")));
            QVERIFY(RestoreFromACopy(library, sleeper.processId()));
        }

        QProcess second;
        StartApp(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QByteArray said;
        if (stopped) {
            // Nothing the later start can see names a live instance: it takes the profile.
            QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(second.processId(), lockPath) || second.state() == QProcess::NotRunning, 20000);
            said += second.readAllStandardError();
            QVERIFY2(second.state() == QProcess::Running, said.constData());
            QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(second.state() == QProcess::NotRunning, (said += second.readAllStandardError()).constData(), 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(first.processId(), lockPath), 15000);
        QVERIFY(ReadUntil(first, &QProcess::readAllStandardOutput, "asked").contains("asked"));
    }

    // A start that waits for a live holder judges it again all the while: the running one killed
    // meanwhile (stopped while the start asks it, or stopped while a copy of its profile that names
    // it is put back), the start takes the profile as soon as it is gone, rather than wait its
    // whole while and refuse in the name of a process that no longer runs.
    void aStartTakesOverOnceItsHolderIsGone_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("asked while stopped") << false;
        QTest::newRow("a copy naming it put back while stopped") << true;
    }
    void aStartTakesOverOnceItsHolderIsGone()
    {
        QFETCH(bool, restored);
        RunningProfile profile{};
        const QString &library = profile.library, &lockPath = profile.lockPath;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        if (restored)
            QVERIFY(RestoreFromACopy(library));

        QProcess second;
        StartFirstInstance(second, library, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        // It waits: for the stopped one's answer, or for it to put its lock back.
        const QByteArray waiting = restored ? "asked until it has put its lock back" : "waits for it to answer";
        QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, waiting);
        QVERIFY2(said.contains(waiting), said.constData());
        QCOMPARE(::kill(pid_t(first.processId()), SIGKILL), 0);
        QVERIFY(first.waitForFinished());
        const QByteArray ready = ReadUntil(second, &QProcess::readAllStandardOutput, "ready\n", 30000);
        said += second.readAllStandardError();
        QVERIFY2(ready.contains("ready\n"), said.constData());
        QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
        QVERIFY(KeepsTheProfile(second.processId(), lockPath));
    }

    // A box says what is so at its end. A running instance stopped for a while during a later
    // start's wait answers once it goes on: the start hands over and ends, with no box. One that
    // stays stopped past the wait is named in the start's box, and does not come forward behind
    // it once it goes on: the start that gave up has closed its connection.
    void aStoppedInstanceComesForwardOnlyWhileTheStartWaits_data()
    {
        QTest::addColumn<bool>("goesOnInTime");
        QTest::newRow("goes on during the wait") << true;
        QTest::newRow("stays stopped past the wait") << false;
    }
    void aStoppedInstanceComesForwardOnlyWhileTheStartWaits()
    {
        QFETCH(bool, goesOnInTime);
        RunningProfile profile{};
        const QString& library = profile.library;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);

        QProcess second;
        if (goesOnInTime)
            StartApp(second, {QStringLiteral("tavrin://open/folder")});
        else
            StartFirstInstance(second, library, {QStringLiteral("tavrin://given/up")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, "waits for it to answer");
        QVERIFY2(said.contains("waits for it to answer"), said.constData());
        if (goesOnInTime) {
            QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
            const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n", 20000);
            QVERIFY2(asked.contains("asked tavrin://open/folder\n"), (said + second.readAllStandardError()).constData());
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
            said += second.readAllStandardError();
            QCOMPARE(second.exitCode(), 0);
            QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
            return;
        }
        QVERIFY(second.waitForFinished(30000));
        said += second.readAllStandardError();
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(said.contains("(process " + QByteArray::number(first.processId()) + ", listening at "), said.constData());
        QVERIFY2(said.contains("did not answer"), said.constData());
        QCOMPARE(::kill(pid_t(first.processId()), SIGCONT), 0);
        // A later start reaches it, and is the one it comes forward for.
        QProcess third;
        StartFirstInstance(third, library, {QStringLiteral("tavrin://third")});
        QVERIFY(third.waitForFinished(30000));
        QCOMPARE(third.exitCode(), 0);
        const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://third\n");
        QVERIFY2(asked.contains("asked tavrin://third\n"), asked.constData());
        QVERIFY2(!asked.contains("given/up"), asked.constData());
    }

    // A restored lock whose record names a live program of the user's that is not this one (a
    // sleep: its number reused, or a record anybody wrote) keeps no start out: the start takes
    // the lock over at once, says so, and listens.
    void aRecordNamingAnotherLiveProgramKeepsNoStartOut()
    {
        QTemporaryDir runtime;
        QTemporaryDir profile;
        const QString lockPath = QDir(profile.path()).filePath(QStringLiteral("tavrin-instance.lock"));
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        const auto stop = qScopeGuard([&sleeper] { Stop(sleeper); });
        const qint64 pid = sleeper.processId();
        QTRY_VERIFY(tavrin::platform::ProcessProgram::Of(pid).path.endsWith(QLatin1String("/sleep")));
        const QByteArray record = QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\nstarted "
                                  + QByteArray::number(tavrin::platform::ProcessFamily::StatOf(pid).started) + "\nprogram "
                                  + QFile::encodeName(tavrin::platform::ProcessProgram::Of(pid).path) + "\nsocket "
                                  + QFile::encodeName(runtime.filePath(QStringLiteral("gone.sock"))) + "\n";
        QVERIFY(TestFiles::Write(lockPath, record));
        QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);

        SingleInstance next(profile.path(), runtime.path());
        QVERIFY2(next.Claim(), qPrintable(next.Refusal()));
        QVERIFY2(next.Notes().join(' ').contains(QStringLiteral("left behind")), qPrintable(next.Notes().join(' ')));
        QCOMPARE(TestFiles::Read(lockPath).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
        QLocalSocket reach;
        reach.connectToServer(next.SocketPath());
        QVERIFY(reach.waitForConnected(2000));
    }

    // The socket's private folder in the temporary folder removed while the instance runs (a
    // cleaner), and something else put at its name (a link to a folder, another user's folder):
    // the instance listens again only in a folder that passes the check a start makes, never in
    // what stands at the name; the lock names where it listens now, and a later start of the real
    // application reaches it there.
    void aSocketFolderReplacedUnderTheInstanceIsNotListenedIn_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("removed") << QString();
        QTest::newRow("a link to a folder of ours") << QStringLiteral("link");
        QTest::newRow("another user's folder, open to all") << QStringLiteral("foreign");
    }
    void aSocketFolderReplacedUnderTheInstanceIsNotListenedIn()
    {
        QFETCH(QString, planted);
        if (planted == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        TestHome home;
        // Short, whatever the session's temporary folder: the shared temporary folder, sticky.
        QTemporaryDir temp(QStringLiteral("/tmp/tm-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
        const NoRuntimeFolder session(temp.path(), home.path());
        const QString lockPath = QDir(SpecialFolders::Library()).filePath(QStringLiteral("tavrin-instance.lock"));

        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString before = first.SocketPath();
        const QString folder = QFileInfo(before).path();
        QCOMPARE(folder, temp.filePath(QStringLiteral("tavrin-") + QString::number(::getuid())));
        // What is put at the name is made aside first, then moved there at once.
        const QString target = temp.filePath(QStringLiteral("elsewhere"));
        const QString plant = temp.filePath(QStringLiteral("planted"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(target, plant));
        } else if (planted == QLatin1String("foreign")) {
            QVERIFY(QDir().mkpath(plant));
            QCOMPARE(::chmod(QFile::encodeName(plant).constData(), 0777), 0);
            QCOMPARE(::chown(QFile::encodeName(plant).constData(), 65534, 65534), 0);
        }
        QCOMPARE(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(folder + QStringLiteral(".gone")).constData()), 0);
        if (!planted.isEmpty())
            QCOMPARE(::rename(QFile::encodeName(plant).constData(), QFile::encodeName(folder).constData()), 0);
        QVERIFY(QDir(folder + QStringLiteral(".gone")).removeRecursively());

        auto reached = [&lockPath] {
            QLocalSocket reach;
            reach.connectToServer(tavrin::platform::InstanceLock::SocketNamedIn(lockPath));
            return reach.waitForConnected(2000);
        };
        QTRY_VERIFY_WITH_TIMEOUT(reached() && QFileInfo(first.SocketPath()).exists(), 15000);
        const QString now = tavrin::platform::InstanceLock::SocketNamedIn(lockPath);
        QCOMPARE(now, first.SocketPath());
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(now).path()).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(now == before, planted.isEmpty());
        // Nothing of ours in what was put there.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());
        if (planted == QLatin1String("foreign"))
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(15000), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        if (planted == QLatin1String("foreign"))
            ::chown(QFile::encodeName(folder).constData(), ::getuid(), ::getgid());
    }

    // A profile kept elsewhere behind a link of the user's stays so: the instance puts its lock
    // back through the link, as a start accepts it, and never puts an empty folder in its place.
    void aProfileBehindALinkKeepsItsLink()
    {
        QTemporaryDir runtime;
        QTemporaryDir base;
        const QString real = base.filePath(QStringLiteral("elsewhere"));
        const QString profile = base.filePath(QStringLiteral("Library"));
        QVERIFY(QDir().mkpath(real));
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0700), 0);
        QVERIFY(QFile::link(real, profile));
        SingleInstance first(profile, runtime.path());
        QVERIFY(first.Claim());
        const QString lock = QDir(real).filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(QFile::remove(lock));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 15000);
        QVERIFY(QFileInfo(profile).isSymLink());
        QCOMPARE(TestFiles::Read(lock).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
    }

    // A long temporary folder (a sandboxed session's) leaves the usual socket path past the
    // system's limit: the socket goes to a shorter private folder, and a later start of the real
    // application still hands over.
    void aLongTemporaryFolderStillHoldsTheSocket_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("60 characters") << 60;
        QTest::newRow("150 characters") << 150;
    }
    void aLongTemporaryFolderStillHoldsTheSocket()
    {
        QFETCH(int, length);
        TestHome home;
        QTemporaryDir base(QStringLiteral("/tmp/tl-XXXXXX"));
        QString temp = base.path() + QLatin1Char('/');
        temp += QString(length - int(temp.size()), QLatin1Char('t'));
        QVERIFY(QDir().mkpath(temp));
        QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTemp); });
        // The session's runtime folder under it, and a profile too long for the socket beside it.
        QTemporaryDir runtime(QDir(temp).filePath(QStringLiteral("runtime-XXXXXX")));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QString(90, QLatin1Char('d'))).toUtf8());

        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        QVERIFY2(first.Notes().isEmpty(), qPrintable(first.Notes().join('\n')));
        QVERIFY(QFile::encodeName(first.SocketPath()).size() < 107);
        QVERIFY(QFileInfo(first.SocketPath()).exists());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(15000), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
    }

    // What the lock's record says of its holder is anybody's text who could write the profile:
    // in the box it is written out and cut, as every outside text is.
    void theHoldersRecordIsShownThroughTheWriter_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("shown");  // what stands in the box instead
        QTest::newRow("direction override") << QByteArray("gpj\u202Eexe.txt") << QStringLiteral("gpj<U+202E>exe.txt");
        QTest::newRow("line separator") << QByteArray("one\u2028two") << QStringLiteral("one<U+2028>two");
        QTest::newRow("3,000 characters") << QByteArray(3000, 'x') << QStringLiteral("\u2026");
    }
    void theHoldersRecordIsShownThroughTheWriter()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, shown);
        QTemporaryDir runtime;
        QTemporaryDir profile;
        const QString lockPath = QDir(profile.path()).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + "\n" + program + "\n"
                                  + QSysInfo::machineHostName().toUtf8() + "\nsocket "
                                  + QFile::encodeName(runtime.filePath(QStringLiteral("gone.sock"))) + "\n";
        QVERIFY(TestFiles::Write(lockPath, record));
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        SingleInstance next(profile.path(), runtime.path());
        QVERIFY(!next.Claim());
        const QString refusal = next.Refusal();
        QVERIFY2(refusal.contains(shown), qPrintable(refusal));
        for (const QChar acting : {QChar(0x202E), QChar(0x2028), QChar(QLatin1Char('\n'))})
            QVERIFY2(!refusal.contains(acting), qPrintable(refusal));
        QVERIFY2(refusal.size() < 600, qPrintable(refusal));
    }

    // A start in a sandbox of its own (a pid namespace that lists no holder of the lock) says what
    // it knows: the lock is held and its holder cannot be seen from here; not that another start
    // takes it at the same moment.
    void aHolderUnseenFromASandboxIsSaidSo()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make a pid namespace here");
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QVERIFY(QDir().mkpath(SpecialFolders::Library()));
        const QString lockPath = QDir(SpecialFolders::Library()).filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nsandbox\n"));
        QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                                 QStringLiteral("--kill-child"), AppProgram()});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        const QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, "cannot be brought forward", 30000);
        if (said.contains("unshare failed"))
            QSKIP(said.constData());
        QVERIFY2(said.contains("cannot be brought forward"), said.constData());
        QVERIFY2(said.contains("cannot be seen from here") || said.contains("not visible from here"), said.constData());
        QVERIFY2(!said.contains("at the same moment"), said.constData());
        QCOMPARE(said.count("Another instance"), 1);
    }

    // Another profile is another application: both run.
    void anotherProfileIsItsOwnFirstInstance()
    {
        QTemporaryDir runtime;
        QTemporaryDir profileA;
        QTemporaryDir profileB;
        SingleInstance a(profileA.path(), runtime.path());
        SingleInstance b(profileB.path(), runtime.path());
        QVERIFY(a.Claim());
        QVERIFY(b.Claim());
        QVERIFY(a.SocketPath() != b.SocketPath());
    }

    // A profile where no lock can be made at all has no first instance to hand over to: the start
    // runs on at once (nothing enforced) rather than wait for nobody and end without a word.
    void aLockThatCannotBeMadeDoesNotEndTheStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("profile below a file") << QStringLiteral("file");
        QTest::newRow("profile that cannot be written") << QStringLiteral("read-only");
    }
    void aLockThatCannotBeMadeDoesNotEndTheStart()
    {
        QFETCH(QString, how);
        QTemporaryDir runtime;
        QTemporaryDir base;
        QString profile = base.filePath(QStringLiteral("Library"));
        if (how == QLatin1String("file")) {
            QFile blocker(profile);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            profile = QDir(profile).filePath(QStringLiteral("inside"));
        } else {
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            QVERIFY(QDir().mkpath(profile));
            QVERIFY(QFile::setPermissions(profile, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        SingleInstance instance(profile, runtime.path());
        // True: this start runs; it did not wait for a first instance that is not there (a start
        // that asks another ends with false).
        QVERIFY(instance.Claim());
        QFile::setPermissions(profile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // What a crash or a full disk leaves in the lock (nothing, a torn record, a holder that has
    // ended or whose number another program now has) is taken over at once: this start is the
    // first and listens.
    void aLockLeftBehindIsTakenOver_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("torn record") << QStringLiteral("torn");
        QTest::newRow("unreadable") << QStringLiteral("unreadable");
        QTest::newRow("holder has ended, socket left") << QStringLiteral("ended");
        QTest::newRow("holder's number runs another program") << QStringLiteral("other program");
    }
    void aLockLeftBehindIsTakenOver()
    {
        QFETCH(QString, left);
        QTemporaryDir runtime;
        QTemporaryDir profile;
        const QString lockPath = QDir(profile.path()).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QProcess other;
        QByteArray record;
        if (left == QLatin1String("torn")) {
            record = "12";
        } else if (left == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            record = QByteArray::number(QCoreApplication::applicationPid()) + "\ntavrin\n" + host + "\n";
        } else if (left == QLatin1String("ended")) {
            other.start(QStringLiteral("true"), {});
            QVERIFY(other.waitForFinished());
            record = QByteArray::number(other.processId()) + "\ntavrin\n" + host + "\n";
        } else if (left == QLatin1String("other program")) {
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(other.waitForStarted());
            record = QByteArray::number(other.processId()) + "\ntavrin\n" + host + "\n";
        }
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(record);
        lock.close();
        if (left == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(lockPath, {}));

        SingleInstance next(profile.path(), runtime.path());
        QFile leftSocket(next.SocketPath());
        QVERIFY(leftSocket.open(QIODevice::WriteOnly));
        leftSocket.close();
        // True: not the wait for a first instance that is not there (asking another ends in false).
        QVERIFY(next.Claim());
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        QLocalSocket reach;
        reach.connectToServer(next.SocketPath());
        QVERIFY(reach.waitForConnected(2000));
        other.kill();
        other.waitForFinished();
    }

    // Whatever a run as another user (sudo -E), a crash or a stray program left at the lock's name
    // inside the profile, which is ours, is taken away and never followed: this start holds the
    // lock at once, and a second start of the real application hands over to it rather than run
    // beside it. Run as root, another user's files are read and written like any, so the rows
    // that are not plain files show the fault there too.
    void whatIsLeftAtTheLocksNameIsReplaced_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("another user's lock, 0644, naming an ended process") << QStringLiteral("foreign ended");
        QTest::newRow("another user's lock that cannot be read") << QStringLiteral("foreign unreadable");
        QTest::newRow("another user's folder, not empty") << QStringLiteral("folder");
        QTest::newRow("a link to nowhere") << QStringLiteral("dangling link");
        QTest::newRow("a link to another user's file") << QStringLiteral("link");
        QTest::newRow("a pipe") << QStringLiteral("pipe");
    }
    void whatIsLeftAtTheLocksNameIsReplaced()
    {
        QFETCH(QString, left);
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QTemporaryDir elsewhere;
        const QString profile = SpecialFolders::Library();
        QVERIFY(QDir().mkpath(profile));
        const QString lockPath = QDir(profile).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        const QString target = elsewhere.filePath(QStringLiteral("document"));
        const QByteArray kept = "somebody's own words\n";
        const bool root = ::geteuid() == 0;
        auto giveAway = [root](const QString& path) { return !root || ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0; };

        if (left.startsWith(QLatin1String("foreign"))) {
            QProcess ended;
            ended.start(QStringLiteral("true"), {});
            QVERIFY(ended.waitForFinished());
            const QByteArray record = QByteArray::number(ended.processId()) + "\ntavrin\n" + QSysInfo::machineHostName().toUtf8() + "\n";
            QVERIFY(TestFiles::Write(lockPath, left.endsWith(QLatin1String("ended")) ? record : QByteArray("1")));
            QCOMPARE(::chmod(lockName.constData(), left.endsWith(QLatin1String("ended")) ? 0644 : 0), 0);
            QVERIFY(giveAway(lockPath));
        } else if (left == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lockPath));
            QVERIFY(TestFiles::Write(QDir(lockPath).filePath(QStringLiteral("inside")), kept));
            QVERIFY(giveAway(QDir(lockPath).filePath(QStringLiteral("inside"))));
            QVERIFY(giveAway(lockPath));
        } else if (left == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("nothing")), lockPath));
        } else if (left == QLatin1String("link")) {
            QVERIFY(TestFiles::Write(target, kept));
            QVERIFY(giveAway(target));
            QVERIFY(QFile::link(target, lockPath));
        } else {
            QCOMPARE(::mkfifo(lockName.constData(), 0600), 0);
        }

        SingleInstance first(profile);
        // True: this start is the first (asking another ends in false).
        QVERIFY(first.Claim());
        QVERIFY2(!first.Notes().join(' ').contains(QStringLiteral("not enforced")), qPrintable(first.Notes().join(' ')));
        // The lock is a plain file of ours that this process holds.
        struct stat info {};
        QCOMPARE(::lstat(lockName.constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(TestFiles::Read(lockPath).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
        // Nothing that was somebody's is lost or written through.
        if (left == QLatin1String("link"))
            QCOMPARE(TestFiles::Read(target), kept);
        if (left == QLatin1String("folder")) {
            const QStringList aside = QDir(profile).entryList({QStringLiteral("tavrin-instance.lock.left-*")}, QDir::Dirs);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(TestFiles::Read(QDir(profile).filePath(aside.first() + QStringLiteral("/inside"))), kept);
        }

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // Another user who opened the profile's lock while it was 0644 keeps it locked after it became
    // 0600: he holds nothing of ours. This start takes a fresh lock in its place, its notes name
    // him, and a later start of the real application hands over to it.
    void aLockOnlyAnotherUsersProcessHoldsKeepsNoStartOut()
    {
        if (::geteuid() != 0)
            QSKIP("processes of other users need root");
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString profile = SpecialFolders::Library();
        QVERIFY(QDir().mkpath(profile));
        const QString lockPath = QDir(profile).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nelsewhere\n"));
        QCOMPARE(::chmod(lockName.constData(), 0644), 0);
        LockingProcess other(lockPath, LockingProcess::Kind::OtherUserLocks);
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));
        QCOMPARE(::chmod(lockName.constData(), 0600), 0);

        SingleInstance first(profile);
        QVERIFY(first.Claim());
        QCOMPARE(first.Refusal(), QString());
        const QString notes = first.Notes().join(QLatin1Char('\n'));
        QVERIFY2(notes.contains(QStringLiteral("The lock %1 was held only by another user's process (process %2 of user id 65534")
                                    .arg(QDir::toNativeSeparators(lockPath))
                                    .arg(other.Pid())),
                 qPrintable(notes));
        QCOMPARE(TestFiles::Read(lockPath).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(10000), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(other.IsRunning());
    }

    // A lock that a live holder keeps locked is no leftover, whoever it belongs to and whatever
    // its record says: it is not taken away, and since nobody answers, this start does not run
    // beside it but says why.
    void aLockHeldByALiveHolderIsNotTaken()
    {
        QTemporaryDir runtime;
        QTemporaryDir profile;
        const QString lockPath = QDir(profile.path()).filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(lockPath, "1\n"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        if (::geteuid() == 0)
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        const int held = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        SingleInstance second(profile.path(), runtime.path());
        QVERIFY(!second.Claim());
        QVERIFY2(second.Refusal().startsWith(QStringLiteral("Another instance of tavrin holds this profile")), qPrintable(second.Refusal()));
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::Read(lockPath), QByteArray("1\n"));
    }

    // A first instance that holds the lock but does not answer (hung) cannot show the user
    // anything: this start does not run beside it, and says why.
    void aFirstInstanceThatDoesNotAnswerIsNamedNotJoined()
    {
        QTemporaryDir runtime;
        QTemporaryDir profile;
        SingleInstance first(profile.path(), runtime.path());
        QVERIFY(first.Claim());
        // Its loop does not run while the second start waits: no answer comes.
        SingleInstance second(profile.path(), runtime.path());
        QVERIFY(!second.Claim({QStringLiteral("tavrin://open")}));
        QVERIFY2(second.Refusal().contains(QStringLiteral("did not answer at ")
                                                     + tavrin::OutsideText::Path(QDir::toNativeSeparators(first.SocketPath()))),
                 qPrintable(second.Refusal()));
    }

    // Without a session runtime folder and with a profile path too long for a socket beside the
    // lock, the socket goes to a folder of ours in the temporary folder. A folder planted under
    // that name (by another user, open to all, or a link) is passed over, never used; a later
    // start of the real application still reaches the first, and nothing lands in the planted one.
    void aPlantedFallbackSocketFolderIsPassedOver_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("another user's, open to all") << QStringLiteral("foreign open");
        QTest::newRow("another user's, private") << QStringLiteral("foreign private");
        QTest::newRow("ours, open to all") << QStringLiteral("open");
        QTest::newRow("a link to a private folder") << QStringLiteral("link");
        QTest::newRow("every name another user's") << QStringLiteral("foreign every name");
    }
    void aPlantedFallbackSocketFolderIsPassedOver()
    {
        QFETCH(QString, planted);
        if (planted.startsWith(QLatin1String("foreign")) && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir temp;
        const QByteArray savedTemp = qgetenv("TMPDIR");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        TestHome home;
        const QString longData = QDir(home.path()).filePath(QString(90, QLatin1Char('d')));
        qputenv("XDG_DATA_HOME", longData.toUtf8());
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", savedTemp);
            if (hadRuntime)
                qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });

        const QString fallback = QDir(temp.path()).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
        const QByteArray name = QFile::encodeName(fallback);
        QStringList plantedFolders{fallback};
        if (planted == QLatin1String("link")) {
            const QString target = temp.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(QFile::link(target, fallback));
        } else {
            // The whole row of names, or its first.
            const int names = planted.endsWith(QLatin1String("every name")) ? 8 : 1;
            for (int i = 0; i < names; ++i) {
                const QString folder = i == 0 ? fallback : fallback + QLatin1Char('.') + QString::number(i);
                const QByteArray folderName = QFile::encodeName(folder);
                QVERIFY(QDir().mkpath(folder));
                QCOMPARE(::chmod(folderName.constData(), planted.endsWith(QLatin1String("open")) ? 0777 : 0700), 0);
                if (planted.startsWith(QLatin1String("foreign")))
                    QCOMPARE(::chown(folderName.constData(), 65534, 65534), 0);
                plantedFolders << folder;
            }
        }

        auto first = std::make_unique<SingleInstance>(SpecialFolders::Library());
        QVERIFY(first->Claim());
        const QString folder = QFileInfo(first->SocketPath()).path();
        QVERIFY2(!plantedFolders.contains(folder), qPrintable(folder));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QSignalSpy asked(first.get(), &SingleInstance::activationRequested);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        for (const QString& plantedFolder : plantedFolders) {
            QCOMPARE(QDir(plantedFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                     QStringList());
        }
        // A folder of a random name, which no later start would find again, goes with the instance;
        // the second start's own one went with it.
        first.reset();
        QStringList randomNamed;
        for (const QString& entry : QDir(temp.path()).entryList({QFileInfo(fallback).fileName() + QStringLiteral(".*")}, QDir::Dirs)) {
            bool numbered = false;
            entry.mid(QFileInfo(fallback).fileName().size() + 1).toInt(&numbered);
            if (!numbered)
                randomNamed << entry;
        }
        QCOMPARE(randomNamed, QStringList());
        for (const QString& plantedFolder : plantedFolders)
            ::chown(QFile::encodeName(plantedFolder).constData(), ::getuid(), ::getgid());
    }
    // A running instance keeps its lock whatever a later start can read of it: readable, its mode
    // taken away, or another user's 0600 lock (what a run as another user under umask 077
    // leaves). The later start, which cannot read it, finds the holder all the same, hands over
    // and ends; the lock stays the holder's.
    void aLiveHoldersLockIsNeverTaken_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("readable") << QStringLiteral("readable");
        QTest::newRow("mode 000") << QStringLiteral("mode 000");
        QTest::newRow("another user's, 0600") << QStringLiteral("foreign");
    }
    void aLiveHoldersLockIsNeverTaken()
    {
        QFETCH(QString, lock);
        if (lock == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QByteArray lockName = QFile::encodeName(QDir(SpecialFolders::Library()).filePath(QStringLiteral("tavrin-instance.lock")));
        if (lock == QLatin1String("mode 000"))
            QCOMPARE(::chmod(lockName.constData(), 0), 0);
        if (lock == QLatin1String("foreign"))
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://signin?token=abc")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(10000), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://signin?token=abc")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // A live holder that cannot be reached (its socket gone, or a lock no start can read and no
    // socket where one would be) is named in one box, and the later start does not run beside it:
    // the lock stays as it is and nothing of the start-up runs.
    void aLiveHolderThatCannotBeReachedIsNamedInOneBox_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("named");
        QTest::newRow("ours, naming a socket nobody listens at") << QStringLiteral("gone socket") << QStringLiteral("nothing answers at");
        QTest::newRow("another user's, 0600") << QStringLiteral("foreign") << QStringLiteral("of user id");
    }
    void aLiveHolderThatCannotBeReachedIsNamedInOneBox()
    {
        QFETCH(QString, lock);
        QFETCH(QString, named);
        if (lock == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QVERIFY(QDir().mkpath(SpecialFolders::Library()));
        const QString lockPath = QDir(SpecialFolders::Library()).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        const QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + "\ntavrin\n"
                                  + QSysInfo::machineHostName().toUtf8() + "\nsocket " + QFile::encodeName(runtime.filePath(QStringLiteral("gone.sock")))
                                  + "\n";
        QVERIFY(TestFiles::Write(lockPath, record));
        // This process is the live holder.
        const int held = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        if (lock == QLatin1String("foreign")) {
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(lockName.constData(), 0600), 0);
        }
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://signin?token=abc")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains("Another instance of tavrin holds this profile"),
                                  said.constData(), 15000);
        QVERIFY2(said.contains(named.toUtf8()), said.constData());
        // It waits in its one box.
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(said.count("Another instance"), 1);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::Read(lockPath), record);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // A socket of another user's where the first instance would listen (put there by whoever could
    // swap it) is told nothing: not the arguments, not the sign-in token among them.
    void aStartTellsAnotherUsersSocketNothing()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // Short, whatever the session's temporary folder: the socket is made there.
        QTemporaryDir shared(QStringLiteral("/tmp/tsh-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QString socketPath = shared.filePath(QStringLiteral("planted.sock"));
        QProcess other;
        StartAsAnotherUser(other,
                           QStringLiteral("import os, socket, sys\n"
                                          "os.umask(0)\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.bind(sys.argv[1])\n"
                                          "s.listen(1)\n"
                                          "print('listening', flush=True)\n"
                                          "c, _ = s.accept()\n"
                                          "c.settimeout(10)\n"
                                          "got = b''\n"
                                          "try:\n"
                                          "    while True:\n"
                                          "        d = c.recv(4096)\n"
                                          "        if not d: break\n"
                                          "        got += d\n"
                                          "except OSError: pass\n"
                                          "print('got [%s]' % got.hex(), flush=True)\n"),
                           {socketPath});
        const auto stopOther = qScopeGuard([&other] { Stop(other); });
        QVERIFY(other.waitForStarted());
        QByteArray heard;
        QTRY_VERIFY2_WITH_TIMEOUT((heard += other.readAllStandardOutput()).contains("listening"),
                                  (heard + other.readAllStandardError()).constData(), 10000);
        // A live holder whose lock names that socket.
        QVERIFY(QDir().mkpath(SpecialFolders::Library()));
        const QString lockPath = QDir(SpecialFolders::Library()).filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nhost\nsocket " + QFile::encodeName(socketPath) + "\n"));
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://signin?token=secret")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT((heard += other.readAllStandardOutput()).contains("got ["), heard.constData(), 15000);
        QVERIFY2(heard.contains("got []"), heard.constData());
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains("Another instance of tavrin holds this profile"),
                                  said.constData(), 15000);
        QVERIFY2(said.contains("belongs to a process of another user (user id 65534)"), said.constData());
    }

    // A process of another user that reaches the instance's socket (its mode is no guard once the
    // folder is somebody else's) is not heard: the instance takes no arguments from it and does
    // not come forward.
    void anInstanceHearsNothingFromAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        QTemporaryDir runtime;
        // Short, whatever the session's temporary folder: the socket is beside the lock.
        QTemporaryDir profile(QStringLiteral("/tmp/tp-XXXXXX"));
        SingleInstance first(profile.path(), runtime.path());
        QVERIFY(first.Claim());
        QCOMPARE(::chmod(QFile::encodeName(profile.path()).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(first.SocketPath()).constData(), 0777), 0);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << QStringList{QStringLiteral("tavrin://signin?token=planted")};

        QProcess other;
        StartAsAnotherUser(other,
                           QStringLiteral("import socket, sys\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.connect(sys.argv[1])\n"
                                          "print('connected', flush=True)\n"
                                          "got = b''\n"
                                          "try:\n"
                                          "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
                                          "    s.settimeout(10)\n"
                                          "    while len(got) < 2:\n"
                                          "        d = s.recv(16)\n"
                                          "        if not d: break\n"
                                          "        got += d\n"
                                          "except OSError: pass\n"
                                          "print('answer [%s]' % got.decode(errors='replace'), flush=True)\n"),
                           {first.SocketPath(), QString::fromLatin1(message.toHex())});
        const auto stopOther = qScopeGuard([&other] { Stop(other); });
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 15000);
        const QByteArray heard = other.readAllStandardOutput() + other.readAllStandardError();
        QVERIFY2(heard.contains("connected") && heard.contains("answer []"), heard.constData());
        QCOMPARE(asked.count(), 0);
    }

    // The temporary folder holds the socket's folder only when nobody else can rename it away
    // there and this user can make it there; else (a folder others can write that is not sticky,
    // another user's, one this user cannot write, one that is not there) the socket goes to a
    // private folder of ours in /tmp, and a later start of the real application still reaches the
    // first. Nothing of ours lands in a folder that cannot serve.
    void aTemporaryFolderThatCannotServeLeavesTheSocketToTmp_data()
    {
        QTest::addColumn<int>("mode");  // -1: not there
        QTest::addColumn<bool>("foreign");
        // The folder's group: our own, or one that another account has as its own (nogroup).
        QTest::addColumn<bool>("sharedGroup");
        QTest::addColumn<bool>("used");
        QTest::newRow("open to all, sticky") << 01777 << false << false << true;
        QTest::newRow("open to all, not sticky") << 0777 << false << false << false;
        QTest::newRow("a shared group can write, not sticky") << 0770 << false << true << false;
        // What a umask of 002 gives: the group is ours alone, as good as us.
        QTest::newRow("our own group can write, not sticky") << 0770 << false << false
                                                             << tavrin::platform::ProgramPathCheck::GroupIsOursAlone(::getgid());
        QTest::newRow("another user's") << 0755 << true << false << false;
        QTest::newRow("ours, not writable (0500)") << 0500 << false << false << false;
        QTest::newRow("not there") << -1 << false << false << false;
    }
    void aTemporaryFolderThatCannotServeLeavesTheSocketToTmp()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreign);
        QFETCH(bool, sharedGroup);
        QFETCH(bool, used);
        if ((foreign || sharedGroup) && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user or group");
        TestHome home;
        // Short, whatever the session's temporary folder: this is about who may make names in it.
        QTemporaryDir base(QStringLiteral("/tmp/ts-XXXXXX"));
        const QString temp = base.filePath(QStringLiteral("tmp"));
        const QByteArray tempName = QFile::encodeName(temp);
        if (mode >= 0) {
            QVERIFY(QDir().mkpath(temp));
            QCOMPARE(::chmod(tempName.constData(), mode_t(mode)), 0);
        }
        if (foreign)
            QCOMPARE(::chown(tempName.constData(), 65534, 65534), 0);
        if (sharedGroup)
            QCOMPARE(::chown(tempName.constData(), ::getuid(), 65534), 0);
        const auto giveBack = qScopeGuard([&] {
            ::chown(tempName.constData(), ::getuid(), ::getgid());
            ::chmod(tempName.constData(), 0700);
        });
        const NoRuntimeFolder session(temp, home.path());

        // Run as a user runs it: root would write a folder whatever its mode.
        QProcess first;
        StartFirstInstance(first, SpecialFolders::Library(), {}, true);
        const auto stopFirst = qScopeGuard([&first] { Stop(first); });
        const QByteArray said = ReadUntil(first, &QProcess::readAllStandardOutput, "ready\n");
        QVERIFY2(said.contains("ready\n"), (said + first.readAllStandardError()).constData());
        const QString socket = QFile::decodeName(said.mid(said.indexOf("socket ") + 7).split('\n').first());
        QCOMPARE(socket.startsWith(temp + QLatin1Char('/')), used);
        if (!used)
            QVERIFY2(socket.startsWith(QStringLiteral("/tmp/tavrin-%1").arg(::getuid())), qPrintable(socket));
        const QStringList made = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        QCOMPARE(!made.isEmpty(), used);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
        QVERIFY2(asked.contains("asked tavrin://open/folder\n"), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
    }
};

// Run with --first-instance PROFILE [ARGUMENTS...], this program is an instance of its own for the
// tests above, claiming the profile as the application does: it says where it listens and "ready"
// once it holds the profile, "asked" with the arguments of each hand-over, and "superseded" when
// it hands over to an earlier instance and ends (0); a start that hands over ends with 0, one
// refused with 1, its refusal on its error output.
int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--first-instance") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]));
        QStringList given;
        for (int i = 3; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        if (!instance.Claim(given)) {
            if (instance.Refusal().isEmpty()) {
                std::printf("handed over\n");
                return 0;
            }
            std::fprintf(stderr, "refused: %s\n", qPrintable(instance.Refusal()));
            return 1;
        }
        QObject::connect(&instance, &SingleInstance::activationRequested, &app, [](const QStringList& arguments) {
            std::printf("asked %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
            std::fflush(stdout);
        });
        QObject::connect(&instance, &SingleInstance::superseded, &app, [] {
            std::printf("superseded\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        std::printf("socket %s\nready\n", qPrintable(instance.SocketPath()));
        std::fflush(stdout);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
