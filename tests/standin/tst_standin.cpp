#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "platform/ListenerOwner.h"
#include "support/TestProcesses.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"
#include "support/TestFiles.h"
#include "support/TestPorts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

#include <csignal>

// The stand-in daemon is the fixture every client test trusts; these tests pin the behaviour
// that would mislead those tests if it were wrong.
class TestStandin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionLine();
    void aTakenPortEndsTheStartAsADaemonDoes();
    void theDefaultPortServesWhereNothingNamesOne_data();
    void theDefaultPortServesWhereNothingNamesOne();
    void keyCheck_data();
    void keyCheck();
    void authHandsOutTheKeyOnlyForAnIssuedToken_data();
    void authHandsOutTheKeyOnlyForAnIssuedToken();
    void authWithoutAServiceToAskHandsOutNothing();
    void eventsWithoutSinceAnswerTheBuffer();
    void longPollAnswersEmptyAfterTimeout();
    void longPollAnswersEarlyWhenAnEventArrives();
    void restartResetsEventIDsAndInSync();
    void configPostIsStoredAndChecked();
    void configEditedOnDiskAppliesAtRestart();
    void wholeNumbersKeepAll64Bits();
    void scriptedAnswers();
    void requestLogKeepsWhatWasSent();
    void stopAndStartKeepPortAndKey();
    void emptyListsAreKeptOverARestart_data();
    void emptyListsAreKeptOverARestart();
    void shutdownEndsTheProgram();
    void rejectedEventsLeaveOnceSettled();
    void folderEndpoints();
    void controlRoutesNeedTheSwitch();
    void handWrittenConfigIsCompleted();
    void simulationShowsLife();
    void aPausedFolderPullsNothingAndIsReportedPaused();
    void brokenConfigStopsTheStartAndIsKept();
    void brokenConfigEndsARestartAsAStart();
    void theListenerIsReadAsTheApplicationReadsIt_data();
    void theListenerIsReadAsTheApplicationReadsIt();
    void aFullDiskKeepsConfigXml();
    void unmodelledMembersAreServedAndKept();
    void invalidDeviceIDsAreRefused();
    void deviceIDsAreKeptCanonical();
    void restartUnderASupervisorExits();
    void aWorkerChildServesAndEndsWithItsProgram_data();
    void aWorkerChildServesAndEndsWithItsProgram();
    void firstStartWaitsTheStartDelay();
    void eventRateKeepsTheAskedRate_data();
    void eventRateKeepsTheAskedRate();
    void eventRateRefusesABadValue_data();
    void eventRateRefusesABadValue();
    void eventBufferKeepsTheNewest_data();
    void eventBufferKeepsTheNewest();

private:
    QJsonArray events(const QString& query = {});
    // Configures the simulated remote device once it asks to connect, with one folder shared with
    // it; the event id before that post.
    static qint64 shareWithTheSimulatedPeer(StandinDaemon& daemon, const QString& folder, QString* peer);
    static bool setFolderPaused(StandinDaemon& daemon, const QString& folder, bool paused);
    QNetworkReply* sendRaw(const QByteArray& method, const QString& path,
                           const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body = {});

    std::unique_ptr<StandinDaemon> mDaemon;
    QNetworkAccessManager mNetwork;
};

void TestStandin::init()
{
    mDaemon = std::make_unique<StandinDaemon>();
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
}

void TestStandin::cleanup()
{
    mDaemon.reset();
}

QJsonArray TestStandin::events(const QString& query)
{
    const auto reply = mDaemon->get(QStringLiteral("/rest/events") + query);
    if (reply.status != 200)
        qWarning() << "events answered" << reply.status << reply.body;
    return reply.json().array();
}

QNetworkReply* TestStandin::sendRaw(const QByteArray& method, const QString& path,
                                    const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    QNetworkRequest request(QUrl(mDaemon->baseUrl().toString() + path));
    request.setTransferTimeout(15000);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    return mNetwork.sendCustomRequest(request, method, body);
}

void TestStandin::versionLine()
{
    QProcess process;
    process.start(mDaemon->program(), {QStringLiteral("-version")});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    // The application reads the version with a look-behind on the program's name and "v".
    const QRegularExpression pattern(QStringLiteral("(?<=^tavrind\\sv)([\\d]+\\.[\\d]+.[\\d]+)"));
    const auto match = pattern.match(QString::fromUtf8(process.readAllStandardOutput()));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1), QStringLiteral("1.18.2"));
}

// Another program holds the port: the daemon does not look for another one, it says in its
// error output that the address is in use, and ends.
void TestStandin::aTakenPortEndsTheStartAsADaemonDoes()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost));
    QTemporaryDir home;
    QProcess process;
    process.start(mDaemon->program(), {QStringLiteral("-home"), home.path(), QStringLiteral("--port"),
                                       QString::number(other.serverPort())});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("address already in use"), errors.constData());
    QVERIFY2(errors.contains(QByteArray::number(other.serverPort())), errors.constData());
    QVERIFY(!process.readAllStandardOutput().contains("READY"));
}

// A test's daemon listens on a port the kernel never hands to a connection, also one the
// application starts without a config.xml: TAVRIND_DEFAULT_PORT names it where neither --port nor
// config.xml does, and config.xml keeps it for the next start.
void TestStandin::theDefaultPortServesWhereNothingNamesOne_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("listensOn");
    QTest::newRow("nothing names one") << QString() << QStringLiteral("default");
    QTest::newRow("config.xml names one") << QStringLiteral("config.xml") << QStringLiteral("config.xml");
    QTest::newRow("config.xml names none") << QStringLiteral("config.xml without a port") << QStringLiteral("default");
    QTest::newRow("the command names one") << QStringLiteral("--port") << QStringLiteral("--port");
}

void TestStandin::theDefaultPortServesWhereNothingNamesOne()
{
    QFETCH(QString, named);
    QFETCH(QString, listensOn);
    QMap<QString, quint16> ports;
    for (const QString& source : {QStringLiteral("default"), QStringLiteral("config.xml"), QStringLiteral("--port")})
        ports.insert(source, TestPorts::Take());
    // Below the range of ports the kernel hands to connections, and each its own.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    QVERIFY(range.open(QIODevice::ReadOnly));
    const int localFirst = range.readAll().simplified().split(' ').value(0).toInt();
    for (const quint16 port : std::as_const(ports))
        QVERIFY2(port > 0 && port < localFirst, qPrintable(QString::number(port)));
    QCOMPARE(QSet<quint16>(ports.cbegin(), ports.cend()).size(), 3);

    QTemporaryDir home;
    const QString config = QDir(home.path()).filePath(QStringLiteral("config.xml"));
    QStringList arguments{QStringLiteral("-home"), home.path()};
    if (named.startsWith(QLatin1String("config.xml"))) {
        const QByteArray address = named == QLatin1String("config.xml")
                                       ? "<address>127.0.0.1:" + QByteArray::number(ports.value(QStringLiteral("config.xml"))) + "</address>"
                                       : QByteArray();
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<configuration version=\"37\"><gui enabled=\"true\">" + address + "</gui></configuration>\n");
    } else if (named == QLatin1String("--port")) {
        arguments << QStringLiteral("--port") << QString::number(ports.value(QStringLiteral("--port")));
    }
    const QByteArray ready = "READY http://127.0.0.1:" + QByteArray::number(ports.value(listensOn));
    for (int start = 0; start < 2; ++start) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIND_DEFAULT_PORT"), QString::number(ports.value(QStringLiteral("default"))));
        process.setProcessEnvironment(environment);
        process.start(mDaemon->program(), arguments);
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("READY")
                                     || process.state() == QProcess::NotRunning,
                                 30000);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QVERIFY2(output.contains(ready), output.constData());
        // Started again, it listens where it did: config.xml names the port now.
        QVERIFY(TestFiles::Read(config).contains("127.0.0.1:" + QByteArray::number(ports.value(listensOn))));
    }
}

void TestStandin::keyCheck_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<bool>("rightKey");
    QTest::addColumn<int>("status");

    QTest::newRow("no key") << "/rest/system/status" << QByteArray() << false << 403;
    QTest::newRow("wrong key") << "/rest/system/status" << QByteArray("X-API-Key") << false << 403;
    QTest::newRow("key, lower-case header") << "/rest/system/status" << QByteArray("x-api-key") << true << 200;
    QTest::newRow("key, upper-case header") << "/rest/system/status" << QByteArray("X-API-KEY") << true << 200;
    QTest::newRow("events without key") << "/rest/events" << QByteArray() << false << 403;
    QTest::newRow("config without key") << "/rest/system/config" << QByteArray() << false << 403;
    QTest::newRow("unknown route with key") << "/rest/no/such/thing" << QByteArray("X-API-Key") << true << 404;
    QTest::newRow("unknown route without key") << "/rest/no/such/thing" << QByteArray() << false << 403;
}

void TestStandin::keyCheck()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, headerName);
    QFETCH(bool, rightKey);
    QFETCH(int, status);

    QList<QPair<QByteArray, QByteArray>> headers;
    if (!headerName.isEmpty())
        headers.append({headerName, rightKey ? mDaemon->apiKey().toUtf8() : QByteArray("not-the-key")});
    QNetworkReply* reply = sendRaw("GET", path, headers);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    if (status == 403)
        QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(QLatin1String("text/plain")));
    reply->deleteLater();
}

