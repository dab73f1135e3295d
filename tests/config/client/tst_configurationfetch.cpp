#include "ConfigClientFixture.h"
#include "app/AppShell.h"

#include "base/TraceLog.h"
#include "support/ScriptedAnswerer.h"
#include "support/StrictVariant.h"
#include "support/TraceReader.h"

using tavrin::Configuration;

namespace {
// Scripted answers and request counts are both looked up by this path, so it has to match the path
// the client asks for.
const QString kConfigPath = QStringLiteral("/rest/system/config");
}

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. QVERIFY and QCOMPARE return from the function they stand in, which is why
// the fixture's steps return bool and are wrapped here.
class TestConfigurationFetch : public QObject {
    Q_OBJECT
private slots:
    // Two requests in a row must share one GET. The trace shows both calls, the daemon sees one
    // request, and the observer gets one configuration.
    void oneGetForTwoRequestsWithTheDaemonHeaders()
    {
        // Tracing is switched on before the client is used, because the trace lines of both calls
        // are counted below.
        ConfigClientFixture f;
        AppShell::ResetForTests();
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
        QVERIFY(f.start());
        QVERIFY(f.serve(f.daemonConfig({FolderEntry("abcd-1234", f.home.path() + "/A")})));

        Configuration* config = f.config();
        QCOMPARE(f.daemon.requests(kConfigPath).size(), 0); // making the client sends nothing
        // Both calls run before the event loop gets to handle an answer. The first finds state 0
        // and sends the GET; the second finds state 1, a fetch under way, and sends nothing.
        config->RequestConfiguration();
        config->RequestConfiguration();
        QTRY_COMPARE(f.observer.configurations(), 1);

        const auto requests = f.daemon.requests(kConfigPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].header("Accept"), QStringLiteral("application/json"));
        QCOMPARE(requests[0].header("Content-Type"), QStringLiteral("application/json"));
        QCOMPARE(requests[0].header("X-API-Key"), f.daemon.apiKey());
        // The trace is flushed before its file is read, so that lines not yet written out are
        // counted too.
        tavrin::TraceLog::Flush();
        QFile trace(tavrin::TraceLog::FilePath());
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QString traced = QString::fromUtf8(trace.readAll());
        const QStringList lines = traced.split('\n').filter("tavrin.Configuration.RequestConfiguration state = ");
        // Two lines for one GET: the call that sent nothing is traced as well, with the state it
        // found.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith("state = 0") && lines[1].endsWith("state = 1"));
        // The key went out in the X-API-Key header checked above, but must not end up in the trace
        // file.
        QVERIFY(!traced.contains(f.daemon.apiKey()));
        QCOMPARE(config->state, 0);
        QVERIFY(config->configLoaded());
        QCOMPARE(config->folders.size(), 1);
        // Folder IDs are looked up as the daemon keeps them: another letter case is another folder.
        QVERIFY(config->HasFolderWithID("abcd-1234"));
        QVERIFY(!config->HasFolderWithID("ABCD-1234"));

