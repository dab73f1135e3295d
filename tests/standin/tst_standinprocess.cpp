#include "common/ConnectionSettings.h"
#include "platform/ListenerOwner.h"
#include "support/TestProcesses.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

#include <csignal>

// The stand-in daemon is the fixture every client test trusts; these tests pin the behaviour
// that would mislead those tests if it were wrong: its scripted answers and request log, its
// folders and control routes, and its process over stops, restarts and a supervisor.
class TestStandinProcess : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scriptedAnswers();
    void requestLogKeepsWhatWasSent();
    void stopAndStartKeepPortAndKey();
    void shutdownEndsTheProgram();
    void folderEndpoints();
    void controlRoutesNeedTheSwitch();
    void restartUnderASupervisorExits();
    void aWorkerChildServesAndEndsWithItsProgram_data();
    void aWorkerChildServesAndEndsWithItsProgram();
    void firstStartWaitsTheStartDelay();

private:
    // Replaced for every test, so scripts, logs and folder figures set by one test cannot reach
    // the next.
    std::unique_ptr<StandinDaemon> mDaemon;
    // Reaches the one process that is started without StandinDaemon, in
    // controlRoutesNeedTheSwitch(); the other requests go through the daemon object.
    QNetworkAccessManager mNetwork;
};

// Qt Test calls this before each test function and each data row. A failed check here keeps that
// test function from running, so the tests can take a started daemon for granted.
void TestStandinProcess::init()
{
    mDaemon = std::make_unique<StandinDaemon>();
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
}

void TestStandinProcess::cleanup()
{
    mDaemon.reset();
}

void TestStandinProcess::scriptedAnswers()
{
    // Invalid UTF-8 with an error status, once; then the route answers as usual.
    StandinDaemon::Answer broken = StandinDaemon::Answer::withBody(QByteArray("{\"myID\": \"\xff\xfe\"}"), 500);
    mDaemon->script(QStringLiteral("/rest/system/status"), broken);
    const auto first = mDaemon->get(QStringLiteral("/rest/system/status"));
    QCOMPARE(first.status, 500);
    // Compared as raw bytes: turning the body into a QString would replace the invalid bytes
    // \xff\xfe and hide a change to them.
    QCOMPARE(first.body, QByteArray("{\"myID\": \"\xff\xfe\"}"));
    const auto second = mDaemon->get(QStringLiteral("/rest/system/status"));
    QCOMPARE(second.status, 200);
    QCOMPARE(second.json().object().value(QStringLiteral("myID")).toString(), mDaemon->myID());

    // A dropped connection gives no status at all.
    // (The client's own silent resend on a reused connection is dropped too.)
    mDaemon->script(QStringLiteral("/rest/system/connections"), StandinDaemon::Answer::dropped());
    // Status 0 is what get() reports when no HTTP answer came. The 200 that follows shows that the
    // drop was used up and the daemon itself kept running.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/connections")).status, 0);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/connections")).status, 200);

    // A delay longer than the client's transfer timeout is a timeout: the client gives up long
    // before the answer would come, however busy the machine.
    mDaemon->script(QStringLiteral("/rest/system/discovery"), StandinDaemon::Answer::delayed(60000));
    QElapsedTimer clock;
    clock.start();
    // The arguments after the path are whether to send the key and the transfer timeout in
    // milliseconds. The client gives up after about 300 ms, while the answer is held back for
    // 60000; the 30000 limit below lies between the two, so a slow machine passes but waiting out
    // the delay does not.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery"), true, 300).status, 0);
    QVERIFY(clock.elapsed() < 30000);
    // A delayed answer that is waited for arrives, and counts once.
    StandinDaemon::Answer slow = StandinDaemon::Answer::withBody("{\"x\":1}", 200);
    slow.delayMs = 300;
    // The count covers two requests: the first two gets receive {"x":1}, and the third falls back
    // to the route's usual empty object.
    slow.times = 2;
    mDaemon->script(QStringLiteral("/rest/system/discovery"), slow);
    clock.restart();
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery")).body, QByteArray("{\"x\":1}"));
    // The bound is 250 rather than the full 300 so that small timer differences between the two
    // processes do not fail the test.
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery")).body, QByteArray("{\"x\":1}"));
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery")).json().object(), QJsonObject());

    // The key check comes first: a script never answers a request without the key.
    mDaemon->script(QStringLiteral("/rest/system/error"), StandinDaemon::Answer::withStatus(200, "{}"));
    // The refused request must not use up the script either: the next get, which carries the key,
    // still expects the scripted {}.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/error"), false).status, 403);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/error")).body, QByteArray("{}"));
}