// Any local user can reach the daemon's port: the key goes only for a token that the sign-in
// service issued for this device.
void TestStandin::authHandsOutTheKeyOnlyForAnIssuedToken_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("status");
    QTest::newRow("issued by the sign-in") << "issued" << 200;
    QTest::newRow("issued, asked again by the same device") << "issued twice" << 200;
    QTest::newRow("made up") << "made up" << 403;
    QTest::newRow("issued one with a character more") << "longer" << 403;
    QTest::newRow("issued, already taken by another device") << "other device" << 403;
    QTest::newRow("empty") << "empty" << 403;
}

void TestStandin::authHandsOutTheKeyOnlyForAnIssuedToken()
{
    QFETCH(QString, shape);
    QFETCH(int, status);
    const auto auth = [](StandinDaemon& daemon, const QString& token) {
        return daemon.post(QStringLiteral("/rest/auth"), QJsonDocument(QJsonObject{{"token", token}}).toJson(), false);
    };
    StandinServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    QVERIFY(mDaemon->setSignInService(services.baseUrl()));
    QString token = services.signIn();
    QVERIFY(!token.isEmpty());
    if (shape == "made up")
        token = QStringLiteral("anything");
    else if (shape == "longer")
        token += QLatin1Char('x');
    else if (shape == "empty")
        token.clear();
    else if (shape == "issued twice")
        QCOMPARE(auth(*mDaemon, token).status, 200);
    else if (shape == "other device") {
        StandinDaemon other;
        QVERIFY(other.setSignInService(services.baseUrl()));
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        QCOMPARE(auth(other, token).status, 200);
    }

    const auto answer = auth(*mDaemon, token);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.json().object().value(QStringLiteral("apiKey")).toString(), mDaemon->apiKey());
        QCOMPARE(answer.json().object().value(QStringLiteral("success")).toBool(), true);
    } else {
        QVERIFY(!answer.body.contains(mDaemon->apiKey().toUtf8()));
    }
}

void TestStandin::authWithoutAServiceToAskHandsOutNothing()
{
    // No service named: nothing can vouch for a token.
    const QByteArray token = R"({"token":"device-token-1"})";
    auto answer = mDaemon->post(QStringLiteral("/rest/auth"), token, false);
    QCOMPARE(answer.status, 403);
    QVERIFY(!answer.body.contains(mDaemon->apiKey().toUtf8()));

    // A service that does not answer: the token cannot be checked, and the user is told to try again.
    const quint16 port = TestPorts::Take();
    QVERIFY(mDaemon->setSignInService(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))));
    answer = mDaemon->post(QStringLiteral("/rest/auth"), token, false);
    QCOMPARE(answer.status, 502);
    QVERIFY(!answer.body.contains(mDaemon->apiKey().toUtf8()));

    QCOMPARE(mDaemon->post(QStringLiteral("/rest/auth"), "not json", false).status, 400);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/auth"), false).status, 405);
}

void TestStandin::eventsWithoutSinceAnswerTheBuffer()
{
    // Answered at once: a poll held for its 60 s would end at the request's own 10 s time-out, empty.
    const QJsonArray all = events();
    QVERIFY(all.size() >= 2);
    QCOMPARE(all.at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(all.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("Starting"));
    QCOMPARE(all.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("StartupComplete"));
    QCOMPARE(all.at(1).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("myID")).toString(),
             mDaemon->myID());
    for (const auto& e : all) {
        const QJsonObject event = e.toObject();
        for (const char* key : {"id", "globalID", "time", "type", "data"})
            QVERIFY2(event.contains(QLatin1String(key)), key);
        // Times carry fractional seconds and a numeric offset.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+[+-]\d\d:\d\d$)"))
                    .match(event.value(QStringLiteral("time")).toString()).hasMatch());
    }
}

void TestStandin::longPollAnswersEmptyAfterTimeout()
{
    const qint64 newest = mDaemon->state().value(QStringLiteral("lastEventID")).toInteger();
    QElapsedTimer clock;
    clock.start();
    const auto reply = mDaemon->get(QStringLiteral("/rest/events?since=%1&timeout=1").arg(newest));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().array(), QJsonArray());
    // Held for the second asked, not the 60 s default (the request's own time-out is 10 s).
    QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));

    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events?since=abc")).status, 400);

    // A client that gives up while its poll is held leaves the stand-in answering others.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events?since=%1&timeout=30").arg(newest), true, 200).status, 0);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status")).status, 200);
    mDaemon->appendEvent(QStringLiteral("ConfigSaved"));
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events?since=%1&timeout=1").arg(newest)).json().array().size(), 1);
}

void TestStandin::longPollAnswersEarlyWhenAnEventArrives()
{
    const qint64 newest = mDaemon->state().value(QStringLiteral("lastEventID")).toInteger();
    QNetworkReply* reply = sendRaw("GET", QStringLiteral("/rest/events?since=%1&timeout=20").arg(newest),
                                   {{"X-API-Key", mDaemon->apiKey().toUtf8()}});
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The request is held on the stand-in's side before the event comes.
    QCOMPARE(mDaemon->waitForRequests(QStringLiteral("/rest/events"), 1).size(), 1);
    QVERIFY(!reply->isFinished());

    QElapsedTimer clock;
    clock.start();
    const QJsonObject appended =
        mDaemon->appendEvent(QStringLiteral("FolderSummary"), QJsonObject{{QStringLiteral("folder"), QStringLiteral("abcd-1234")}});
    QCOMPARE(appended.value(QStringLiteral("id")).toInteger(), newest + 1);
    QVERIFY(reply->isFinished() || finished.wait(15000));
    // Long before the poll's own 20 s, however busy the machine.
    QVERIFY(clock.elapsed() < 15000);
    const QJsonArray got = QJsonDocument::fromJson(reply->readAll()).array();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).toObject().value(QStringLiteral("id")).toInteger(), newest + 1);
    QCOMPARE(got.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("folder")).toString(),
             QStringLiteral("abcd-1234"));
    reply->deleteLater();
}

void TestStandin::restartResetsEventIDsAndInSync()
{
    for (int i = 0; i < 5; ++i)
        mDaemon->appendEvent(QStringLiteral("ConfigSaved"));
    mDaemon->setInSync(false);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), false);

    const QString startedBefore = mDaemon->get(QStringLiteral("/rest/system/status")).json().object()
                                      .value(QStringLiteral("startTime")).toString();
    const auto answer = mDaemon->post(QStringLiteral("/rest/system/restart"));
    QCOMPARE(answer.status, 200);
    QVERIFY(mDaemon->waitForRestart());
    // A new run: a new start time, as clients tell runs apart by it.
    const QString startedAfter = mDaemon->get(QStringLiteral("/rest/system/status")).json().object()
                                     .value(QStringLiteral("startTime")).toString();
    QVERIFY(!startedAfter.isEmpty());
    QVERIFY(startedAfter != startedBefore);

    const QJsonArray after = events();
    QVERIFY(after.size() >= 2);
    QCOMPARE(after.at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(after.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("Starting"));
    QCOMPARE(after.at(1).toObject().value(QStringLiteral("id")).toInt(), 2);
    QCOMPARE(after.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("StartupComplete"));
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), true);
    QCOMPARE(mDaemon->state().value(QStringLiteral("restarts")).toInt(), 1);

    // A poll held over a restart ends without an answer, as when the daemon process goes away.
    mDaemon->clearRequests();
    QNetworkReply* held = sendRaw("GET", QStringLiteral("/rest/events?since=100&timeout=20"),
                                  {{"X-API-Key", mDaemon->apiKey().toUtf8()}});
    QSignalSpy heldDone(held, &QNetworkReply::finished);
    QCOMPARE(mDaemon->waitForRequests(QStringLiteral("/rest/events"), 1).size(), 1);
    // And again: every restart is a fresh run on the same port.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    QCOMPARE(events().at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(mDaemon->state().value(QStringLiteral("restarts")).toInt(), 2);
    QVERIFY(held->isFinished() || heldDone.wait(5000));
    QCOMPARE(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    held->deleteLater();
}

