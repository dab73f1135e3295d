#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "platform/ListenerOwner.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>


// The stand-in daemon is the fixture every client test trusts; these tests pin the behaviour
// that would mislead those tests if it were wrong: its events, their rate and buffer, and the
// simulated remote device.
class TestStandinEvents : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, and around each row of a
    // data-driven one, so event ids and buffer contents do not carry over between them.
    void init();
    void cleanup();

    void eventsWithoutSinceAnswerTheBuffer();
    void longPollAnswersEmptyAfterTimeout();
    void longPollAnswersEarlyWhenAnEventArrives();
    void restartResetsEventIDsAndInSync();
    void rejectedEventsLeaveOnceSettled();
    void simulationShowsLife();
    void aPausedFolderPullsNothingAndIsReportedPaused();
    // Qt Test pairs a slot with the one of the same name plus _data, runs that one first, and then
    // runs the test once per row it added.
    void eventRateKeepsTheAskedRate_data();
    void eventRateKeepsTheAskedRate();
    void eventRateRefusesABadValue_data();
    void eventRateRefusesABadValue();
    void eventBufferKeepsTheNewest_data();
    void eventBufferKeepsTheNewest();

private:
    // Configures the simulated remote device once it asks to connect, with one folder shared with
    // it; the event id before that post.
    static qint64 shareWithTheSimulatedPeer(StandinDaemon& daemon, const QString& folder, QString* peer);
    // Sets the folder's paused flag and tells whether the post was answered with 200. An id that
    // matches no folder still posts the configuration, unchanged, so true does not prove that the
    // folder exists.
    static bool setFolderPaused(StandinDaemon& daemon, const QString& folder, bool paused);

    // Empty while a test runs a local daemon of its own: such tests reset it first.
    std::unique_ptr<StandinDaemon> mDaemon;
};

// A failed check here keeps Qt Test from running the test function, so the tests can take mDaemon
// as started.
void TestStandinEvents::init()
{
    mDaemon = std::make_unique<StandinDaemon>();
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
}

void TestStandinEvents::cleanup()
{
    // Does nothing when the test has already dropped the daemon in favour of its own.
    mDaemon.reset();
}

void TestStandinEvents::eventsWithoutSinceAnswerTheBuffer()
{
    // Answered at once: a poll held for its 60 s would end at the request's own 10 s time-out, empty.
    const QJsonArray all = mDaemon->events();
    // A lower bound, so further events behind the two startup ones are allowed.
    QVERIFY(all.size() >= 2);
    QCOMPARE(all.at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(all.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("Starting"));
    QCOMPARE(all.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("StartupComplete"));
    QCOMPARE(all.at(1).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("myID")).toString(),
             mDaemon->myID());
    for (const auto& e : all) {
        const QJsonObject event = e.toObject();
        // The key doubles as the failure message, so a missing member is named in the log.
        for (const char* key : {"id", "globalID", "time", "type", "data"})
            QVERIFY2(event.contains(QLatin1String(key)), key);
        // Times carry fractional seconds and a numeric offset.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+[+-]\d\d:\d\d$)"))
                    .match(event.value(QStringLiteral("time")).toString()).hasMatch());
    }
}

void TestStandinEvents::longPollAnswersEmptyAfterTimeout()
{
    // Polling from the newest id means that nothing already buffered can answer the request, so it
    // has to be held.
    const qint64 newest = mDaemon->state().value(QStringLiteral("lastEventID")).toInteger();
    QElapsedTimer clock;
    clock.start();
    const auto reply = mDaemon->get(QStringLiteral("/rest/events?since=%1&timeout=1").arg(newest));
    // The lower bound checked below is 900 ms for a poll of 1 s, which leaves 100 ms of room for
    // timers that fire a little early.
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().array(), QJsonArray());
    // Held for the second asked, not the 60 s default (the request's own time-out is 10 s).
    QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));

    // A since that is not a number is refused, not read as 0, which would answer with the buffer.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events?since=abc")).status, 400);

    // A client that gives up while its poll is held leaves the stand-in answering others.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events?since=%1&timeout=30").arg(newest), true, 200).status, 0);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status")).status, 200);
    mDaemon->appendEvent(QStringLiteral("ConfigSaved"));
    // Polled from the same id as before, the answer holds exactly the one event just appended:
    // neither the refused request nor the abandoned poll added an event.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/events?since=%1&timeout=1").arg(newest)).json().array().size(), 1);
}