void TestStandinProcess::requestLogKeepsWhatWasSent()
{
    mDaemon->clearRequests();
    // The query is sent percent-encoded, with %20 for a space and %26 for an ampersand, so that
    // the log can be checked for the exact spelling.
    QNetworkReply* reply = mDaemon->sendRaw("POST", QStringLiteral("/rest/system/pause?device=A%20B%26C"),
                                   {{"X-API-Key", mDaemon->apiKey().toUtf8()}, {"Content-Type", "application/json"}},
                                   "{\"a\":1}");
    // The spy is attached before the event loop runs again, so the finished signal cannot be
    // missed.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(HangGuard::Ms()));
    reply->deleteLater();
    const auto log = mDaemon->requests(QStringLiteral("/rest/system/pause"));
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).method, QStringLiteral("POST"));
    // The log must keep the query undecoded. Decoded it would read device=A B&C, and the ampersand
    // could no longer be told from a separator between two parameters.
    QCOMPARE(log.at(0).query, QStringLiteral("device=A%20B%26C"));
    QCOMPARE(log.at(0).header(QStringLiteral("X-API-Key")), mDaemon->apiKey());
    // Sent as Content-Type and looked up in lower case: header names are matched without regard to
    // case.
    QCOMPARE(log.at(0).header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    QCOMPARE(log.at(0).body, QByteArray("{\"a\":1}"));
    // Control calls are not part of the log.
    QCOMPARE(mDaemon->requests().size(), 1);
    mDaemon->clearRequests();
    QCOMPARE(mDaemon->requests().size(), 0);
}

void TestStandinProcess::stopAndStartKeepPortAndKey()
{
    // Taken before the stop, so that the values after the restart are compared with the first run
    // and not with themselves.
    const quint16 port = mDaemon->port();
    const QString key = mDaemon->apiKey();
    const QString id = mDaemon->myID();
    mDaemon->stop();
    // With the daemon stopped nothing answers, so the status is 0; this also proves that the later
    // 200 comes from the new process.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status"), true, 2000).status, 0);
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
    QCOMPARE(mDaemon->port(), port);
    QCOMPARE(mDaemon->apiKey(), key);
    QCOMPARE(mDaemon->myID(), id);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status")).status, 200);

    // Without its config.xml it writes a fresh one, but stays the same device.
    mDaemon->stop();
    // remove() returns false for a file that is not there, so this also checks that config.xml
    // outlived the stop.
    QVERIFY(QFile::remove(mDaemon->configPath()));
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
    QCOMPARE(mDaemon->myID(), id);
    // The key belongs to config.xml and changes with a fresh one, while the device ID must be kept
    // elsewhere. The new config has to list that same ID as its first device.
    QVERIFY(mDaemon->apiKey() != key);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).json().object().value(QStringLiteral("devices"))
                 .toArray().at(0).toObject().value(QStringLiteral("deviceID")).toString(), id);
}

void TestStandinProcess::shutdownEndsTheProgram()
{
    // The answer must arrive complete before the process ends; an exit that cut off the reply
    // would give status 0 here.
    const auto answer = mDaemon->post(QStringLiteral("/rest/system/shutdown"));
    QCOMPARE(answer.status, 200);
    QVERIFY(mDaemon->waitForExit());
    QVERIFY(!mDaemon->isRunning());
}