void TestStandin::configPostIsStoredAndChecked()
{
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    for (const char* key : {"version", "folders", "devices", "gui", "options", "ignoredDevices", "ignoredFolders"})
        QVERIFY2(config.contains(QLatin1String(key)), key);
    const QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("deviceID")).toString(), mDaemon->myID());
    QCOMPARE(mDaemon->myID().size(), 63);

    const QString peer = tavrin::CanonicalDeviceID(QStringLiteral("AAAAAAA-BBBBBBX-CCCCCCC-DDDDDDR-EEEEEEE-FFFFFFL-GGGGGGG-HHHHHHF"));
    QJsonArray newDevices = devices;
    newDevices.append(QJsonObject{{QStringLiteral("deviceID"), peer},
                                  {QStringLiteral("name"), QStringLiteral("Laptop <b>")},
                                  {QStringLiteral("addresses"), QJsonArray{QStringLiteral("dynamic")}},
                                  {QStringLiteral("paused"), false}});
    config.insert(QStringLiteral("devices"), newDevices);
    config.insert(QStringLiteral("folders"),
                  QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("abcde-12345")},
                                         {QStringLiteral("label"), QStringLiteral("Photos & more")},
                                         {QStringLiteral("path"), mDaemon->homePath() + QStringLiteral("/Photos")},
                                         {QStringLiteral("type"), QStringLiteral("sendreceive")},
                                         {QStringLiteral("rescanIntervalS"), 3600},
                                         {QStringLiteral("paused"), false},
                                         {QStringLiteral("minDiskFree"), QJsonObject{{QStringLiteral("unit"), QStringLiteral("%")},
                                                                                    {QStringLiteral("value"), 1}}},
                                         {QStringLiteral("versioning"), QJsonObject{{QStringLiteral("type"), QStringLiteral("simple")},
                                                                                   {QStringLiteral("params"), QJsonObject{{QStringLiteral("keep"), QStringLiteral("5")}}}}},
                                         {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), peer},
                                                                                           {QStringLiteral("introducedBy"), QString()}}}}}});
    const qint64 before = mDaemon->state().value(QStringLiteral("lastEventID")).toInteger();
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    // Folders and devices alone apply at once; the daemon stays in sync.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), true);
    const QJsonObject stored = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    // Stored as posted, with the members a post leaves out at their defaults.
    const QJsonObject storedFolder = stored.value(QStringLiteral("folders")).toArray().at(0).toObject();
    const QJsonObject postedFolder = config.value(QStringLiteral("folders")).toArray().at(0).toObject();
    for (auto it = postedFolder.begin(); it != postedFolder.end(); ++it)
        if (it.key() != QLatin1String("devices") && it.key() != QLatin1String("versioning"))
            QVERIFY2(storedFolder.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(storedFolder.value(QStringLiteral("fsWatcherEnabled")), QJsonValue(true));
    QCOMPARE(stored.value(QStringLiteral("devices")).toArray().size(), 2);
    QFile file(mDaemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    QVERIFY(xml.contains("<folder id=\"abcde-12345\" label=\"Photos &amp; more\""));
    QVERIFY(xml.contains(peer.toUtf8()));
    // The file with the key, and the identity, are the owner's alone, also after a rewrite.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                      | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(mDaemon->configPath()).permissions() & mask, ownerOnly);
    QCOMPARE(QFileInfo(QDir(mDaemon->homePath()).filePath(QStringLiteral("device-id"))).permissions() & mask, ownerOnly);

    const QJsonArray saved = events(QStringLiteral("?since=%1&timeout=0").arg(before));
    QVERIFY(!saved.isEmpty());
    QCOMPARE(saved.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("ConfigSaved"));
    // It carries the whole configuration, the key included, as a real daemon's does.
    const QJsonObject savedConfig = saved.at(0).toObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(savedConfig.value(QStringLiteral("folders")), stored.value(QStringLiteral("folders")));
    QCOMPARE(savedConfig.value(QStringLiteral("gui")).toObject().value(QStringLiteral("apiKey")).toString(), mDaemon->apiKey());
    bool summary = false;
    for (const auto& e : saved)
        summary = summary || e.toObject().value(QStringLiteral("type")).toString() == QLatin1String("FolderSummary");
    QVERIFY(summary);

    // A change of the options needs a restart.
    QJsonObject options = stored.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("maxRecvKbps"), 500);
    QJsonObject changed = stored;
    changed.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(changed).toJson()).status, 200);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), false);

    // Malformed posts are refused and change nothing.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), "{\"folders\": 3}").status, 400);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), "{not json").status, 400);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), R"({"folders":[{"label":"no id"}]})").status, 400);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).json().object().value(QStringLiteral("options"))
                 .toObject().value(QStringLiteral("maxRecvKbps")).toInt(), 500);
}

// As the daemon's own integers: the largest rate goes to config.xml and comes back digit for digit.
void TestStandin::wholeNumbersKeepAll64Bits()
{
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonObject options = config.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("maxSendKbps"), std::numeric_limits<qint64>::max());
    config.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
    QFile file(mDaemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("<maxSendKbps>9223372036854775807</maxSendKbps>"));
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    const QJsonValue back = mDaemon->get(QStringLiteral("/rest/system/config")).json().object()
                                .value(QStringLiteral("options")).toObject().value(QStringLiteral("maxSendKbps"));
    QCOMPARE(back.toInteger(), std::numeric_limits<qint64>::max());
}

void TestStandin::configEditedOnDiskAppliesAtRestart()
{
    // What the partner set-up does: insert a device and a folder as the first entries of the file.
    QFile file(mDaemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray xml = file.readAll();
    file.close();
    const QByteArray partner = tavrin::CanonicalDeviceID(QStringLiteral("ZZZZZZZ-YYYYYYI-XXXXXXX-WWWWWWO-VVVVVVV-UUUUUUU-TTTTTTT-SSSSSS2")).toLatin1();
    const QByteArray insert =
        " <folder id=\"gw-1\" label=\"user@example.com\" path=\"/tmp/x\" type=\"readwrite\" rescanIntervalS=\"60\" "
        "ignorePerms=\"false\" autoNormalize=\"true\">\n"
        "        <device id=\"" + partner + "\" introducedBy=\"\"></device>\n"
        "        <device id=\"" + mDaemon->myID().toUtf8() + "\" introducedBy=\"\"></device>\n"
        "        <filesystemType>basic</filesystemType>\n"
        "        <minDiskFree unit=\"%\">5</minDiskFree>\n"
        "        <versioning></versioning>\n"
        "        <copiers>0</copiers>\n"
        "        <order>random</order>\n"
        "        <maxConflicts>-1</maxConflicts>\n"
        "        <paused>false</paused>\n"
        "    </folder>\n"
        "<device id=\"" + partner + "\" name=\"GlintWerk\" compression=\"metadata\" introducer=\"false\" "
        "skipIntroductionRemovals=\"false\" introducedBy=\"\">\n"
        "        <address>dynamic</address>\n"
        "        <paused>false</paused>\n"
        "    </device>\n";
    const int at = xml.indexOf('>', xml.indexOf("<configuration")) + 1;
    xml.insert(at, "\n" + insert);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
    file.close();

    // Not before a restart...
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).json().object().value(QStringLiteral("folders")).toArray().size(), 0);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    // ...but after it.
    const auto answer = mDaemon->get(QStringLiteral("/rest/system/config"));
    QVERIFY2(answer.status == 200, qPrintable(QString::number(answer.status) + mDaemon->output()));
    const QJsonObject config = answer.json().object();
    const QJsonObject folder = config.value(QStringLiteral("folders")).toArray().at(0).toObject();
    QCOMPARE(folder.value(QStringLiteral("id")).toString(), QStringLiteral("gw-1"));
    QCOMPARE(folder.value(QStringLiteral("label")).toString(), QStringLiteral("user@example.com"));
    QCOMPARE(folder.value(QStringLiteral("rescanIntervalS")).toInt(), 60);
    QCOMPARE(folder.value(QStringLiteral("maxConflicts")).toInt(), -1);
    QCOMPARE(folder.value(QStringLiteral("order")).toString(), QStringLiteral("random"));
    QCOMPARE(folder.value(QStringLiteral("minDiskFree")).toObject().value(QStringLiteral("value")).toInt(), 5);
    QCOMPARE(folder.value(QStringLiteral("devices")).toArray().size(), 2);
    bool partnerListed = false;
    for (const auto& d : config.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = d.toObject();
        if (device.value(QStringLiteral("deviceID")).toString() == QString::fromLatin1(partner)) {
            partnerListed = true;
            QCOMPARE(device.value(QStringLiteral("name")).toString(), QStringLiteral("GlintWerk"));
            QCOMPARE(device.value(QStringLiteral("addresses")).toArray(), QJsonArray{QStringLiteral("dynamic")});
            QCOMPARE(device.value(QStringLiteral("introducer")).toBool(true), false);
        }
    }
    QVERIFY(partnerListed);
    // Our own identity survives the edit.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status")).json().object().value(QStringLiteral("myID")).toString(),
             mDaemon->myID());
}