void TestStandinEvents::longPollAnswersEarlyWhenAnEventArrives()
{
    const qint64 newest = mDaemon->state().value(QStringLiteral("lastEventID")).toInteger();
    // sendRaw() hands back the open reply without waiting for the answer, so the test can append
    // an event while the poll is pending. The API key header is given by hand here, and the reply
    // is the test's to delete.
    QNetworkReply* reply = mDaemon->sendRaw("GET", QStringLiteral("/rest/events?since=%1&timeout=20").arg(newest),
                                   {{"X-API-Key", mDaemon->apiKey().toUtf8()}});
    // Attached right after sending, so a finish that arrives while one of the later calls waits is
    // still recorded.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The request is held on the stand-in's side before the event comes.
    QCOMPARE(mDaemon->waitForRequests(QStringLiteral("/rest/events"), 1).size(), 1);
    // Together with the line above this shows that the poll has arrived and is unanswered; without
    // it, an answer given at once would pass for an early wake-up.
    QVERIFY(!reply->isFinished());

    QElapsedTimer clock;
    clock.start();
    const QJsonObject appended =
        mDaemon->appendEvent(QStringLiteral("FolderSummary"), QJsonObject{{QStringLiteral("folder"), QStringLiteral("abcd-1234")}});
    // Ids rise by one per event: with newest at 2 the appended event gets 3, the first id that a
    // poll with since=2 may deliver.
    QCOMPARE(appended.value(QStringLiteral("id")).toInteger(), newest + 1);
    // wait() looks for a signal emitted from now on and would time out if the reply had finished
    // during appendEvent(), hence the isFinished() test first.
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

void TestStandinEvents::restartResetsEventIDsAndInSync()
{
    // With the two startup events these five bring the last id to at least 7, so an id of 1 after
    // the restart can only come from a counter that began again.
    for (int i = 0; i < 5; ++i)
        mDaemon->appendEvent(QStringLiteral("ConfigSaved"));
    // Set to false and read back first, so that the true found after the restart shows a reset and
    // not a value that never changed.
    mDaemon->setInSync(false);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), false);

    const QString startedBefore = mDaemon->get(QStringLiteral("/rest/system/status")).json().object()
                                      .value(QStringLiteral("startTime")).toString();
    // The post has its own answer, and waitForRestart() must come before the next request: asked
    // too early, the old run could still answer with its old start time.
    const auto answer = mDaemon->post(QStringLiteral("/rest/system/restart"));
    QCOMPARE(answer.status, 200);
    QVERIFY(mDaemon->waitForRestart());
    // A new run: a new start time, as clients tell runs apart by it.
    const QString startedAfter = mDaemon->get(QStringLiteral("/rest/system/status")).json().object()
                                     .value(QStringLiteral("startTime")).toString();
    QVERIFY(!startedAfter.isEmpty());
    QVERIFY(startedAfter != startedBefore);

    // Nothing of the old run may remain: the five ConfigSaved events are gone and the list opens
    // with the new run's own startup pair.
    const QJsonArray after = mDaemon->events();
    QVERIFY(after.size() >= 2);
    QCOMPARE(after.at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(after.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("Starting"));
    QCOMPARE(after.at(1).toObject().value(QStringLiteral("id")).toInt(), 2);
    QCOMPARE(after.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("StartupComplete"));
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), true);
    // Unlike the event ids, this count outlives a restart: it is 1 here and 2 after the second one
    // below.
    QCOMPARE(mDaemon->state().value(QStringLiteral("restarts")).toInt(), 1);

    // A poll held over a restart ends without an answer, as when the daemon process goes away.
    mDaemon->clearRequests();
    // since=100 lies well above the few ids of the fresh run, so nothing answers this poll and it
    // is still held when the restart comes.
    QNetworkReply* held = mDaemon->sendRaw("GET", QStringLiteral("/rest/events?since=100&timeout=20"),
                                  {{"X-API-Key", mDaemon->apiKey().toUtf8()}});
    QSignalSpy heldDone(held, &QNetworkReply::finished);
    // The earlier requests were cleared above, so the one counted here is the held poll and not an
    // older call to the same path.
    QCOMPARE(mDaemon->waitForRequests(QStringLiteral("/rest/events"), 1).size(), 1);
    // And again: every restart is a fresh run on the same port.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    QCOMPARE(mDaemon->events().at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(mDaemon->state().value(QStringLiteral("restarts")).toInt(), 2);
    QVERIFY(held->isFinished() || heldDone.wait(5000));
    // Without a status line the attribute is an invalid QVariant, whose toInt() is 0, so 0 here
    // means that no HTTP answer came at all.
    QCOMPARE(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    held->deleteLater();
}

