// A user's action wakes a keeper that waits out its back-off: the real keeper runs the stand-in
// daemon, the configuration client reads it over HTTP, and the daemon dies.

#include "app/AppShell.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "daemonclient/DaemonTrust.h"
#include "daemonclient/DaemonWake.h"
#include "platform/AgentPidFile.h"
#include "single/LaunchAgentLoader.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestDeviceIDs.h"
#include "support/TestHome.h"
#include "support/TestPorts.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using tavrin::DaemonTrust;
using tavrin::platform::LaunchAgentLoader;

namespace {

// The daemon's launch agent, running the stand-in daemon on a port of its own under a keeper whose
// throttle interval is ten minutes: a daemon that dies soon after its start waits most of it.
TestAgent::Options daemonAgent(quint16 port)
{
    TestAgent::Options options;
    options.label = App::supportFolderName();
    options.program = QStringLiteral(TAVRIN_STANDIN_DIR "/tavrind");
    options.arguments = {QStringLiteral("--port"), QString::number(port)};
    options.environment = {{QStringLiteral("TQNORESTART"), QStringLiteral("1")},
                           {QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("600000")}};
    return options;
}

// What the daemon saved.
QString daemonsConfig(const QString& home)
{
    QFile file(QDir(home).filePath(QStringLiteral("config.xml")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The stand-in daemon on a port of its own under the real keeper, its home the agent's; unloaded
// at the end.
struct KeptDaemon {
    quint16 port = TestPorts::Take();
    TestAgent agent;

    explicit KeptDaemon(const QString& home)
        : agent(home, daemonAgent(port))
    {
    }
    ~KeptDaemon() { LaunchAgentLoader::Unload(agent.plist); }
    bool Load() const { return port != 0 && LaunchAgentLoader::Load(agent.plist) == 0; }
    // Once the daemon answers as the keeper's own, the configuration client reads it.
    bool Read() const
    {
        if (!QTest::qWaitFor([this] { return DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, nullptr); },
                             30000))
            return false;
        tavrin::mSSL = false;
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mPort = port;
        tavrin::mAPIKey = TestFiles::ApiKeyOf(QDir(agent.support).filePath(QStringLiteral("config.xml")));
        tavrin::Configuration* config = tavrin::Configuration::GetInstance();
        config->RequestConfiguration();
        return QTest::qWaitFor([config] { return config->configLoaded(); }, 30000);
    }
};

} // namespace

class TestDaemonWake : public QObject {
    Q_OBJECT


private slots:
    void initTestCase() { AppShell::ResetForTests(); }
    void cleanup()
    {
        DaemonClientTestEnv::ResetAll();
        tavrin::Configuration::ResetForTests();
    }

    // The daemon dies a moment after its start, so its keeper would wait ten minutes; the
    // user's edit has it started at once, by the keeper that waited, and reaches it once it answers.
    void anEditWakesTheWaitingKeeper()
    {
        TestHome home;
        ScriptedAnswerer answerer; // the box that the edit did not reach the daemon
        KeptDaemon kept(home.path());
        QVERIFY(kept.Load());
        QVERIFY(kept.Read());
        tavrin::Configuration* config = tavrin::Configuration::GetInstance();

        const qint64 first = DaemonTrust::DaemonPid();
        QVERIFY(first > 0);
        QVERIFY(TestProcesses::Signal(first, SIGKILL));
        // The keeper waits: its record names no running program.
        QTRY_VERIFY(tavrin::platform::AgentPidFile::Read(kept.agent.pidFile).programPid == 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(App::supportFolderName());
        QVERIFY(keeper > 0);

        // An edit that the daemon takes without a restart.
        const QString ignored = TestDeviceIDs::Numbered(QStringLiteral("WAKE"), 1);
        config->IgnoreDevice(ignored);
        // Back by the wake: the keeper's own wait is ten minutes, far beyond this test's patience.
        QTRY_VERIFY_WITH_TIMEOUT(DaemonTrust::DaemonPid() > 0, 60000);
        const qint64 second = DaemonTrust::DaemonPid();
        QVERIFY(second != first);
        QCOMPARE(LaunchAgentLoader::RunningPid(App::supportFolderName()), keeper);
        // The edit waited for the daemon it woke, rather than fail against a daemon still starting.
        QTRY_VERIFY_WITH_TIMEOUT(!config->Stale() && !config->PostPending() && config->state == 0
                                     && daemonsConfig(kept.agent.support).contains(ignored),
                                 15000);
        QVERIFY2(answerer.dialogs.isEmpty(), qPrintable(answerer.dialogs.value(0).labels.join(QLatin1Char(' '))));
    }

    // The keeper itself was ended (the daemon ends with it): the user's edit loads the agent again
    // at once through the loader the application installs, and reaches the daemon it starts.
    void anEditStartsTheKeeperAgainWhenNoneRuns()
    {
        TestHome home;
        ScriptedAnswerer answerer;
        KeptDaemon kept(home.path());
        QVERIFY(kept.Load());
        int loads = 0;
        tavrin::DaemonWake::SetAgentLoad([&] {
            ++loads;
            return LaunchAgentLoader::Load(kept.agent.plist) == 0 && LaunchAgentLoader::RunningPid(App::supportFolderName()) > 0;
        });
        auto forgetLoad = qScopeGuard([] { tavrin::DaemonWake::SetAgentLoad({}); });
        QVERIFY(kept.Read());
        tavrin::Configuration* config = tavrin::Configuration::GetInstance();

        const qint64 daemon = DaemonTrust::DaemonPid();
        const qint64 keeper = LaunchAgentLoader::RunningPid(App::supportFolderName());
        QVERIFY(daemon > 0 && keeper > 0);
        QVERIFY(TestProcesses::Signal(keeper, SIGKILL));
        // (The daemon may have ended with its keeper already.)
        TestProcesses::Signal(daemon, SIGKILL);
        QTRY_VERIFY(!TestProcesses::IsAlive(daemon) && LaunchAgentLoader::RunningPid(App::supportFolderName()) == 0);
        QCOMPARE(loads, 0);

        const QString ignored = TestDeviceIDs::Numbered(QStringLiteral("WAKE"), 2);
        config->IgnoreDevice(ignored);
        QCOMPARE(loads, 1);
        QVERIFY(LaunchAgentLoader::RunningPid(App::supportFolderName()) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!config->Stale() && !config->PostPending() && config->state == 0
                                     && daemonsConfig(kept.agent.support).contains(ignored),
                                 30000);
        QVERIFY2(answerer.dialogs.isEmpty(), qPrintable(answerer.dialogs.value(0).labels.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestDaemonWake)
#include "tst_daemonwake.moc"