void TestStandin::scriptedAnswers()
{
    // Invalid UTF-8 with an error status, once; then the route answers as usual.
    StandinDaemon::Answer broken = StandinDaemon::Answer::withBody(QByteArray("{\"myID\": \"\xff\xfe\"}"), 500);
    mDaemon->script(QStringLiteral("/rest/system/status"), broken);
    const auto first = mDaemon->get(QStringLiteral("/rest/system/status"));
    QCOMPARE(first.status, 500);
    QCOMPARE(first.body, QByteArray("{\"myID\": \"\xff\xfe\"}"));
    const auto second = mDaemon->get(QStringLiteral("/rest/system/status"));
    QCOMPARE(second.status, 200);
    QCOMPARE(second.json().object().value(QStringLiteral("myID")).toString(), mDaemon->myID());

    // A dropped connection gives no status at all.
    // (The client's own silent resend on a reused connection is dropped too.)
    mDaemon->script(QStringLiteral("/rest/system/connections"), StandinDaemon::Answer::dropped());
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/connections")).status, 0);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/connections")).status, 200);

    // A delay longer than the client's transfer timeout is a timeout: the client gives up long
    // before the answer would come, however busy the machine.
    mDaemon->script(QStringLiteral("/rest/system/discovery"), StandinDaemon::Answer::delayed(60000));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery"), true, 300).status, 0);
    QVERIFY(clock.elapsed() < 30000);
    // A delayed answer that is waited for arrives, and counts once.
    StandinDaemon::Answer slow = StandinDaemon::Answer::withBody("{\"x\":1}", 200);
    slow.delayMs = 300;
    slow.times = 2;
    mDaemon->script(QStringLiteral("/rest/system/discovery"), slow);
    clock.restart();
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery")).body, QByteArray("{\"x\":1}"));
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery")).body, QByteArray("{\"x\":1}"));
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/discovery")).json().object(), QJsonObject());

    // The key check comes first: a script never answers a request without the key.
    mDaemon->script(QStringLiteral("/rest/system/error"), StandinDaemon::Answer::withStatus(200, "{}"));
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/error"), false).status, 403);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/error")).body, QByteArray("{}"));
}

void TestStandin::requestLogKeepsWhatWasSent()
{
    mDaemon->clearRequests();
    QNetworkReply* reply = sendRaw("POST", QStringLiteral("/rest/system/pause?device=A%20B%26C"),
                                   {{"X-API-Key", mDaemon->apiKey().toUtf8()}, {"Content-Type", "application/json"}},
                                   "{\"a\":1}");
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    reply->deleteLater();
    const auto log = mDaemon->requests(QStringLiteral("/rest/system/pause"));
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).method, QStringLiteral("POST"));
    QCOMPARE(log.at(0).query, QStringLiteral("device=A%20B%26C"));
    QCOMPARE(log.at(0).header(QStringLiteral("X-API-Key")), mDaemon->apiKey());
    QCOMPARE(log.at(0).header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    QCOMPARE(log.at(0).body, QByteArray("{\"a\":1}"));
    // Control calls are not part of the log.
    QCOMPARE(mDaemon->requests().size(), 1);
    mDaemon->clearRequests();
    QCOMPARE(mDaemon->requests().size(), 0);
}

void TestStandin::stopAndStartKeepPortAndKey()
{
    const quint16 port = mDaemon->port();
    const QString key = mDaemon->apiKey();
    const QString id = mDaemon->myID();
    mDaemon->stop();
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status"), true, 2000).status, 0);
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
    QCOMPARE(mDaemon->port(), port);
    QCOMPARE(mDaemon->apiKey(), key);
    QCOMPARE(mDaemon->myID(), id);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status")).status, 200);

    // Without its config.xml it writes a fresh one, but stays the same device.
    mDaemon->stop();
    QVERIFY(QFile::remove(mDaemon->configPath()));
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
    QCOMPARE(mDaemon->myID(), id);
    QVERIFY(mDaemon->apiKey() != key);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).json().object().value(QStringLiteral("devices"))
                 .toArray().at(0).toObject().value(QStringLiteral("deviceID")).toString(), id);
}

// An empty list leaves nothing in config.xml; read again at the next start it is still there,
// empty, so a client that posts it back as it has it changes no option and causes no restart.
void TestStandin::emptyListsAreKeptOverARestart_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("empty from the start") << QStringLiteral("alwaysLocalNets");
    QTest::newRow("another empty from the start") << QStringLiteral("unackedNotificationIDs");
    QTest::newRow("emptied by a post") << QStringLiteral("listenAddresses");
}

void TestStandin::emptyListsAreKeptOverARestart()
{
    QFETCH(QString, key);
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonObject options = config.value(QStringLiteral("options")).toObject();
    options.insert(key, QJsonArray{});
    config.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
    mDaemon->stop();
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));

    const QJsonObject read = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    const QJsonObject readOptions = read.value(QStringLiteral("options")).toObject();
    QVERIFY2(readOptions.contains(key), qPrintable(key + QStringLiteral(" is gone")));
    QCOMPARE(readOptions.value(key), QJsonValue(QJsonArray{}));
    // The configuration posted back by a client that always sends its lists, as a folder's pause
    // does: no restart needed.
    QJsonObject clients = readOptions;
    clients.insert(key, QJsonArray{});
    QJsonObject posted = read;
    posted.insert(QStringLiteral("options"), clients);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(posted).toJson()).status, 200);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), true);
}

void TestStandin::shutdownEndsTheProgram()
{
    const auto answer = mDaemon->post(QStringLiteral("/rest/system/shutdown"));
    QCOMPARE(answer.status, 200);
    QVERIFY(mDaemon->waitForExit());
    QVERIFY(!mDaemon->isRunning());
}

void TestStandin::rejectedEventsLeaveOnceSettled()
{
    const QString peer = tavrin::CanonicalDeviceID(QStringLiteral("PPPPPPP-QQQQQQX-RRRRRRR-SSSSSSO-TTTTTTT-UUUUUUI-VVVVVVV-WWWWWWC"));
    const QJsonObject device = mDaemon->appendRejected(QStringLiteral("DeviceRejected"),
                                                       QJsonObject{{QStringLiteral("device"), peer},
                                                                   {QStringLiteral("name"), QStringLiteral("Peer")},
                                                                   {QStringLiteral("address"), QStringLiteral("tcp://10.0.0.2:22000")}});
    mDaemon->appendRejected(QStringLiteral("FolderRejected"), QJsonObject{{QStringLiteral("device"), peer},
                                                                         {QStringLiteral("folder"), QStringLiteral("f-1")},
                                                                         {QStringLiteral("folderLabel"), QStringLiteral("Shared")}});
    QJsonArray rejected = mDaemon->get(QStringLiteral("/rest/events/rejected")).json().array();
    QCOMPARE(rejected.size(), 2);
    QCOMPARE(rejected.at(0).toObject(), device);
    // The invitation is on the event stream too.
    bool streamed = false;
    for (const auto& e : events())
        streamed = streamed || e.toObject().value(QStringLiteral("id")) == device.value(QStringLiteral("id"));
    QVERIFY(streamed);

    // Ignoring the folder and accepting the device settle both.
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), peer}, {QStringLiteral("name"), QStringLiteral("Peer")}});
    config.insert(QStringLiteral("devices"), devices);
    config.insert(QStringLiteral("ignoredFolders"), QJsonArray{QStringLiteral("f-1")});
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events/rejected")).json().array(), QJsonArray());

    // The accepted device shows in the connections, and connects when told to.
    mDaemon->setConnection(peer, true, 1000, 500);
    const QJsonObject connections = mDaemon->get(QStringLiteral("/rest/system/connections")).json().object();
    const QJsonObject sample = connections.value(QStringLiteral("connections")).toObject().value(peer).toObject();
    QCOMPARE(sample.value(QStringLiteral("connected")).toBool(), true);
    QCOMPARE(sample.value(QStringLiteral("inBytesTotal")).toInteger(), 1000);
    QVERIFY(connections.value(QStringLiteral("connections")).toObject().contains(mDaemon->myID()));
    QCOMPARE(connections.value(QStringLiteral("total")).toObject().value(QStringLiteral("outBytesTotal")).toInteger(), 500);
}

void TestStandin::folderEndpoints()
{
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
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/db/status?folder=nope")).status, 404);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/db/status")).status, 400);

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
    const QJsonObject page2 = mDaemon->get(QStringLiteral("/rest/db/need?folder=a%20b%2Fc&page=2&perpage=1")).json().object();
    QCOMPARE(page2.value(QStringLiteral("rest")).toArray().size(), 1);
    QCOMPARE(page2.value(QStringLiteral("progress")).toArray().size(), 0);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/db/status?folder=a%20b%2Fc")).json().object()
                 .value(QStringLiteral("needBytes")).toInteger(), 4000);

    const QJsonObject stats = mDaemon->get(QStringLiteral("/rest/stats/folder")).json().object();
    const QJsonObject entry = stats.value(QStringLiteral("a b/c")).toObject();
    QVERIFY(entry.value(QStringLiteral("lastFile")).toObject().contains(QStringLiteral("at")));
    QVERIFY(entry.contains(QStringLiteral("lastScan")));
}

