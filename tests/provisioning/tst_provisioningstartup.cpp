#include "base/App.h"
#include "app/AppShell.h"
#include "base/StartupHooks.h"
#include "common/ConnectionSettings.h"
#include "platform/ResourceFolder.h"
#include "daemonclient/SystemController.h"
#include "single/LaunchAgentLoader.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/PartnerSetup.h"
#include "provisioning/ProvisioningHooks.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using tavrin::platform::LaunchAgentLoader;

namespace {
const QString kLabel = QStringLiteral("com.tavrin.tavrind");

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString configPath()
{
    return QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("config.xml"));
}

QString configValue(const QString& pattern)
{
    const auto match = QRegularExpression(pattern).match(QString::fromUtf8(readBytes(configPath())));
    return match.hasMatch() ? match.captured(1) : QString();
}

// One GET to the daemon with the key from its config.xml; waits for the answer (tests only).
QPair<int, QJsonDocument> get(const QString& path)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(tavrin::GetConnectionString() + path));
    request.setRawHeader("X-API-Key", configValue(QStringLiteral("<apikey>([^<]*)</apikey>")).toUtf8());
    request.setTransferTimeout(5000);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument body = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return {status, body};
}

// A temporary home whose daemon is stopped before the home goes away.
struct Home : TestHome {
    ~Home() { LaunchAgentLoader::Unload(tavrin::LaunchAgentPlistPath(kLabel)); }
};
} // namespace