void TestStandinEvents::rejectedEventsLeaveOnceSettled()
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
    // The list runs from oldest to newest: the device was rejected before the folder, so it stands
    // first.
    QCOMPARE(rejected.at(0).toObject(), device);
    // The invitation is on the event stream too.
    bool streamed = false;
    for (const auto& e : mDaemon->events())
        streamed = streamed || e.toObject().value(QStringLiteral("id")) == device.value(QStringLiteral("id"));
    QVERIFY(streamed);

    // Ignoring the folder and accepting the device settle both.
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    // toArray() gives a copy, so the extended array has to be put back into config before the
    // post.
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
    // setConnection() took 1000 and 500: the peer's own sample shows the 1000 as bytes in, and the
    // total below shows the 500 as bytes out. The daemon's own entry, which is listed too, adds
    // nothing to that total.
    QCOMPARE(sample.value(QStringLiteral("inBytesTotal")).toInteger(), 1000);
    QVERIFY(connections.value(QStringLiteral("connections")).toObject().contains(mDaemon->myID()));
    QCOMPARE(connections.value(QStringLiteral("total")).toObject().value(QStringLiteral("outBytesTotal")).toInteger(), 500);
}

void TestStandinEvents::simulationShowsLife()
{
    // The daemon from init() was started without simulation, so it is dropped and replaced by one
    // whose settings are made before start().
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setSimulate(true);
    // A tick of 10 ms keeps the simulated transfers quick enough for the polls below, which wait 5
    // or 10 s at most.
    daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_SIMULATE_TICK_MS"), QStringLiteral("10"));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));

    // The remote device asks to connect until it is configured.
    QString peer;
    const qint64 since = shareWithTheSimulatedPeer(daemon, QStringLiteral("sim-f"), &peer);
    // The helper returns -1 when a step fails, and since is the starting point of the polls below.
    QVERIFY(since >= 0);
    // Eight groups of seven characters joined by seven hyphens: 8 * 7 + 7 = 63.
    QCOMPARE(peer.size(), 63);
    // Configuring the device has settled its request, so the rejected list is empty again.
    QCOMPARE(daemon.get(QStringLiteral("/rest/events/rejected")).json().array().size(), 0);

    // Then it connects, and files arrive with progress; the last progress of a file comes
    // before its ItemFinished and none after it.
    const QJsonArray connected = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=5&events=DeviceConnected").arg(since)).json().array();
    // With events= the poll waits for that type and answers with that type alone, so other events
    // between since and the connection do not count here.
    QCOMPARE(connected.size(), 1);
    // Soon after connecting the shared folder syncs and the device offers another folder.
    const qint64 connectedAt = connected.at(0).toObject().value(QStringLiteral("id")).toInteger();
    QVERIFY(!daemon.get(QStringLiteral("/rest/events?since=%1&timeout=5&events=ItemStarted").arg(connectedAt)).json().array().isEmpty());
    // Starts from connectedAt again and not from the ItemStarted just found, since the offer may
    // have come before that event.
    const QJsonArray offered = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=5&events=FolderRejected").arg(connectedAt)).json().array();
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("device")).toString(), peer);
    // Used as a sign that the sync has got far enough; the whole stream is then read below for the
    // order of its events.
    const QJsonArray finished = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=10&events=FolderCompletion").arg(since)).json().array();
    QVERIFY(!finished.isEmpty());
    // A timeout of 0 answers at once with what is buffered after since.
    const QJsonArray all = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=0").arg(since)).json().array();
    // Files finished and not started again since, in stream order. After ItemStarted a,
    // DownloadProgress a, ItemFinished a the set holds a, and one more progress report naming a
    // fails the test.
    QSet<QString> done;
    bool progress = false;
    for (const auto& e : all) {
        const QJsonObject event = e.toObject();
        const QString type = event.value(QStringLiteral("type")).toString();
        const QJsonObject data = event.value(QStringLiteral("data")).toObject();
        if (type == QLatin1String("ItemFinished")) {
            done.insert(data.value(QStringLiteral("item")).toString());
        } else if (type == QLatin1String("ItemStarted")) {
            // The same file may be pulled again later, and its new start makes progress reports
            // valid once more.
            done.remove(data.value(QStringLiteral("item")).toString());
        } else if (type == QLatin1String("DownloadProgress")) {
            progress = true;
            // Progress data is keyed by folder id and then by file name. A report without this
            // folder gives an empty object, and the loop below does not run.
            const QJsonObject files = data.value(QStringLiteral("sim-f")).toObject();
            for (auto it = files.begin(); it != files.end(); ++it) {
                QVERIFY2(!done.contains(it.key()), qPrintable(it.key()));
                QVERIFY(it.value().toObject().contains(QStringLiteral("bytesDone")));
            }
        }
    }
    // Without this flag the checks in the loop would pass on a stream that held no progress
    // report.
    QVERIFY(progress);
    const QJsonObject traffic = daemon.get(QStringLiteral("/rest/system/connections")).json().object();
    QVERIFY(traffic.value(QStringLiteral("total")).toObject().value(QStringLiteral("inBytesTotal")).toInteger() > 0);
}