void TestStandin::controlRoutesNeedTheSwitch()
{
    // Started as the application starts it: the control routes must not exist.
    QProcess process;
    process.start(mDaemon->program(), {QStringLiteral("-home"), mDaemon->homePath() + QStringLiteral("/plain")});
    QVERIFY(process.waitForStarted(5000));
    QSignalSpy ready(&process, &QProcess::readyReadStandardOutput);
    QVERIFY(ready.wait(5000));
    const QString line = QString::fromUtf8(process.readAllStandardOutput());
    const auto match = QRegularExpression(QStringLiteral("READY (http://127\\.0\\.0\\.1:\\d+)")).match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QNetworkReply* reply = mNetwork.get(QNetworkRequest(QUrl(match.captured(1) + QStringLiteral("/__standin/state"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
}

void TestStandin::handWrittenConfigIsCompleted()
{
    // A file with a listener address only, as provisioning tests write it: the port is used,
    // the key and this device are added, the rest is kept.
    mDaemon.reset();
    const quint16 port = TestPorts::Take();
    StandinDaemon daemon;
    daemon.setConfigXml("<configuration version=\"30\">\n"
                        "    <gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:" + QByteArray::number(port) +
                        "</address></gui>\n"
                        "    <remoteIgnoredDevice id=\"X\"></remoteIgnoredDevice>\n"
                        "</configuration>\n");
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QCOMPARE(daemon.port(), port);
    QCOMPARE(daemon.apiKey().size(), 32);
    const QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    QCOMPARE(config.value(QStringLiteral("version")).toInt(), 30);
    QCOMPARE(config.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("deviceID")).toString(),
             daemon.myID());
    // The listener's settings are served whole, as a daemon serves them: a client that posts back
    // every member it knows changes nothing there (a change would ask for a restart).
    const QJsonObject gui = config.value(QStringLiteral("gui")).toObject();
    for (const char* key : {"enabled", "useTLS", "user", "password", "theme", "insecureAdminAccess", "debugging",
                            "insecureSkipHostcheck"})
        QVERIFY2(gui.contains(QLatin1String(key)), key);
    QCOMPARE(gui.value(QStringLiteral("theme")).toString(), QStringLiteral("default"));
    QFile file(daemon.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    QVERIFY(xml.contains("<apikey>" + daemon.apiKey().toUtf8() + "</apikey>"));
    QVERIFY(xml.contains("remoteIgnoredDevice"));
}

// Like any daemon, the stand-in writes its config.xml whole or not at all: on a full disk a
// configuration post fails and the file stays as it was. Needs a small file system, mounted here
// (as root); where that is not permitted the writer's own test covers the full disk.
void TestStandin::aFullDiskKeepsConfigXml()
{
    mDaemon.reset();
    QTemporaryDir disk;
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=256k"), QStringLiteral("tmpfs"), disk.path()})
        != 0)
        QSKIP("No small file system can be mounted here");
    const auto unmount = qScopeGuard([&] {
        mDaemon.reset();
        QProcess::execute(QStringLiteral("umount"), {disk.path()});
    });
    mDaemon = std::make_unique<StandinDaemon>();
    mDaemon->setHomePath(disk.path() + QStringLiteral("/home"));
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
    const QString path = mDaemon->homePath() + QStringLiteral("/config.xml");
    QFile config(path);
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray before = config.readAll();
    config.close();
    QVERIFY(!before.isEmpty());

    QFile ballast(disk.path() + QStringLiteral("/ballast"));
    QVERIFY(ballast.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (ballast.write(block) == block.size() && ballast.flush()) {
    }
    ballast.resize(ballast.size() - 8192);
    ballast.close();

    QJsonObject posted = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonObject options = posted.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("listenAddresses"), QJsonArray{QString(20000, QLatin1Char('a'))});
    posted.insert(QStringLiteral("options"), options);
    QVERIFY(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(posted).toJson()).status != 200);
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), before);
    QCOMPARE(QDir(mDaemon->homePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("config.xml")),
             QStringList{QStringLiteral("config.xml")});
}

void TestStandin::brokenConfigStopsTheStartAndIsKept()
{
    mDaemon.reset();
    StandinDaemon daemon;
    const QByteArray broken = "<configuration><gui><address>127.0.0.1:1</gui>";
    daemon.setConfigXml(broken);
    QVERIFY(!daemon.start());
    QVERIFY2(daemon.errorString().contains(QLatin1String("cannot load")), qPrintable(daemon.errorString()));
    QFile file(daemon.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);
}

// A restart takes config.xml in as a start does: one it cannot load ends the daemon, with the
// reason on its standard error, as a real daemon that starts afresh ends (never kept running on
// the configuration it had).
void TestStandin::brokenConfigEndsARestartAsAStart()
{
    mDaemon.reset();
    StandinDaemon daemon;
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QFile file(daemon.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const QByteArray broken = whole.left(whole.size() / 2);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(broken), broken.size());
    file.close();
    QCOMPARE(daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(daemon.waitForExit(10000));
    QCOMPARE(daemon.exitCode(), 1);
    QVERIFY2(daemon.output().contains("cannot load " + QFile::encodeName(daemon.configPath())), daemon.output().constData());
    QVERIFY2(daemon.output().contains("Premature end of document"), daemon.output().constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);
}

// The stand-in listens where the application looks for it and takes the key the application
// reads from config.xml ($PORT: a port of the test's own): of several keys in the root's gui
// elements the last, inside one element as between them; a key with blanks around it; an address
// with an element inside.
void TestStandin::theListenerIsReadAsTheApplicationReadsIt_data()
{
    QTest::addColumn<QByteArray>("gui");
    QTest::addColumn<QString>("key");
    QTest::newRow("two keys in one gui") << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey>"
                                                       "<apikey>second-key</apikey></gui>")
                                         << "second-key";
    QTest::newRow("a key in each of two") << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey></gui>"
                                                        "<gui><apikey>second-key</apikey></gui>")
                                          << "second-key";
    QTest::newRow("a key in the first of two only")
        << QByteArray("<gui><apikey>first-key</apikey></gui><gui><address>127.0.0.1:$PORT</address></gui>") << "first-key";
    // Elements go by their local name in exact case, as the daemon reads its file.
    QTest::newRow("a later gui in other letter case is none")
        << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey></gui><GUI><apikey>upper-key</apikey></GUI>")
        << "first-key";
    QTest::newRow("a later prefixed gui is one")
        << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey></gui>"
                      "<x:gui><apikey>prefixed-key</apikey></x:gui>")
        << "prefixed-key";
    QTest::newRow("blanks around the key")
        << QByteArray("<gui><address> 127.0.0.1:$PORT\n</address><apikey>\n    spaced-key  \n</apikey></gui>") << "spaced-key";
    QTest::newRow("an element inside the address")
        << QByteArray("<gui><address>127.0.0.1:$PORT<b>more</b></address><apikey>key</apikey></gui>") << "key";
}

void TestStandin::theListenerIsReadAsTheApplicationReadsIt()
{
    QFETCH(QByteArray, gui);
    QFETCH(QString, key);
    mDaemon.reset();
    StandinDaemon daemon;
    const quint16 port = TestPorts::Take();
    const QByteArray xml = "<configuration version=\"37\">\n" + gui.replace("$PORT", QByteArray::number(port)) + "\n</configuration>\n";
    const tavrin::ConfigXmlListener application = tavrin::ConfigXmlListenerOf(xml);
    QCOMPARE(application.apiKey, key);
    QCOMPARE(application.Port(), qint64(port));
    daemon.setConfigXml(xml);
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QCOMPARE(daemon.port(), port);
    QCOMPARE(daemon.apiKey(), key);
    QCOMPARE(daemon.get(QStringLiteral("/rest/system/status")).status, 200);
}

void TestStandin::simulationShowsLife()
{
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setSimulate(true);
    daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_SIMULATE_TICK_MS"), QStringLiteral("10"));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));

    // The remote device asks to connect until it is configured.
    QString peer;
    const qint64 since = shareWithTheSimulatedPeer(daemon, QStringLiteral("sim-f"), &peer);
    QVERIFY(since >= 0);
    QCOMPARE(peer.size(), 63);
    QCOMPARE(daemon.get(QStringLiteral("/rest/events/rejected")).json().array().size(), 0);

    // Then it connects, and files arrive with progress; the last progress of a file comes
    // before its ItemFinished and none after it.
    const QJsonArray connected = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=5&events=DeviceConnected").arg(since)).json().array();
    QCOMPARE(connected.size(), 1);
    // Soon after connecting the shared folder syncs and the device offers another folder.
    const qint64 connectedAt = connected.at(0).toObject().value(QStringLiteral("id")).toInteger();
    QVERIFY(!daemon.get(QStringLiteral("/rest/events?since=%1&timeout=5&events=ItemStarted").arg(connectedAt)).json().array().isEmpty());
    const QJsonArray offered = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=5&events=FolderRejected").arg(connectedAt)).json().array();
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("device")).toString(), peer);
    const QJsonArray finished = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=10&events=FolderCompletion").arg(since)).json().array();
    QVERIFY(!finished.isEmpty());
    const QJsonArray all = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=0").arg(since)).json().array();
    QSet<QString> done;
    bool progress = false;
    for (const auto& e : all) {
        const QJsonObject event = e.toObject();
        const QString type = event.value(QStringLiteral("type")).toString();
        const QJsonObject data = event.value(QStringLiteral("data")).toObject();
        if (type == QLatin1String("ItemFinished")) {
            done.insert(data.value(QStringLiteral("item")).toString());
        } else if (type == QLatin1String("ItemStarted")) {
            done.remove(data.value(QStringLiteral("item")).toString());
        } else if (type == QLatin1String("DownloadProgress")) {
            progress = true;
            const QJsonObject files = data.value(QStringLiteral("sim-f")).toObject();
            for (auto it = files.begin(); it != files.end(); ++it) {
                QVERIFY2(!done.contains(it.key()), qPrintable(it.key()));
                QVERIFY(it.value().toObject().contains(QStringLiteral("bytesDone")));
            }
        }
    }
    QVERIFY(progress);
    const QJsonObject traffic = daemon.get(QStringLiteral("/rest/system/connections")).json().object();
    QVERIFY(traffic.value(QStringLiteral("total")).toObject().value(QStringLiteral("inBytesTotal")).toInteger() > 0);
}

