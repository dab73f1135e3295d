// Every edit either reaches the daemon or is refused aloud: the real keeper runs the installed
// daemon program (the stand-in), the daemon is killed, and the user edits through the real main
// window and Preferences while the keeper waits out a long back-off.

#include "app/ApplicationHooks.h"
#include "app/DaemonPortWatch.h"
#include "app/InstanceHandOver.h"
#include "app/MenuCommands.h"
#include "app/AppShell.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/DaemonTrust.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/Status.h"
#include "platform/AgentPidFile.h"
#include "single/LaunchAgentLoader.h"
#include "single/SingleInstance.h"
#include "platform/OutsideText.h"
#include "platform/OwnFolders.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "support/AsAUser.h"
#include "support/DaemonClientTestEnv.h"
#include "support/FullTmpfs.h"
#include "support/HomeAway.h"
#include "support/InstanceStarts.h"
#include "support/KeeperFacts.h"
#include "support/LockingProcess.h"
#include "support/RogueListener.h"
#include "support/ScriptedAnswerer.h"
#include "support/StartupRun.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"
#include "support/UnderTheKeeper.h"
#include "support/UnwritableFolder.h"
#include "support/WindowTestEnv.h"
#include "support/TestPorts.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/folderstatus/FolderStatusWindow.h"
#include "ui/folderstatus/PausedCover.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/main/SystemStatusContainerControl.h"
#include "ui/preferences/GeneralContainerControl.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/widgets/FolderListItem.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/OKCancelButton.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavrin;
using tavrin::platform::LaunchAgentLoader;

namespace {

// The daemon program where the application installs it.
QString installedProgram()
{
    return QDir(platform::SpecialFolders::ApplicationSupport()).filePath(App::supportFolderName() + QStringLiteral("/bin/tavrind"));
}

// The daemon's launch agent as the application writes it, with the keeper's notes in the daemon's
// error log; the keeper's throttle is ten minutes unless given, so a daemon that died comes back
// within a test only when woken.
QString writeDaemonAgent(const QString& program, quint16 port, int throttleMs = 600000)
{
    const QString agents = platform::SpecialFolders::LaunchAgents();
    QDir().mkpath(agents);
    QDir().mkpath(QFileInfo(LaunchControl::ErrorLogPath()).path());
    const QString plist = QDir(agents).filePath(App::supportFolderName() + QStringLiteral(".plist"));
    QFile file(plist);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                              "<key>Label</key><string>%1</string>\n"
                              "<key>ProgramArguments</key><array><string>%2</string><string>-home</string>"
                              "<string>%3</string><string>--port</string><string>%4</string><string>--test-control</string></array>\n"
                              "<key>EnvironmentVariables</key><dict><key>TQNORESTART</key><string>1</string>"
                              "<key>TAVRIN_KEEPER_THROTTLE_MS</key><string>%6</string></dict>\n"
                              "<key>StandardErrorPath</key><string>%5</string>\n"
                              "<key>KeepAlive</key><true/>\n</dict>\n</plist>\n")
                   .arg(App::supportFolderName(), program.toHtmlEscaped(), App::supportFolder().toHtmlEscaped())
                   .arg(port)
                   .arg(LaunchControl::ErrorLogPath().toHtmlEscaped())
                   .arg(throttleMs)
                   .toUtf8());
    return plist;
}

// One request to the daemon, as another client (or the test's control) makes it.
QJsonDocument daemonRequest(const QByteArray& method, const QString& path, const QByteArray& body = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(mPort).arg(path)));
    request.setRawHeader("X-API-Key", mAPIKey.toUtf8());
    request.setTransferTimeout(10000);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(HangGuard::Ms()))
        qWarning("waited in vain for the daemon's answer to %s %s", method.constData(), qPrintable(path));
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return answer;
}

// The keeper's latest note in the daemon's error log, without its mark; "" for none.
QByteArray lastKeeperNote()
{
    QByteArray note;
    for (const QByteArray& line : TestFiles::Read(LaunchControl::ErrorLogPath()).split('\n'))
        if (line.startsWith("tavrin-keeper: "))
            note = line.mid(int(qstrlen("tavrin-keeper: ")));
    return note;
}

QJsonObject folderIn(const QJsonObject& configuration, const QString& id)
{
    for (const QJsonValue& folder : configuration.value(QStringLiteral("folders")).toArray())
        if (folder.toObject().value(QStringLiteral("id")).toString() == id)
            return folder.toObject();
    return {};
}

// The main window's line that says why the daemon is silent, watched as the application watches
// it: the daemon's port watch installed, and the status asked ten times a second once polled.
struct SilenceLine {
    explicit SilenceLine(MainWindow* window, bool polled = true)
        : line(window->SystemStatusContainer->DaemonSilentLabel)
    {
        DaemonPortWatch::Install();
        QObject::connect(&polls, &QTimer::timeout, [] { Status::GetInstance()->Check(); });
        if (polled)
            Poll();
    }
    ~SilenceLine() { DaemonPortWatch::RemoveForTests(); }
    SilenceLine(const SilenceLine&) = delete;
    SilenceLine& operator=(const SilenceLine&) = delete;
    void Poll() { polls.start(100); }

    QLabel* line;
    QTimer polls;
};

} // namespace

class TestEditFate : public QObject {
    Q_OBJECT

    enum class Daemon { Answers, StaysDown, CannotRun, RefusesItsConfig };

    // A home of each test's own, left only once its keeper is unloaded.
    std::unique_ptr<TestHome> mHome;
    QString mPlist;

    Configuration* config() { return Configuration::GetInstance(); }

    // The main window on the daemon that the application's own start installed under its keeper:
    // its port and key from its configuration, which the window has read. nullptr when it cannot be.
    MainWindow* WatchTheKeptDaemon()
    {
        if (!SetApiPort())
            return nullptr;
        mSSL = false;
        mHost = QStringLiteral("127.0.0.1");
        mAPIKey = TestFiles::ApiKeyOf(QDir(App::supportFolder()).filePath(QStringLiteral("config.xml")));
        MainWindow* window = MainWindow::GetInstance();
        config()->RequestConfiguration();
        if (QTest::qWaitFor([this] { return config()->configLoaded(); }, HangGuard::Ms()))
            return window;
        qWarning("waited in vain for the daemon's configuration to be loaded");
        return nullptr;
    }