        // The address follows the connection settings (a listener moved in Preferences).
        tavrin::mPort = 1;
        // The client existed before the port changed, so this fails if the address is kept from
        // then. The slash after the 1 stops a longer port such as 1234 from matching.
        QVERIFY(config->GetUrl().contains(QStringLiteral(":1/")));
        AppShell::ResetForTests();
    }

    // The partner joins in one case: its ID is valid and the daemon lists no device but itself.
    // The other rows each break one of these conditions.
    void partnerDeviceJoinsALoneDevice_data()
    {
        QTest::addColumn<QString>("partnerID");
        QTest::addColumn<bool>("otherDevice");
        QTest::addColumn<bool>("partnerExpected");
        QTest::newRow("valid partner, daemon knows only itself") << DeviceID('G') << false << true;
        QTest::newRow("daemon knows two devices") << DeviceID('G') << true << false;
        QTest::newRow("empty partner ID") << QString() << false << false;
        QTest::newRow("malformed partner ID") << QStringLiteral("GLINTWERK") << false << false;
    }

    void partnerDeviceJoinsALoneDevice()
    {
        QFETCH(QString, partnerID);
        QFETCH(bool, otherDevice);
        QFETCH(bool, partnerExpected);
        ConfigClientFixture f;
        QVERIFY(f.start());
        // Set before the load, so the partner is known when the fetched device list is turned into
        // the model.
        App::initialDevice = std::make_shared<tavrin::Device>(partnerID, QStringLiteral("GlintWerk"));
        const QJsonArray others = otherDevice ? QJsonArray{DeviceEntry(DeviceID('B'), "B")} : QJsonArray{};
        QVERIFY(f.load(f.daemonConfig({}, others)));

        Configuration* config = f.config();
        // The daemon's own device counts as 1. A valid partner gives 1 + 0 + 1 = 2, a second
        // daemon device 1 + 1 + 0 = 2, and an unusable partner ID 1. As the first two sizes are
        // equal, the check of the last device tells them apart.
        QCOMPARE(config->devices.size(), 1 + int(otherDevice) + int(partnerExpected));
        QCOMPARE(config->devices.last()->deviceID == partnerID, partnerExpected);
        // The partner is shown and posted, but it is not one of the daemon's configured devices.
        if (partnerExpected)
            QVERIFY(!config->HasDeviceWithID(partnerID));

        config->PostConfiguration();
        QTRY_COMPARE(f.posts().size(), 1);
        const QStringList posted = IDsOf(f.posts()[0].value("devices").toArray(), "deviceID");
        QCOMPARE(posted.contains(partnerID), partnerExpected);
        // A null QString equals an empty one, so this catches a device posted without an ID, as
        // the row with the empty partner ID could cause.
        QVERIFY(!posted.contains(QString()));
    }

    // The partner beside a lone daemon device stays outside the daemon's devices while the model is
    // rebuilt from our own copy: a read that carries an unposted edit, or a refused post.
    void partnerStaysUnfiledUntilTheDaemonHoldsIt_data()
    {
        QTest::addColumn<bool>("refusedPost");
        QTest::newRow("read carrying an unposted edit") << false;
        QTest::newRow("refused post") << true;
    }
    // Both branches make the client rebuild its model from its own copy, in which the partner is
    // already listed. The rebuild must not take it for a device the daemon holds.
    void partnerStaysUnfiledUntilTheDaemonHoldsIt()
    {
        QFETCH(bool, refusedPost);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString partner = DeviceID('G');
        const QString added = DeviceID('B');
        App::initialDevice = std::make_shared<tavrin::Device>(partner, QStringLiteral("GlintWerk"));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        Configuration* config = f.config();
        QVERIFY(!config->HasDeviceWithID(partner));

        if (refusedPost) {
            auto refusal = StandinDaemon::Answer::withStatus(500, "refused");
            // Fetches use the same path, so the refusal is limited to the POST.
            refusal.method = QStringLiteral("POST");
            f.daemon.script(QStringLiteral("/rest/system/config"), refusal);
            QVERIFY(config->SetFolderPause("f1", true));
            // The pause falling back to false shows that the refused edit was undone and the model
            // rebuilt.
            QTRY_VERIFY(!config->GetFolderByID("f1")->paused);
        } else {
            // The daemon's answer does not contain this device. Finding it after the fetch proves
            // that the unposted edit was carried over onto the new answer.
            config->AddNewDeviceSilent(added, QStringLiteral("B"));
            QVERIFY(f.fetch());
            QVERIFY(config->HasDeviceWithID(added));
        }
        // Exactly one entry: the rebuild may neither lose the partner nor add it a second time.
        QCOMPARE(IDsOf(config->GetJson().value("devices").toArray(), "deviceID").count(partner), 1);
        QVERIFY(!config->HasDeviceWithID(partner));
    }

    void unusableAnswerLeavesTheModel_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A body with all seven sections, which would be accepted with status 200. Sent with
        // status 500 it shows that the status alone is enough to refuse an answer.
        const QByteArray complete = R"({"version":40,"folders":[],"devices":[],"gui":{},"options":{},)"
                                    R"("ignoredDevices":[],"ignoredFolders":[]})";
        QTest::newRow("403 text") << 403 << QByteArray("CSRF Error");
        QTest::newRow("500 with a whole configuration") << 500 << complete;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>");
        QTest::newRow("JSON array") << 200 << QByteArray("[]");
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this text cannot be read as JSON.
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"version\":40,\"folders\":[{\"id\":\"\xff\xfe\"}]}");
        // Folders, devices, gui and options are required, and these four rows leave out one each.
        // The version and the ignored lists are missing here too, but that is no reason to refuse;
        // missingIgnoredListsAndVersionTakeDefaults covers it.
        QTest::newRow("no folders") << 200 << QByteArray(R"({"devices":[],"gui":{},"options":{}})");
        QTest::newRow("no devices") << 200 << QByteArray(R"({"folders":[],"gui":{},"options":{}})");
        QTest::newRow("no gui") << 200 << QByteArray(R"({"folders":[],"devices":[],"options":{}})");
        QTest::newRow("no options") << 200 << QByteArray(R"({"folders":[],"devices":[],"gui":{}})");
        QTest::newRow("folders not a list") << 200 << QByteArray(R"({"folders":{},"devices":[],"gui":{},"options":{}})");
        QTest::newRow("device not an object") << 200 << QByteArray(R"({"folders":[],"devices":[7],"gui":{},"options":{}})");
        // A missing version gets a default, but one of the wrong type makes the whole answer
        // unusable.
        QTest::newRow("version not a number") << 200 << QByteArray(R"({"version":"x","folders":[],"devices":[],"gui":{},"options":{}})");
    }

    void unusableAnswerLeavesTheModel()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ConfigClientFixture f;
        QVERIFY(f.start());
        // The model starts with a folder, a second device and an ignored device, so a partly
        // applied bad answer would show up in the comparison with the earlier JSON.
        QVERIFY(f.load(f.daemonConfig({FolderEntry("keep", f.home.path() + "/keep")},
                                      {DeviceEntry(DeviceID('B'), "B")}, {DeviceID('X')})));
        Configuration* config = f.config();
        const QJsonObject before = config->GetJson();

        f.daemon.script(kConfigPath, StandinDaemon::Answer::withBody(body, status));
        config->RequestConfiguration();
        f.daemon.waitForRequests(kConfigPath, 1);
        // State returns to 0 once the answer is dealt with; comparing earlier would prove nothing
        // about the refusal.
        QTRY_COMPARE(config->state, 0);

        QCOMPARE(config->GetJson(), before);
        // The one configuration counted is from the load above. The unusable answer publishes
        // none.
        QCOMPARE(f.observer.configurations(), 1);
        QVERIFY(config->HasFolderWithID("keep"));
        QVERIFY(config->DeviceIsIgnored(DeviceID('X')));
    }

    void nothingIsPostedBeforeAGoodFetch()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.serve(f.daemonConfig({FolderEntry("kept", f.home.path() + "/kept")})));
        Configuration* config = f.config();
        // The 403 answers the first request; the configuration served above then answers the fetch
        // further down.
        f.daemon.script(kConfigPath, StandinDaemon::Answer::withStatus(403, "Forbidden"));
        config->RequestConfiguration();
        f.daemon.waitForRequests(kConfigPath, 1);
        QTRY_COMPARE(config->state, 0);
        // Neither a configuration nor an error is published for a refused answer, unlike the lost
        // connection in failedFetchPublishesOneErrorAndIsTriedAgain.
        QCOMPARE(f.observer.received.size(), 0);
        QVERIFY(!config->configLoaded());

        // An edit on the empty model would make the daemon drop every folder and device: it is
        // refused with a word to the user.
        {
            ScriptedAnswerer user;
            config->IgnoreDevice(DeviceID('X'));
            QCOMPARE(user.dialogs.size(), 1);
        }
        config->PostConfiguration();
        QCOMPARE(config->state, 0);
        // A post left pending here would go out after the next good fetch. The POST count of 0
        // below checks the same from the daemon's side.
        QVERIFY(!config->PostPending());

        QVERIFY(f.fetch());
        QCOMPARE(f.count("POST", kConfigPath), 0);
        QVERIFY(config->HasFolderWithID("kept"));
        // The refused IgnoreDevice left nothing behind that the fetch could carry over.
        QVERIFY(config->ignoredDevices.isEmpty());

        // From now on posting works, with the daemon's folder in it.
        config->PostConfiguration();
        QTRY_COMPARE(f.posts().size(), 1);
        QCOMPARE(IDsOf(f.posts()[0].value("folders").toArray(), "id"), QStringList{"kept"});
    }

    // The second answer drops a folder, a device and both ignored entries. Lookups kept beside the
    // lists must be rebuilt with them, or they would go on finding what is gone.
    void refetchRebuildsTheLookups()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("a", home + "/a"), FolderEntry("b", home + "/b")},
                                      {DeviceEntry(DeviceID('B'), "B")}, {DeviceID('X')}, {"offered"})));
        Configuration* config = f.config();
        QVERIFY(config->HasFolderWithID("b"));

        QVERIFY(f.serve(f.daemonConfig({FolderEntry("a", home + "/a")})));
        QVERIFY(f.fetch());

        QCOMPARE(config->folders.size(), 1);
        QVERIFY(!config->HasFolderWithID("b"));
        QVERIFY(!config->GetFolderByID("b"));
        QVERIFY(!config->HasDeviceWithID(DeviceID('B')));
        // An unknown device ID yields an empty name.
        QCOMPARE(config->GetDeviceNameForID(DeviceID('B')), QString());
        QVERIFY(!config->DeviceIsIgnored(DeviceID('X')));
        QVERIFY(!config->FolderIsIgnored("offered"));
        // An ID the daemon dropped can be ignored again.
        config->IgnoreDevice(DeviceID('X'));
        QCOMPARE(config->ignoredDevices, QStringList{DeviceID('X')});
    }

    void missingIgnoredListsAndVersionTakeDefaults()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        Configuration* config = f.config();
        f.daemon.script(kConfigPath, StandinDaemon::Answer::withBody(R"({"folders":[],"devices":[],"gui":{},"options":{}})"));
        QVERIFY(f.fetch());
        QCOMPARE(config->version, 22);
        QVERIFY(config->ignoredDevices.isEmpty());
        QVERIFY(config->ignoredFolders.isEmpty());
        const QVariantMap payload = f.observer.last();
        // The answer had four sections, and the payload has seven: version and the two ignored
        // lists are filled in, so observers find the full set of keys.
        QCOMPARE(payload.keys().size(), 7);
    }

    // The payload is made from the records directly, not through the post body; observers must
    // still get exactly the post body's dictionary, the partner device included.
    void publishedPayloadIsThePostBodyAsADictionary()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        App::initialDevice = std::make_shared<tavrin::Device>(DeviceID('G'), QStringLiteral("GlintWerk"));
        QJsonObject shared = FolderEntry("b", f.home.path() + "/b", {DeviceID('G'), f.daemon.myID()});
        shared.insert("versioning", QJsonObject{{"type", "staggered"}, {"params", QJsonObject{{"maxAge", "99"}}}});
        // This is 2^53 + 1, the first whole number a double cannot hold. If one of the two paths
        // went through a double it would become 9007199254740992 and the comparison would fail.
        shared.insert("minDiskFree", QJsonObject{{"unit", "MB"}, {"value", 9007199254740993LL}});
        QVERIFY(f.load(f.daemonConfig({FolderEntry("a", f.home.path() + "/a"), shared}, {}, {DeviceID('X')}, {"offered"})));
        Configuration* config = f.config();
        QCOMPARE(config->devices.size(), 2);

        const QVariantMap expected = config->GetJson().toVariantMap();
        QString difference = StrictVariant::Difference(expected, f.observer.last());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Publishing again without a fetch must give the same dictionary as the publication after
        // the load.
        config->ForceNotifyObservers();
        difference = StrictVariant::Difference(expected, f.observer.last());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        difference = StrictVariant::Difference(expected.value("folders"), config->GetFoldersDict());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        difference = StrictVariant::Difference(expected.value("devices"), config->GetDevicesDict());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void failedFetchPublishesOneErrorAndIsTriedAgain()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        // With a minute before the next try, no second attempt can add an error or clear the
        // scheduled retry while the test looks.
        tavrin::Configuration::SetFetchRetryDelaysForTests(60000, 60000);
        // The daemon is stopped after the fixture has started, so the request fails on the
        // connection and not with an HTTP status.
        f.daemon.stop();
        Configuration* config = f.config();
        config->RequestConfiguration();
        QTRY_COMPARE(f.observer.errors(), 1);
        QCOMPARE(config->state, 0);
        const QVariantMap error = f.observer.last().value("error").toMap();
        QVERIFY(!error.value("message").toString().isEmpty());
        QVERIFY(!config->configLoaded());
        QVERIFY(config->FetchRetryScheduled());
    }

    // Until one good answer the client asks again, each time waiting twice as long, up to a limit.
    void refusedFetchesAreTriedAgainUntilTheListsFill()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.serve(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")}, {DeviceEntry(DeviceID('B'), "B")})));
        // The first wait is 200 ms and the limit 300 ms, so doubling meets the limit at the second
        // wait: 400 is cut to 300.
        tavrin::Configuration::SetFetchRetryDelaysForTests(200, 300);
        TraceReader::Start();
        auto refusal = StandinDaemon::Answer::withStatus(503, "starting");
        refusal.times = 3;
        f.daemon.script(QStringLiteral("/rest/system/config"), refusal);
        Configuration* config = f.config();
        config->RequestConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(config->configLoaded(), 60000);
        QCOMPARE(IDsOf(QJsonArray::fromVariantList(f.observer.last().value("folders").toList()), "id"), QStringList{"f1"});
        QCOMPARE(config->devices.size(), 2);
        const auto gets = f.daemon.requests(QStringLiteral("/rest/system/config"));
        // Three refusals and the good answer make four GETs, with three waits between them.
        QCOMPARE(gets.size(), 4);
        // 200 ms, then twice that but no more than the 300 ms limit; each waited out (the stand-in's
        // times may only stretch them).
        QStringList delays;
        for (const QString& text : TraceReader::Texts())
            if (text.contains(QStringLiteral("RequestConfiguration again in ")))
                delays << text.section(QStringLiteral(" again in "), 1);
        QCOMPARE(delays, (QStringList{"200 ms", "300 ms", "300 ms"}));
        const qint64 first = gets[0].time.msecsTo(gets[1].time);
        const qint64 second = gets[1].time.msecsTo(gets[2].time);
        const qint64 third = gets[2].time.msecsTo(gets[3].time);
        // The bounds lie 20 ms under the nominal waits, which leaves room for a timer that fires
        // slightly early.
        QVERIFY2(first >= 180 && second >= 280 && third >= 280,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(first).arg(second).arg(third)));
        // The good answer ends the series, and no further try may stay scheduled.
        QVERIFY(!config->FetchRetryScheduled());
    }
};

// Creates the application object whose event loop the network answers and the QTRY_ waits need.
// The moc file is included below because a class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestConfigurationFetch)
#include "tst_configurationfetch.moc"
