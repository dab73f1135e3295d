// The keeper's watch on its files: what it costs, how it notices without one, and a cause that lasts
// or comes and goes noted once.

#include "platform/AgentPidFile.h"
#include "single/InstanceLock.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"
#include "platform/StateWatch.h"
#include "single/RuntimeFolder.h"
#include "support/FullTmpfs.h"
#include "support/InotifyTaken.h"
#include "support/KeeperFacts.h"
#include "support/LockingProcess.h"
#include "support/NamesMade.h"
#include "support/OtherUserReach.h"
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
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::StateWatch;

namespace {

// A KeepAlive agent whose program says "started" each time it starts, then stays; its keeper's
// folder is in a runtime folder of its own.
using Agent = TestAgent;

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

// No other test runs as this user: the inotify instances counted to him are these tests' to take.
constexpr uid_t kKeeperUser = 4377;

// Why the real keeper cannot run as kKeeperUser in the home; "" when it can (the home and the
// agent's runtime folder are then his).
QString keeperUserRefusal(const QString& home, const Agent& agent)
{
    if (::getuid() != 0)
        return QStringLiteral("runs the keeper as a user of its own (inotify instances are counted per user, and other "
                              "tests run beside it as this one), which only root may");
    if (const QString refusal = OtherUserReach::Refusal(QDir::tempPath(), kKeeperUser); !refusal.isEmpty())
        return refusal;
    if (!KeeperFacts::HandTo(kKeeperUser, home, agent))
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
                                                  QStringLiteral("--clear-groups"), KeeperFacts::Program(), agent.pidFile, agent.out, agent.err, home,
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

} // namespace

class TestKeeperWatch : public QObject {
    Q_OBJECT
private slots:
    // Another program making and removing its files beside the keeper's, in its folder and the
    // one above, wakes the keeper for nothing: the watch reads what came once a coalescing wait,
    // however much came, and a neighbour's names bring no look. Its wake-ups are counted against
    // those waits: a keeper that answers each change wakes for each, thousands of times here.
    void aNeighbourChurningFilesCostsTheKeeperLittle()
    {
        TestHome home;
        const Agent agent(home.path());
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        const QByteArray folders[] = {QFile::encodeName(agent.folder),
                                      QFile::encodeName(QFileInfo(agent.folder).path())};

        const qint64 wokeBefore = WakeUps::Of(keeper);
        QVERIFY(wokeBefore >= 0);
        QElapsedTimer window;
        window.start();
        // Bounded: 4,000 files made and removed in each folder, a pair every half millisecond
        // or so, as a busy neighbour would.
        const int pairs = 4000;
        for (int i = 0; i < pairs; ++i) {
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
        QTest::qWait(4 * StateWatch::kCoalesceMs);
        const qint64 woke = WakeUps::Of(keeper) - wokeBefore;
        const qint64 windowMs = window.elapsed();
        const QByteArray cost = QStringLiteral("%1 wake-ups in %2 ms for %3 changes").arg(woke).arg(windowMs).arg(pairs * 2 * 2).toUtf8();
        qInfo("%s", cost.constData());
        // The notice, the wait's end, and the event loop's own wake-up between them.
        QVERIFY2(WakeUps::WithinPace(woke, windowMs, StateWatch::kCoalesceMs, 3), cost.constData());
        QVERIFY(KeeperFacts::RecordNames(agent, keeper, program));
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
        QVERIFY(keeper.process.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        QVERIFY(KeeperFacts::RecordNames(agent, keeper.pid(), program));
        QCOMPARE(watchesOf(keeper.pid()), instancesTaken ? -1 : 2);
        if (!instancesTaken) {
            QCOMPARE(::rename(QFile::encodeName(runtime).constData(), QFile::encodeName(away).constData()), 0);
            QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 0, 60000);
        }

        // Looking without a watch: a look a second, and nothing between them.
        const qint64 wokeBefore = WakeUps::Of(keeper.pid());
        QVERIFY(wokeBefore >= 0);
        QElapsedTimer window;
        window.start();
        QTest::qWait(5000);
        const qint64 woke = WakeUps::Of(keeper.pid()) - wokeBefore;
        const qint64 windowMs = window.elapsed();
        const QByteArray cost = QStringLiteral("%1 wake-ups in %2 ms").arg(woke).arg(windowMs).toUtf8();
        qInfo("%s", cost.constData());
        QVERIFY2(WakeUps::WithinPace(woke, windowMs, StateWatch::kLookMs, 2), cost.constData());

        if (!instancesTaken)
            QCOMPARE(::rename(QFile::encodeName(away).constData(), QFile::encodeName(runtime).constData()), 0);
        QVERIFY(QFile::remove(agent.pidFile));
        QVERIFY(QFile::remove(agent.lockFile));
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::RecordNames(agent, keeper.pid(), program) && KeeperFacts::LockHeldBy(agent, keeper.pid()), 60000);
        if (instancesTaken) {
            QCOMPARE(KeeperFacts::LinesWith(agent.err, QStringLiteral("the system gives no watch")), 1);
            // Given back, the instances make a watch again.
            taken.reset();
            QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 2, 60000);
            QTRY_COMPARE_WITH_TIMEOUT(KeeperFacts::LinesWith(agent.err, QStringLiteral("is watched again")), 1, 60000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 2, 60000);
            // A folder that went away is no fault of the watch's: nothing noted of it.
            QCOMPARE(KeeperFacts::LinesWith(agent.err, QStringLiteral("watch")), 0);
        }
        QVERIFY(KeeperFacts::RecordNames(agent, keeper.pid(), program));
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
        QVERIFY(keeper.process.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 first = AgentPidFile::Read(agent.pidFile).programPid;
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 1, 60000);

        QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
        QVERIFY(TestProcesses::Signal(first, SIGKILL));
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 2, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(KeeperFacts::LinesWith(agent.err, cause), 1, 60000);
        // Several tries later: still one note.
        QTest::qWait(1500);
        QCOMPARE(KeeperFacts::LinesWith(agent.err, cause), 1);
        QVERIFY2(KeeperFacts::LinesWith(agent.err, QStringLiteral("tavrin-keeper: ")) - KeeperFacts::LinesWith(agent.err, QStringLiteral("starting it again")) == 1,
                 qPrintable(KeeperFacts::ReadText(agent.err)));

        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QTRY_VERIFY2_WITH_TIMEOUT([&] {
            const qint64 now = AgentPidFile::Read(agent.pidFile).programPid;
            return KeeperFacts::Replaced(now, first) && KeeperFacts::IsAlive(now) && KeeperFacts::RecordNames(agent, keeper.pid(), now);
        }(), qPrintable(KeeperFacts::ReadText(agent.err)), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(KeeperFacts::LinesWith(agent.err, over), 1, 60000);
        QCOMPARE(KeeperFacts::LinesWith(agent.err, cause), 1);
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
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 keeper = LaunchAgentLoader::RunningPid(agent.label);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        const QString lockNote = QStringLiteral("the lock %1 was taken away under this keeper; put back").arg(agent.lockFile);
        const int times = 8;
        for (int i = 0; i < times; ++i) {
            QVERIFY(QDir(agent.folder).removeRecursively());
            QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::RecordNames(agent, keeper, program) && KeeperFacts::LockHeldBy(agent, keeper), 60000);
        }
        QCOMPARE(KeeperFacts::LinesWith(agent.err, lockNote), 1);
        // Once it stops, one line more tells how many more times it came.
        const QRegularExpression repeats(QStringLiteral("%1[^\\n]* \\(so again ([0-9]+) more times over [0-9]+ s; none in the last [0-9]+ s\\)")
                                             .arg(QRegularExpression::escape(lockNote)));
        QTRY_VERIFY_WITH_TIMEOUT(repeats.match(KeeperFacts::ReadText(agent.err)).hasMatch(), 60000);
        QVERIFY2(repeats.match(KeeperFacts::ReadText(agent.err)).captured(1).toInt() >= times - 1, qPrintable(KeeperFacts::ReadText(agent.err)));
        QCOMPARE(KeeperFacts::LinesWith(agent.err, lockNote), 2);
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
        QVERIFY(keeper.process.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(KeeperFacts::LinesWith(agent.err, QStringLiteral("the system gives no watch")), 1, 60000);
        QCOMPARE(watchesOf(keeper.pid()), -1);

        if (runtimeAway)
            QCOMPARE(::rename(QFile::encodeName(runtime).constData(), QFile::encodeName(away).constData()), 0);
        else
            QCOMPARE(::chmod(folder.constData(), 0000), 0);
        taken.reset();
        // The look that opened an instance set what it could: had it said so, it would be written.
        QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), watchesMeanwhile, 60000);
        QCOMPARE(KeeperFacts::LinesWith(agent.err, QStringLiteral("watched again")), 0);

