// What a running keeper follows of its home's path before each start of its program: never into a
// profile a start would refuse (a data folder another user put at its path, or one others can
// change), and never so that a home whose file system stopped answering keeps it from its stop,
// from its notes, or holds anything of its own in a look left waiting.

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "support/ForkedPiece.h"
#include "support/HungMount.h"
#include "support/KeeperFacts.h"
#include "support/NoCloseRange.h"
#include "support/StallingMount.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::SpecialFolders;

namespace {

// The keeper as the loader starts it, for the agent's program, its home and the logs given.
void startKeeper(QProcess& keeper, const TestAgent& agent, const QString& home, const QString& err)
{
    QCOMPARE(tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(agent.pidFile).path()), 0);
    keeper.start(KeeperFacts::Program(), {agent.pidFile, agent.out, err, QDir::rootPath(), QStringLiteral("--"), agent.program,
                                          QStringLiteral("-home"), home});
    QVERIFY(keeper.waitForStarted(60000));
}

// What the process holds open: "0 -> /dev/null", one line each.
QStringList heldBy(qint64 pid)
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        char target[4096];
        const ssize_t size = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        held << fd + QStringLiteral(" -> ") + QString::fromLocal8Bit(target, int(qMax<ssize_t>(size, 0)));
    }
    return held;
}

// Why a program started here cannot be given a kernel without close_range; "" when it can.
QString withoutCloseRange()
{
    QString refusal;
    const QByteArray said = ForkedPiece::Run([] { return NoCloseRange::Apply() ? QByteArray() : QByteArray("no system call filter can be set here"); },
                                             [] {
                                                 const long closed = ::syscall(SYS_close_range, 1000U, 1000U, 0U);
                                                 return closed < 0 && errno == ENOSYS ? QByteArray("refused") : QByteArray("ran");
                                             },
                                             &refusal);
    return !refusal.isEmpty() || said == "refused" ? refusal : QStringLiteral("the filter let close_range run");
}

} // namespace

