// A keeper whose daemon home is gone while it runs (the Library removed): it runs no program out of
// it again, says why in its log and leaves; one whose home's path reaches another folder now (the
// Library restored from a copy) runs its program there. The application's --unload-agent still
// finds a keeper whose home was removed as this profile's, wherever its record lies, and stops it.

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

} // namespace

class TestKeeperHomeGone : public QObject {
    Q_OBJECT

private slots:
    // The program ends once its home is gone: the keeper does not start it again out of the
    // removed folder, says why and leaves, its lock and record with it. Where the home's path
    // reaches another folder now, that is the profile's home, and the program runs there.
    void aKeeperWhoseHomeIsGoneRunsNoProgramOutOfIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("the Library removed") << QStringLiteral("removed") << true;
        QTest::newRow("the Library restored from a copy") << QStringLiteral("restored") << false;
    }
    void aKeeperWhoseHomeIsGoneRunsNoProgramOutOfIt()
    {
        QFETCH(QString, how);
        QFETCH(bool, leaves);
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
        if (!leaves) {
            // (Hang guards only: the program is started again at the keeper's pace.)
            QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0
                                         && AgentPidFile::Read(agent.pidFile).programPid != record.programPid,
                                     60000);
            QVERIFY(KeeperFacts::IsAlive(record.pid));
            return;
        }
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