void TestStandinProcess::folderEndpoints()
{
    // The whole config is read, changed and posted back, so everything except the folders stays as
    // the daemon had it. The folder id has a space and a slash on purpose: it only works in a
    // query as a%20b%2Fc. Its path is the daemon's home, which is sure to contain files to count.
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a b/c")},
                                                                    {QStringLiteral("label"), QStringLiteral("Docs")},
                                                                    {QStringLiteral("path"), mDaemon->homePath()}}});
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    const auto status = mDaemon->get(QStringLiteral("/rest/db/status?folder=a%20b%2Fc"));
    QCOMPARE(status.status, 200);
    for (const char* key : {"globalBytes", "globalFiles", "localBytes", "localFiles", "needBytes", "state"})
        QVERIFY2(status.json().object().contains(QLatin1String(key)), key);
    QVERIFY(status.json().object().value(QStringLiteral("localFiles")).toInteger() > 0);   // config.xml at least
    // An unknown folder and a missing folder parameter are different errors: 404 for the first,
    // 400 for the second.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/db/status?folder=nope")).status, 404);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/db/status")).status, 400);

    // An entry with a section is listed under that section, and one without goes to rest. The
    // sizes agree with the totals: 5000 - 1000 and 3000 + 1000 both give the 4000 expected as
    // needBytes below, so change them together.
    mDaemon->setFolderFigures(QJsonObject{
        {QStringLiteral("folder"), QStringLiteral("a b/c")},
        {QStringLiteral("globalBytes"), 5000},
        {QStringLiteral("localBytes"), 1000},
        {QStringLiteral("needed"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("one")},
                                                          {QStringLiteral("size"), 3000},
                                                          {QStringLiteral("section"), QStringLiteral("progress")}},
                                              QJsonObject{{QStringLiteral("name"), QStringLiteral("two")},
                                                          {QStringLiteral("size"), 1000}}}}});
    const QJsonObject need = mDaemon->get(QStringLiteral("/rest/db/need?folder=a%20b%2Fc&page=1&perpage=100")).json().object();
    QCOMPARE(need.value(QStringLiteral("progress")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("one"));
    QCOMPARE(need.value(QStringLiteral("rest")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("two"));
    QCOMPARE(need.value(QStringLiteral("total")).toInt(), 2);
    // Paging runs over all sections together. With one entry per page, page 1 holds "one" and page
    // 2 holds "two", so rest has one entry and progress is empty.
    const QJsonObject page2 = mDaemon->get(QStringLiteral("/rest/db/need?folder=a%20b%2Fc&page=2&perpage=1")).json().object();
    QCOMPARE(page2.value(QStringLiteral("rest")).toArray().size(), 1);
    QCOMPARE(page2.value(QStringLiteral("progress")).toArray().size(), 0);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/db/status?folder=a%20b%2Fc")).json().object()
                 .value(QStringLiteral("needBytes")).toInteger(), 4000);

    const QJsonObject stats = mDaemon->get(QStringLiteral("/rest/stats/folder")).json().object();
    // In the JSON the folder id is a plain key, without the percent-encoding used in queries.
    const QJsonObject entry = stats.value(QStringLiteral("a b/c")).toObject();
    QVERIFY(entry.value(QStringLiteral("lastFile")).toObject().contains(QStringLiteral("at")));
    QVERIFY(entry.contains(QStringLiteral("lastScan")));
}