// Needs a started, simulating daemon. Returns -1 when there is not exactly one request to connect
// or when the post is refused. *peer is left untouched in the first case but already set in the
// second, so callers check the result before using it.
qint64 TestStandinEvents::shareWithTheSimulatedPeer(StandinDaemon& daemon, const QString& folder, QString* peer)
{
    const QJsonArray offer = daemon.get(QStringLiteral("/rest/events?since=0&timeout=5&events=DeviceRejected")).json().array();
    // The request has to show in both places, once in the event stream and once in the list of
    // rejected events.
    if (offer.size() != 1 || daemon.get(QStringLiteral("/rest/events/rejected")).json().array().size() != 1)
        return -1;
    *peer = offer.at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("device")).toString();
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), *peer}, {QStringLiteral("name"), QStringLiteral("Peer")}});
    config.insert(QStringLiteral("devices"), devices);
    // Replaces the folder list, so the given folder is the only one configured afterwards.
    config.insert(QStringLiteral("folders"),
                  QJsonArray{QJsonObject{{QStringLiteral("id"), folder},
                                         {QStringLiteral("label"), QStringLiteral("Shared")},
                                         {QStringLiteral("path"), daemon.homePath()},
                                         {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), *peer}}}}}});
    // Read before the post: what the post sets off gets a greater id, so polling from here misses
    // none of it. Read afterwards, the connection might already lie behind the returned id.
    const qint64 since = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    return daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status == 200 ? since : -1;
}

