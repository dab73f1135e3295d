// A keeper whose daemon home was replaced while it runs (the Library restored from a copy) runs its
// program for the folder there now, and keeps that one. The application's --unload-agent finds a
// keeper whose home was removed as this profile's, wherever its record lies, and stops it.

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "single/RuntimeFolder.h"
#include "support/HomeAway.h"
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
    // The program ends after the Library was restored from a copy: the keeper starts it again for
    // the folder the home's path reaches now, and holds that folder, so it is still found by it.
    void aKeeperWhoseHomeWasReplacedKeepsTheFolderThereNow()
    {
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "200");
        const auto throttle = qScopeGuard([] { qunsetenv("TAVRIN_KEEPER_THROTTLE_MS"); });
        const TestAgent agent(home.path());
        const auto unloaded = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);

        QVERIFY(leave(QStringLiteral("restored")));
        // Its error log went with the removed folder too: the keeper's note of the program's end
        // goes to the one at its path, made again.
        QVERIFY(QFile::rename(agent.err, agent.err + QStringLiteral(".removed")));
        QVERIFY(TestProcesses::Signal(record.programPid, SIGTERM));
        // (Hang guards only: the program is started again at the keeper's pace.)
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::Replaced(AgentPidFile::Read(agent.pidFile).programPid, record.programPid), 60000);
        QVERIFY2(TestFiles::Read(agent.err).contains(QFile::encodeName(agent.program) + " ended ("), TestFiles::Read(agent.err).constData());
        QVERIFY(!TestFiles::Read(agent.err + QStringLiteral(".removed")).contains(" ended ("));
        QVERIFY(KeeperFacts::IsAlive(record.pid));
        const QList<tavrin::platform::KeeperProcesses::Keeper> found =
            tavrin::platform::KeeperProcesses::OfAgent(agent.label, agent.support, QString());
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().pid, record.pid);
    }

    // The home moved away while the keeper runs (mv ~ ~.away), or a file put at its name then,
    // and its program ends: the keeper starts nothing, not even a program outside the home that
    // would make the home it is handed (a new identity there), and so nothing is made where the
    // home was: no home, no Library, no log folder. Its notes say why, once, naming what stands
    // there, in its log moved with the home. Put back, the program runs again as soon as the
    // keeper sees it, with no new start and without waiting out its back-off (ten minutes).
    void aKeeperWhoseHomeWentAwayMakesNothingThere_data()
    {
        QTest::addColumn<bool>("fileInPlace");
        QTest::newRow("moved away") << false;
        QTest::newRow("moved away, a file at its name") << true;
    }
    void aKeeperWhoseHomeWentAwayMakesNothingThere()
    {
        QFETCH(bool, fileInPlace);
        TestHome home;
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "600000");
        const auto throttle = qScopeGuard([] { qunsetenv("TAVRIN_KEEPER_THROTTLE_MS"); });
        QTemporaryDir elsewhere;
        TestAgent::Options options;
        // Makes the home it is given, as a daemon does, then says so and stays.
        options.program = QDir(elsewhere.path()).filePath(QStringLiteral("makes-its-home"));
        QVERIFY(TestFiles::Write(options.program, "#!/bin/sh\nmkdir -p \"$2\"\ntrap 'exit 0' TERM\necho started\nwhile :; do sleep 0.2; done\n", true));
        const TestAgent agent(home.path(), options);
        const auto unloaded = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        // Once its program has made its home: one still starting would make it again after the move.
        QTRY_VERIFY_WITH_TIMEOUT(agent.Starts() == 1 && AgentPidFile::Read(agent.pidFile).programPid > 0, 60000);
        const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);

        HomeAway moved(home.path());
        QVERIFY(moved.Moved());
        if (fileInPlace)
            QVERIFY(TestFiles::Write(home.path(), "not a folder\n"));
        QVERIFY(TestProcesses::Signal(record.programPid, SIGTERM));
        const QString movedErr = moved.Away(agent.err);
        const QString words = fileInPlace ? QStringLiteral("which holds its profile, is gone: a file stands at its name")
                                          : QStringLiteral("which holds its profile, is gone");
        // (Hang guard only: at the keeper's pace.)
        QTRY_VERIFY2_WITH_TIMEOUT(KeeperFacts::LinesWith(movedErr, words) >= 1, TestFiles::Read(movedErr).constData(), 60000);
        QVERIFY2(fileInPlace ? TestFiles::Read(home.path()) == "not a folder\n" : !QFileInfo::exists(home.path()), qPrintable(home.path()));
        QCOMPARE(AgentPidFile::Read(agent.pidFile).programPid, 0);

        if (fileInPlace)
            QVERIFY(QFile::remove(home.path()));
        QVERIFY(moved.Back());
        QTRY_VERIFY_WITH_TIMEOUT(KeeperFacts::Replaced(AgentPidFile::Read(agent.pidFile).programPid, record.programPid), 60000);
        QCOMPARE(AgentPidFile::Read(agent.pidFile).pid, record.pid);
        // Looked at again and again while it was away, it said why once.
        QCOMPARE(KeeperFacts::LinesWith(agent.err, QStringLiteral("which holds its profile, is gone")), 1);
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