class TestKeeperFollows : public QObject {
    Q_OBJECT

private slots:
    void init() { qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200"); }
    void cleanup() { qunsetenv("TAVRIN_KEEPER_THROTTLE_MS"); }

    // While the keeper runs, the data folder is moved away and another put at its path, holding a
    // profile of the same layout: another user's (as in a shared sticky folder), or one that others
    // can change. When the program ends, the keeper writes nothing in it (its notes go on into the
    // log it holds, the one of the folder moved away), starts nothing for it, and says why once,
    // as a start says it.
    void aProfileAStartWouldRefuseIsNotFollowed_data()
    {
        QTest::addColumn<bool>("otherUsers");
        QTest::newRow("another user's folder") << true;
        QTest::newRow("a folder others can change") << false;
    }
    void aProfileAStartWouldRefuseIsNotFollowed()
    {
        QFETCH(bool, otherUsers);
        if (otherUsers && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs the superuser");
        TestHome home;
        const TestAgent agent(home.path());
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString err = QDir(SpecialFolders::Logs()).filePath(QStringLiteral("kept-error.log"));
        QVERIFY(QDir().mkpath(SpecialFolders::Logs()));
        QProcess keeper;
        const auto stopped = qScopeGuard([&] {
            keeper.kill();
            keeper.waitForFinished(10000);
        });
        startKeeper(keeper, agent, agent.support, err);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;

        const QString away = data + QStringLiteral(".away");
        QVERIFY(QDir().rename(data, away));
        QVERIFY(QDir().mkpath(agent.support));
        QVERIFY(QDir().mkpath(SpecialFolders::Logs()));
        if (otherUsers)
            QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), data}), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0777), 0);
        QVERIFY(TestProcesses::Signal(program, SIGTERM));

        const QString held = QString(err).replace(data, away);
        const QByteArray said = "cannot start " + QFile::encodeName(agent.program) + ": tavrin cannot use the folder " + QFile::encodeName(data);
        // (A hang guard only: noted at the keeper's next start.)
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(held).contains(said), 60000);
        QVERIFY2(TestFiles::Read(held).contains(" ended ("), TestFiles::Read(held).constData());
        QVERIFY(!QFileInfo::exists(err));
        QCOMPARE(AgentPidFile::Read(agent.pidFile).programPid, 0);
        QCOMPARE(KeeperFacts::LinesWith(held, QString::fromUtf8(said)), 1);
    }

    // The keeper's home lies on a mount that stops answering once the program runs (a FUSE server
    // that hangs, a network home whose server is gone). The program ends: the keeper's look at its
    // home's path before the next start waits on the mount aside, the keeper says that its home
    // does not answer, and it still ends on SIGTERM alone, as an unload asks it to.
    void aKeeperWhoseHomeHangsStillStops()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs the superuser");
        TestHome home;
        const TestAgent agent(home.path());
        QTemporaryDir above;
        const QString kept = QDir(above.path()).filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(kept));
        QProcess keeper;
        const auto stopped = qScopeGuard([&] {
            keeper.kill();
            keeper.waitForFinished(10000);
        });
        startKeeper(keeper, agent, kept, agent.err);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;

        // Declared after the keeper: aborted first, so a keeper that waits on it is let go.
        HungMount hung(above.path());
        if (!hung.ok())
            QSKIP(qPrintable(hung.why()));
        QVERIFY(TestProcesses::Signal(program, SIGTERM));
        // (Hang guards only.)
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(agent.err).contains("its home " + QFile::encodeName(kept) + " does not answer"), 60000);
        keeper.terminate();
        QVERIFY(keeper.waitForFinished(60000));
        QCOMPARE(keeper.exitStatus(), QProcess::NormalExit);
    }

    // The keeper's look at its home waits on a mount that stopped answering. The looking process
    // holds the standard descriptors and the pipe it answers on, and nothing else of the keeper's
    // (its lock and its home held so would keep every later keeper out), on a kernel without
    // close_range too. Once the mount answers (here: is aborted) the look ends, and it is reaped
    // then, not at the keeper's next start of its program, which is far off.
    void aLookLeftWaitingHoldsNothingAndIsReaped_data()
    {
        QTest::addColumn<bool>("closeRange");
        QTest::newRow("a kernel with close_range") << true;
        QTest::newRow("a kernel without close_range") << false;
    }
    void aLookLeftWaitingHoldsNothingAndIsReaped()
    {
        QFETCH(bool, closeRange);
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs the superuser");
        if (const QString why = closeRange ? QString() : withoutCloseRange(); !why.isEmpty())
            QSKIP(qPrintable(why));
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "600000");
        TestHome home;
        const TestAgent agent(home.path());
        QTemporaryDir above;
        const QString kept = QDir(above.path()).filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(kept));
        QProcess keeper;
        const auto stopped = qScopeGuard([&] {
            keeper.kill();
            keeper.waitForFinished(10000);
        });
        if (!closeRange)
            keeper.setChildProcessModifier([] {
                if (!NoCloseRange::Apply())
                    ::_exit(121);
            });
        startKeeper(keeper, agent, kept, agent.err);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;

        // Declared after the keeper: aborted first, so a keeper that waits on it is let go.
        std::optional<HungMount> hung(std::in_place, above.path());
        if (!hung->ok())
            QSKIP(qPrintable(hung->why()));
        QVERIFY(TestProcesses::Signal(program, SIGTERM));
        // The end is noted once the look has been waited for; the look is then the keeper's one
        // process (the program waits ten minutes for its next start).
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(agent.err).contains(" ended ("), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(TestProcesses::ChildrenOf(keeper.processId()).size(), qsizetype(1), 60000);
        const qint64 look = TestProcesses::ChildrenOf(keeper.processId()).value(0);
        const QStringList held = heldBy(look);
        // Standard input, output and error, and its answer's pipe.
        QVERIFY2(held.size() == 4 && held.filter(QRegularExpression(QStringLiteral("^([3-9]|[1-9][0-9]+) -> pipe:"))).size() == 1,
                 qPrintable(held.join(QLatin1Char('\n'))));

        hung.reset();
        // (A hang guard only.)
        QVERIFY2(QTest::qWaitFor([look] { return TestProcesses::State(look) == 0; }, 60000),
                 "the look that answered at last was not reaped: it stays a zombie of the keeper's");
        QVERIFY(TestProcesses::IsAlive(keeper.processId()));
    }

    // The keeper's home and its error log lie on a file system that stops answering once the
    // program runs (a FUSE server that hangs). The program ends: the keeper's thread waits on
    // nothing of that file system, neither to note the end in the log nor to look at how the log
    // ends, and goes on: its record says that the program waits, and it ends on SIGTERM alone.
    void aKeeperWhoseLogHangsGoesOn()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs the superuser");
        TestHome home;
        const TestAgent agent(home.path());
        QTemporaryDir above;
        QProcess keeper;
        const auto stopped = qScopeGuard([&] {
            keeper.kill();
            keeper.waitForFinished(10000);
        });
        // Declared after the keeper: aborted first, so a keeper that waits on it is let go.
        StallingMount mount(above.path());
        if (!mount.ok())
            QSKIP(qPrintable(mount.why()));
        const QString log = QDir(above.path()).filePath(QStringLiteral("log"));
        startKeeper(keeper, agent, QDir(above.path()).filePath(QStringLiteral("home")), log);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const qint64 program = AgentPidFile::Read(agent.pidFile).programPid;
        // Its notes go there.
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(keeper.processId())),
                 QDir(QFileInfo(above.path()).canonicalFilePath()).filePath(QStringLiteral("log")));

        mount.Stall();
        QVERIFY(TestProcesses::Signal(program, SIGTERM));
        // (Hang guards only.)
        QVERIFY2(QTest::qWaitFor([&agent] { return AgentPidFile::Read(agent.pidFile).programPid == 0; }, 60000),
                 "the keeper's record never said that the program waits: its thread waits on the log");
        keeper.terminate();
        QVERIFY(keeper.waitForFinished(60000));
        QCOMPARE(keeper.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_GUILESS_MAIN(TestKeeperFollows)
#include "tst_keeperfollows.moc"