void TestStandinProcess::controlRoutesNeedTheSwitch()
{
    // Started as the application starts it: the control routes must not exist.
    QProcess process;
    // It gets a home folder of its own, because the daemon from init() is still running on the
    // parent folder.
    process.start(mDaemon->program(), {QStringLiteral("-home"), mDaemon->homePath() + QStringLiteral("/plain")});
    // Started only means that the process exists. The READY line on its output is what tells that
    // it listens, and at which address.
    QVERIFY(process.waitForStarted(60000));
    QSignalSpy ready(&process, &QProcess::readyReadStandardOutput);
    QVERIFY(ready.wait(HangGuard::Ms()));
    const QString line = QString::fromUtf8(process.readAllStandardOutput());
    const auto match = QRegularExpression(QStringLiteral("READY (http://127\\.0\\.0\\.1:\\d+)")).match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QNetworkReply* reply = mNetwork.get(QNetworkRequest(QUrl(match.captured(1) + QStringLiteral("/__standin/state"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(HangGuard::Ms()));
    // A request that got no answer would give 0 here, so 404 also proves that the server was
    // reached and refused the route.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
}

void TestStandinProcess::restartUnderASupervisorExits()
{
    mDaemon.reset();
    StandinDaemon daemon;
    // Set before start(), as a process receives its environment when it is launched. With it the
    // daemon does not restart itself but exits with code 3, leaving the new start to its
    // supervisor.
    daemon.setEnvironmentVariable(QStringLiteral("TQNORESTART"), QStringLiteral("1"));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    const auto reply = daemon.post(QStringLiteral("/rest/system/restart"));
    QCOMPARE(reply.status, 200);
    QVERIFY(daemon.waitForExit());
    QCOMPARE(daemon.exitCode(), 3);
}

// Serving from a worker child, as real daemons may: the listener is the worker's, not the
// program's that was started. The program ends when its worker does, as the worker ended; a stop
// signal reaches the worker; a worker whose program is killed goes with it and frees the port.
// Without a supervisor a restart is a new worker under the same program.
void TestStandinProcess::aWorkerChildServesAndEndsWithItsProgram_data()
{
    // The text is both the row's name and the value that selects the branches of the test. Keep
    // the spellings equal: a text that matches none of the comparisons is handled as "program
    // killed".
    QTest::addColumn<QString>("ending");
    QTest::newRow("restart under a supervisor") << QStringLiteral("restart under a supervisor");
    QTest::newRow("stop signal") << QStringLiteral("stop signal");
    QTest::newRow("program killed") << QStringLiteral("program killed");
    QTest::newRow("restart without a supervisor") << QStringLiteral("restart without a supervisor");
}

void TestStandinProcess::aWorkerChildServesAndEndsWithItsProgram()
{
    QFETCH(QString, ending);
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setWorker(true);
    if (ending == QLatin1String("restart under a supervisor"))
        daemon.setEnvironmentVariable(QStringLiteral("TQNORESTART"), QStringLiteral("1"));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    const qint64 program = daemon.pid();
    const qint64 worker = daemon.servingPid();
    // Two distinct processes are needed for the checks below to mean anything: the program that
    // was started and the worker that serves.
    QVERIFY(worker > 0 && worker != program);
    const QHostAddress loopback(QHostAddress::LocalHost);
    const auto holders = tavrin::platform::ListenerOwner::Holders(loopback, daemon.port());
    // Exactly one holder: a program that had kept a copy of the listening socket would appear as a
    // second one.
    QCOMPARE(holders.size(), 1);
    QCOMPARE(holders.first().pid, worker);
    QCOMPARE(daemon.get(QStringLiteral("/rest/system/status")).status, 200);

    if (ending == QLatin1String("restart without a supervisor")) {
        const QString key = daemon.apiKey();
        QCOMPARE(daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
        QVERIFY(daemon.waitForRestart());
        QCOMPARE(daemon.pid(), program);
        // The old worker may need a moment to disappear after the new one serves, so this polls
        // instead of checking once.
        QTRY_VERIFY2(!TestProcesses::IsAlive(worker), qPrintable(TestProcesses::Describe(worker) + QStringLiteral("; the daemon said: ") + QString::fromUtf8(daemon.output())));
        const qint64 next = daemon.servingPid();
        QVERIFY(next > 0 && next != worker);
        // value(0) yields a default entry when the list is empty, so a missing listener fails the
        // comparison instead of reading past the end.
        QCOMPARE(tavrin::platform::ListenerOwner::Holders(loopback, daemon.port()).value(0).pid, next);
        QCOMPARE(daemon.get(QStringLiteral("/rest/system/status")).status, 200);
        QCOMPARE(daemon.apiKey(), key);
        // Here the program is meant to keep running, while everything below expects it to exit.
        return;
    }
    if (ending == QLatin1String("restart under a supervisor"))
        QCOMPARE(daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
    else
        QVERIFY(TestProcesses::Signal(program, ending == QLatin1String("stop signal") ? SIGTERM : SIGKILL));
    QVERIFY(daemon.waitForExit());
    if (ending == QLatin1String("restart under a supervisor")) {
        QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 3);
    } else {
        // On Unix, QProcess reports a process ended by a signal as CrashExit, with the signal
        // number as its exit code: 15 for SIGTERM, 9 for SIGKILL. A program that caught the signal
        // and returned normally would fail here.
        QCOMPARE(daemon.exitStatus(), QProcess::CrashExit);
        QCOMPARE(daemon.exitCode(), ending == QLatin1String("stop signal") ? SIGTERM : SIGKILL);
    }
    // No orphan keeps the port.
    QTRY_VERIFY(!TestProcesses::IsAlive(worker));
    QTcpServer next;
    // Listening on the same address and port succeeds only once no other process is listening
    // there.
    QVERIFY(next.listen(loopback, daemon.port()));
}

void TestStandinProcess::firstStartWaitsTheStartDelay()
{
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setExtraArguments({QStringLiteral("--start-delay"), QStringLiteral("1500")});
    // When config.xml was first seen: never before the delay, however late the looks come.
    QElapsedTimer clock;
    // -1 stands for not seen yet; only the first sighting is recorded.
    qint64 configSeen = -1;
    QTimer look;
    // Looks happen only while the event loop runs, and a look can notice the file late but never
    // early. A recorded time below 1500 is therefore a real violation.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (configSeen < 0 && QFile::exists(daemon.configPath()))
            configSeen = clock.elapsed();
    });
    // Started before the timer and the daemon, so the measured time can only be longer than the
    // daemon's own wait.
    clock.start();
    look.start(50);
    QVERIFY2(daemon.start(30000), qPrintable(daemon.errorString()));
    look.stop();
    QVERIFY(clock.elapsed() >= 1500);
    // No sighting is accepted, since the timer may not have fired between the file's creation and
    // the end of start(). The elapsed time above and the file's existence below cover that case.
    QVERIFY2(configSeen < 0 || configSeen >= 1500, qPrintable(QString::number(configSeen)));
    QVERIFY(QFile::exists(daemon.configPath()));

    // A later start, with config.xml in place, does not wait: a delay it would not outlive
    // within the start's patience.
    daemon.stop();
    // 600000 ms is twenty times the 30000 that start() is given, so a daemon that waited again
    // would fail the start.
    daemon.setExtraArguments({QStringLiteral("--start-delay"), QStringLiteral("600000")});
    QVERIFY2(daemon.start(30000), qPrintable(daemon.errorString()));
}

// Runs under QCoreApplication, so no display is needed, while the event loop for network, timers
// and processes is still there.
QTEST_GUILESS_MAIN(TestStandinProcess)
#include "tst_standinprocess.moc"