class TestProvisioningStartup : public QObject {
    Q_OBJECT
    tavrin::StartupHooks mHooks;

private slots:
    void initTestCase()
    {
        if (!QFileInfo(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")).isExecutable())
            QSKIP("no daemon program bundled in the resources folder");
        tavrin::ResourceFolder::SetPathForTests(QStringLiteral(TAVRIN_RESOURCES_DIR));
        tavrin::InstallProvisioningHooks(mHooks);
        tavrin::PartnerSetup::SetRestartRequesterForTests({});
    }
    void cleanup()
    {
        AppShell::ResetForTests();
        tavrin::SystemController::ResetForTests();
        tavrin::mHost.clear();
        tavrin::mPort = 0;
        tavrin::mAPIKey.clear();
    }
    void cleanupTestCase() { tavrin::ResourceFolder::SetPathForTests({}); }

    // A first start in an empty home lays everything out and leaves the bundled daemon answering
    // on the port its config.xml names, with the partner's device in its configuration.
    void firstStartBringsTheDaemonUp()
    {
        Home home;
        mHooks.installTavrind();
        App::Hooks().enableLaunchAgent = mHooks.enableLaunchAgent;
        AppShell::LaunchTavrind();
        QVERIFY(App::LaunchTavrindTimer);
        QCOMPARE(App::LaunchTavrindTimer->interval(), 60000);
        QVERIFY(App::LaunchTavrindTimer->isActive());
        QTimer* timer = App::LaunchTavrindTimer;
        AppShell::LaunchTavrind();
        QCOMPARE(App::LaunchTavrindTimer, timer);

        const QString bin = tavrin::DaemonInstaller::BinFolderPath();
        QVERIFY(QFileInfo(QDir(bin).filePath(QStringLiteral("tavrind"))).isExecutable());
        QVERIFY(QFileInfo(QDir(bin).filePath(QStringLiteral("log-rotate"))).isExecutable());
        QVERIFY(QFile::exists(QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("api.json"))));
        QVERIFY(QFile::exists(tavrin::LaunchAgentPlistPath(kLabel)));
        QVERIFY(QFile::exists(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate"))));
        const qint64 pid = LaunchAgentLoader::RunningPid(kLabel);
        QVERIFY(pid > 0);

        // Start-up waits, on the event loop, until the daemon's config.xml names a port that
        // answers; then the partner step adds the partner's device.
        tavrin::DaemonStartWait wait;
        QSignalSpy ready(&wait, &tavrin::DaemonStartWait::ready);
        wait.Start();
        QVERIFY(ready.wait(HangGuard::Ms()));
        mHooks.addPartnerDevice();
        QVERIFY(QFile::exists(configPath()));
        QVERIFY(readBytes(configPath()).contains("<device id=\"" + App::PartnerDeviceID.toUtf8() + "\" name=\"GlintWerk\""));

        tavrin::SetApiPort();
        tavrin::mHost = QStringLiteral("127.0.0.1");
        QCOMPARE(QString::number(tavrin::mPort), configValue(QStringLiteral("<address>127\\.0\\.0\\.1:(\\d+)</address>")));
        QTRY_COMPARE(get(QStringLiteral("/rest/system/status")).first, 200);

        // After sign-in: names aligned, the daemon restarted, and it now knows the partner.
        App::emailAddress = QStringLiteral("ana@example.com");
        tavrin::mAPIKey = configValue(QStringLiteral("<apikey>([^<]*)</apikey>"));
        mHooks.finishPartnerSetup();
        QVERIFY(!App::PartnerFolderExists);
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                const QJsonArray devices = get(QStringLiteral("/rest/system/config")).second.object().value(QStringLiteral("devices")).toArray();
                for (const QJsonValue& device : devices)
                    if (device.toObject().value(QStringLiteral("deviceID")).toString() == App::PartnerDeviceID)
                        return true;
                return false;
            }(),
            15000);

        // Quitting the application leaves the daemon running; a second start with the same
        // version keeps it and its program as they are.
        const QByteArray program = readBytes(QDir(bin).filePath(QStringLiteral("tavrind")));
        mHooks.installTavrind();
        QCOMPARE(LaunchAgentLoader::RunningPid(kLabel), pid);
        QCOMPARE(readBytes(QDir(bin).filePath(QStringLiteral("tavrind"))), program);

        // Unloading stops it.
        QVERIFY(tavrin::DisableLaunchAgent(kLabel));
        QCOMPARE(LaunchAgentLoader::RunningPid(kLabel), 0);
        QVERIFY(!QFile::exists(tavrin::LaunchAgentPlistPath(kLabel)));
    }

    // The daemon makes its keys for a few seconds before it writes config.xml and listens; the
    // port is read once it is there. A restart request makes it exit (TQNORESTART); its keeper
    // brings it back, and the reload timer's loads start no second daemon meanwhile.
    void aSlowFirstStartAndARestartUnderTheKeeper()
    {
        Home home;
        qputenv("TAVRIND_START_DELAY_MS", "3000");
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "4000");
        const auto unset = qScopeGuard([] {
            qunsetenv("TAVRIND_START_DELAY_MS");
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
        });
        mHooks.installTavrind();
        App::Hooks().enableLaunchAgent = mHooks.enableLaunchAgent;
        QElapsedTimer clock;
        clock.start();
        AppShell::LaunchTavrind();
        QVERIFY(tavrin::mDaemonAgentLoaded.isValid());
        tavrin::DaemonStartWait wait;
        QSignalSpy ready(&wait, &tavrin::DaemonStartWait::ready);
        wait.Start();
        QVERIFY(ready.wait(HangGuard::Ms()));
        QVERIFY(clock.elapsed() >= 2500);
        QVERIFY(tavrin::SetApiPort());
        tavrin::mHost = QStringLiteral("127.0.0.1");
        QCOMPARE(QString::number(tavrin::mPort), configValue(QStringLiteral("<address>127\\.0\\.0\\.1:(\\d+)</address>")));
        QTRY_COMPARE(get(QStringLiteral("/rest/system/status")).first, 200);
        // (The keeper's record names the program once it has started it: the daemon may answer first.)
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(kLabel) > 0, 30000);
        const qint64 keeper = LaunchAgentLoader::RunningPid(kLabel);
        const qint64 first = LaunchAgentLoader::ProgramPid(kLabel);
        QVERIFY(keeper > 0 && first > 0 && keeper != first);
        const QString daemonHome = tavrin::DaemonInstaller::SupportFolderPath();