bool TestStandinEvents::setFolderPaused(StandinDaemon& daemon, const QString& folder, bool paused)
{
    // Read afresh on each call, so that posting the configuration back does not undo an earlier
    // change.
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray folders = config.value(QStringLiteral("folders")).toArray();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // The entry is a copy too: it takes effect once it replaces the old one in folders, and
        // folders in turn the old array in config.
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
void TestStandinEvents::aPausedFolderPullsNothingAndIsReportedPaused()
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
    // From here on, seen is the id of the last event dealt with; polls ask for what is newer.
    qint64 seen = shareWithTheSimulatedPeer(daemon, folder, &peer);
    QVERIFY(seen >= 0);

    // With a type and a wait, eventsSince(12, "FolderSummary", 5) asks for
    // /rest/events?since=12&timeout=5&events=FolderSummary. Without them it answers at once with
    // the buffered events after the id, whatever their type.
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
    // Matches events that name their folder in data. DownloadProgress does not: it has the folder
    // id as a key, which is why it is looked up separately below.
    const auto ofFolder = [&](const QJsonValue& event) { return dataOf(event).value(QStringLiteral("folder")).toString() == folder; };
    // A folder, file or member that is absent reads as an empty object and in the end as 0.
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
                // Moves on with each report, so the next poll brings newer ones and the pause's
                // ConfigSaved can be told from earlier ones by its greater id.
                seen = idOf(report);
                const QJsonObject files = dataOf(report).value(folder).toObject();
                // A pulling count above 0 marks a file that is part-way, the moment at which a
                // pause can cut something off.
                for (const auto& file : files)
                    partWay = partWay || file.toObject().value(QStringLiteral("pulling")).toInteger() > 0;
            }
        }
        QVERIFY(partWay);
        QVERIFY(setFolderPaused(daemon, folder, true));
        // Replays the stream from its start up to the pause to find the files open at that moment.
        // ItemStarted a gives a: 0, a report of 300 bytes gives a: 300, and ItemFinished a takes
        // it out. The enlarged buffer is needed because a file's start may lie far back.
        QMap<QString, qint64> started;
        for (const auto& event : eventsSince(0)) {
            const QJsonObject data = dataOf(event);
            const QString type = typeOf(event);
            // Sharing the folder and resuming it post the configuration as well, so a ConfigSaved
            // up to seen is not this pause. The replay stops at the right one, as later events
            // already show the effect of the pause.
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
        // Also catches a value left from an earlier attempt, because seen has moved past it since
        // then.
        QVERIFY(pausedAt > seen);
        pulling = started;
        if (pulling.isEmpty()) {
            QVERIFY(setFolderPaused(daemon, folder, false));
            // Skips what came before the resume, so the next attempt reacts to a fresh report and
            // not to one from the round that failed.
            seen = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
        }
    }
    QVERIFY2(!pulling.isEmpty(), "no pause came while a file was being pulled");

    // At the pause: the state is paused, and each pull ends with the pause as its error.
    QSet<QString> cut;
    bool reportedPaused = false;
    for (const auto& event : eventsSince(pausedAt)) {
        const QJsonObject data = dataOf(event);
        // Keeps the verdict of the last state change read, so a move from paused to another state
        // would turn it false again.
        if (typeOf(event) == QLatin1String("StateChanged") && ofFolder(event))
            reportedPaused = data.value(QStringLiteral("to")).toString() == QLatin1String("paused");
        if (typeOf(event) == QLatin1String("ItemFinished") && ofFolder(event)) {
            QCOMPARE(data.value(QStringLiteral("error")).toString(), QStringLiteral("folder paused"));
            cut.insert(data.value(QStringLiteral("item")).toString());
        }
    }
    QVERIFY(reportedPaused);
    // Equality works both ways: each file open at the pause was ended by it, and no other file
    // was.
    QCOMPARE(cut, QSet<QString>(pulling.keyBegin(), pulling.keyEnd()));
    const QJsonObject need = daemon.get(QStringLiteral("/rest/db/need?folder=") + folder).json().object();
    QVERIFY(need.value(QStringLiteral("progress")).toArray().isEmpty());
    QVERIFY(need.value(QStringLiteral("queued")).toArray().isEmpty());
    // The cut-off files are neither in progress nor queued but still needed: with two files cut,
    // both lists are empty and the total is 2.
    QCOMPARE(need.value(QStringLiteral("total")).toInteger(), qint64(pulling.size()));

    // Later its summary is sent again, paused, with the files it still needs; until then nothing of
    // it moves.
    const QJsonArray atPause = eventsSince(pausedAt, QStringLiteral("FolderSummary"));
    // The first summary after the pause belongs to the pause itself; its id is where the wait for
    // the later one begins.
    QVERIFY(!atPause.isEmpty() && ofFolder(atPause.first()));
    QJsonObject again;
    // Each round waits up to 5 s for summaries newer than the last one read. A round that brings
    // none fails the test, and the first later summary of this folder ends the loop.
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
    // Goes over everything from the pause up to now, so it covers the quiet time before the second
    // summary as well.
    for (const auto& event : eventsSince(pausedAt)) {
        const QString type = typeOf(event);
        // Only an event keyed by folder id, as progress reports are, can contain this key, so this
        // rules out progress for the paused folder.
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
    // Files still to be finished, each with the bytes it had at the pause as the floor for its
    // progress.
    QMap<QString, qint64> left = pulling;
    QSet<QString> restarted;
    qint64 read = resumedAt;
    for (int polls = 0; polls < 50 && !left.isEmpty(); ++polls) {
        // Read without a type filter, because the order between types counts: a file has to be
        // started again before progress on it is reported.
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
                        // A file cut off at 300 bytes may report 300 or more; a smaller number
                        // would mean that it began again from the start.
                        QVERIFY(doneOf(data, file) >= left.value(file));
                    }
            if (type == QLatin1String("ItemFinished") && ofFolder(event) && left.contains(data.value(QStringLiteral("item")).toString())) {
                // Asks for an explicit JSON null: a missing member reads as undefined and fails
                // here, as does the text that the pause left in this place.
                QVERIFY(data.value(QStringLiteral("error")).isNull());
                left.remove(data.value(QStringLiteral("item")).toString());
            }
        }
    }
    // Names the files that never finished when the 50 polls were not enough.
    QVERIFY2(left.isEmpty(), qPrintable(left.keys().join(QLatin1Char(','))));
}