qint64 TestStandin::shareWithTheSimulatedPeer(StandinDaemon& daemon, const QString& folder, QString* peer)
{
    const QJsonArray offer = daemon.get(QStringLiteral("/rest/events?since=0&timeout=5&events=DeviceRejected")).json().array();
    if (offer.size() != 1 || daemon.get(QStringLiteral("/rest/events/rejected")).json().array().size() != 1)
        return -1;
    *peer = offer.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("device")).toString();
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), *peer}, {QStringLiteral("name"), QStringLiteral("Peer")}});
    config.insert(QStringLiteral("devices"), devices);
    config.insert(QStringLiteral("folders"),
                  QJsonArray{QJsonObject{{QStringLiteral("id"), folder},
                                         {QStringLiteral("label"), QStringLiteral("Shared")},
                                         {QStringLiteral("path"), daemon.homePath()},
                                         {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), *peer}}}}}});
    const qint64 since = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    return daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status == 200 ? since : -1;
}

bool TestStandin::setFolderPaused(StandinDaemon& daemon, const QString& folder, bool paused)
{
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray folders = config.value(QStringLiteral("folders")).toArray();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        QJsonObject entry = folders.at(i).toObject();
        if (entry.value(QStringLiteral("id")).toString() == folder)
            entry.insert(QStringLiteral("paused"), paused);
        folders.replace(i, entry);
    }
    config.insert(QStringLiteral("folders"), folders);
    return daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status == 200;
}

// A paused folder's pulls end where they stand, each with its reason, and nothing of it is pulled,
// reported as progress or set to another state while it stays paused; its summary is sent again
// once its pulls have long gone quiet, still paused, as the status answer says. Resumed, it takes
// up the cut-off files where they stopped.
void TestStandin::aPausedFolderPullsNothingAndIsReportedPaused()
{
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setSimulate(true);
    daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_SIMULATE_TICK_MS"), QStringLiteral("10"));
    // Every event since the start stays readable: what was being pulled is read from them.
    daemon.setExtraArguments({QStringLiteral("--event-buffer"), QStringLiteral("1000000")});
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    const QString folder = QStringLiteral("sim-f");
    QString peer;
    qint64 seen = shareWithTheSimulatedPeer(daemon, folder, &peer);
    QVERIFY(seen >= 0);

    const auto eventsSince = [&daemon](qint64 since, const QString& types = {}, int timeout = 0) {
        return daemon.get(QStringLiteral("/rest/events?since=%1&timeout=%2%3")
                              .arg(since)
                              .arg(timeout)
                              .arg(types.isEmpty() ? QString() : QStringLiteral("&events=") + types))
            .json()
            .array();
    };
    const auto dataOf = [](const QJsonValue& event) { return event.toObject().value(QStringLiteral("data")).toObject(); };
    const auto typeOf = [](const QJsonValue& event) { return event.toObject().value(QStringLiteral("type")).toString(); };
    const auto idOf = [](const QJsonValue& event) { return event.toObject().value(QStringLiteral("id")).toInteger(); };
    const auto ofFolder = [&](const QJsonValue& event) { return dataOf(event).value(QStringLiteral("folder")).toString() == folder; };
    const auto doneOf = [&folder](const QJsonObject& progress, const QString& file) {
        return progress.value(folder).toObject().value(file).toObject().value(QStringLiteral("bytesDone")).toInteger();
    };

    // Paused while files are being pulled: the pause is posted at once after a report of a file
    // part-way; when that file finished first all the same, it is resumed and tried again.
    qint64 pausedAt = -1;
    QMap<QString, qint64> pulling; // file: bytes done when the pause came
    for (int attempt = 0; attempt < 20 && pulling.isEmpty(); ++attempt) {
        bool partWay = false;
        for (int polls = 0; polls < 100 && !partWay; ++polls) {
            const QJsonArray reports = eventsSince(seen, QStringLiteral("DownloadProgress"), 5);
            QVERIFY(!reports.isEmpty());
            for (const auto& report : reports) {
                seen = idOf(report);
                const QJsonObject files = dataOf(report).value(folder).toObject();
                for (const auto& file : files)
                    partWay = partWay || file.toObject().value(QStringLiteral("pulling")).toInteger() > 0;
            }
        }
        QVERIFY(partWay);
        QVERIFY(setFolderPaused(daemon, folder, true));
        QMap<QString, qint64> started;
        for (const auto& event : eventsSince(0)) {
            const QJsonObject data = dataOf(event);
            const QString type = typeOf(event);
            if (type == QLatin1String("ConfigSaved") && idOf(event) > seen) {
                pausedAt = idOf(event);
                break;
            }
            if (type == QLatin1String("ItemStarted") && ofFolder(event))
                started.insert(data.value(QStringLiteral("item")).toString(), 0);
            else if (type == QLatin1String("ItemFinished") && ofFolder(event))
                started.remove(data.value(QStringLiteral("item")).toString());
            else if (type == QLatin1String("DownloadProgress"))
                for (const QString& file : data.value(folder).toObject().keys())
                    if (started.contains(file))
                        started.insert(file, doneOf(data, file));
        }
        QVERIFY(pausedAt > seen);
        pulling = started;
        if (pulling.isEmpty()) {
            QVERIFY(setFolderPaused(daemon, folder, false));
            seen = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
        }
    }
    QVERIFY2(!pulling.isEmpty(), "no pause came while a file was being pulled");

    // At the pause: the state is paused, and each pull ends with the pause as its error.
    QSet<QString> cut;
    bool reportedPaused = false;
    for (const auto& event : eventsSince(pausedAt)) {
        const QJsonObject data = dataOf(event);
        if (typeOf(event) == QLatin1String("StateChanged") && ofFolder(event))
            reportedPaused = data.value(QStringLiteral("to")).toString() == QLatin1String("paused");
        if (typeOf(event) == QLatin1String("ItemFinished") && ofFolder(event)) {
            QCOMPARE(data.value(QStringLiteral("error")).toString(), QStringLiteral("folder paused"));
            cut.insert(data.value(QStringLiteral("item")).toString());
        }
    }
    QVERIFY(reportedPaused);
    QCOMPARE(cut, QSet<QString>(pulling.keyBegin(), pulling.keyEnd()));
    const QJsonObject need = daemon.get(QStringLiteral("/rest/db/need?folder=") + folder).json().object();
    QVERIFY(need.value(QStringLiteral("progress")).toArray().isEmpty());
    QVERIFY(need.value(QStringLiteral("queued")).toArray().isEmpty());
    QCOMPARE(need.value(QStringLiteral("total")).toInteger(), qint64(pulling.size()));

    // Later its summary is sent again, paused, with the files it still needs; until then nothing of
    // it moves.
    const QJsonArray atPause = eventsSince(pausedAt, QStringLiteral("FolderSummary"));
    QVERIFY(!atPause.isEmpty() && ofFolder(atPause.first()));
    QJsonObject again;
    for (qint64 summaries = idOf(atPause.first()); again.isEmpty();) {
        const QJsonArray later = eventsSince(summaries, QStringLiteral("FolderSummary"), 5);
        QVERIFY(!later.isEmpty());
        for (const auto& summary : later) {
            if (ofFolder(summary) && again.isEmpty())
                again = dataOf(summary).value(QStringLiteral("summary")).toObject();
            summaries = idOf(summary);
        }
    }
    QCOMPARE(again.value(QStringLiteral("state")).toString(), QStringLiteral("paused"));
    QCOMPARE(again.value(QStringLiteral("needFiles")).toInteger(), qint64(pulling.size()));
    for (const auto& event : eventsSince(pausedAt)) {
        const QString type = typeOf(event);
        QVERIFY2(!dataOf(event).contains(folder), qPrintable(type));
        if (ofFolder(event) && type == QLatin1String("StateChanged"))
            QCOMPARE(dataOf(event).value(QStringLiteral("to")).toString(), QStringLiteral("paused"));
        QVERIFY2(!(ofFolder(event) && type == QLatin1String("ItemStarted")), qPrintable(type));
    }
    QCOMPARE(daemon.get(QStringLiteral("/rest/db/status?folder=") + folder).json().object().value(QStringLiteral("state")).toString(),
             QStringLiteral("paused"));

    // Resumed, the cut-off files are pulled on from where they stopped, to their end.
    const qint64 resumedAt = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    QVERIFY(setFolderPaused(daemon, folder, false));
    QMap<QString, qint64> left = pulling;
    QSet<QString> restarted;
    qint64 read = resumedAt;
    for (int polls = 0; polls < 50 && !left.isEmpty(); ++polls) {
        for (const auto& event : eventsSince(read, {}, 5)) {
            read = idOf(event);
            const QJsonObject data = dataOf(event);
            const QString type = typeOf(event);
            if (type == QLatin1String("ItemStarted") && ofFolder(event))
                restarted.insert(data.value(QStringLiteral("item")).toString());
            if (type == QLatin1String("DownloadProgress"))
                for (const QString& file : data.value(folder).toObject().keys())
                    if (left.contains(file)) {
                        QVERIFY(restarted.contains(file));
                        QVERIFY(doneOf(data, file) >= left.value(file));
                    }
            if (type == QLatin1String("ItemFinished") && ofFolder(event) && left.contains(data.value(QStringLiteral("item")).toString())) {
                QVERIFY(data.value(QStringLiteral("error")).isNull());
                left.remove(data.value(QStringLiteral("item")).toString());
            }
        }
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.keys().join(QLatin1Char(','))));
}