        tavrin::mAPIKey = configValue(QStringLiteral("<apikey>([^<]*)</apikey>"));
        tavrin::SystemController::GetInstance()->RequestRestart();
        QTRY_VERIFY(LaunchAgentLoader::ProgramPid(kLabel) != first);
        AppShell::LaunchTavrind();
        QCOMPARE(LaunchAgentLoader::RunningPid(kLabel), keeper);
        QTRY_VERIFY_WITH_TIMEOUT(get(QStringLiteral("/rest/system/status")).first == 200, 30000);
        // The keeper brought it back within its throttle, not the reload timer a minute later.
        const QRegularExpression restartLine(QStringLiteral(" ended \\(status 3\\) after \\d+ ms; starting it again in (\\d+) ms"));
        const QRegularExpressionMatch restarted = restartLine.match(QString::fromUtf8(TestFiles::Read(tavrin::LaunchControl::ErrorLogPath())));
        QVERIFY(restarted.hasMatch());
        QVERIFY2(restarted.captured(1).toLongLong() <= 4000, qPrintable(restarted.captured(0)));
        AppShell::LaunchTavrind();
        QCOMPARE(LaunchAgentLoader::RunningPid(kLabel), keeper);
        QCOMPARE(TestProcesses::Count(QStringLiteral("/tavrind"), daemonHome), 1);
        qunsetenv("TAVRIND_START_DELAY_MS");
        qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
    }

    // A daemon program that exits as soon as it starts, under the real keeper: the wait ends long
    // before its 30 s with the daemon's own last words and the log they are in; the keeper's pid
    // file stays whole throughout.
    void aDaemonThatExitsAtOnceIsExplained()
    {
        Home home;
        QTemporaryDir resources;
        for (const QString& name : QDir(QStringLiteral(TAVRIN_RESOURCES_DIR)).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(QStringLiteral(TAVRIN_RESOURCES_DIR)).filePath(name), resources.filePath(name)));
        QFile::remove(resources.filePath(QStringLiteral("tavrind")));
        QVERIFY(TestFiles::Write(resources.filePath(QStringLiteral("tavrind")),
                                 "#!/bin/sh\n[ \"$1\" = -version ] && { echo 'tavrind v9.0.0'; exit 0; }\n"
                                 "echo 'FATAL: cannot open the index database: input/output error' >&2\nexit 1\n",
                                 true));
        tavrin::ResourceFolder::SetPathForTests(resources.path());
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "300");
        const auto restore = qScopeGuard([] {
            qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
            tavrin::ResourceFolder::SetPathForTests(QStringLiteral(TAVRIN_RESOURCES_DIR));
        });
        tavrin::DaemonStartWait wait;
        QSignalSpy failed(&wait, &tavrin::DaemonStartWait::failed);
        wait.Start();
        mHooks.installTavrind();
        App::Hooks().enableLaunchAgent = mHooks.enableLaunchAgent;
        AppShell::LaunchTavrind();
        // Ended by the exits it noted (the text says so), not by its 30 s.
        QVERIFY(failed.wait(HangGuard::Ms()));
        const QString text = failed.first().first().toString();
        QVERIFY2(text.contains(QStringLiteral("tavrind exits as soon as it starts")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("FATAL: cannot open the index database: input/output error")), qPrintable(text));
        QVERIFY(text.contains(tavrin::LaunchControl::ErrorLogPath()));
        // Loaded all along: a reload starts no second keeper.
        const qint64 keeper = LaunchAgentLoader::RunningPid(kLabel);
        QVERIFY(keeper > 0);
        AppShell::LaunchTavrind();
        QCOMPARE(LaunchAgentLoader::RunningPid(kLabel), keeper);
    }
};

QTEST_MAIN(TestProvisioningStartup)
#include "tst_provisioningstartup.moc"