void TestStandinEvents::eventRateKeepsTheAskedRate_data()
{
    // Both rows ask for the same rate and differ in the way it reaches the daemon.
    QTest::addColumn<bool>("bySwitch");
    QTest::newRow("environment, as the launch agent passes it") << false;
    QTest::newRow("switch") << true;
}

void TestStandinEvents::eventRateKeepsTheAskedRate()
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
    // Two active folders and a paused one, so the checks at the end can tell that the paused one
    // is left out of the reports.
    for (const QString& id : {QStringLiteral("rate-a"), QStringLiteral("rate-b"), QStringLiteral("rate-paused")})
        folders.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("label"), id},
                                   {QStringLiteral("path"), daemon.homePath() + QLatin1Char('/') + id},
                                   {QStringLiteral("paused"), id == QLatin1String("rate-paused")},
                                   {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), daemon.myID()}},
                                                                          QJsonObject{{QStringLiteral("deviceID"), peer}}}}});
    config.insert(QStringLiteral("folders"), folders);
    QCOMPARE(daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    // Three seconds' worth never comes in one burst: no more than the stand-in's clock allows,
    // and a second's backlog at most caught up at once after a stall. (A busy machine only
    // stretches the wait, so how soon it comes is a hang guard's business.)
    QElapsedTimer clock;
    clock.start();
    // Read after the clock was started, so the measured time covers at least the span in which the
    // 3000 events came.
    const qint64 first = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    QTRY_VERIFY_WITH_TIMEOUT(daemon.state().value(QStringLiteral("lastEventID")).toInteger() >= first + 3 * kRate, 60000);
    // Of the 3000 events at most 1000 can be backlog delivered at once; the other 2000 take 2 s at
    // 1000 a second. The bound of 1800 ms leaves 200 ms of slack.
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1800, qPrintable(QString::number(elapsed)));

    // The buffer stays bounded, and the events are a busy daemon's, in the shapes it always uses.
    const QJsonArray buffered = daemon.get(QStringLiteral("/rest/events?since=0&timeout=0")).json().array();
    // More than 3000 events have been produced by now, so the limit has been reached and older
    // ones were dropped.
    QVERIFY(buffered.size() <= 1000);
    QSet<QString> types;
    for (const auto& e : buffered) {
        const QJsonObject event = e.toObject();
        const QString type = event.value(QStringLiteral("type")).toString();
        const QJsonObject data = event.value(QStringLiteral("data")).toObject();
        types.insert(type);
        if (type == QLatin1String("DownloadProgress")) {
            // A report covers a single folder, which also makes begin() below point at that
            // folder's files.
            QCOMPARE(data.size(), 1);
            QVERIFY(data.contains(QStringLiteral("rate-a")) || data.contains(QStringLiteral("rate-b")));
            const QJsonObject files = data.begin().value().toObject();
            QVERIFY(files.begin().value().toObject().contains(QStringLiteral("bytesDone")));
        } else if (type == QLatin1String("RemoteDownloadProgress") || type == QLatin1String("FolderCompletion")) {
            QCOMPARE(data.value(QStringLiteral("device")).toString(), peer);
        } else if (type == QLatin1String("FolderSummary")) {
            QVERIFY(data.value(QStringLiteral("summary")).toObject().contains(QStringLiteral("needBytes")));
        }
        // DownloadProgress is left out because its folder is a key in data, and the check above
        // accepts just the two active ones.
        if (type != QLatin1String("DownloadProgress") && type != QLatin1String("ConfigSaved"))
            QVERIFY2(data.value(QStringLiteral("folder")).toString() != QLatin1String("rate-paused"), qPrintable(type));
    }
    // Each of these kinds has to occur among the events still buffered, so the mix must repeat
    // within at most 1000 events.
    for (const char* type : {"StateChanged", "ItemStarted", "DownloadProgress", "ItemFinished", "RemoteDownloadProgress",
                             "FolderCompletion", "FolderSummary"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
}

void TestStandinEvents::eventRateRefusesABadValue_data()
{
    // The option is held without its leading dashes, because the test builds either the switch or
    // the choice of variable from it. Zero is tried as a bad value for the buffer but not for the
    // rate.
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

void TestStandinEvents::eventRateRefusesABadValue()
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
    // A bad value has to make start() fail with a message that says so; a daemon falling back to a
    // default would hide a mistyped setting.
    QVERIFY(!daemon.start());
    QVERIFY2(daemon.errorString().contains(QLatin1String("invalid")), qPrintable(daemon.errorString()));
}

void TestStandinEvents::eventBufferKeepsTheNewest_data()
{
    // An empty how sets neither switch nor variable, so that row pins the default of 1000. The
    // last row goes above it, which shows that the setting can raise the limit as well as lower
    // it.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kept");
    QTest::newRow("default") << QString() << 1000;
    QTest::newRow("switch") << QStringLiteral("switch") << 5;
    QTest::newRow("environment, as the launch agent passes it") << QStringLiteral("environment") << 5;
    QTest::newRow("raised for a load") << QStringLiteral("environment") << 1500;
}

void TestStandinEvents::eventBufferKeepsTheNewest()
{
    QFETCH(QString, how);
    QFETCH(int, kept);
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setExtraArguments({QStringLiteral("--test-control")});
    // Gives the whole argument list again in one call, with --test-control still in it.
    if (how == QLatin1String("switch"))
        daemon.setExtraArguments({QStringLiteral("--test-control"), QStringLiteral("--event-buffer"), QString::number(kept)});
    else if (how == QLatin1String("environment"))
        daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_EVENT_BUFFER"), QString::number(kept));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));

    // More events than the buffer holds: the oldest go, the newest stay in order without a gap.
    QJsonArray events;
    // Seven more than fit. With kept at 5 this makes 12 events numbered 0 to 11; those numbered 7
    // to 11 stay, so the last n is kept + 6 = 11.
    for (int i = 0; i < kept + 7; ++i)
        events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Ping")},
                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("n"), i}}}});
    daemon.appendEvents(events);
    const qint64 last = daemon.state().value(QStringLiteral("lastEventID")).toInteger();
    const QJsonArray buffered = daemon.get(QStringLiteral("/rest/events?since=0&timeout=0")).json().array();
    QCOMPARE(buffered.size(), kept);
    QCOMPARE(buffered.last().toObject().value(QStringLiteral("id")).toInteger(), last);
    // The kept ids run from last - kept + 1 to last: with last at 14 and kept at 5 that is 10 to
    // 14. As ids rise, this span and the matching size leave no room for a gap.
    QCOMPARE(buffered.first().toObject().value(QStringLiteral("id")).toInteger(), last - kept + 1);
    QCOMPARE(buffered.last().toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("n")).toInt(), kept + 6);

    // A poll from within the buffer gets exactly the newer events; one from before it gets the
    // whole buffer.
    const QJsonArray newer = daemon.get(QStringLiteral("/rest/events?since=%1&timeout=0").arg(last - 3)).json().array();
    // since is exclusive: asking from last - 3 gives last - 2, last - 1 and last.
    QCOMPARE(newer.size(), 3);
    QCOMPARE(newer.first().toObject().value(QStringLiteral("id")).toInteger(), last - 2);
    // Id 1 was dropped long ago, as two startup events and kept + 7 more put the oldest kept id at
    // 10 or above. A client that far behind gets what is left and no error.
    QCOMPARE(daemon.get(QStringLiteral("/rest/events?since=1&timeout=0")).json().array().size(), kept);
}

// Runs on a QCoreApplication, which provides the event loop for replies and signal spies without
// needing a display. The .moc include below is required because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestStandinEvents)
#include "tst_standinevents.moc"