void TestStandin::eventRateKeepsTheAskedRate_data()
{
    QTest::addColumn<bool>("bySwitch");
    QTest::newRow("environment, as the launch agent passes it") << false;
    QTest::newRow("switch") << true;
}

void TestStandin::eventRateKeepsTheAskedRate()
{
    QFETCH(bool, bySwitch);
    constexpr int kRate = 1000;
    mDaemon.reset();
    StandinDaemon daemon;
    if (bySwitch)
        daemon.setExtraArguments({QStringLiteral("--event-rate"), QString::number(kRate)});
    else
        daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_EVENT_RATE"), QString::number(kRate));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));

    // Without folders there is nothing to report on.
    const qint64 atStart = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    QCOMPARE(daemon.get(QStringLiteral("/rest/events?since=%1&timeout=0").arg(atStart)).json().array().size(), 0);

    const QString peer = tavrin::CanonicalDeviceID(QStringLiteral("PEERAAA-BBBBBBZ-CCCCCCC-DDDDDDR-EEEEEEE-FFFFFFL-GGGGGGG-HHHHHHF"));
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), peer}, {QStringLiteral("name"), QStringLiteral("Peer")}});
    config.insert(QStringLiteral("devices"), devices);
    QJsonArray folders;
    for (const QString& id : {QStringLiteral("rate-a"), QStringLiteral("rate-b"), QStringLiteral("rate-paused")})
        folders.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("label"), id},
                                   {QStringLiteral("path"), daemon.homePath() + QLatin1Char('/') + id},
                                   {QStringLiteral("paused"), id == QLatin1String("rate-paused")},
                                   {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), daemon.myID()}},
                                                                          QJsonObject{{QStringLiteral("deviceID"), peer}}}}});
    config.insert(QStringLiteral("folders"), folders);
    QCOMPARE(daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    // About a second's worth arrives in about a second: not in one burst, not far behind.
    const qint64 first = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(daemon.state().value(QStringLiteral("lastEventID")).toInteger() >= first + kRate, 5000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 800, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed <= 3000, qPrintable(QString::number(elapsed)));

    // The buffer stays bounded, and the events are a busy daemon's, in the shapes it always uses.
    const QJsonArray buffered = daemon.get(QStringLiteral("/rest/events?since=0&timeout=0")).json().array();
    QVERIFY(buffered.size() <= 1000);
    QSet<QString> types;
    for (const auto& e : buffered) {
        const QJsonObject event = e.toObject();
        const QString type = event.value(QStringLiteral("type")).toString();
        const QJsonObject data = event.value(QStringLiteral("data")).toObject();
        types.insert(type);
        if (type == QLatin1String("DownloadProgress")) {
            QCOMPARE(data.size(), 1);
            QVERIFY(data.contains(QStringLiteral("rate-a")) || data.contains(QStringLiteral("rate-b")));
            const QJsonObject files = data.begin().value().toObject();
            QVERIFY(files.begin().value().toObject().contains(QStringLiteral("bytesDone")));
        } else if (type == QLatin1String("RemoteDownloadProgress") || type == QLatin1String("FolderCompletion")) {
            QCOMPARE(data.value(QStringLiteral("device")).toString(), peer);
        } else if (type == QLatin1String("FolderSummary")) {
            QVERIFY(data.value(QStringLiteral("summary")).toObject().contains(QStringLiteral("needBytes")));
        }
        if (type != QLatin1String("DownloadProgress") && type != QLatin1String("ConfigSaved"))
            QVERIFY2(data.value(QStringLiteral("folder")).toString() != QLatin1String("rate-paused"), qPrintable(type));
    }
    for (const char* type : {"StateChanged", "ItemStarted", "DownloadProgress", "ItemFinished", "RemoteDownloadProgress",
                             "FolderCompletion", "FolderSummary"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
}

void TestStandin::eventRateRefusesABadValue_data()
{
    QTest::addColumn<bool>("bySwitch");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("option");
    const QString rate = QStringLiteral("event-rate");
    const QString buffer = QStringLiteral("event-buffer");
    QTest::newRow("environment, not a number") << false << QStringLiteral("fast") << rate;
    QTest::newRow("environment, negative") << false << QStringLiteral("-5") << rate;
    QTest::newRow("switch, not a number") << true << QStringLiteral("fast") << rate;
    QTest::newRow("buffer, environment, zero") << false << QStringLiteral("0") << buffer;
    QTest::newRow("buffer, environment, not a number") << false << QStringLiteral("many") << buffer;
    QTest::newRow("buffer, switch, negative") << true << QStringLiteral("-1") << buffer;
}

void TestStandin::eventRateRefusesABadValue()
{
    QFETCH(bool, bySwitch);
    QFETCH(QString, value);
    QFETCH(QString, option);
    mDaemon.reset();
    StandinDaemon daemon;
    if (bySwitch)
        daemon.setExtraArguments({QStringLiteral("--") + option, value});
    else
        daemon.setEnvironmentVariable(option == QLatin1String("event-rate") ? QStringLiteral("TAVRIND_EVENT_RATE")
                                                                            : QStringLiteral("TAVRIND_EVENT_BUFFER"),
                                      value);
    QVERIFY(!daemon.start());
    QVERIFY2(daemon.errorString().contains(QLatin1String("invalid")), qPrintable(daemon.errorString()));
}

void TestStandin::eventBufferKeepsTheNewest_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kept");
    QTest::newRow("default") << QString() << 1000;
    QTest::newRow("switch") << QStringLiteral("switch") << 5;
    QTest::newRow("environment, as the launch agent passes it") << QStringLiteral("environment") << 5;
    QTest::newRow("raised for a load") << QStringLiteral("environment") << 1500;
}

void TestStandin::eventBufferKeepsTheNewest()
{
    QFETCH(QString, how);
    QFETCH(int, kept);
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setExtraArguments({QStringLiteral("--test-control")});
    if (how == QLatin1String("switch"))
        daemon.setExtraArguments({QStringLiteral("--test-control"), QStringLiteral("--event-buffer"), QString::number(kept)});
    else if (how == QLatin1String("environment"))
        daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_EVENT_BUFFER"), QString::number(kept));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));

    // More events than the buffer holds: the oldest go, the newest stay in order without a gap.
    QJsonArray events;
    for (int i = 0; i < kept + 7; ++i)
        events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Ping")},
                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("n"), i}}}});
    daemon.appendEvents(events);
    const qint64 last = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    const QJsonArray buffered = daemon.get(QStringLiteral("/rest/events?since=0&timeout=0")).json().array();
    QCOMPARE(buffered.size(), kept);
    QCOMPARE(buffered.last().toObject().value(QStringLiteral("id")).toInteger(), last);
    QCOMPARE(buffered.first().toObject().value(QStringLiteral("id")).toInteger(), last - kept + 1);
    QCOMPARE(buffered.last().toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("n")).toInt(), kept + 6);

    // A poll from within the buffer gets exactly the newer events; one from before it gets the
    // whole buffer.
    const QJsonArray newer = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=0").arg(last - 3)).json().array();
    QCOMPARE(newer.size(), 3);
    QCOMPARE(newer.first().toObject().value(QStringLiteral("id")).toInteger(), last - 2);
    QCOMPARE(daemon.get(QStringLiteral("/rest/events?since=1&timeout=0")).json().array().size(), kept);
}

