// A keeper whose daemon home is gone (the Library removed, or restored from a copy, while it runs):
// it runs no program out of it again, says why in its log and leaves; and the application's
// --unload-agent still finds it as this profile's keeper, wherever its record lies, and stops it.

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "single/LaunchAgentLoader.h"
#include "single/RuntimeFolder.h"
#include "support/KeeperFacts.h"
#include "support/TestAgent.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::RuntimeFolder;
using tavrin::platform::SpecialFolders;

namespace {

// The Library as a user leaves it: removed; or restored from a copy (the copy made, the Library
// removed, the copy put in its place), so the home's path reaches another folder.
bool leave(const QString& how)
{
    const QString library = SpecialFolders::Library();
    const QString copy = library + QStringLiteral(".copy");
    if (how == QLatin1String("restored") && QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), library, copy}) != 0)
        return false;
    if (!QDir(library).removeRecursively())
        return false;
    return how != QLatin1String("restored") || QDir().rename(copy, library);
}

void rows()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the Library removed") << QStringLiteral("removed");
    QTest::newRow("the Library restored from a copy") << QStringLiteral("restored");
}

} // namespace

class TestKeeperHomeGone : public QObject {
    Q_OBJECT

private slots:
    // The program ends once its home is gone: the keeper does not start it again (out of the
    // removed folder, or beside the keeper of the folder there now), says why and leaves, its lock
    // and record with it.
    void aKeeperWhoseHomeIsGoneRunsNoProgramAndLeaves_data() { rows(); }
    void aKeeperWhoseHomeIsGoneRunsNoProgramAndLeaves()
    {
        QFETCH(QString, how);
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200");
        const auto throttle = qScopeGuard([] { qunsetenv("TAVRIN_KEEPER_THROTTLE_MS"); });
        const TestAgent agent(home.path());
        const auto unloaded = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);
        QCOMPARE(agent.Starts(), 1);

        QVERIFY(leave(how));
        QVERIFY(TestProcesses::Signal(record.programPid, SIGTERM));
        // (A hang guard only: the keeper leaves as soon as its program has ended.)
        QTRY_VERIFY_WITH_TIMEOUT(!KeeperFacts::IsAlive(record.pid), 60000);
        QCOMPARE(agent.Starts(), 1);
        const QString log = KeeperFacts::ReadText(agent.err);
        QVERIFY2(log.contains(QStringLiteral("not starting %1: its home %2 ").arg(agent.program, agent.support)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("this keeper leaves")), qPrintable(log));
        QVERIFY(!QFileInfo::exists(agent.lockFile));
        QCOMPARE(LaunchAgentLoader::RunningPid(agent.label), 0);
    }

    // A keeper of this profile's agent keeps its record in another folder of the row (started while
    // the profile's folder there was another) and its program runs on after the Library was
    // restored from a copy, its home removed with it: the
    // application's --unload-agent finds it by the home's path it was started for and stops it
    // with its program.
    void unloadStopsAKeeperWhoseHomeIsGone()
    {
        TestHome home;
        const TestAgent agent(home.path());
        const QString elsewhere = QDir(QFileInfo(agent.folder).path())
                                      .filePath(RuntimeFolder::NamesFor(QDir(home.path()).filePath(QStringLiteral("before"))).first()
                                                + QLatin1Char('/') + agent.label + QStringLiteral(".pid"));
        QCOMPARE(tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(elsewhere).path()), 0);
        QProcess keeper;
        const auto stopped = qScopeGuard([&] {
            keeper.kill();
            keeper.waitForFinished(10000);
            LaunchAgentLoader::Unload(agent.plist);
        });
        keeper.start(KeeperFacts::Program(), {elsewhere, agent.out, agent.err, home.path(), QStringLiteral("--"), agent.program,
                                              QStringLiteral("-home"), agent.support});
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(elsewhere).programPid > 0, 60000);
        const qint64 program = AgentPidFile::Read(elsewhere).programPid;

        QVERIFY(leave(QStringLiteral("restored")));
        const auto [code, said] = KeeperFacts::UnloadAgent(agent.plist);
        QVERIFY2(code == 0, qPrintable(said));
        QVERIFY(keeper.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!KeeperFacts::IsAlive(program), 60000);
    }
};

QTEST_GUILESS_MAIN(TestKeeperHomeGone)
#include "tst_keeperhomegone.moc"