        if (runtimeAway)
            QCOMPARE(::rename(QFile::encodeName(away).constData(), QFile::encodeName(runtime).constData()), 0);
        else
            QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watchesOf(keeper.pid()), 2, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(KeeperFacts::LinesWith(agent.err, QStringLiteral("is watched again")), 1, 60000);
        QCOMPARE(KeeperFacts::LinesWith(agent.err, QStringLiteral("the system gives no watch")), 1);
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
        QVERIFY(keeper->process.waitForStarted(60000));
        const qint64 pid = keeper->pid();
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(watchesOf(pid), 2, 60000);

        const int times = 5;
        for (int i = 0; i < times; ++i) {
            if (unreadable) {
                QCOMPARE(::chmod(folder.constData(), 0000), 0);
                // Seen: the mend that finds it so lets the folder's watch go.
                if (i == 0)
                    QTRY_COMPARE_WITH_TIMEOUT(KeeperFacts::LinesWith(agent.err, cause), 1, 60000);
                else
                    QTRY_COMPARE_WITH_TIMEOUT(watchesOf(pid), 1, 60000);
                QCOMPARE(::chmod(folder.constData(), 0700), 0);
                QTRY_COMPARE_WITH_TIMEOUT(watchesOf(pid), 2, 60000);
            } else {
                QVERIFY(QFile::remove(agent.lockFile));
            }
            QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::LockHeldBy(agent, pid), 60000);
        }
        QCOMPARE(KeeperFacts::LinesWith(agent.err, cause), 1);
        if (!over.isEmpty())
            QCOMPARE(KeeperFacts::LinesWith(agent.err, over), 1);

        // Ended within the quiet time (or, on a machine so slow that it has passed, after it):
        // the count is written either way.
        keeper.reset();
        QVERIFY(!KeeperFacts::IsAlive(pid));
        const QString log = KeeperFacts::ReadText(agent.err);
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
        QCOMPARE(KeeperFacts::LinesWith(agent.err, cause), 2);
        if (!over.isEmpty())
            QCOMPARE(KeeperFacts::LinesWith(agent.err, over), 2);
        // (A mode changed between the mend's look at the folder and its write of the record is the
        // record's cause, told with its end.)
        const int recordNotWritten = KeeperFacts::LinesWith(agent.err, QStringLiteral("record not written"));
        QVERIFY2(recordNotWritten == KeeperFacts::LinesWith(agent.err, QStringLiteral("record written again")), qPrintable(log));
        QVERIFY2(KeeperFacts::LinesWith(agent.err, QStringLiteral("tavrin-keeper: ")) - KeeperFacts::LinesWith(agent.err, QStringLiteral("starting it again"))
                         - 2 * recordNotWritten
                     == (over.isEmpty() ? 2 : 3),
                 qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestKeeperWatch)
#include "tst_keeperwatch.moc"