void TestStandin::unmodelledMembersAreServedAndKept()
{
    // A fresh daemon carries members the application does not model, at every level.
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QVERIFY(config.value(QStringLiteral("defaults")).isObject());
    QVERIFY(config.value(QStringLiteral("remoteIgnoredDevices")).isArray());
    QCOMPARE(config.value(QStringLiteral("gui")).toObject().value(QStringLiteral("sendBasicAuthPrompt")), QJsonValue(false));
    QCOMPARE(config.value(QStringLiteral("options")).toObject().value(QStringLiteral("maxFolderConcurrency")), QJsonValue(0));
    QCOMPARE(config.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("autoAcceptFolders")),
             QJsonValue(false));

    // What is posted is kept, a restart (which reads config.xml again) included; what a post
    // leaves out returns to its default.
    const QString peer = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), peer}, {QStringLiteral("name"), QStringLiteral("P")},
                               {QStringLiteral("autoAcceptFolders"), true}});
    config.insert(QStringLiteral("devices"), devices);
    config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{
        {QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("path"), mDaemon->homePath() + QStringLiteral("/f1")},
        {QStringLiteral("fsWatcherEnabled"), false},
        {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), peer},
                                                           {QStringLiteral("encryptionPassword"), QStringLiteral("pw")}}}},
        {QStringLiteral("versioning"), QJsonObject{{QStringLiteral("type"), QStringLiteral("simple")},
                                                   {QStringLiteral("params"), QJsonObject{{QStringLiteral("keep"), QStringLiteral("3")},
                                                                                          {QStringLiteral("custom"), QStringLiteral("c")}}},
                                                   {QStringLiteral("fsType"), QStringLiteral("fake")}}}}});
    config.insert(QStringLiteral("defaults"), QJsonObject{{QStringLiteral("folder"), QJsonObject{{QStringLiteral("fsWatcherEnabled"), false}}}});
    config.insert(QStringLiteral("remoteIgnoredDevices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), peer}}});
    QJsonObject gui = config.value(QStringLiteral("gui")).toObject();
    gui.insert(QStringLiteral("sendBasicAuthPrompt"), true);
    config.insert(QStringLiteral("gui"), gui);
    QJsonObject options = config.value(QStringLiteral("options")).toObject();
    options.remove(QStringLiteral("maxFolderConcurrency"));
    options.insert(QStringLiteral("announceLANAddresses"), false);
    config.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    for (int round = 0; round < 2; ++round) {
        const QJsonObject stored = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
        const QString when = round == 0 ? QStringLiteral("after the post") : QStringLiteral("after a restart");
        QVERIFY2(stored.value(QStringLiteral("defaults")) == config.value(QStringLiteral("defaults")), qPrintable(when));
        QVERIFY2(stored.value(QStringLiteral("remoteIgnoredDevices")) == config.value(QStringLiteral("remoteIgnoredDevices")),
                 qPrintable(when));
        const QJsonObject folder = stored.value(QStringLiteral("folders")).toArray().at(0).toObject();
        QCOMPARE(folder.value(QStringLiteral("fsWatcherEnabled")), QJsonValue(false));
        QCOMPARE(folder.value(QStringLiteral("fsWatcherDelayS")), QJsonValue(10));
        QCOMPARE(folder.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("encryptionPassword")),
                 QJsonValue(QStringLiteral("pw")));
        const QJsonObject versioning = folder.value(QStringLiteral("versioning")).toObject();
        QCOMPARE(versioning.value(QStringLiteral("fsType")), QJsonValue(QStringLiteral("fake")));
        QCOMPARE(versioning.value(QStringLiteral("cleanupIntervalS")), QJsonValue(3600));
        QCOMPARE(versioning.value(QStringLiteral("params")).toObject().value(QStringLiteral("custom")), QJsonValue(QStringLiteral("c")));
        QCOMPARE(stored.value(QStringLiteral("gui")).toObject().value(QStringLiteral("sendBasicAuthPrompt")), QJsonValue(true));
        const QJsonObject storedOptions = stored.value(QStringLiteral("options")).toObject();
        QCOMPARE(storedOptions.value(QStringLiteral("maxFolderConcurrency")), QJsonValue(0));
        QCOMPARE(storedOptions.value(QStringLiteral("announceLANAddresses")), QJsonValue(false));
        QCOMPARE(stored.value(QStringLiteral("devices")).toArray().at(1).toObject().value(QStringLiteral("autoAcceptFolders")),
                 QJsonValue(true));
        if (round == 0) {
            QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
            QVERIFY(mDaemon->waitForRestart());
        }
    }
}

// Like a daemon that decodes IDs, the stand-in keeps only their canonical form, and announces every
// save with a ConfigSaved event.
void TestStandin::deviceIDsAreKeptCanonical()
{
    QCOMPARE(tavrin::CanonicalDeviceID(mDaemon->myID()), mDaemon->myID());
    const QString oldForm = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MIN");
    const QString canonical = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), oldForm}, {QStringLiteral("name"), QStringLiteral("studio")}});
    config.insert(QStringLiteral("devices"), devices);
    config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{
        {QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("path"), QStringLiteral("/tmp/f1")},
        {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), oldForm}}}}}});
    config.insert(QStringLiteral("ignoredDevices"), QJsonArray{oldForm});
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    const QByteArray stored = mDaemon->get(QStringLiteral("/rest/system/config")).body;
    QVERIFY(stored.contains(canonical.toUtf8()));
    QVERIFY(!stored.contains(oldForm.toUtf8()));
    // Also after a restart, read back from config.xml.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    QVERIFY(mDaemon->get(QStringLiteral("/rest/system/config")).body.contains(canonical.toUtf8()));
}

void TestStandin::invalidDeviceIDsAreRefused()
{
    QCOMPARE(mDaemon->myID().size(), 63);
    QString wrong = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    wrong[62] = QLatin1Char('A');
    const QByteArray before = mDaemon->get(QStringLiteral("/rest/system/config")).body;
    for (const bool inFolder : {false, true}) {
        QJsonObject config = QJsonDocument::fromJson(before).object();
        if (inFolder) {
            config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{
                {QStringLiteral("id"), QStringLiteral("f1")},
                {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), wrong}}}}}});
        } else {
            QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
            devices.append(QJsonObject{{QStringLiteral("deviceID"), wrong}});
            config.insert(QStringLiteral("devices"), devices);
        }
        const auto reply = mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson());
        QCOMPARE(reply.status, 400);
        QVERIFY2(reply.body.contains(wrong.toUtf8()), reply.body.constData());
        QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).body, before);
    }

    // A config.xml naming one keeps the daemon from starting at all.
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setConfigXml("<configuration version=\"37\"><device id=\"" + wrong.toUtf8() + "\" name=\"x\"></device>"
                        "<gui enabled=\"true\"><address>127.0.0.1:0</address><apikey>k</apikey></gui></configuration>");
    QVERIFY(!daemon.start());
    QVERIFY2(daemon.errorString().contains(wrong), qPrintable(daemon.errorString()));
    QVERIFY(daemon.waitForExit());
    QCOMPARE(daemon.exitCode(), 1);
}

void TestStandin::restartUnderASupervisorExits()
{
    mDaemon.reset();
    StandinDaemon daemon;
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
void TestStandin::aWorkerChildServesAndEndsWithItsProgram_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("restart under a supervisor") << QStringLiteral("restart under a supervisor");
    QTest::newRow("stop signal") << QStringLiteral("stop signal");
    QTest::newRow("program killed") << QStringLiteral("program killed");
    QTest::newRow("restart without a supervisor") << QStringLiteral("restart without a supervisor");
}

void TestStandin::aWorkerChildServesAndEndsWithItsProgram()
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
    QVERIFY(worker > 0 && worker != program);
    const QHostAddress loopback(QHostAddress::LocalHost);
    const auto holders = tavrin::platform::ListenerOwner::Holders(loopback, daemon.port());
    QCOMPARE(holders.size(), 1);
    QCOMPARE(holders.first().pid, worker);
    QCOMPARE(daemon.get(QStringLiteral("/rest/system/status")).status, 200);

    if (ending == QLatin1String("restart without a supervisor")) {
        const QString key = daemon.apiKey();
        QCOMPARE(daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
        QVERIFY(daemon.waitForRestart());
        QCOMPARE(daemon.pid(), program);
        QTRY_VERIFY(!TestProcesses::IsAlive(worker));
        const qint64 next = daemon.servingPid();
        QVERIFY(next > 0 && next != worker);
        QCOMPARE(tavrin::platform::ListenerOwner::Holders(loopback, daemon.port()).value(0).pid, next);
        QCOMPARE(daemon.get(QStringLiteral("/rest/system/status")).status, 200);
        QCOMPARE(daemon.apiKey(), key);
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
        QCOMPARE(daemon.exitStatus(), QProcess::CrashExit);
        QCOMPARE(daemon.exitCode(), ending == QLatin1String("stop signal") ? SIGTERM : SIGKILL);
    }
    // No orphan keeps the port.
    QTRY_VERIFY(!TestProcesses::IsAlive(worker));
    QTcpServer next;
    QVERIFY(next.listen(loopback, daemon.port()));
}

void TestStandin::firstStartWaitsTheStartDelay()
{
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setExtraArguments({QStringLiteral("--start-delay"), QStringLiteral("1500")});
    // When config.xml was first seen: never before the delay, however late the looks come.
    QElapsedTimer clock;
    qint64 configSeen = -1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (configSeen < 0 && QFile::exists(daemon.configPath()))
            configSeen = clock.elapsed();
    });
    clock.start();
    look.start(50);
    QVERIFY2(daemon.start(30000), qPrintable(daemon.errorString()));
    look.stop();
    QVERIFY(clock.elapsed() >= 1500);
    QVERIFY2(configSeen < 0 || configSeen >= 1500, qPrintable(QString::number(configSeen)));
    QVERIFY(QFile::exists(daemon.configPath()));

    // A later start, with config.xml in place, does not wait: a delay it would not outlive
    // within the start's patience.
    daemon.stop();
    daemon.setExtraArguments({QStringLiteral("--start-delay"), QStringLiteral("600000")});
    QVERIFY2(daemon.start(30000), qPrintable(daemon.errorString()));
}

QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
