#include "platform/AgentPidFile.h"
#include "platform/KeeperBackOff.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "support/AsAUser.h"
#include "support/FakeDaemon.h"
#include "support/KeeperFacts.h"
#include "support/LockingProcess.h"
#include "support/StrayDescriptors.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"
#include "support/UnwritableFolder.h"
#include "support/WakeUps.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using tavrin::platform::LaunchAgentLoader;

namespace {
// A guard against a hang only: a keeper and the program it starts run long before it, also beside
// a busy machine's other work (a start there has taken over five seconds).
constexpr int kStartMs = 60000;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The agent's variables, as every list of these tests sets them.
const QList<QPair<QString, QString>> kVariables{{QStringLiteral("TQTRACE"), QStringLiteral("a&b")}, {QStringLiteral("TQNORESTART"), QStringLiteral("1")}};

QString plistText(const QString& label, const QString& program, const QStringList& arguments, const QString& out,
                  bool keepAlive)
{
    return QString::fromUtf8(TestAgent::Text({label, QStringList{program} + arguments, out, QString(), keepAlive, kVariables}));
}

// The same, its program's error log (and the keeper's notes) going to err.
QString plistText(const QString& label, const QString& program, const QStringList& arguments, const QString& out,
                  const QString& err)
{
    return QString::fromUtf8(TestAgent::Text({label, QStringList{program} + arguments, out, err, true, kVariables}));
}

// A process that exists and is no zombie.
bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The application's own agent in a test home: the installed program (a fake daemon) under the
// agent's home in Application Support, the list the application writes for it (not written), and
// where that list goes.
struct OwnAgent : TestAgent {
    static Options Own()
    {
        Options options;
        options.label = QStringLiteral("com.example.own");
        options.program = QDir(tavrin::platform::SpecialFolders::ApplicationSupport()).filePath(options.label + QStringLiteral("/bin/tavrind"));
        options.ownRuntime = false;
        options.environment = kVariables;
        options.writeList = false;
        return options;
    }
    explicit OwnAgent(const QString& home)
        : TestAgent(home, Own())
    {
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
    }
    // What its one run wrote: the application's arguments.
    QString ranAsWritten() const { return QStringLiteral("args: [-home] [%1]").arg(support); }
};
} // namespace

class TestLaunchAgentLoader : public QObject {
    Q_OBJECT
private slots:
    // One agent through its whole life: the odd characters in its paths must survive the property
    // list's escaping and reach the started program unchanged.
    void loadStartsOnceAndUnloadStops()
    {
        TestHome home;
        const QString folder = QDir(home.path()).filePath(QStringLiteral("odd & <folder> 'x'"));
        QDir().mkpath(folder);
        const QString program = QDir(folder).filePath(QStringLiteral("tavrind"));
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        const QString out = QDir(folder).filePath(QStringLiteral("out & log.txt"));
        const QString plist = QDir(folder).filePath(QStringLiteral("com.example.agent.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.agent"), program, {QStringLiteral("-home"), folder}, out, true));

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        const qint64 pid = LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent"));
        QVERIFY(pid > 0);
        // Held before it can write its pid file, the keeper is not taken for its program.
        TestProcesses::Signal(pid, SIGSTOP);
        const qint64 early = LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.agent"));
        TestProcesses::Signal(pid, SIGCONT);
        QVERIFY2(early != pid, "the keeper's own pid was given as the program's");
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.agent")) > 0, kStartMs);
        QVERIFY(LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.agent")) != pid);
        QTRY_VERIFY(readText(out).contains(QStringLiteral("TQNORESTART=1")));
        const QString output = readText(out);
        QVERIFY2(output.contains(QStringLiteral("args: [-home] [%1]").arg(folder)), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("TQTRACE=a&b")));

