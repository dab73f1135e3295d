#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/SystemController.h"
#include "platform/DebugLog.h"

#include <QtTest>

#include <functional>

using tavrin::States;
using tavrin::SystemController;

// Lets a callable be stored in a QVariant, which is how the test data table holds its "command"
// column.
Q_DECLARE_METATYPE(std::function<void()>)

class TestSystemController : public QObject {
    Q_OBJECT
    TestHome mHome;
    // Members are built in this order and destroyed in reverse, so the test home exists before the
    // daemon does and outlives it.
    StandinDaemon mDaemon;
    // Filled by the sink that initTestCase() installs. Tests compare the whole list, so one
    // unexpected extra line fails them.
    QStringList mDebugLog;

    // Polls while it runs the event loop, which is what lets the answer come in. A timeout marks
    // the test as failed but returns only from this helper, so the caller's next lines still run.
    void waitIdle(SystemController* controller) { QTRY_COMPARE(controller->state(), States::Idle); }

private slots:
    // A failure here keeps Qt Test from running any test function, so the tests can count on a
    // running daemon.
    void initTestCase()
    {
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        tavrin::platform::DebugLog::SetSinkForTests([this](const QString& line) { mDebugLog.append(line); });
    }

    // Runs before each data row as well as each plain test. The log is cleared last, so lines
    // written while the environment is refreshed do not count for the test.
    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        mDebugLog.clear();
    }

    // The sink captures this object, so it has to be taken out before the object is destroyed. It
    // goes after the reset, which may still log.
    void cleanupTestCase()
    {
        DaemonClientTestEnv::ResetAll();
        tavrin::platform::DebugLog::SetSinkForTests(nullptr);
    }

    void commandsReachTheDaemon_data()
    {
        QTest::addColumn<std::function<void()>>("command");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");

        // Looks the controller up when the row runs. The table is built before init() refreshes
        // the environment for its rows, so an instance fetched here could be an outdated one.
        auto controller = [] { return SystemController::GetInstance(); };
        // The global mMyID is read when the command runs, after the test has set it to the
        // daemon's own id. The resume row passes an empty string instead, and both must give a
        // request without query or body.
        QTest::newRow("pause") << std::function<void()>([=] { controller()->RequestPause(tavrin::mMyID); })
                               << "POST" << "/rest/system/pause";
        QTest::newRow("resume") << std::function<void()>([=] { controller()->RequestResume(QString()); })
                                << "POST" << "/rest/system/resume";
        QTest::newRow("restart") << std::function<void()>([=] { controller()->RequestRestart(); }) << "POST"
                                 << "/rest/system/restart";
        QTest::newRow("shutdown") << std::function<void()>([=] { controller()->RequestStop(); }) << "POST"
                                  << "/rest/system/shutdown";
        QTest::newRow("report") << std::function<void()>([=] { controller()->GetTavrindVersion(); }) << "GET"
                                << "/rest/svc/report";
    }

    void commandsReachTheDaemon()
    {
        QFETCH(std::function<void()>, command);
        QFETCH(QString, method);
        QFETCH(QString, path);

        // Must precede command(), because the pause row passes this id on.
        tavrin::mMyID = mDaemon.myID();
        // Answered by the script, so the stand-in neither restarts nor ends.
        mDaemon.script(path, StandinDaemon::Answer::withStatus(200, "{}"));
        command();
        const auto sent = mDaemon.waitForRequests(path, 1);
        // Guards the indexing below: on a wrong count QCOMPARE leaves the test before sent[0] is
        // touched.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, method);
        QCOMPARE(sent[0].header("X-API-Key"), mDaemon.apiKey());
        QCOMPARE(sent[0].header("Accept"), QStringLiteral("application/json"));
        QCOMPARE(sent[0].header("Content-Type"), QStringLiteral("application/json"));
        QVERIFY(sent[0].body.isEmpty()); // pause and resume concern the whole daemon
        QVERIFY(sent[0].query.isEmpty());
        // Lets the answer be handled within this row, so that no request is still outstanding when
        // the next one begins.
        waitIdle(SystemController::GetInstance());
    }

    // Each row lists the complete log that one answer leaves, in order. An empty list means that
    // the answer must leave no line at all.
    void answersAreWrittenToTheDebugLog_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("pause 200") << "pause" << 200 << QByteArray("{}")
                                   << QStringList{SystemController::kRequestToPauseSuccess()};
        // Here the status is logged and the body "not found" is not. The next row shows the other
        // form, where a pause answered with 500 quotes the body after a space.
        QTest::newRow("resume 404") << "resume" << 404 << QByteArray("not found")
                                    << QStringList{SystemController::kRequestToResumeFailed() + "HTTP Error: 404"};
        QTest::newRow("pause 500") << "pause" << 500 << QByteArray("device busy")
                                   << QStringList{SystemController::kRequestToPauseFailed() + " device busy"};
        // The bytes FE and FF never occur in UTF-8, so there is no text to quote: two lines report
        // the bad answer, and the failure line ends after its space.
        QTest::newRow("pause 500 not UTF-8")
            << "pause" << 500 << QByteArray("\xfe\xff")
            << QStringList{SystemController::kInvalidResponseReturned(),
                           "The answer is not valid UTF-8 text (1)", SystemController::kRequestToPauseFailed() + " "};
        QTest::newRow("shutdown 200") << "shutdown" << 200 << QByteArray("{}")
                                      << QStringList{SystemController::kRequestToStopSuccess()};
        QTest::newRow("shutdown 500") << "shutdown" << 500 << QByteArray("{}")
                                      << QStringList{SystemController::kRequestToStopFailed() + "HTTP Error: 500"};
        QTest::newRow("restart 500") << "restart" << 500 << QByteArray("{}") << QStringList();
    }

    void answersAreWrittenToTheDebugLog()
    {
        QFETCH(QString, word);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, lines);

        SystemController* controller = SystemController::GetInstance();
        // The script is keyed by path, while GetUrl() returns a full URL. Cutting off the
        // connection string leaves, for "pause", /rest/system/pause.
        mDaemon.script(SystemController::GetUrl(word).mid(tavrin::GetConnectionString().size()),
                       StandinDaemon::Answer::withStatus(status, body));
        // A word without a branch of its own ends up as a restart, so a new word in the table
        // needs a branch here too.
        if (word == "pause")
            controller->RequestPause(QString());
        else if (word == "resume")
            controller->RequestResume(QString());
        else if (word == "shutdown")
            controller->RequestStop();
        else
            controller->RequestRestart();
        waitIdle(controller);
        QCOMPARE(mDebugLog, lines);
        // An empty constant would let the "resume 404" row pass on its "HTTP Error: 404" part
        // alone.
        QVERIFY(!SystemController::kRequestToResumeFailed().isEmpty());
    }

    void oneCommandAtATimeButARestartIsKept()
    {
        SystemController* controller = SystemController::GetInstance();
        StandinDaemon::Answer slowPause = StandinDaemon::Answer::withStatus(200, "{}");
        // Holds the pause open for 300 ms, so that the resume and the restart are asked while it
        // is outstanding.
        slowPause.delayMs = 300;
        mDaemon.script("/rest/system/pause", slowPause);
        mDaemon.script("/rest/system/restart", StandinDaemon::Answer::withStatus(200, "{}"));
        controller->RequestPause(QString());
        controller->RequestResume(QString()); // dropped: the pause is outstanding
        controller->RequestRestart();         // kept until the pause has its answer
        QVERIFY(controller->restartPending());
        // Waiting for the restart request first makes sure that the Idle state seen next is the
        // one after the restart, not one reached between the two commands.
        mDaemon.waitForRequests("/rest/system/restart", 1);
        waitIdle(controller);
        QCOMPARE(mDaemon.requests("/rest/system/resume").size(), 0);
        QCOMPARE(mDaemon.requests("/rest/system/pause").size(), 1);
        QCOMPARE(mDaemon.requests("/rest/system/restart").size(), 1);
        QVERIFY(!controller->restartPending());
    }

    void restartsAskedWhileARestartIsOutAreThatRestart()
    {
        SystemController* controller = SystemController::GetInstance();
        StandinDaemon::Answer slowRestart = StandinDaemon::Answer::withStatus(200, "{}");
        slowRestart.delayMs = 300;
        mDaemon.script("/rest/system/restart", slowRestart);
        controller->RequestRestart();
        controller->RequestRestart();
        controller->RequestRestart();
        // Pending means a restart that waits behind another command. Repeats of a restart already
        // sent are merged into it and leave nothing waiting.
        QVERIFY(!controller->restartPending());
        waitIdle(controller);
        // A later request is a new restart again.
        mDaemon.script("/rest/system/restart", StandinDaemon::Answer::withStatus(200, "{}"));
        controller->RequestRestart();
        // The count runs over the whole test: the first three calls made one request, and this
        // later call makes the second.
        mDaemon.waitForRequests("/rest/system/restart", 2);
        waitIdle(controller);
        QCOMPARE(mDaemon.requests("/rest/system/restart").size(), 2);
    }

    void aRequestWithoutAnswerIsPublishedAlsoWhileClosing()
    {
        SystemController* controller = SystemController::GetInstance();
        PayloadRecorder observer;
        controller->RegisterObserver(&observer);
        mDaemon.stop();
        // A process-wide flag, set back on the last line so that it does not carry over into later
        // tests.
        App::IsClosing = true;
        controller->RequestPause(QString());
        QTRY_COMPARE(observer.count(), 1);
        const QVariantMap error = observer.last().value("error").toMap();
        QCOMPARE(error.value("class").toString(), QStringLiteral("tavrin.SystemController"));
        QVERIFY(!error.value("message").toString().isEmpty());
        QCOMPARE(controller->state(), States::Idle);
        // The error payload's own line; one failed request is no silence yet (the status poller
        // tells that).
        QCOMPARE(mDebugLog.size(), 1);
        QVERIFY2(mDebugLog.at(0).startsWith(QStringLiteral("[tavrin.SystemController]")), qPrintable(mDebugLog.at(0)));
        App::IsClosing = false;
    }

    void urlsOfTheActionWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("path");
        QTest::newRow("restart") << "restart" << "/rest/system/restart";
        QTest::newRow("insync") << "insync" << "/rest/system/config/insync";
        QTest::newRow("version") << "version" << "/rest/svc/report";
        QTest::newRow("report") << "report" << "/rest/svc/report";
        // A word that is not known gives the bare connection string rather than an error. Matching
        // is case-sensitive, so "Pause" counts as unknown too.
        QTest::newRow("unknown") << "reboot" << "";
        QTest::newRow("case matters") << "Pause" << "";
    }

    void urlsOfTheActionWords()
    {
        QFETCH(QString, word);
        QFETCH(QString, path);
        // Switches the scheme to https. Only the URL text is compared and nothing is sent, so the
        // daemon need not speak TLS. The flag is global and is therefore set back afterwards.
        tavrin::mSSL = true;
        QCOMPARE(SystemController::GetUrl(word), "https://127.0.0.1:" + QString::number(mDaemon.port()) + path);
        tavrin::mSSL = false;
    }
};

// Provides an event loop without needing a display. The .moc include that follows is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSystemController)
#include "tst_systemcontroller.moc"
