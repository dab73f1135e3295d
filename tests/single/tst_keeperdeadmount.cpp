// A look for this profile's keepers, and the application's --unload-agent, while another profile's
// keeper keeps a home on a mount that never answers (a FUSE server that hangs, a network home whose
// server is gone): neither touches the other profile's paths, so neither waits on that mount.

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "single/RuntimeFolder.h"
#include "support/HungMount.h"
#include "support/KeeperFacts.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>
#include <optional>

#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::KeeperProcesses;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::RuntimeFolder;

class TestKeeperDeadMount : public QObject {
    Q_OBJECT

private slots:
    // This profile's keeper runs; another profile's keeper of the same agent keeps its record in
    // the same row and its home on a folder a hung mount then covers, or on the root of a hung
    // mount that answers nothing at all (the keeper then holds a folder of that mount open). The
    // finder still finds this profile's keeper, by its record and by the home it holds, and never
    // the other's; the application's --unload-agent ends this profile's keeper and leaves the
    // other's running.
    void anotherProfilesHungHomeHoldsUpNoLookOfOurs_data()
    {
        QTest::addColumn<bool>("unload");
        QTest::addColumn<bool>("heldOnIt");
        QTest::newRow("the finder, a mount above its home") << false << false;
        QTest::newRow("--unload-agent, a mount above its home") << true << false;
        QTest::newRow("the finder, its home held on the mount") << false << true;
        QTest::newRow("--unload-agent, its home held on the mount") << true << true;
    }

    void anotherProfilesHungHomeHoldsUpNoLookOfOurs()
    {
        QFETCH(bool, unload);
        QFETCH(bool, heldOnIt);
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs the superuser");
        TestHome home;
        const TestAgent agent(home.path());
        const auto unloaded = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 15000);
        const qint64 keeper = AgentPidFile::Read(agent.pidFile).pid;

        QTemporaryDir otherHome;
        const QString above = QDir(otherHome.path()).filePath(QStringLiteral(".local"));
        const QString otherLibrary = QDir(above).filePath(QStringLiteral("share/tavrin/Library"));
        const QString otherSupport = QDir(otherLibrary).filePath(QStringLiteral("Application Support/") + agent.label);
        QVERIFY(QDir().mkpath(otherSupport));
        const QString another = QDir(QFileInfo(agent.folder).path())
                                    .filePath(RuntimeFolder::NamesFor(otherLibrary).first() + QLatin1Char('/') + agent.label + QStringLiteral(".pid"));
        QCOMPARE(tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(another).path()), 0);
        QProcess other;
        const auto stopped = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(10000);
        });
        std::optional<HungMount> mounted;
        if (heldOnIt && !mounted.emplace(otherSupport, false).ok())
            QSKIP(qPrintable(mounted->why()));
        other.start(KeeperFacts::Program(), {another, agent.out, agent.err, otherHome.path(), QStringLiteral("--"), agent.program,
                                             QStringLiteral("-home"), otherSupport});
        QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(another).programPid > 0, 15000);

        if (!heldOnIt && !mounted.emplace(above).ok())
            QSKIP(qPrintable(mounted->why()));
        HungMount& hung = *mounted;
        // Mounted for this program only: its starter (and the machine) never see it, so a program
        // that dies leaves nothing mounted.
        // (The mount table writes a space in a path as \040.)
        const QByteArray at = " " + QFile::encodeName(heldOnIt ? otherSupport : above).replace(" ", "\\040") + " ";
        QVERIFY(TestFiles::Read(QStringLiteral("/proc/self/mountinfo")).contains(at));
        const QByteArray starters = TestFiles::Read(QStringLiteral("/proc/%1/mountinfo").arg(::getppid()));
        QVERIFY(!starters.isEmpty());
        QVERIFY(!starters.contains(at));
        if (unload) {
            const auto [code, said] = KeeperFacts::UnloadAgent(agent.plist);
            hung.Abort();
            QVERIFY2(code == 0, qPrintable(said));
            QTRY_VERIFY_WITH_TIMEOUT(!KeeperFacts::IsAlive(keeper), 15000);
            QVERIFY(KeeperFacts::IsAlive(other.processId()));
            return;
        }
        auto look = std::async(std::launch::async, [&] {
            return QList<QList<KeeperProcesses::Keeper>>{KeeperProcesses::OfAgent(agent.label, agent.support, agent.pidFile),
                                                         KeeperProcesses::OfAgent(agent.label, agent.support, QString())};
        });
        // A hang guard: a look that waits on the mount is let go by aborting it.
        const bool ended = look.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        hung.Abort();
        QVERIFY2(ended, "the look waited on the other profile's mount");
        for (const QList<KeeperProcesses::Keeper>& found : look.get()) {
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().pid, keeper);
        }
    }
};

QTEST_GUILESS_MAIN(TestKeeperDeadMount)
#include "tst_keeperdeadmount.moc"