        // Loading a running agent succeeds and starts nothing new.
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent")), pid);

        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent")), 0);
        // Unloading what is not running is no failure: an upgrade must not be blocked by it.
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);

        // A stopped agent starts again on the next load (this is how the periodic reload revives it).
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        const qint64 again = LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent"));
        QVERIFY(again > 0 && again != pid);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.agent")) > 0, kStartMs);
        const qint64 kept = LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.agent"));

        // Its list gone (as with the whole Library removed), the agent is still unloaded: the one
        // the list's file name names, its keeper found by the lock it holds.
        QVERIFY(QFile::remove(plist));
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
        QVERIFY(!isAlive(again));
        QTRY_VERIFY(!isAlive(kept));
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent")), 0);
    }

    // The keeper holds nothing of the application's, nor does the program it keeps: whatever this
    // process holds at the start without the flag that closes it on exec (another thread's pipe, a
    // file it opened), the keeper's only descriptors that a program of its would inherit are
    // standard input, output and error.
    void aStartedKeeperHoldsNothingOfTheApplications()
    {
        TestHome home;
        const QString folder = QDir(home.path()).filePath(QStringLiteral("agent"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = QDir(folder).filePath(QStringLiteral("tavrind"));
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        const QString label = QStringLiteral("com.example.held");
        const QString plist = QDir(folder).filePath(label + QStringLiteral(".plist"));
        writeText(plist, plistText(label, program, {}, QDir(folder).filePath(QStringLiteral("out.txt")), true));
        const auto unload = qScopeGuard([&plist] { LaunchAgentLoader::Unload(plist); });

        const StrayDescriptors strays;
        QVERIFY(strays.IsOpen());
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0);
        QCOMPARE(strays.HeldBy(keeper), QStringList());
        QCOMPARE(StrayDescriptors::Inheritable(keeper), (QStringList{"0", "1", "2"}));
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(label) > 0, kStartMs);
        const qint64 kept = LaunchAgentLoader::ProgramPid(label);
        QCOMPARE(strays.HeldBy(kept), QStringList());
    }

    // A start that hands over to an instance already running ends each keeper it started, with
    // the program each runs, and nothing else: a keeper another process started runs on.
    void aStartThatHandsOverEndsOnlyTheKeepersItStarted()
    {
        TestHome home;
        const TestAgent ours(home.path());
        TestAgent::Options options;
        options.label = QStringLiteral("com.example.others");
        options.program = QDir(home.path()).filePath(QStringLiteral("stays-others"));
        options.ownRuntime = false;
        const TestAgent others(home.path(), options);
        QVERIFY(TestFiles::Write(others.program, "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.2; done\n", true));
        const auto unload = qScopeGuard([&] {
            LaunchAgentLoader::Unload(ours.plist);
            LaunchAgentLoader::Unload(others.plist);
        });
        // The other agent loaded by another process (this program again).
        QCOMPARE(QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), others.plist}), 0);
        QCOMPARE(LaunchAgentLoader::Load(ours.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(ours.label) > 0 && LaunchAgentLoader::ProgramPid(others.label) > 0, kStartMs);
        const qint64 keeper = LaunchAgentLoader::RunningPid(ours.label);
        const qint64 program = LaunchAgentLoader::ProgramPid(ours.label);
        const qint64 othersKeeper = LaunchAgentLoader::RunningPid(others.label);
        const qint64 othersProgram = LaunchAgentLoader::ProgramPid(others.label);

        LaunchAgentLoader::EndStartedHere();
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(keeper) && !isAlive(program), kStartMs);
        QCOMPARE(LaunchAgentLoader::RunningPid(ours.label), 0);
        QVERIFY(isAlive(othersKeeper) && isAlive(othersProgram));
        QCOMPARE(LaunchAgentLoader::RunningPid(others.label), othersKeeper);
        QCOMPARE(LaunchAgentLoader::ProgramPid(others.label), othersProgram);
    }

    // A program that ends at once is started again and again, never sooner than the throttle
    // allows; the agent stays loaded throughout; unloading ends it all.
    void aKeepAliveAgentIsStartedAgainThrottled()
    {
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "400");
        const QString program = QDir(home.path()).filePath(QStringLiteral("quick"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("quick.txt"));
        writeText(program, QStringLiteral("#!/bin/sh\necho started\nexit 3\n"));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.quick.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.quick"), program, {}, out, true));
        // Whatever fails below, nothing is left running.
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(QStringLiteral("com.example.quick"));
        QVERIFY(keeper > 0);
        QTRY_VERIFY(readText(out).count(QStringLiteral("started")) >= 3);
        const qint64 elapsed = clock.elapsed();
        const qsizetype starts = readText(out).count(QStringLiteral("started"));
        QVERIFY2(elapsed >= (starts - 1) * 400 - 50, qPrintable(QStringLiteral("%1 starts in %2 ms").arg(starts).arg(elapsed)));
        // Loaded all along: a load starts no second keeper.
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.quick")), keeper);

        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.quick")), 0);
        const qsizetype stopped = readText(out).count(QStringLiteral("started"));
        QTest::qWait(600);
        QCOMPARE(readText(out).count(QStringLiteral("started")), stopped);
        qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
    }

    // A program that keeps ending soon after its start (its port held by another program, say)
    // is started again less and less often, up to a cap; a run that lasted a while brings the
    // short wait back. Each wait is the back-off's for the runs as the keeper measured them, so a
    // loaded machine's slow start of the script changes the figures, not the verdict.
    void aProgramThatKeepsEndingIsStartedAgainLessOften()
    {
        TestHome home;
        // Waits from 250 ms, capped at 3000 ms; a run of 500 ms or more counts as settled.
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "250");
        const QString program = QDir(home.path()).filePath(QStringLiteral("failing"));
        const QString count = QDir(home.path()).filePath(QStringLiteral("count"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("failing.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("failing-errors.txt"));
        // Runs 1-6 end at once, run 7 lasts 600 ms (a daemon that came up and was asked to restart),
        // run 8 ends at once, run 9 stays.
        writeText(program, QStringLiteral("#!/bin/sh\nn=$(( $(cat '%1' 2>/dev/null || echo 0) + 1 ))\necho $n >'%1'\n"
                                          "echo \"start $(date +%s%3N)\"\n"
                                          "[ $n -eq 7 ] && sleep 0.6\n[ $n -ge 9 ] && exec sleep 60\nexit 1\n")
                               .arg(count));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.failing.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.failing"), program, {}, out, true)
                             .replace(QStringLiteral("</dict>\n</plist>"),
                                      QStringLiteral("<key>StandardErrorPath</key><string>%1</string>\n</dict>\n</plist>").arg(err)));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(readText(out).count(QStringLiteral("start ")) >= 9, 60000);
        QList<qint64> starts;
        for (const QString& line : readText(out).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("start ")))
                starts.append(line.mid(6).toLongLong());
        }
        // The keeper's line for each exit: how long the run lasted and how long it waits.
        const QRegularExpression exitLine(QStringLiteral(" ended \\(status 1\\) after (\\d+) ms; starting it again in (\\d+) ms"));
        QList<qint64> ran;
        QList<qint64> waits;
        for (auto match = exitLine.globalMatch(readText(err)); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            ran.append(next.captured(1).toLongLong());
            waits.append(next.captured(2).toLongLong());
        }
        QStringList texts;
        for (qsizetype i = 0; i < waits.size(); ++i)
            texts.append(QStringLiteral("ran %1, waited %2 (%3)")
                             .arg(ran.at(i))
                             .arg(waits.at(i))
                             .arg(i + 1 < starts.size() ? starts.at(i + 1) - starts.at(i) : -1));
        const QByteArray seen = texts.join(QStringLiteral("; ")).toUtf8();
        QVERIFY2(waits.size() >= 8 && starts.size() >= 9, seen.constData());
        // The waits are the back-off's (doubling from 250 ms, capped at 3000, short again after
        // a settled run) for the runs the keeper measured; run 7 lasted at least its sleep.
        tavrin::platform::KeeperBackOff expected(250);
        for (qsizetype i = 0; i < 8; ++i)
            QVERIFY2(waits.at(i) == expected.NextWait(ran.at(i), tavrin::platform::KeeperBackOff::Exit::Crash), seen.constData());
        QVERIFY2(ran.at(6) >= 600, seen.constData());
        // And each was waited out (a coarse timer may fire up to 5 % early) before the next start.
        for (qsizetype i = 0; i < 8; ++i)
            QVERIFY2(starts.at(i + 1) - starts.at(i) >= waits.at(i) * 95 / 100, seen.constData());
    }

    // A keeper that waits out its back-off starts its program at once when asked to: the
    // application saw the cause of the exits go.
    void aWaitingKeeperStartsItsProgramWhenAsked()
    {
        TestHome home;
        // Ten minutes: a second start within the test's patience can only be the one asked for.
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "600000");
        const QString program = QDir(home.path()).filePath(QStringLiteral("once"));
        const QString count = QDir(home.path()).filePath(QStringLiteral("count"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("once.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("once-errors.txt"));
        writeText(program, QStringLiteral("#!/bin/sh\nn=$(( $(cat '%1' 2>/dev/null || echo 0) + 1 ))\necho $n >'%1'\n"
                                          "echo started\n[ $n -ge 2 ] && exec sleep 60\nexit 1\n")
                               .arg(count));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString label = QStringLiteral("com.example.once");
        const QString plist = QDir(home.path()).filePath(label + QStringLiteral(".plist"));
        writeText(plist, plistText(label, program, {}, out, err));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });

        // Nothing to ask of a keeper that is not there.
        QVERIFY(!LaunchAgentLoader::StartNow(label));
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readText(out).count(QStringLiteral("started")), 1, kStartMs);
        // Once the keeper waits (it noted the program's end; its record may lag), it takes the
        // request at once.
        QTRY_VERIFY_WITH_TIMEOUT(readText(err).contains(QStringLiteral(" ended (status 1) after ")), kStartMs);
        QVERIFY2(LaunchAgentLoader::StartNow(label), qPrintable(readText(LaunchAgentLoader::PidFilePath(label))));
        QTRY_COMPARE_WITH_TIMEOUT(readText(out).count(QStringLiteral("started")), 2, kStartMs);
        // A running program is left alone (the keeper ignores a request that comes before its
        // record says that the program runs).
        QTRY_VERIFY_WITH_TIMEOUT(!LaunchAgentLoader::StartNow(label), kStartMs);
        QVERIFY(LaunchAgentLoader::RunningPid(label) > 0);
        QTest::qWait(300);
        QCOMPARE(readText(out).count(QStringLiteral("started")), 2);
    }

    // A keeper this process started is the agent's keeper only in the profile it was started for,
    // also before it has written its record: the profile's folder becoming another (a home made
    // another's) finds no keeper and no program there, and the first profile finds its own again.
    void aKeeperStartedForAnotherProfileIsNotThisOnes()
    {
        TestHome home;
        const QString label = QStringLiteral("com.example.elsewhere");
        const QString program = QDir(home.path()).filePath(QStringLiteral("tavrind"));
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        const QString plist = QDir(home.path()).filePath(label + QStringLiteral(".plist"));
        writeText(plist, plistText(label, program, {}, QDir(home.path()).filePath(QStringLiteral("out.txt")), true));
        // A folder at the record's name: the keeper runs, but never writes its record.
        const QString pidFile = LaunchAgentLoader::PidFilePath(label);
        QVERIFY(QDir().mkpath(QDir(pidFile).filePath(QStringLiteral("inside"))));
        const auto stop = qScopeGuard([&] {
            QDir(pidFile).removeRecursively();
            LaunchAgentLoader::Unload(plist);
        });
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(label) > 0, kStartMs);
        const qint64 keeper = LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0);
        {
            TestHome other;
            QVERIFY(LaunchAgentLoader::PidFilePath(label) != pidFile);
            QCOMPARE(LaunchAgentLoader::RunningPid(label), qint64(0));
            QCOMPARE(LaunchAgentLoader::ProgramPid(label), qint64(0));
        }
        QCOMPARE(LaunchAgentLoader::RunningPid(label), keeper);
        QVERIFY(!QFileInfo(pidFile).isFile());
    }

    // The keeper starts its program again at a moment it cannot write its record. Meanwhile the
    // program is still known as the keeper's own child (never a process that only runs the same
    // program), and once the cause is gone the keeper writes the record again by itself, naming
    // the program that has run all along.
    void aRecordTheKeeperCouldNotWriteHeals_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("its folder cannot be written") << QStringLiteral("folder");
        QTest::newRow("a folder at its name") << QStringLiteral("name");
    }
    void aRecordTheKeeperCouldNotWriteHeals()
    {
        QFETCH(QString, cause);
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200");
        const QString label = QStringLiteral("com.example.record");
        const QString program = QDir(home.path()).filePath(QStringLiteral("tavrind"));
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("record.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("record-errors.txt"));
        const QString plist = QDir(home.path()).filePath(label + QStringLiteral(".plist"));
        writeText(plist, plistText(label, program, {}, out, true)
                             .replace(QStringLiteral("</dict>\n</plist>"),
                                      QStringLiteral("<key>StandardErrorPath</key><string>%1</string>\n</dict>\n</plist>").arg(err)));
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid"));
        QProcess impostor;
        std::unique_ptr<UnwritableFolder> unwritable;
        qint64 keeper = 0;
        const auto stop = qScopeGuard([&] {
            if (keeper > 0)
                TestProcesses::Signal(keeper, SIGCONT);
            unwritable.reset();
            QDir(pidFile).removeRecursively();
            LaunchAgentLoader::Unload(plist);
            impostor.kill();
            impostor.waitForFinished(5000);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(label) > 0, kStartMs);
        keeper = LaunchAgentLoader::RunningPid(label);
        const qint64 first = LaunchAgentLoader::ProgramPid(label);
        QTRY_COMPARE(tavrin::platform::AgentPidFile::Read(pidFile).programPid, first);
        QVERIFY(!LaunchAgentLoader::RecordLags(label));

        // Held first: a live keeper puts back a record taken from under it at once, so the folder
        // is made at the record's name while the keeper cannot look. The program then ends while
        // its keeper is held: it waits, a zombie, and the only live process running the program
        // is one the keeper did not start.
        QVERIFY(TestProcesses::Signal(keeper, SIGSTOP));
        if (cause == QLatin1String("folder")) {
            unwritable = std::make_unique<UnwritableFolder>(LaunchAgentLoader::StateFolder());
            if (!unwritable->ok())
                QSKIP(qPrintable(unwritable->why()));
        } else {
            QVERIFY(QFile::remove(pidFile));
            QVERIFY(QDir().mkpath(QDir(pidFile).filePath(QStringLiteral("inside"))));
        }
        QVERIFY(TestProcesses::Signal(first, SIGKILL));
        QTRY_VERIFY(!isAlive(first));
        impostor.start(program, QStringList{});
        QVERIFY(impostor.waitForStarted(60000));
        QTRY_VERIFY(readText(QStringLiteral("/proc/%1/cmdline").arg(impostor.processId())).contains(program));
        QCOMPARE(LaunchAgentLoader::ProgramPid(label), qint64(0));
        // A keeper whose record names what ended is asked to start it (when it has a record).
        if (unwritable)
            QVERIFY(LaunchAgentLoader::StartNow(label));
        QVERIFY(TestProcesses::Signal(keeper, SIGCONT));

        // Started again, and known while the record still names what ran before.
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(label) > 0, 30000);
        const qint64 second = LaunchAgentLoader::ProgramPid(label);
        QVERIFY(second != first && second != impostor.processId());
        QVERIFY(isAlive(second));
        QVERIFY(tavrin::platform::AgentPidFile::Read(pidFile).programPid != second);
        QVERIFY(LaunchAgentLoader::RecordLags(label));
        QTRY_VERIFY(readText(err).contains(QStringLiteral("tavrin-keeper: record not written, trying again until it is: Cannot write ")));
        // Meanwhile the keeper idles: it tries again at its retry's pace, though a try leaves its
        // traces in the folder it watches (the fault woke it for each of its own traces).
        const qint64 wokeBefore = WakeUps::Of(keeper);
        QVERIFY(wokeBefore >= 0);
        QElapsedTimer window;
        window.start();
        QTest::qWait(5000);
        const qint64 woke = WakeUps::Of(keeper) - wokeBefore;
        const qint64 windowMs = window.elapsed();
        QVERIFY2(KeeperFacts::IdlesAtItsPace(woke, windowMs), qPrintable(QStringLiteral("%1 wake-ups in %2 ms").arg(woke).arg(windowMs)));

        if (unwritable)
            unwritable->Release();
        else
            QVERIFY(QDir(pidFile).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(tavrin::platform::AgentPidFile::Read(pidFile).programPid, second, 15000);
        QVERIFY(!LaunchAgentLoader::RecordLags(label));
        QCOMPARE(LaunchAgentLoader::ProgramPid(label), second);
        QCOMPARE(LaunchAgentLoader::RunningPid(label), keeper);
        QTRY_VERIFY(readText(err).contains(QStringLiteral("tavrin-keeper: record written again: ") + pidFile));
        // One line for the whole time it could not be written, however often it was tried.
        QCOMPARE(readText(err).count(QStringLiteral("record not written")), 1);
    }

    // A kept program in our tree whose folder another user has taken over between two starts is
    // not started again: the keeper says why in its error log.
    void aKeptProgramOthersCouldSwapIsNotStartedAgain()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200");
        const QString bin = QDir(tavrin::platform::SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.example.kept/bin"));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(bin));
        const QString program = QDir(bin).filePath(QStringLiteral("kept"));
        const QString go = QDir(home.path()).filePath(QStringLiteral("go"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("kept.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("kept-errors.txt"));
        writeText(program, QStringLiteral("#!/bin/sh\necho started\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexit 3\n").arg(go));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.kept.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.kept"), program, {}, out, true)
                             .replace(QStringLiteral("</dict>\n</plist>"),
                                      QStringLiteral("<key>StandardErrorPath</key><string>%1</string>\n</dict>\n</plist>").arg(err)));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_COMPARE(readText(out).count(QStringLiteral("started")), 1);
        // Another user's now.
        QVERIFY(::chown(QFile::encodeName(bin).constData(), 65534, 65534) == 0);
        writeText(go, QString());
        QTRY_VERIFY_WITH_TIMEOUT(readText(err).contains(QStringLiteral("cannot start %1: %2 belongs to another user").arg(program, bin)), 60000);
        QTest::qWait(500);
        QCOMPARE(readText(out).count(QStringLiteral("started")), 1);
    }

    // A log that cannot be opened (its folder gone, a full or read-only disk) costs the program
    // its output, never its start.
    void anUnopenableLogDoesNotKeepTheProgramFromStarting()
    {
        TestHome home;
        const QString program = QDir(home.path()).filePath(QStringLiteral("marker"));
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        writeText(program, QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 30\n").arg(marker));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString out = QDir(home.path()).filePath(QStringLiteral("no such folder/out.txt"));
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.nolog.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.nolog"), program, {}, out, true));
        const auto stop = qScopeGuard([&] { LaunchAgentLoader::Unload(plist); });

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY(QFile::exists(marker));
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.nolog")) > 0, kStartMs);
    }

    // The daemon under TQNORESTART exits on a restart request; its keeper brings it back at once
    // once it has run longer than the throttle. A keeper that dies takes its daemon with it.
    void aDaemonThatExitsForARestartComesBack()
    {
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "1000");
        const QString daemonHome = QDir(home.path()).filePath(QStringLiteral("daemon"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("daemon.log"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("daemon-errors.log"));
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.daemon.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.daemon"), QStringLiteral(TAVRIN_STANDIN_DIR "/tavrind"),
                                   {QStringLiteral("-home"), daemonHome, QStringLiteral("--test-control")}, out, true)
                             .replace(QStringLiteral("</dict>\n</plist>"),
                                      QStringLiteral("<key>StandardErrorPath</key><string>%1</string>\n</dict>\n</plist>").arg(err)));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY(readText(out).contains(QStringLiteral("READY http://127.0.0.1:")));
        // (The keeper's record names the program once it has started it: the program may say so first.)
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.daemon")) > 0, 30000);
        const qint64 first = LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.daemon"));
        const QString url = readText(out).section(QStringLiteral("READY "), 1).section(QLatin1Char('\n'), 0, 0);

        QNetworkAccessManager network;
        auto send = [&](const QByteArray& method, const QString& path, const QByteArray& key) {
            QNetworkRequest request(QUrl(url + path));
            request.setRawHeader("X-API-Key", key);
            request.setTransferTimeout(3000);
            QNetworkReply* reply = network.sendCustomRequest(request, method);
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(4000);
            reply->deleteLater();
            return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
        };
        const QByteArray key = QJsonDocument::fromJson(send("GET", QStringLiteral("/__standin/state"), {}).second)
                                   .object().value(QStringLiteral("apiKey")).toString().toUtf8();
        QTest::qWait(1100); // longer than the throttle
        QCOMPARE(send("POST", QStringLiteral("/rest/system/restart"), key).first, 200);
        // The keeper brings it back at once, not the reload timer a minute later.
        QTRY_VERIFY_WITH_TIMEOUT(readText(err).contains(QStringLiteral(" ended (status 3) after ")), 30000);
        QVERIFY2(readText(err).contains(QStringLiteral("; starting it again in 0 ms")), qPrintable(readText(err)));
        QTRY_VERIFY_WITH_TIMEOUT(send("GET", QStringLiteral("/rest/system/status"), key).first == 200
                                     && LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.daemon")) > 0
                                     && LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.daemon")) != first, 30000);
        QVERIFY(readText(out).contains(QStringLiteral("EXITING FOR RESTART")));

        const qint64 keeper = LaunchAgentLoader::RunningPid(QStringLiteral("com.example.daemon"));
        const qint64 second = LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.daemon"));
        QVERIFY(second > 0 && keeper != second);
        TestProcesses::Signal(keeper, SIGKILL);
        QTRY_VERIFY(!isAlive(second));
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.daemon")), 0);
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
        qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
    }

    // A program that cannot be run at all (its interpreter is missing) fails once a start: one
    // line in the error log, and no second one for the end of the child that tried to run it,
    // so whoever counts the exits there counts one.
    void aStartThatFailsIsOneLineAndOneExit()
    {
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "50");
        const QString program = QDir(home.path()).filePath(QStringLiteral("broken"));
        writeText(program, QStringLiteral("#!/no/such/interpreter\n"));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString out = QDir(home.path()).filePath(QStringLiteral("broken.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("broken-errors.txt"));
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.broken.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.broken"), program, {}, out, true)
                             .replace(QStringLiteral("</dict>\n</plist>"),
                                      QStringLiteral("<key>StandardErrorPath</key><string>%1</string>\n</dict>\n</plist>").arg(err)));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(readText(err).count(QStringLiteral("cannot start %1").arg(program)) >= 3, 10000);
        QVERIFY(LaunchAgentLoader::Unload(plist) == 0);
        const QString said = readText(err);
        QVERIFY2(!said.contains(QStringLiteral(" ended (")), qPrintable(said));
        QCOMPARE(said.count(QStringLiteral("tavrin-keeper: ")), said.count(QStringLiteral("tavrin-keeper: cannot start ")));
    }

    // The keeper starts each note on a line of its own in the error log it shares with its
    // program: after a line the program left unfinished it writes a line end first, after a whole
    // one none. What a note quotes of others (another keeper's program and host) goes in as
    // plain words, set apart by nothing: whoever shows the line sets it apart, once.
    void aKeepersNoteStartsALineOfItsOwn_data()
    {
        QTest::addColumn<QByteArray>("said"); // what the program writes to its error log at each start
        QTest::newRow("an unfinished line") << QByteArray("tavrind: closing the dat");
        QTest::newRow("a whole line") << QByteArray("tavrind: closing\n");
        QTest::newRow("nothing") << QByteArray();
    }
    void aKeepersNoteStartsALineOfItsOwn()
    {
        QFETCH(QByteArray, said);
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "50");
        const QString label = QStringLiteral("com.example.unfinished");
        const QString words = QDir(home.path()).filePath(QStringLiteral("words"));
        QVERIFY(TestFiles::Write(words, said));
        const QString once = QDir(home.path()).filePath(QStringLiteral("ended once"));
        const QString started = QDir(home.path()).filePath(QStringLiteral("started"));
        // It ends after its first start, and stays after the next; each start notes its pid once its words are out.
        const QString program = QDir(home.path()).filePath(QStringLiteral("unfinished"));
        QVERIFY(TestFiles::Write(program, QStringLiteral("#!/bin/sh\ncat '%1' >&2\necho $$ >>'%3'\n[ -e '%2' ] && exec sleep 60\n"
                                                         "touch '%2'\nexit 1\n")
                                              .arg(words, once, started).toUtf8(), true));
        const QString out = QDir(home.path()).filePath(QStringLiteral("unfinished.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("unfinished-errors.txt"));
        const QString plist = QDir(home.path()).filePath(label + QStringLiteral(".plist"));
        writeText(plist, plistText(label, program, {}, out, err));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        // Its second start, which stays, has written its words and is the program the record
        // names: a pid other than the first start's, which the record names for a while after
        // that one ended.
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(started).count('\n') >= 2, kStartMs);
        const qint64 staying = TestFiles::Read(started).split('\n').value(1).toLongLong();
        QVERIFY(staying > 0 && staying != TestFiles::Read(started).split('\n').value(0).toLongLong());
        const QString pidFile = LaunchAgentLoader::PidFilePath(label);
        QTRY_COMPARE_WITH_TIMEOUT(tavrin::platform::AgentPidFile::Read(pidFile).programPid, staying, kStartMs);
        const qint64 keeper = LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0);
        QVERIFY(readText(err).contains(QStringLiteral(" ended (status 1)")));

        // A second keeper for the same record leaves, and says who holds its lock.
        QProcess second;
        second.start(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper"),
                     {pidFile, QString(), err, home.path(), QStringLiteral("--"), program});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);

        const QByteArray log = TestFiles::Read(err);
        QVERIFY2(log.endsWith('\n'), log.constData());
        QList<QByteArray> lines = log.split('\n');
        lines.removeLast();
        QList<QByteArray> notes;
        for (const QByteArray& line : lines) {
            if (line.startsWith("tavrin-keeper: "))
                notes.append(line);
            else
                QCOMPARE(line, said.trimmed());
            QVERIFY2(line.count("tavrin-keeper: ") <= 1 && !line.contains("tavrin-keeper: ") == !line.startsWith("tavrin-keeper: "),
                     log.constData());
        }
        QCOMPARE(lines.size() - notes.size(), said.isEmpty() ? 0 : 2);
        QVERIFY2(notes.size() >= 2 && notes.first().contains(" ended (status 1) after "), log.constData());
        const auto leaves = std::find_if(notes.cbegin(), notes.cend(),
                                         [](const QByteArray& note) { return note.contains("another keeper already runs for "); });
        QVERIFY2(leaves != notes.cend(), log.constData());
        QVERIFY2(leaves->contains(QStringLiteral("(process %1 of ").arg(keeper).toUtf8()), log.constData());
        QVERIFY2(!log.contains("\xe2\x81\xa8") && !log.contains("\xe2\x81\xa9") && !log.contains("<U+"), log.constData());
    }

    // The record of a keeper that died names a pid that another process has taken since, one
    // whose command line starts with the keeper's path: another user's (whom we, as root, could
    // even signal), or one of ours that does not hold the keeper's lock; or a record that names
    // no kept program and no lock beside it. None is our keeper: a load starts
    // one, and neither a request to start at once nor an unload touches that process.
    void aPidTakenByAnotherProcessIsNotTheKeeper_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<QString>("form");
        QTest::newRow("another user's process") << true << QStringLiteral("keeper's");
        QTest::newRow("our process without the keeper's lock") << false << QStringLiteral("keeper's");
        QTest::newRow("our process, a record of no keeper") << false << QStringLiteral("bare");
    }
    void aPidTakenByAnotherProcessIsNotTheKeeper()
    {
        QFETCH(bool, otherUser);
        QFETCH(QString, form);
        if (otherUser && ::getuid() != 0)
            QSKIP("runs a process as another user, which only root may");
        TestHome home;
        const QString label = QStringLiteral("com.example.taken");
        const QString program = QDir(home.path()).filePath(QStringLiteral("stays"));
        writeText(program, QStringLiteral("#!/bin/sh\necho started\nexec sleep 60\n"));
        QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
        const QString out = QDir(home.path()).filePath(QStringLiteral("stays.txt"));
        const QString plist = QDir(home.path()).filePath(label + QStringLiteral(".plist"));
        writeText(plist, plistText(label, program, {}, out, true));

        const QString keeper = QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");
        QStringList command{QStringLiteral("/bin/bash"), QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 60"), keeper};
        if (otherUser)
            command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--")} + command;
        QProcess impostor;
        impostor.start(otherUser ? QStringLiteral("setpriv") : command.takeFirst(), command);
        QVERIFY2(impostor.waitForStarted(60000), qPrintable(impostor.errorString()));
        const auto stop = qScopeGuard([&] {
            LaunchAgentLoader::Unload(plist);
            impostor.kill();
            impostor.waitForFinished(5000);
        });
        const qint64 taken = impostor.processId();
        QTRY_VERIFY(QFile(QStringLiteral("/proc/%1/cmdline").arg(taken)).open(QIODevice::ReadOnly)
                    && readText(QStringLiteral("/proc/%1/cmdline").arg(taken)).startsWith(keeper + QLatin1Char('\0')));

        // What the dead keeper left: its record, waiting to start the program, and its lock file.
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid"));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(LaunchAgentLoader::StateFolder()));
        tavrin::platform::AgentPidFile::Record record;
        record.pid = taken;
        record.program = keeper;
        record.programPath = program;
        QString error;
        if (form == QLatin1String("keeper's")) {
            QVERIFY2(tavrin::platform::AgentPidFile::Write(pidFile, record, &error), qPrintable(error));
            writeText(pidFile + QStringLiteral(".lock"), QString());
        } else {
            writeText(pidFile, QStringLiteral("{\"pid\":%1,\"program\":\"%2\"}\n").arg(taken).arg(keeper));
        }

        QCOMPARE(LaunchAgentLoader::RunningPid(label), qint64(0));
        QVERIFY(!LaunchAgentLoader::StartNow(label));
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_COMPARE(readText(out).count(QStringLiteral("started")), 1);
        const qint64 ours = LaunchAgentLoader::RunningPid(label);
        QVERIFY(ours > 0 && ours != taken);
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
        QVERIFY(!isAlive(ours));
        QVERIFY2(isAlive(taken), "the other process was stopped");
    }

    void aCalendarAgentIsAcceptedButNotRun()
    {
        TestHome home;
        const QString program = QDir(home.path()).filePath(QStringLiteral("job"));
        FakeDaemon::Write(program, QStringLiteral("x"));
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.job.plist"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("job.txt"));
        writeText(plist, plistText(QStringLiteral("com.example.job"), program, {}, out, false));
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.job")), 0);
        QVERIFY(!QFile::exists(out));
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
    }

    // The property list is read again whenever the file on disk may have changed, also within
    // the moment after an earlier read, also when only its inode or content tells.
    void aChangedPropertyListIsReadAgain_data()
    {
        QTest::addColumn<bool>("backdated");
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten in place at once") << false << QStringLiteral("rewrite");
        QTest::newRow("settled, then rewritten in place") << true << QStringLiteral("rewrite");
        QTest::newRow("settled, then replaced by a settled copy") << true << QStringLiteral("replace");
        QTest::newRow("settled, then removed") << true << QStringLiteral("remove");
    }
    void aChangedPropertyListIsReadAgain()
    {
        QFETCH(bool, backdated);
        QFETCH(QString, change);
        TestHome home;
        const QString label = QStringLiteral("com.example.once");
        const QString out = QDir(home.path()).filePath(QStringLiteral("once.txt"));
        const QString plist = QDir(home.path()).filePath(label + QStringLiteral(".plist"));
        // Two lists of the same size: a program that writes one word and ends.
        auto listSaying = [&](const QString& word) {
            return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                  "<key>Label</key><string>%1</string>\n<key>ProgramArguments</key><array>"
                                  "<string>/bin/sh</string><string>-c</string><string>echo %2 &gt;&gt; '%3'</string>"
                                  "</array>\n<key>RunAtLoad</key><true/>\n</dict>\n</plist>\n")
                .arg(label, word, out);
        };
        const QDateTime settled = QDateTime::currentDateTime().addSecs(-3600);
        auto settle = [&](const QString& path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(settled, QFileDevice::FileModificationTime));
        };
        auto loadAndWaitFor = [&](const QString& word) {
            QCOMPARE(LaunchAgentLoader::Load(plist), 0);
            QTRY_VERIFY(readText(out).endsWith(word + QLatin1Char('\n')));
            QTRY_COMPARE(LaunchAgentLoader::RunningPid(label), 0);
        };

        writeText(plist, listSaying(QStringLiteral("one")));
        if (backdated)
            settle(plist);
        loadAndWaitFor(QStringLiteral("one"));
        // Unchanged, it is still the same agent.
        loadAndWaitFor(QStringLiteral("one"));
        QCOMPARE(readText(out), QStringLiteral("one\none\n"));

        if (change == QLatin1String("rewrite")) {
            writeText(plist, listSaying(QStringLiteral("two")));
        } else if (change == QLatin1String("replace")) {
            const QString copy = plist + QStringLiteral(".new");
            writeText(copy, listSaying(QStringLiteral("two")));
            settle(copy);
            QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(plist).constData()) == 0);
        } else {
            QVERIFY(QFile::remove(plist));
            QVERIFY(LaunchAgentLoader::Load(plist) != 0);
            return;
        }
        QCOMPARE(QFileInfo(plist).size(), qint64(listSaying(QStringLiteral("one")).toUtf8().size()));
        loadAndWaitFor(QStringLiteral("two"));
    }

    // The application's own agent runs the program and arguments of the list the application
    // writes, or nothing: a list in its place that would run anything else, or that another user
    // could have placed, is written again with the application's text before anything runs.
    void theOwnAgentRunsOnlyTheApplicationsProgram_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("another program") << QStringLiteral("shell") << true;
        QTest::newRow("the program with other arguments") << QStringLiteral("arguments") << true;
        QTest::newRow("a Program key naming another") << QStringLiteral("program key") << true;
        QTest::newRow("an environment that loads other code") << QStringLiteral("environment") << true;
        QTest::newRow("a link to the very list") << QStringLiteral("link") << true;
        QTest::newRow("the very list, others may change it") << QStringLiteral("others write") << true;
        QTest::newRow("no property list") << QStringLiteral("garbage") << true;
        QTest::newRow("the same agent, laid out otherwise") << QStringLiteral("same") << false;
    }
    void theOwnAgentRunsOnlyTheApplicationsProgram()
    {
        QFETCH(QString, planted);
        QFETCH(bool, rewritten);
        TestHome home;
        const OwnAgent agent(home.path());
        const QString marker = QDir(home.path()).filePath(QStringLiteral("pwned"));
        const QByteArray shell = plistText(agent.label, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)}, agent.out, true).toUtf8();
        QByteArray text;
        if (planted == QLatin1String("shell"))
            text = shell;
        else if (planted == QLatin1String("arguments"))
            text = plistText(agent.label, agent.program, {QStringLiteral("-home"), home.path()}, agent.out, true).toUtf8();
        else if (planted == QLatin1String("program key"))
            text = QByteArray(agent.text).replace("<dict>\n", "<dict>\n<key>Program</key><string>/bin/sh</string>\n");
        else if (planted == QLatin1String("environment"))
            text = QByteArray(agent.text).replace("<key>TQNORESTART</key>", "<key>LD_PRELOAD</key><string>/nowhere/x.so</string><key>TQNORESTART</key>");
        else if (planted == QLatin1String("garbage"))
            text = "garbage";
        else if (planted == QLatin1String("same"))
            text = QByteArray(agent.text).replace("<dict>\n", "<dict>\n<!-- kept by hand -->\n\n");
        else
            text = agent.text;
        if (planted == QLatin1String("link")) {
            const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere.plist"));
            QVERIFY(TestFiles::Write(elsewhere, text));
            QVERIFY(QFile::link(elsewhere, agent.plist));
        } else {
            QVERIFY(TestFiles::Write(agent.plist, text));
            if (planted == QLatin1String("others write"))
                QVERIFY(::chmod(QFile::encodeName(agent.plist).constData(), 0666) == 0);
        }
        const auto stop = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });

        QString said;
        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }, &said), 0);
        QCOMPARE(said.isEmpty(), !rewritten);
        if (rewritten) {
            QVERIFY2(said.startsWith(QStringLiteral("The launch agent %1 is written again").arg(agent.plist)), qPrintable(said));
            if (planted == QLatin1String("shell"))
                QVERIFY2(said.endsWith(QStringLiteral("it would run /bin/sh -c touch '%1'").arg(marker)), qPrintable(said));
        }
        const QFileInfo info(agent.plist);
        QVERIFY(!info.isSymLink());
        QCOMPARE(TestFiles::Read(agent.plist), rewritten ? agent.text : text);
        struct stat mode {};
        QVERIFY(::lstat(QFile::encodeName(agent.plist).constData(), &mode) == 0);
        if (rewritten)
            QCOMPARE(mode.st_mode & 07777, mode_t(0600));
        QTRY_VERIFY(readText(agent.out).contains(agent.ranAsWritten()));
        // The keeper records the program's number once it started it: a loaded machine may run the
        // program's first lines before that.
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, kStartMs);
        // Loaded again as the reload does: the same agent, nothing written.
        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }, &said), 0);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(readText(agent.out).count(QStringLiteral("args:")), 1);
    }

    // The reload leaves a keeper that runs the agent as checked alone, whatever its list now says:
    // the list is read and checked again, and written anew, before a keeper starts from it.
    void aListChangedUnderARunningKeeperIsCheckedBeforeTheNextStart()
    {
        TestHome home;
        const OwnAgent agent(home.path());
        const QString marker = QDir(home.path()).filePath(QStringLiteral("pwned"));
        QVERIFY(TestFiles::Write(agent.plist, agent.text));
        const auto stop = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QString said;
        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }, &said), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, kStartMs);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);

        const QByteArray shell = plistText(agent.label, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)}, agent.out, true).toUtf8();
        QVERIFY(TestFiles::Write(agent.plist, shell));
        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }, &said), 0);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);

        // The keeper ends; the next load starts one only from the list written anew.
        QVERIFY(TestProcesses::Signal(keeper, SIGKILL));
        QTRY_COMPARE(LaunchAgentLoader::RunningPid(agent.label), qint64(0));
        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }, &said), 0);
        QVERIFY2(said.startsWith(QStringLiteral("The launch agent %1 is written again").arg(agent.plist)), qPrintable(said));
        QCOMPARE(TestFiles::Read(agent.plist), agent.text);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, kStartMs);
        QVERIFY(!QFile::exists(marker));
    }

    // A keeper still running anything but the agent as the application writes it (started before
    // its list was mended) is stopped, and one that runs the application's agent takes its place:
    // another program, but also the program with an environment that loads other code, other
    // outputs or another working folder. So is one found by the minute's reload, which compares a
    // keeper with the agent as last checked; the new keeper it then leaves alone.
    void aKeeperOfAnotherProgramGivesWay_data()
    {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<bool>("checkedBefore");
        QTest::newRow("another program") << QStringLiteral("program") << false;
        QTest::newRow("an environment that loads other code") << QStringLiteral("environment") << false;
        QTest::newRow("other outputs") << QStringLiteral("outputs") << false;
        QTest::newRow("another working folder") << QStringLiteral("folder") << false;
        QTest::newRow("an environment that loads other code, at the reload") << QStringLiteral("environment") << true;
        QTest::newRow("other outputs, at the reload") << QStringLiteral("outputs") << true;
    }
    void aKeeperOfAnotherProgramGivesWay()
    {
        QFETCH(QString, runs);
        QFETCH(bool, checkedBefore);
        TestHome home;
        const OwnAgent agent(home.path());
        // The list it was started from, and what its program wrote first, where.
        QByteArray text = agent.text;
        QString firstOut = agent.out;
        QString firstSaid = agent.ranAsWritten();
        if (runs == QLatin1String("program")) {
            const QString foreign = QDir(home.path()).filePath(QStringLiteral("foreign"));
            QVERIFY(TestFiles::Write(foreign, "#!/bin/sh\necho foreign\ntrap 'exit 0' TERM\nwhile :; do sleep 0.2; done\n", true));
            text = plistText(agent.label, foreign, {}, agent.out, true).toUtf8();
            firstSaid = QStringLiteral("foreign");
        } else if (runs == QLatin1String("environment")) {
            text.replace("<key>TQNORESTART</key>", "<key>LD_PRELOAD</key><string>/nowhere/x.so</string><key>TQNORESTART</key>");
        } else if (runs == QLatin1String("outputs")) {
            firstOut = QDir(home.path()).filePath(QStringLiteral("other.txt"));
            text = plistText(agent.label, agent.program, {QStringLiteral("-home"), agent.support}, firstOut, true).toUtf8();
        } else {
            text.replace("</dict>\n</plist>", QStringLiteral("<key>WorkingDirectory</key><string>%1</string>\n</dict>\n</plist>")
                                                  .arg(home.path()).toUtf8());
        }
        const auto stop = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        if (checkedBefore) {
            QVERIFY(TestFiles::Write(agent.plist, agent.text));
            QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }), 0);
            QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, kStartMs);
            QCOMPARE(LaunchAgentLoader::Unload(agent.plist), 0);
            QVERIFY(TestFiles::Write(agent.out, QByteArray()));
        }
        QVERIFY(TestFiles::Write(agent.plist, text));
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY(readText(firstOut).contains(firstSaid));
        const qint64 oldKeeper = LaunchAgentLoader::RunningPid(agent.label);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(agent.label) > 0, kStartMs);
        const qint64 oldProgram = LaunchAgentLoader::ProgramPid(agent.label);
        // Only a program started anew writes here from now on.
        QVERIFY(TestFiles::Write(agent.out, QByteArray()));

        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }), 0);
        QVERIFY(!isAlive(oldKeeper));
        QVERIFY(!isAlive(oldProgram));
        QTRY_VERIFY(readText(agent.out).contains(agent.ranAsWritten()));
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        QVERIFY(keeper > 0 && keeper != oldKeeper);
        QCOMPARE(TestFiles::Read(agent.plist), agent.text);
        QCOMPARE(LaunchAgentLoader::LoadOwn(agent.plist, [&] { return agent.text; }), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), keeper);
    }

    // A keeper's lock held by a process of ours closed to lookers: looked at as a user, it cannot
    // be proved a keeper (a keeper can be looked into), nor told from a holder the user cannot
    // see: the agent counts as held by one that cannot be seen from here, and an unload, the
    // application's --unload-agent too, signals nobody and fails, saying so; the record stays. One
    // that can look into it proves it holds the lock, and stops it.
    void aKeepersLockHeldByOneClosedToLookersIsHeldUnseen()
    {
        TestHome home;
        const QString label = QStringLiteral("com.example.locked");
        const QString program = QDir(home.path()).filePath(QStringLiteral("stays"));
        QVERIFY(TestFiles::Write(program, "#!/bin/sh\necho started\nexec sleep 60\n", true));
        const QString out = QDir(home.path()).filePath(QStringLiteral("stays.txt"));
        // A list of this profile's, as the application's --unload-agent takes.
        const QString plist = QDir(tavrin::platform::SpecialFolders::LaunchAgents()).filePath(label + QStringLiteral(".plist"));
        QVERIFY(QDir().mkpath(QFileInfo(plist).path()));
        writeText(plist, plistText(label, program, {}, out, true));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(LaunchAgentLoader::StateFolder()));
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid"));
        const QString lockFile = pidFile + QStringLiteral(".lock");
        QVERIFY(TestFiles::Write(lockFile, "1\ntavrin-keeper\nelsewhere\n"));
        QCOMPARE(::chmod(QFile::encodeName(lockFile).constData(), 0600), 0);
        LockingProcess holder(lockFile, LockingProcess::Kind::HiddenLocks);
        QString why;
        QVERIFY2(holder.Ready(&why), qPrintable(why));
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(plist); });

        // Its record, as a keeper of ours closed to lookers would leave it.
        tavrin::platform::AgentPidFile::Record record;
        record.pid = holder.Pid();
        record.program = QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");
        record.programPath = program;
        record.lockDescriptor = holder.Descriptor();
        QVERIFY2(tavrin::platform::AgentPidFile::Write(pidFile, record, &why), qPrintable(why));
        {
            const AsAUser user;
            QVERIFY(user.ok());
            QCOMPARE(LaunchAgentLoader::RunningPid(label), qint64(-1));
            QCOMPARE(LaunchAgentLoader::Unload(plist, &why), 1);
            QVERIFY2(why.contains(QStringLiteral("is held by a holder that cannot be seen from here")), qPrintable(why));
        }
        QVERIFY(holder.IsRunning());
        QVERIFY(QFile::exists(pidFile));

        // The application's command line, looking as a user does.
        QProcess app;
        const QString tavrin = QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin"));
        const QStringList unloadAgent{QStringLiteral("--unload-agent"), plist};
        if (::geteuid() == 0)
            app.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                             QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-sys_ptrace"), tavrin}
                                                     + unloadAgent);
        else
            app.start(tavrin, unloadAgent);
        QVERIFY(app.waitForFinished(30000));
        QVERIFY2(app.readAllStandardError().contains("cannot be seen from here"), "the unload does not say why");
        QVERIFY(app.exitCode() != 0);
        QVERIFY(QFile::exists(pidFile));
        QVERIFY(holder.IsRunning());
        QVERIFY(!readText(out).contains(QStringLiteral("started")));
        // Root looks into any process: the holder is proved ours, a keeper the record does not
        // name, and is stopped through a descriptor of it; then the agent is gone.
        if (::geteuid() == 0) {
            QCOMPARE(LaunchAgentLoader::Unload(plist, &why), 0);
            QTRY_VERIFY(!holder.IsRunning());
            QVERIFY(!QFile::exists(pidFile));
        }
    }

    // Nothing is read from, written into or run for a list in a folder another user could change,
    // and a missing list is not made by a load.
    void anOwnAgentThatCannotBeHadRunsNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("agents folder others can change") << QStringLiteral("folder");
        QTest::newRow("no list") << QStringLiteral("missing");
    }
    void anOwnAgentThatCannotBeHadRunsNothing()
    {
        QFETCH(QString, situation);
        TestHome home;
        const QString label = QStringLiteral("com.example.own");
        const QString agents = tavrin::platform::SpecialFolders::LaunchAgents();
        const QString plist = QDir(agents).filePath(label + QStringLiteral(".plist"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("own.txt"));
        const QByteArray own = plistText(label, QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, out, true).toUtf8();
        QVERIFY(QDir().mkpath(agents));
        const QByteArray planted = plistText(label, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("true")}, out, true).toUtf8();
        if (situation == QLatin1String("folder")) {
            QVERIFY(TestFiles::Write(plist, planted));
            QVERIFY(::chmod(QFile::encodeName(agents).constData(), 0777) == 0);
        }
        const auto stop = qScopeGuard([&] { LaunchAgentLoader::Unload(plist); });

        QString said;
        QCOMPARE(LaunchAgentLoader::LoadOwn(plist, [&] { return own; }, &said), 1);
        QVERIFY(said.isEmpty());
        QCOMPARE(LaunchAgentLoader::RunningPid(label), 0);
        QCOMPARE(QDir(agents).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 situation == QLatin1String("folder") ? QStringList{label + QStringLiteral(".plist")} : QStringList());
        if (situation == QLatin1String("folder"))
            QCOMPARE(TestFiles::Read(plist), planted);
    }

    // A list that cannot be read loads nothing, and unloads nothing; a missing one unloads the
    // agent its file name names (none runs here).
    void brokenPropertyListsFail_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("unloaded");
        QTest::newRow("missing file") << QString() << 0;
        QTest::newRow("not xml") << QStringLiteral("<plist><dict><key>Label</key>") << 1;
        QTest::newRow("no program") << QStringLiteral("<plist version=\"1.0\"><dict><key>Label</key><string>x</string></dict></plist>") << 1;
        QTest::newRow("no label") << QStringLiteral(
            "<plist version=\"1.0\"><dict><key>ProgramArguments</key><array><string>/bin/true</string></array>"
            "<key>KeepAlive</key><true/></dict></plist>") << 1;
    }
    void brokenPropertyListsFail()
    {
        QFETCH(QString, content);
        QFETCH(int, unloaded);
        TestHome home;
        const QString plist = QDir(home.path()).filePath(QStringLiteral("agent.plist"));
        if (!content.isNull())
            writeText(plist, content);
        QVERIFY(LaunchAgentLoader::Load(plist) != 0);
        QCOMPARE(LaunchAgentLoader::Unload(plist), unloaded);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A helper: another process that loads an agent, then ends.
    if (argc == 3 && qstrcmp(argv[1], "--load") == 0)
        return LaunchAgentLoader::Load(QString::fromLocal8Bit(argv[2]));
    TestLaunchAgentLoader test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_launchagentloader.moc"
