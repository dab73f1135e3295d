// What a running keeper follows of its home's path before each start of its program: never into a
// profile a start would refuse (a data folder another user put at its path, or one others can
// change), and never so that a home whose file system stopped answering keeps it from its stop.

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "support/HungMount.h"
#include "support/KeeperFacts.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/stat.h>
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
};

QTEST_GUILESS_MAIN(TestKeeperFollows)
#include "tst_keeperfollows.moc"