    // The real keeper runs the stand-in as the installed program, which serves one folder.
    bool StartDaemon(int throttleMs = 600000)
    {
        const QString program = installedProgram();
        QDir().mkpath(QFileInfo(program).path());
        QFile::remove(program);
        if (!QFile::copy(QStringLiteral(TAVRIN_STANDIN_DIR "/tavrind"), program))
            return false;
        const quint16 port = TestPorts::Take();
        mPlist = writeDaemonAgent(program, port, throttleMs);
        if (mPlist.isEmpty() || LaunchAgentLoader::Load(mPlist) != 0)
            return false;
        if (!QTest::qWaitFor([port] { return DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, nullptr); },
                             HangGuard::Ms())) {
            qWarning("waited in vain for the daemon under its keeper to listen on port %d", port);
            return false;
        }
        mSSL = false;
        mHost = QStringLiteral("127.0.0.1");
        mPort = port;
        mAPIKey = TestFiles::ApiKeyOf(QDir(App::supportFolder()).filePath(QStringLiteral("config.xml")));
        mMyID = daemonRequest("GET", QStringLiteral("/rest/system/status")).object().value(QStringLiteral("myID")).toString();

        QJsonObject configuration = daemonRequest("GET", QStringLiteral("/rest/system/config")).object();
        const QString path = QDir(QDir::homePath()).filePath(QStringLiteral("Photos"));
        QDir().mkpath(path);
        configuration[QStringLiteral("folders")] = QJsonArray{QJsonObject{
            {"id", "f1"}, {"label", "Photos"}, {"path", path}, {"type", "sendreceive"}, {"paused", false},
            {"devices", QJsonArray{QJsonObject{{"deviceID", mMyID}}}}}};
        daemonRequest("POST", QStringLiteral("/rest/system/config"), QJsonDocument(configuration).toJson());
        return folderIn(daemonRequest("GET", QStringLiteral("/rest/system/config")).object(), "f1").value("id") == "f1";
    }

    // The daemon dies; its keeper waits out its throttle.
    bool KillDaemon()
    {
        const qint64 daemon = DaemonTrust::DaemonPid();
        if (!TestProcesses::Signal(daemon, SIGKILL))
            return false;
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(App::supportFolderName() + QStringLiteral(".pid"));
        if (QTest::qWaitFor([&] { return platform::AgentPidFile::Read(pidFile).programPid == 0; }, HangGuard::Ms()))
            return true;
        qWarning("waited in vain for the keeper to note its daemon's end in %s", qPrintable(pidFile));
        return false;
    }

    void BreakProgram(Daemon daemon)
    {
        QFile program(installedProgram());
        if (daemon == Daemon::CannotRun) {
            QVERIFY(program.setPermissions(program.permissions() & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser
                                                                     | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        } else if (daemon == Daemon::StaysDown) {
            // Runs, and never listens.
            QVERIFY(program.remove());
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\nexec sleep 120\n");
            program.close();
            QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        } else if (daemon == Daemon::RefusesItsConfig) {
            // Cut short, as a full disk or a crash leaves it: the daemon cannot load it and ends.
            const QString file = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
            const QByteArray text = TestFiles::Read(file);
            QVERIFY(text.size() > 200);
            QVERIFY(TestFiles::Write(file, text.left(text.size() / 2)));
        }
    }

    MainWindow* OpenMainWindow()
    {
        MainWindow* window = MainWindow::GetInstance();
        config()->RequestConfiguration();
        if (!QTest::qWaitFor([&] { return config()->configLoaded() && window->FoldersListbox->RowCount() == 1; }, HangGuard::Ms()))
            qWarning("waited in vain for the folder to be listed");
        return window;
    }

    static std::shared_ptr<FolderListItem> Row(MainWindow* window)
    {
        return std::dynamic_pointer_cast<FolderListItem>(window->FoldersListbox->RowTagAt(0));
    }

    static void PauseFromTheRow(MainWindow* window)
    {
        QAction action(QStringLiteral("Pause Folder"));
        window->FoldersController->HandleContextMenuSelection(&action, 0, 0);
    }

    static void RenameInPreferences(ScriptedAnswerer& user)
    {
        user.Queue([](QDialog& dialog) {
            auto* preferences = qobject_cast<PreferencesWindow*>(&dialog);
            QVERIFY(preferences);
            preferences->GeneralContainer->DeviceNameField->setText(QStringLiteral("Renamed Mac"));
            preferences->SavePreferencesButton->ActionButton()->click();
        });
        PreferencesWindow::ShowModal();
    }

    // The boxes that told of a change not made, in order.
    static QStringList Refusals(const ScriptedAnswerer& user)
    {
        QStringList told;
        for (const ScriptedAnswerer::SeenDialog& dialog : user.dialogs) {
            const QString text = dialog.labels.join(QLatin1Char(' '));
            if (text.contains(QStringLiteral("did not reach the daemon")))
                told.append(text);
        }
        return told;
    }

private slots:
    void initTestCase()
    {
        AppShell::ResetForTests();
        // As at the application's start.
        DaemonStartWait::TellDaemonWake();
    }

    void init()
    {
        mHome = std::make_unique<TestHome>();
        DaemonClientTestEnv::ResetAll();
        WindowTestEnv::Fresh();
        // An outage whose read retries have grown long: no edit may wait on them.
        Configuration::SetFetchRetryDelaysForTests(600000, 600000);
    }

    void cleanup()
    {
        if (!mPlist.isEmpty())
            LaunchAgentLoader::Unload(mPlist);
        mPlist.clear();
        WindowTestEnv::Clear();
        DaemonClientTestEnv::ResetAll();
        mHome.reset();
    }

    void anEditLandsOrIsRefusedAloud_data()
    {
        QTest::addColumn<int>("daemon");
        QTest::addColumn<QString>("edit");
        const QList<QPair<const char*, Daemon>> daemons{{"answers after a wake", Daemon::Answers},
                                                        {"stays down", Daemon::StaysDown},
                                                        {"program cannot run", Daemon::CannotRun},
                                                        {"refuses its config.xml", Daemon::RefusesItsConfig}};
        for (const auto& [name, daemon] : daemons)
            for (const char* edit : {"first edit", "second edit of the outage", "preferences' OK"})
                QTest::addRow("%s, %s", name, edit) << int(daemon) << QString(edit);
    }

    void anEditLandsOrIsRefusedAloud()
    {
        QFETCH(int, daemon);
        QFETCH(QString, edit);
        const Daemon kind = Daemon(daemon);
        ScriptedAnswerer user;
        // A daemon that answers has the start-up's whole wait; one that never does is waited for
        // only briefly here.
        if (kind != Daemon::Answers)
            DaemonWake::SetStartWaitForTests(1500);
        QVERIFY(StartDaemon());
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);

        if (edit == "second edit of the outage") {
            // The outage begins with a read that the daemon does not answer well: that edit is not made, aloud.
            daemonRequest("POST", QStringLiteral("/__standin/script"),
                          QJsonDocument(QJsonObject{{"path", "/rest/system/config"}, {"method", "GET"}, {"status", 500},
                                                    {"times", 1}, {"delayMs", 0}, {"drop", false}})
                              .toJson());
            PauseFromTheRow(window);
            QTRY_COMPARE(Refusals(user).size(), 1);
            QVERIFY(!config()->PostPending());
            QVERIFY(!config()->GetFolderByID("f1")->paused);
        }
        const qsizetype toldBefore = Refusals(user).size();
        QVERIFY(KillDaemon());
        BreakProgram(kind);

        if (edit == "preferences' OK")
            RenameInPreferences(user);
        else
            PauseFromTheRow(window);

        if (kind == Daemon::Answers) {
            // The woken daemon answers, and the edit goes onto its configuration.
            QTRY_VERIFY_WITH_TIMEOUT(DaemonTrust::DaemonPid() > 0, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!config()->PostPending() && !config()->Stale() && config()->state == 0, 60000);
            const QJsonObject held = daemonRequest("GET", QStringLiteral("/rest/system/config")).object();
            if (edit == "preferences' OK") {
                bool renamed = false;
                for (const QJsonValue& device : held.value("devices").toArray())
                    renamed = renamed || (device.toObject().value("deviceID") == mMyID
                                          && device.toObject().value("name") == "Renamed Mac");
                QVERIFY(renamed);
            } else {
                QCOMPARE(folderIn(held, "f1").value("paused").toBool(), true);
                QTRY_VERIFY(Row(window)->Paused);
            }
            QVERIFY2(Refusals(user).size() == toldBefore, qPrintable(Refusals(user).join(QLatin1Char('\n'))));
            return;
        }

        // Not made, and the user is told why, for this edit too.
        QTRY_VERIFY_WITH_TIMEOUT(Refusals(user).size() > toldBefore, 60000);
        QCOMPARE(Refusals(user).size(), toldBefore + 1);
        const QString said = Refusals(user).last();
        QVERIFY2(said.startsWith(QStringLiteral("Your change did not reach the daemon")), qPrintable(said));
        if (kind == Daemon::CannotRun) {
            // The keeper's words whole, cut only as any outside line in the box is (a long temporary folder).
            QVERIFY2(said.contains(OutsideText::Line(QStringLiteral("cannot start %1: Permission denied").arg(installedProgram()))),
                     qPrintable(said));
        } else if (kind == Daemon::RefusesItsConfig) {
            // The daemon's own reason, from its error log.
            QVERIFY2(said.contains(QStringLiteral("tavrind was started but ended: ")), qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("cannot load")) && said.contains(QStringLiteral("Premature end of document")),
                     qPrintable(said));
        } else {
            QVERIFY2(said.contains(QStringLiteral("did not answer within 1.5 seconds")), qPrintable(said));
        }
        // Nothing is left to be posted later; the rows show what the daemon holds.
        QVERIFY(!config()->PostPending());
        QVERIFY(!config()->GetFolderByID("f1")->paused);
        QVERIFY(!Row(window)->Paused);
        QCOMPARE(config()->GetDeviceNameForID(mMyID) == QStringLiteral("Renamed Mac"), false);
    }

    // OK in Preferences with nothing changed posts nothing. While the daemon does not answer, it
    // has the keeper (whose own wait is ten minutes here) start the daemon now: also after a start
    // that ended on a config.xml the daemon could not load, once the file is repaired. A daemon
    // that answers is left as it runs.
    void okWithNothingChangedStartsADaemonThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("daemon");
        QTest::newRow("answering") << "answering";
        QTest::newRow("killed") << "killed";
        QTest::newRow("its config.xml broken, then repaired") << "repaired";
    }
    void okWithNothingChangedStartsADaemonThatDoesNotAnswer()
    {
        QFETCH(QString, daemon);
        ScriptedAnswerer user;
        QVERIFY(StartDaemon());
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
        // File > Preferences of the real main window, and OK with nothing touched.
        MenuCommands::_ApplicationAddMenuHandlers();
        MainMenuBar* bar = window->findChild<MainMenuBar*>();
        QVERIFY(bar);
        const auto okInPreferences = [&user, bar] {
            user.Queue([](QDialog& dialog) {
                auto* preferences = qobject_cast<PreferencesWindow*>(&dialog);
                QVERIFY(preferences);
                QVERIFY(preferences->SavePreferencesButton->ActionButton()->isEnabled());
                preferences->SavePreferencesButton->ActionButton()->click();
            });
            bar->Item(QStringLiteral("Preferences"))->trigger();
            // A user's next click comes after this one's turn of the event loop, whatever the test
            // waits for next (that may hold at once): what one action found (the keeper woken) is
            // kept for its turn only.
            bool turned = false;
            QTimer::singleShot(0, [&turned] { turned = true; });
            QTRY_VERIFY(turned);
        };
        Status* status = Status::GetInstance();
        const auto poll = [status] {
            status->Check();
            QTRY_COMPARE(status->state(), States::Idle);
        };
        poll();
        QVERIFY(status->IsAnswering());
        const qint64 first = DaemonTrust::DaemonPid();
        QVERIFY(first > 0);

        if (daemon == "answering") {
            okInPreferences();
            QCOMPARE(user.dialogs.size(), 1);
            QVERIFY(!config()->PostPending() && config()->state == 0);
            poll();
            QVERIFY(status->IsAnswering());
            QCOMPARE(DaemonTrust::DaemonPid(), first);
            return;
        }
        const QString file = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
        const QByteArray text = TestFiles::Read(file);
        if (daemon == "repaired")
            QVERIFY(TestFiles::Write(file, text.left(text.indexOf("<gui"))));
        QVERIFY(KillDaemon());
        for (int tick = 0; tick <= Status::kSilentAfterTicks && status->IsAnswering(); ++tick)
            poll();
        QVERIFY(!status->IsAnswering());
        if (daemon == "repaired") {
            // Started at once, it cannot load the file and ends; the keeper waits again. Its note
            // of the end is waited for, not the daemon's words, which come before its process has
            // ended: a start asked of a keeper whose program still runs is no start.
            const qint64 from = QFileInfo(LaunchControl::ErrorLogPath()).size();
            okInPreferences();
            QTRY_VERIFY_WITH_TIMEOUT(DaemonStartWait::ExitsNoted(from) > 0, 30000);
            QVERIFY(TestFiles::Read(LaunchControl::ErrorLogPath()).contains("Premature end of document"));
            QVERIFY(TestFiles::Write(file, text));
        }
        const qsizetype boxes = user.dialogs.size();
        okInPreferences();
        QCOMPARE(user.dialogs.size(), boxes + 1);
        QVERIFY(!config()->PostPending());
        QTRY_VERIFY2_WITH_TIMEOUT(KeeperFacts::Replaced(DaemonTrust::DaemonPid(), first),
                                  TestFiles::Read(LaunchControl::ErrorLogPath()).constData(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT((poll(), status->IsAnswering()), 30000);
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
    }

    // The daemon refuses its config.xml and ends at each start: the main window says so with the
    // daemon's own reason from its error log, cut to the panel (whole in the tip); once the daemon
    // answers again, the line goes.
    void theMainWindowGivesTheDaemonsReasonForEnding()
    {
        ScriptedAnswerer user;
        QVERIFY(StartDaemon(300));
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
        const SilenceLine silence(window);
        QLabel* line = silence.line;

        const QString file = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
        const QByteArray text = TestFiles::Read(file);
        QVERIFY(TestFiles::Write(file, text.left(text.indexOf("<gui"))));
        QVERIFY(KillDaemon());
        QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(line->text().endsWith(QStringLiteral("Premature end of document.") + QChar(0x2069)), qPrintable(line->text()),
                                  30000);
        QVERIFY(line->isVisibleTo(window));
        const QStringList lines = line->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("tavrind is not answering."));
        QVERIFY2(lines.last().startsWith(QStringLiteral("It ended: ")), qPrintable(lines.last()));
        QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(lines.last()) <= line->width(), qPrintable(lines.last()));
        const QString tip = line->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("cannot load")) && tip.contains(QStringLiteral("Premature end of document")), qPrintable(tip));
        // The daemon's plain words come with no code: the marks that set them apart are the
        // writer's own, not written out again.
        QVERIFY2(!tip.contains(QStringLiteral("U+")), qPrintable(tip));
        QCOMPARE(tip.count(QChar(0x2068)), 1);

        // Mended: the daemon answers again, and the line goes with its reason.
        QVERIFY(TestFiles::Write(file, text));
        LaunchAgentLoader::StartNow(App::supportFolderName());
        QTRY_VERIFY_WITH_TIMEOUT(Status::GetInstance()->IsAnswering(), 60000);
        QCOMPARE(Status::GetInstance()->SilenceReason(), QString());
        QVERIFY(!line->isVisibleTo(window));
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
    }

    // The daemon is down (its keeper waits out its throttle) and another program listens on its
    // port: it answers connections, but the check holds every request back from it. The main
    // window says so, with the check's reason, rather than that tavrind is not answering, and
    // sends it nothing; once it is gone, the daemon answers again and the line goes. So too where
    // an answer of the daemon's was heard only after it ended (its reply waited behind a busy loop)
    // and the silence began again after it.
    void theMainWindowSaysWhatListensOnTheDaemonsPortIsNotProvenItsOwn_data()
    {
        QTest::addColumn<bool>("lateAnswer");
        QTest::newRow("silent since it ended") << false;
        QTest::newRow("an answer heard after it ended") << true;
    }
    void theMainWindowSaysWhatListensOnTheDaemonsPortIsNotProvenItsOwn()
    {
        QFETCH(bool, lateAnswer);
        ScriptedAnswerer user;
        QVERIFY(StartDaemon());
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
        const SilenceLine silence(window);
        QLabel* line = silence.line;

        // The watch's box names the program on the port (as it did before); it is put away.
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Escape));
        QVERIFY(KillDaemon());
        if (lateAnswer) {
            // The poller's word that it answers, then that it is silent again, as a reply it had
            // before the end and heard after it brings them.
            QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(DaemonStartWait::ExitsNoted(0) > 0, 30000);
            DaemonPortWatch::Current()->Update({{QStringLiteral("daemonAnswering"), true}});
            DaemonPortWatch::Current()->Update({{QStringLiteral("daemonAnswering"), false}});
        }
        RogueListener rogue;
        QTRY_VERIFY_WITH_TIMEOUT(rogue.isListening() || rogue.listen(quint16(mPort)), 60000);
        const QString why = QStringLiteral("the daemon is not running under its keeper");
        QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Status::GetInstance()->HeldBack(), why, 30000);
        QVERIFY(line->isVisibleTo(window));
        const QStringList lines = line->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("tavrind's port: not proven yours."));
        QVERIFY2(lines.last().startsWith(QStringLiteral("Nothing sent: ")) && lines.last().endsWith(QStringLiteral("its keeper\u2069")),
                 qPrintable(lines.last()));
        for (const QString& shown : lines)
            QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(shown) <= line->width(), qPrintable(shown));
        // Whole in its tip, a line each (a tip's lines never wrap): what is so, why, and what to do.
        QTextDocument tip;
        tip.setHtml(line->toolTip());
        const QStringList tipLines = tip.toPlainText().replace(QChar(QChar::LineSeparator), QLatin1Char('\n')).split(QLatin1Char('\n'));
        QCOMPARE(tipLines.join(QLatin1Char('\n')), DaemonTrust::HeldBackText(why));
        QCOMPARE(tipLines.size(), 3);
        QVERIFY2(tipLines.last().startsWith(QStringLiteral("If another program holds that port, quit it")), qPrintable(tipLines.last()));
        // Nothing went out to the listener.
        QVERIFY(rogue.connections() > 0);
        QVERIFY(rogue.received().isEmpty());

        // Once the watch has seen it there (its box answered)... The listener goes: the keeper is
        // asked to start the daemon at once, which answers, and the line goes.
        QTRY_COMPARE_WITH_TIMEOUT(user.dialogs.size(), 1, 30000);
        rogue.close();
        QTRY_VERIFY_WITH_TIMEOUT(Status::GetInstance()->IsAnswering(), 60000);
        QCOMPARE(Status::GetInstance()->HeldBack(), QString());
        QVERIFY(!line->isVisibleTo(window));
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
    }

    // The daemon's keeper cannot run it: no keeper can take its lock (its folder cannot be
    // written, or holds no further name, as a read-only or full /tmp leaves it), or the keeper
    // cannot start the program. While so, the main window says why in the keeper's own words, not
    // only that the daemon is silent: with no keeper left, the silence itself loads the agent again
    // (not the reload a minute later), and the keeper that cannot run says why. Once mended, the
    // daemon comes back and the line goes.
    void theMainWindowGivesTheKeepersReasonWhenItCannotRun_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("a folder that cannot be written") << QStringLiteral("unwritable");
        QTest::newRow("no name left") << QStringLiteral("full");
        QTest::newRow("a program that cannot be started") << QStringLiteral("program");
        QTest::newRow("the lock held by a holder that cannot be seen") << QStringLiteral("hidden");
    }
    void theMainWindowGivesTheKeepersReasonWhenItCannotRun()
    {
        QFETCH(QString, cause);
        ScriptedAnswerer user;
        QVERIFY(StartDaemon());
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
        SilenceLine silence(window, false);
        QLabel* line = silence.line;
        // The application loads its own agent; here the test's stands in for it.
        DaemonWake::SetAgentLoad([this] { return LaunchAgentLoader::Load(mPlist) == 0 && LaunchAgentLoader::RunningPid(App::supportFolderName()) > 0; });
        auto restoreLoad = qScopeGuard([] { DaemonStartWait::TellDaemonWake(); });

        const QString label = App::supportFolderName();
        const QString folder = LaunchAgentLoader::StateFolder();
        const QString lock = QDir(folder).filePath(label + QStringLiteral(".pid.lock"));
        std::unique_ptr<UnwritableFolder> unwritable;
        std::unique_ptr<FullTmpfs> full;
        std::optional<LockingProcess> hidden;
        std::optional<AsAUser> asUser;
        QString noted;
        if (cause == QLatin1String("program")) {
            // The daemon dies, and its keeper cannot start the program again.
            silence.Poll();
            QVERIFY(KillDaemon());
            QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);
            BreakProgram(Daemon::CannotRun);
            noted = QStringLiteral("cannot start %1: ").arg(installedProgram());
        } else {
            // The keeper ends, and the daemon with it; its lock goes too (as a cleaner of /tmp
            // may take it): a keeper started now has to make its lock again. The status is asked
            // only once the cause is in place.
            const qint64 keeper = LaunchAgentLoader::RunningPid(label);
            const qint64 daemon = DaemonTrust::DaemonPid();
            QVERIFY(keeper > 0 && daemon > 0);
            QVERIFY(TestProcesses::Signal(keeper, SIGTERM));
            QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::RunningPid(label) == 0 && !TestProcesses::IsAlive(daemon), 30000);
            QFile::remove(lock);
            // Its folder, which the keeper removed as it left, as a read-only /tmp keeps it.
            QVERIFY(platform::PrivateFiles::MakeFolder(folder));
            if (cause == QLatin1String("hidden")) {
                // Held by one this start cannot see (a keeper in another pid namespace, say): no
                // keeper is started, and the log says nothing.
                QVERIFY(TestFiles::Write(lock, QByteArray()));
                hidden.emplace(lock, LockingProcess::Kind::HiddenLocks);
                QString why;
                QVERIFY2(hidden->Ready(&why), qPrintable(why));
                // Looked at as a user does: the superuser would see into the holder.
                QVERIFY(asUser.emplace().ok());
                noted = QStringLiteral("its lock %1 is held by a holder that cannot be seen from here").arg(lock);
            } else if (cause == QLatin1String("unwritable")) {
                unwritable = std::make_unique<UnwritableFolder>(folder);
                if (!unwritable->ok())
                    QSKIP(qPrintable(unwritable->why()));
                // The superuser writes into any folder by its mode alone: it is immutable then.
                noted = QStringLiteral("cannot take the lock %1: %2").arg(lock, QString::fromLocal8Bit(std::strerror(::geteuid() == 0 ? EPERM : EACCES)));
            } else {
                full = std::make_unique<FullTmpfs>(folder, 256, 16);
                if (!full->ok())
                    QSKIP(qPrintable(full->why()));
                QVERIFY(full->FillNames());
                noted = QStringLiteral("cannot take the lock %1: %2").arg(lock, QString::fromLocal8Bit(std::strerror(ENOSPC)));
            }
        }
        auto release = qScopeGuard([&] {
            asUser.reset();
            hidden.reset();
            unwritable.reset();
            full.reset();
        });
        // The keeper asked to start the daemon; or nothing but the silence, which loads the agent
        // again: the keeper says why it cannot in the daemon's error log.
        if (cause == QLatin1String("program")) {
            QCOMPARE(line->text(), QStringLiteral("tavrind is not answering."));
            QVERIFY(LaunchAgentLoader::StartNow(label));
        } else {
            silence.Poll();
        }
        if (cause != QLatin1String("hidden")) {
            QByteArray note;
            QTRY_VERIFY_WITH_TIMEOUT(!(note = lastKeeperNote()).isEmpty() && note.startsWith(noted.toUtf8()), 30000);
            noted = QString::fromUtf8(note);
        }
        // Cut at its start to the panel, its end (the why) shown.
        QTRY_VERIFY2_WITH_TIMEOUT(line->text().endsWith(noted.right(20) + QChar(0x2069)), qPrintable(line->text()), 30000);
        QVERIFY(line->isVisibleTo(window));
        const QStringList lines = line->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("tavrind is not answering."));
        QVERIFY2(lines.last().startsWith(QStringLiteral("Its keeper: ")), qPrintable(lines.last()));
        QTextDocument tip;
        tip.setHtml(line->toolTip());
        QCOMPARE(tip.toPlainText(), QStringLiteral("tavrind is not answering. Its keeper: \u2068%1\u2069").arg(noted));
        QVERIFY(Status::GetInstance()->SilenceFrom() == SilenceSource::Keeper);

        // Mended: the daemon comes back (a new keeper for a new load), and the line goes.
        release.dismiss();
        asUser.reset();
        hidden.reset();
        unwritable.reset();
        full.reset();
        if (cause == QLatin1String("program")) {
            QVERIFY(QFile(installedProgram()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(LaunchAgentLoader::StartNow(label));
        } else {
            QCOMPARE(LaunchAgentLoader::Load(mPlist), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(Status::GetInstance()->IsAnswering(), 60000);
        QCOMPARE(Status::GetInstance()->SilenceReason(), QString());
        QVERIFY(!line->isVisibleTo(window));
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
    }

    // The Library is removed and made again while tavrin runs, or restored from a copy that lacks
    // the daemon's program, and the daemon ends since (as at a crash): its keeper cannot start it
    // again, and its notes go to a log removed with the Library. The main window says what is
    // missing and how to get it back; Restart in the Actions menu installs it again as the
    // application's start installed it, the keeper runs it and it answers: no new start of tavrin.
    void whatTheDaemonLacksIsSaidAndRestartInstallsItAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("removed and made again") << QStringLiteral("made again");
        QTest::newRow("restored from a copy without the program") << QStringLiteral("restored");
    }
    // (Where the daemon's configuration went too, the daemon starts with a new one, and no folders:
    // the user is told so once.)
    void whatTheDaemonLacksIsSaidAndRestartInstallsItAgain()
    {
        QFETCH(QString, change);
        if (!QFileInfo(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")).isExecutable())
            QSKIP("no daemon program bundled in the resources folder");
        const auto bundle = StartupRun::WithTheBundle();
        // The application's own start: its install, its agent and keeper, which starts a daemon
        // that ended again only when woken (a throttle of ten minutes).
        const UnderTheKeeper started("600000");
        QVERIFY2(started.program > 0, qPrintable(started.outcome.boxes.join(QLatin1Char('\n'))));
        ScriptedAnswerer user;
        MainWindow* window = WatchTheKeptDaemon();
        QVERIFY(window);
        const QString configFile = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
        const SilenceLine silence(window);
        QLabel* line = silence.line;
        QTRY_VERIFY_WITH_TIMEOUT(Status::GetInstance()->IsAnswering() && !Status::GetInstance()->IsRefusing(), 30000);

        const QString library = platform::SpecialFolders::Library();
        const QString program = DaemonInstaller().DaemonTargetPath();
        QString missing;
        QTemporaryDir copy;
        if (change == QLatin1String("made again")) {
            QVERIFY(QDir(library).removeRecursively());
            QVERIFY(QDir().mkdir(library));
            missing = DaemonInstaller::SupportFolderPath();
        } else {
            const QString backup = QDir(copy.path()).filePath(QStringLiteral("Library"));
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), library, backup}), 0);
            QVERIFY(QFile::remove(QDir(backup).filePath(QDir(library).relativeFilePath(program))));
            QVERIFY(QDir(library).removeRecursively());
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, library}), 0);
            missing = program;
        }
        QVERIFY(TestProcesses::Signal(started.program, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);

        // What is so, cut at its start to the panel; whole in its tip, with the way back.
        QTRY_VERIFY2_WITH_TIMEOUT(line->text().split(QLatin1Char('\n')).value(1).startsWith(QStringLiteral("Missing: ")),
                                  qPrintable(line->text()), 30000);
        QVERIFY(line->isVisibleTo(window));
        QCOMPARE(Status::GetInstance()->SilenceFrom(), SilenceSource::Missing);
        const QStringList lines = line->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("tavrind is not answering."));
        QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(lines.last()) <= line->width(), qPrintable(lines.last()));
        QTextDocument tip;
        tip.setHtml(line->toolTip());
        const QString told = tip.toPlainText().replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
        QVERIFY2(told.startsWith(QStringLiteral("tavrind is not answering. Missing: %1\n").arg(OutsideText::Visible(missing))),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("Restart in the Actions menu")), qPrintable(told));

        // Restart, as the user chooses it: the daemon is installed again and answers, under the
        // agent the application's start loaded; the line goes.
        MenuCommands::_ApplicationAddMenuHandlers();
        MainMenuBar* bar = window->findChild<MainMenuBar*>();
        QVERIFY(bar);
        bar->Item(QStringLiteral("ActionsRestart"))->trigger();
        QTRY_VERIFY2_WITH_TIMEOUT(Status::GetInstance()->IsAnswering() && !Status::GetInstance()->IsRefusing(),
                                  qPrintable(line->text()), 60000);
        QCOMPARE(TestFiles::Read(program), TestFiles::Read(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")));
        QVERIFY(QFileInfo::exists(LaunchAgentPlistPath(App::supportFolderName())));
        QVERIFY(QFileInfo::exists(configFile));
        // (The keeper's record names the program it started once it has written it: the daemon may
        // answer first.)
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            const qint64 daemon = LaunchAgentLoader::ProgramPid(App::supportFolderName());
            return daemon > 0 && daemon != started.program;
        }(), 30000);
        QCOMPARE(Status::GetInstance()->SilenceReason(), QString());
        QTRY_VERIFY(!line->isVisibleTo(window));
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
        QStringList madeAnew;
        for (const ScriptedAnswerer::SeenDialog& dialog : user.dialogs) {
            if (dialog.labels.join(QLatin1Char(' ')).contains(QStringLiteral("configuration")))
                madeAnew << dialog.labels.join(QLatin1Char(' '));
        }
        if (change == QLatin1String("made again")) {
            QCOMPARE(madeAnew.size(), 1);
            QVERIFY2(madeAnew.first().contains(QStringLiteral("tavrind's configuration %1 was missing").arg(OutsideText::Visible(configFile)))
                         && madeAnew.first().contains(QStringLiteral("no folders")),
                     qPrintable(madeAnew.first()));
        } else {
            QVERIFY2(madeAnew.isEmpty(), qPrintable(madeAnew.join(QLatin1Char('\n'))));
        }
    }

    // A folder that holds the profile goes away while tavrin runs (the home moved away, ~/.local
    // moved away, or the home moved and a file put at its name), and the daemon ends since: the
    // main window says so, naming the folder and what stands there, and what to do. Restart makes
    // nothing where it was, nor does a start of the real application, which hands over to this
    // instance: no home, no Library, no keeper, no daemon with a new identity. Put back, the
    // daemon runs again on its own configuration without a restart (its keeper's back-off is ten
    // minutes).
    void aProfilesFolderGoneIsWaitedForAndNothingMadeInItsPlace_data()
    {
        QTest::addColumn<QString>("away");      // the folder moved away, below the home
        QTest::addColumn<bool>("fileInPlace");  // a file put at the home's name meanwhile
        QTest::newRow("the home moved away") << QString() << false;
        QTest::newRow("~/.local moved away") << QStringLiteral(".local") << false;
        QTest::newRow("a file at the home's name") << QString() << true;
    }
    void aProfilesFolderGoneIsWaitedForAndNothingMadeInItsPlace()
    {
        QFETCH(QString, away);
        QFETCH(bool, fileInPlace);
        if (!QFileInfo(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")).isExecutable())
            QSKIP("no daemon program bundled in the resources folder");
        const auto bundle = StartupRun::WithTheBundle();
        // Taken as a start takes it, before anything of it is made.
        QCOMPARE(platform::OwnFolders::TakeProfile(), QString());
        platform::SingleInstance instance(platform::SpecialFolders::Library());
        QVERIFY(instance.Claim());
        InstanceHandOver::Receive(instance, &instance);
        const UnderTheKeeper started("600000");
        QVERIFY2(started.program > 0, qPrintable(started.outcome.boxes.join(QLatin1Char('\n'))));
        ScriptedAnswerer user;
        MainWindow* window = WatchTheKeptDaemon();
        QVERIFY(window);
        const QString configFile = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
        const QByteArray written = TestFiles::Read(configFile);
        const SilenceLine silence(window);
        QLabel* line = silence.line;
        QTRY_VERIFY_WITH_TIMEOUT(Status::GetInstance()->IsAnswering() && !Status::GetInstance()->IsRefusing(), 30000);

        const QString gone = away.isEmpty() ? mHome->path() : QDir(mHome->path()).filePath(away);
        HomeAway moved(gone);
        QVERIFY(moved.Moved());
        if (fileInPlace)
            QVERIFY(TestFiles::Write(gone, "not a folder\n"));
        QVERIFY(TestProcesses::Signal(started.program, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);
        const QString named = OutsideText::Visible(gone) + (fileInPlace ? QStringLiteral(" (a file)") : QString());
        QTRY_COMPARE_WITH_TIMEOUT(Status::GetInstance()->SilenceFrom(), fileInPlace ? SilenceSource::Displaced : SilenceSource::Gone, 30000);
        QCOMPARE(Status::GetInstance()->SilenceReason(), named);
        QTextDocument tip;
        tip.setHtml(line->toolTip());
        const QString told = tip.toPlainText().replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
        const QString said = fileInPlace ? QStringLiteral("Something else stands at its profile's folder: %1\n") : QStringLiteral("Its profile's folder is gone: %1\n");
        QVERIFY2(told.startsWith(QStringLiteral("tavrind is not answering. ") + said.arg(named))
                     && told.contains(fileInPlace ? QStringLiteral("Move it away and put the folder back") : QStringLiteral("Put the folder back"))
                     && told.contains(QStringLiteral("runs again once it is back")),
                 qPrintable(told));
        QVERIFY(line->isVisibleTo(window));
        const auto nothingMade = [&] {
            return fileInPlace ? TestFiles::Read(gone) == "not a folder\n" : !QFileInfo::exists(gone) && !QFileInfo(gone).isSymLink();
        };

        // Restart, as the user chooses it: nothing is installed, and nothing is made.
        MenuCommands::_ApplicationAddMenuHandlers();
        MainMenuBar* bar = window->findChild<MainMenuBar*>();
        QVERIFY(bar);
        bar->Item(QStringLiteral("ActionsRestart"))->trigger();
        // (The keeper, asked to start the daemon, has noted why it cannot.)
        const QString movedLog = moved.Away(LaunchControl::ErrorLogPath());
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(movedLog).contains("which holds its profile, is gone"), 30000);
        QVERIFY(nothingMade());

        // A start hands over to this instance, and nothing is made either: what the instance does
        // with a hand-over is done as it is told of it. (The start is this program's: a start hands
        // over only to its very program.)
        const qint64 keeper = LaunchAgentLoader::RunningPid(LaunchControl::Label());
        QVERIFY(keeper > 0);
        QSignalSpy asked(&instance, &platform::SingleInstance::activationRequested);
        QProcess second;
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        InstanceStarts::StartOwn(second, {});
        QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
        // (Its end may be seen while the hand-over is waited for.)
        QTRY_VERIFY2_WITH_TIMEOUT(second.state() == QProcess::NotRunning, second.readAllStandardError().constData(), 60000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(nothingMade());
        QCOMPARE(LaunchAgentLoader::RunningPid(LaunchControl::Label()), keeper);
        QCOMPARE(LaunchAgentLoader::ProgramPid(LaunchControl::Label()), 0);

        if (fileInPlace)
            QVERIFY(QFile::remove(gone));
        QVERIFY(moved.Back());
        QTRY_VERIFY2_WITH_TIMEOUT(Status::GetInstance()->IsAnswering() && !Status::GetInstance()->IsRefusing(),
                                  qPrintable(line->text()), 60000);
        QTRY_VERIFY(!line->isVisibleTo(window));
        QCOMPARE(TestFiles::Read(configFile), written);
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
    }

    // The home replaced, while tavrin runs, by a link to a folder that others can change (another
    // user's that is open to all), and the daemon ends since: a start would refuse that profile,
    // and so do Restart and the panel, in the start's words. Nothing is made there: no launch
    // agent naming a program under it, no log, no daemon with a new identity, and no word of an
    // install. Once the home is back, the daemon runs again on its own configuration by itself.
    void restartIntoAFolderOthersCanChangeMakesNothingThereAndSaysWhy()
    {
        if (!QFileInfo(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")).isExecutable())
            QSKIP("no daemon program bundled in the resources folder");
        const auto bundle = StartupRun::WithTheBundle();
        const UnderTheKeeper started("600000");
        QVERIFY2(started.program > 0, qPrintable(started.outcome.boxes.join(QLatin1Char('\n'))));
        ScriptedAnswerer user;
        MainWindow* window = WatchTheKeptDaemon();
        QVERIFY(window);
        const QString configFile = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
        const QByteArray written = TestFiles::Read(configFile);
        const SilenceLine silence(window);
        QLabel* line = silence.line;
        QTRY_VERIFY_WITH_TIMEOUT(Status::GetInstance()->IsAnswering() && !Status::GetInstance()->IsRefusing(), 30000);

        const QString home = mHome->path();
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString others = elsewhere.filePath(QStringLiteral("others"));
        QVERIFY(QDir().mkdir(others));
        QCOMPARE(::chmod(QFile::encodeName(others).constData(), 0777), 0);
        HomeAway moved(home);
        QVERIFY(moved.Moved());
        QVERIFY(QFile::link(others, home));
        const QString refusal = platform::OwnFolders::ProfileRefusal();
        QVERIFY2(refusal.contains(QStringLiteral("another user could change")), qPrintable(refusal));
        QVERIFY(TestProcesses::Signal(started.program, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(!Status::GetInstance()->IsAnswering(), 30000);

        // The panel says why, as the keeper refuses it.
        QTRY_COMPARE_WITH_TIMEOUT(Status::GetInstance()->SilenceFrom(), SilenceSource::Keeper, 30000);
        QCOMPARE(Status::GetInstance()->SilenceReason(), OutsideText::Line(refusal));
        QTextDocument tip;
        tip.setHtml(line->toolTip());
        QVERIFY2(tip.toPlainText().contains(OutsideText::Line(refusal)), qPrintable(tip.toPlainText()));

        // Restart, as the user chooses it: the start's refusal, and nothing made.
        MenuCommands::_ApplicationAddMenuHandlers();
        MainMenuBar* bar = window->findChild<MainMenuBar*>();
        QVERIFY(bar);
        bar->Item(QStringLiteral("ActionsRestart"))->trigger();
        const auto told = [&user] {
            QStringList all;
            for (const ScriptedAnswerer::SeenDialog& dialog : user.dialogs)
                all << dialog.labels.join(QLatin1Char(' '));
            return all;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!told().filter(refusal).isEmpty(), qPrintable(told().join(QLatin1Char('\n'))), 30000);
        QVERIFY2(told().filter(QStringLiteral("installed")).isEmpty(), qPrintable(told().join(QLatin1Char('\n'))));
        QCOMPARE(QDir(others).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());

        QVERIFY(QFile::remove(home));
        QVERIFY(moved.Back());
        QTRY_VERIFY2_WITH_TIMEOUT(Status::GetInstance()->IsAnswering() && !Status::GetInstance()->IsRefusing(),
                                  qPrintable(line->text()), 60000);
        QTRY_VERIFY(!line->isVisibleTo(window));
        QCOMPARE(TestFiles::Read(configFile), written);
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
    }

    // The keeper starts the daemon again at a moment it cannot write its record: the application
    // knows the daemon its keeper runs all the same, so an edit lands with no box and no restart
    // of the daemon; once the folder can be written, the record names that daemon again.
    void anEditLandsWhileTheKeepersRecordLags()
    {
        ScriptedAnswerer user;
        QVERIFY(StartDaemon(200));
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(App::supportFolderName() + QStringLiteral(".pid"));
        const qint64 first = DaemonTrust::DaemonPid();
        QVERIFY(first > 0);
        QTRY_COMPARE(platform::AgentPidFile::Read(pidFile).programPid, first);
        UnwritableFolder unwritable(LaunchAgentLoader::StateFolder());
        if (!unwritable.ok())
            QSKIP(qPrintable(unwritable.why()));
        const QString startedBefore = daemonRequest("GET", QStringLiteral("/rest/system/status")).object().value("startTime").toString();
        QVERIFY(TestProcesses::Signal(first, SIGKILL));
        // Back on its port, by its keeper, while the record still names the one that died.
        QString started;
        QTRY_VERIFY_WITH_TIMEOUT((started = daemonRequest("GET", QStringLiteral("/rest/system/status")).object().value("startTime").toString()) != startedBefore
                                     && !started.isEmpty(),
                                 30000);
        QCOMPARE(platform::AgentPidFile::Read(pidFile).programPid, first);

        PauseFromTheRow(window);
        QTRY_VERIFY_WITH_TIMEOUT(!config()->PostPending() && !config()->Stale() && config()->state == 0, 30000);
        QCOMPARE(folderIn(daemonRequest("GET", QStringLiteral("/rest/system/config")).object(), "f1").value("paused").toBool(), true);
        QTRY_VERIFY(Row(window)->Paused);
        QVERIFY2(Refusals(user).isEmpty(), qPrintable(Refusals(user).join(QLatin1Char('\n'))));
        const qint64 second = DaemonTrust::DaemonPid();
        QVERIFY(second > 0 && second != first);

        unwritable.Release();
        QTRY_COMPARE_WITH_TIMEOUT(platform::AgentPidFile::Read(pidFile).programPid, second, 15000);
        PauseFromTheRow(window);
        QTRY_VERIFY_WITH_TIMEOUT(!config()->PostPending() && !config()->Stale() && config()->state == 0
                                     && !config()->GetFolderByID("f1")->paused,
                                 30000);
        QCOMPARE(folderIn(daemonRequest("GET", QStringLiteral("/rest/system/config")).object(), "f1").value("paused").toBool(), false);
        QVERIFY(Refusals(user).isEmpty());
        QCOMPARE(DaemonTrust::DaemonPid(), second);
        QCOMPARE(daemonRequest("GET", QStringLiteral("/rest/system/status")).object().value("startTime").toString(), started);
    }

    // While the edit waits for a daemon being started, the main window's row and a folder status
    // window opened then show the folder as the daemon held it, and the status window's device dot
    // is grey as long as the daemon is silent.
    void theWindowsShowWhatTheDaemonHeldWhileAnEditWaits()
    {
        ScriptedAnswerer user;
        QVERIFY(StartDaemon());
        MainWindow* window = OpenMainWindow();
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
        QVERIFY(KillDaemon());
        BreakProgram(Daemon::StaysDown);

        PauseFromTheRow(window);
        QTRY_VERIFY_WITH_TIMEOUT(config()->PostPending() && !config()->GetFolderByID("f1")->paused, 10000);
        QVERIFY(!Row(window)->Paused);
        Status* status = Status::GetInstance();
        for (int tick = 0; tick <= Status::kSilentAfterTicks && status->IsAnswering(); ++tick) {
            status->Check();
            QTRY_COMPARE(status->state(), States::Idle);
        }
        QVERIFY(!status->IsAnswering());

        FolderStatusWindow* statusWindow = FolderStatusWindow::Open(config()->GetFoldersDict().value(0).toMap());
        QVERIFY(statusWindow);
        QVERIFY(statusWindow->isVisible());
        QVERIFY(!statusWindow->ListboxPausedCover->isVisible());
        QCOMPARE(statusWindow->PauseFolderButton->text(), QStringLiteral("Pause Folder"));
        QVERIFY(config()->PostPending());
        QVERIFY(Refusals(user).isEmpty());
    }
};

int main(int argc, char** argv)
{
    // (Run as a start of its own by its tests: a start hands over only to its very program.)
    if (const std::optional<int> ran = InstanceStarts::RunAsInstance(argc, argv))
        return *ran;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestEditFate test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_editfate.moc"
