#include "ConfigClientFixture.h"
#include "support/ScriptedAnswerer.h"
#include "config/records/Gui.h"
#include "config/records/JsonFields.h"
#include "config/records/Options.h"

#include <QElapsedTimer>

using tavrin::Configuration;
using tavrin::ConfigurationSync;

namespace {
const QString kConfigPath = QStringLiteral("/rest/system/config");
const QString kInsyncPath = QStringLiteral("/rest/system/config/insync");
const QString kRestartPath = QStringLiteral("/rest/system/restart");

// Records when the in-sync check reports a failed request.
class FailureClock : public ObserverInterface {
public:
    QElapsedTimer clock;
    QList<qint64> at;
    FailureClock() { clock.start(); }
    void Update(const QVariantMap& payload) override
    {
        if (payload.contains("error"))
            at << clock.elapsed();
    }
};
// The members of an object that the record of that level does not model.
QJsonObject Others(const QJsonObject& object, const QJsonObject& modelledForm, const QStringList& alsoRead = {})
{
    return tavrin::JsonFields::Others(object, modelledForm.keys() + alsoRead);
}

// Every level's unmodelled members of a configuration with one folder shared with one device.
QMap<QString, QJsonObject> UnmodelledByLevel(const QJsonObject& config, const QString& remoteID)
{
    const QJsonObject folderForm = tavrin::Folder(QJsonObject()).GetDict();
    const QJsonObject folder = config.value("folders").toArray().at(0).toObject();
    QJsonObject share, device;
    for (const QJsonValue& value : folder.value("devices").toArray())
        if (value.toObject().value("deviceID") == remoteID)
            share = value.toObject();
    for (const QJsonValue& value : config.value("devices").toArray())
        if (value.toObject().value("deviceID") == remoteID)
            device = value.toObject();
    const QJsonObject versioning = folder.value("versioning").toObject();
    const QJsonObject options = config.value("options").toObject();
    return {
        {"top", Others(config, QJsonObject{{"version", 0}, {"folders", 0}, {"devices", 0}, {"gui", 0}, {"options", 0},
                                           {"ignoredDevices", 0}, {"ignoredFolders", 0}})},
        {"folder", Others(folder, folderForm)},
        {"folder device", Others(share, QJsonObject{{"deviceID", 0}, {"introducedBy", 0}})},
        {"minDiskFree", Others(folder.value("minDiskFree").toObject(), QJsonObject{{"unit", 0}, {"value", 0}})},
        {"versioning", Others(versioning, QJsonObject{{"type", 0}, {"params", 0}})},
        {"params", Others(versioning.value("params").toObject(), QJsonObject(),
                          {"cleanoutDays", "keep", "cleanInterval", "maxAge", "versionsPath", "command"})},
        {"device", Others(device, tavrin::Device("x", "y").GetDict())},
        {"gui", Others(config.value("gui").toObject(), tavrin::Gui(QJsonObject()).GetDict())},
        {"options", Others(options, tavrin::Options(QJsonObject()).GetDict(), {"relayServers"})},
        {"minHomeDiskFree", Others(options.value("minHomeDiskFree").toObject(), QJsonObject{{"unit", 0}, {"value", 0}})},
    };
}
} // namespace

class TestConfigurationPost : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { App::IsClosing = false; }

    void postCarriesTheWholeModel()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1", {DeviceID('B')})},
                                      {DeviceEntry(DeviceID('B'), "B")}, {DeviceID('X')}, {"offered"})));
        f.answerInSync(true);
        f.config()->PostConfiguration();
        QTRY_COMPARE(f.posts().size(), 1);

        // The configuration is read first; the post follows.
        const auto requests = f.daemon.requests(kConfigPath);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        const auto request = requests.at(1);
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Content-Type"), QStringLiteral("application/json"));
        QCOMPARE(request.header("X-API-Key"), f.daemon.apiKey());
        const QJsonObject body = request.json().object();
        for (const char* key : {"devices", "folders", "gui", "ignoredDevices", "ignoredFolders", "options", "version"})
            QVERIFY2(body.contains(key), key);
        QCOMPARE(IDsOf(body.value("folders").toArray(), "id"), QStringList{"f1"});
        QCOMPARE(IDsOf(body.value("devices").toArray(), "deviceID"), QStringList({f.daemon.myID(), DeviceID('B')}));
        QCOMPARE(body.value("ignoredDevices").toArray(), QJsonArray{DeviceID('X')});
        QCOMPARE(body.value("ignoredFolders").toArray(), QJsonArray{"offered"});
        QVERIFY(body.value("gui").isObject() && body.value("options").isObject());
    }

    void pausingAFolderPostsBackEveryUnmodelledMember()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString remote = DeviceID('B');
        QJsonObject folder = FolderEntry("f1", f.home.path() + "/f1");
        folder.insert("devices", QJsonArray{QJsonObject{{"deviceID", remote}, {"introducedBy", ""}, {"encryptionPassword", "pw"}}});
        folder.insert("fsWatcherEnabled", false);
        folder.insert("xattrFilter", QJsonObject{{"entries", QJsonArray{1, "two", QJsonValue()}}});
        folder.insert("minDiskFree", QJsonObject{{"unit", "%"}, {"value", 3}, {"note", "n"}});
        folder.insert("versioning", QJsonObject{{"type", "simple"}, {"params", QJsonObject{{"keep", "4"}, {"custom", "c"}}},
                                                {"cleanupIntervalS", 60}, {"fsType", "basic"}});
        QJsonObject device = DeviceEntry(remote, "B");
        device.insert("autoAcceptFolders", true);
        device.insert("maxRecvKbps", 7);
        QJsonObject config = f.daemonConfig({folder}, {device});
        QJsonObject gui = config.value("gui").toObject();
        gui.insert("sendBasicAuthPrompt", true);
        config.insert("gui", gui);
        QJsonObject options = config.value("options").toObject();
        options.insert("maxFolderConcurrency", 2);
        options.insert("minHomeDiskFree", QJsonObject{{"unit", "GB"}, {"value", 1}, {"note", "kept"}});
        config.insert("options", options);
        config.insert("remoteIgnoredDevices", QJsonArray{QJsonObject{{"deviceID", DeviceID('C')}}});
        config.insert("defaults", QJsonObject{{"folder", QJsonObject{{"fsWatcherEnabled", false}}}});
        QVERIFY(f.load(config));
        const QJsonObject fetched = f.daemon.get(kConfigPath).json().object();
        const auto before = UnmodelledByLevel(fetched, remote);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable("nothing unmodelled at the level " + it.key()));

        f.answerInSync(true);
        f.config()->SetFolderPause("f1", true);
        QTRY_COMPARE(f.posts().size(), 1);
        const QJsonObject body = f.posts().first();
        QCOMPARE(body.value("folders").toArray().at(0).toObject().value("paused"), QJsonValue(true));
        const auto after = UnmodelledByLevel(body, remote);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable("level " + it.key() + ": "
                     + QJsonDocument(after.value(it.key())).toJson(QJsonDocument::Compact)));
        // The daemon kept them too.
        QCOMPARE(UnmodelledByLevel(f.daemon.get(kConfigPath).json().object(), remote), before);
    }

    void foldersAndDevicesTheApplicationMakesCarryNothingOfTheDaemons()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QJsonObject folder = FolderEntry("f1", f.home.path() + "/f1");
        folder.insert("fsWatcherEnabled", false);
        folder.insert("versioning", QJsonObject{{"type", "simple"}, {"params", QJsonObject{{"custom", "c"}}}, {"fsType", "basic"}});
        QVERIFY(f.load(f.daemonConfig({folder})));
        Configuration* config = f.config();

        // An edit window's entry with keys of its own: a new folder takes none of them.
        QJsonObject entry = FolderEntry("f2", f.home.path() + "/f2");
        entry.insert("windowOnly", 1);
        config->AddNewFolderSilent(entry);
        QVERIFY(!config->GetFolderByID("f2")->GetDict().contains("windowOnly"));
        config->AddNewDeviceSilent(DeviceID('C'), "C");
        QCOMPARE(config->GetDeviceByID(DeviceID('C'))->GetDict().size(), 10);

        // A replaced folder keeps what the daemon held beyond the window's fields.
        QJsonObject edited = FolderEntry("f1", f.home.path() + "/f1");
        edited.insert("label", "renamed");
        edited.insert("windowOnly", 1);
        config->ReplaceFolder(edited);
        const QJsonObject replaced = config->GetFolderByID("f1")->GetDict();
        QCOMPARE(replaced.value("label"), QJsonValue("renamed"));
        QCOMPARE(replaced.value("fsWatcherEnabled"), QJsonValue(false));
        QVERIFY(!replaced.contains("windowOnly"));
        QCOMPARE(replaced.value("versioning").toObject().value("fsType"), QJsonValue("basic"));
        QCOMPARE(replaced.value("versioning").toObject().value("params").toObject().value("custom"), QJsonValue("c"));
    }

    void acceptedPostIsFollowedByTheInsyncCheck_data()
    {
        QTest::addColumn<bool>("inSync");
        QTest::newRow("in sync: fetch again") << true;
        QTest::newRow("not in sync: restart the daemon") << false;
    }

    void acceptedPostIsFollowedByTheInsyncCheck()
    {
        QFETCH(bool, inSync);
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        f.answerInSync(inSync);
        f.config()->PostConfiguration();

        // The read before the post, then, when in sync, the read the answer asks for.
        if (inSync) {
            QTRY_COMPARE(f.observer.configurations(), 3); // the fetched model is published again
            QCOMPARE(f.count("GET", kConfigPath), 2);
            QCOMPARE(f.count("POST", kRestartPath), 0);
        } else {
            QTRY_COMPARE(f.count("POST", kRestartPath), 1);
            QTRY_COMPARE(tavrin::SystemController::GetInstance()->state(), tavrin::States::Idle);
            QCOMPARE(f.count("GET", kConfigPath), 1);
        }
        QCOMPARE(f.count("GET", kInsyncPath), 1);
        QCOMPARE(f.config()->InSyncCount(), 0);
    }

    void rejectedPostIsUndoneByARefetch_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("500") << 500 << false;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("no answer") << 0 << true;
    }

    void rejectedPostIsUndoneByARefetch()
    {
        QFETCH(int, status);
        QFETCH(bool, dropped);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(f.start());
        Configuration::SetFetchRetryDelaysForTests(50, 200);
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        StandinDaemon::Answer answer = dropped ? StandinDaemon::Answer::dropped()
                                               : StandinDaemon::Answer::withStatus(status, "refused");
        answer.method = "POST";
        answer.times = 3; // the network layer sends a POST once more when its connection was dropped
        f.daemon.script(kConfigPath, answer);

        f.config()->IgnoreFolder("unwanted");
        QCOMPARE(f.config()->ignoredFolders, QStringList{"unwanted"});
        // The edit and the read it goes onto; refused: the daemon's model at once, and as read
        // again. Cut after it went out, the post may have been taken: two reads that find it
        // missing.
        QTRY_COMPARE(f.observer.configurations(), 5);
        QTRY_COMPARE(answers.dialogs.size(), 1);
        QTRY_COMPARE(f.config()->state, 0);

        QVERIFY(f.count("POST", kConfigPath) >= 1);
        QCOMPARE(f.count("GET", kConfigPath), dropped ? 3 : 2);
        QCOMPARE(f.count("GET", kInsyncPath), 0);
        QVERIFY(f.config()->ignoredFolders.isEmpty());
        QVERIFY(!f.config()->FolderIsIgnored("unwanted"));
        QCOMPARE(f.observer.errors(), dropped ? 1 : 0);
    }

    void editDuringAFetchIsPostedAndSurvives()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration* config = f.config();
        StandinDaemon::Answer slow = StandinDaemon::Answer::delayed(300);
        slow.method = "GET";
        f.daemon.script(kConfigPath, slow);
        f.answerInSync(true);

        config->RequestConfiguration();
        config->IgnoreDevice(DeviceID('X'));
        QCOMPARE(f.observer.configurations(), 2); // published at once
        QVERIFY(config->PostPending());

        // The fetched answer may have been made before the edit: the edit is carried onto a read
        // sent after it and posted; the post's in-sync check fetches again.
        QTRY_COMPARE(f.count("GET", kConfigPath), 3);
        QTRY_COMPARE(config->state, 0);
        QCOMPARE(f.posts().size(), 1);
        QCOMPARE(f.posts()[0].value("ignoredDevices").toArray(), QJsonArray{DeviceID('X')});
        QTRY_COMPARE(f.observer.configurations(), 5);
        QCOMPARE(config->ignoredDevices, QStringList{DeviceID('X')});
        QVERIFY(config->DeviceIsIgnored(DeviceID('X')));
        QVERIFY(!config->PostPending());
    }

    // A read out when an edit is made may have been answered before another client saved, and its
    // failure says nothing of the daemon now: the edit is decided by a read sent after it, at once.
    // Only when that read fails too is the edit not made, and the user told once.
    void editMadeWhileAReadIsOutIsDecidedByItsOwnRead_data()
    {
        QTest::addColumn<int>("status");    // of the read out; 0: its connection is cut
        QTest::addColumn<bool>("ownFails"); // the edit's own read gets the same answer
        QTest::addColumn<int>("sentOut");   // times the daemon received the read out
        QTest::newRow("read out answered 500") << 500 << false << 1;
        // The network layer sends a request once more when a kept connection was cut before any
        // answer; the stand-in cuts that one too.
        QTest::newRow("read out cut") << 0 << false << 2;
        QTest::newRow("read out answered") << 200 << false << 1;
        QTest::newRow("read out and the edit's own answered 500") << 500 << true << 1;
    }

    void editMadeWhileAReadIsOutIsDecidedByItsOwnRead()
    {
        QFETCH(int, status);
        QFETCH(bool, ownFails);
        QFETCH(int, sentOut);
        ScriptedAnswerer user;
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration* config = f.config();
        // Outage retries far off: the edit may not wait on them.
        Configuration::SetFetchRetryDelaysForTests(600000, 600000);
        // The read out is held a moment, then answered or cut.
        StandinDaemon::Answer held = status == 0 ? StandinDaemon::Answer::dropped()
                                     : status == 200 ? StandinDaemon::Answer()
                                                     : StandinDaemon::Answer::withStatus(status, "boom");
        held.delayMs = 200;
        held.method = "GET";
        held.times = ownFails ? 2 : 1;
        f.daemon.script(kConfigPath, held);
        f.answerInSync(true);

        config->RequestConfiguration();
        QCOMPARE(config->state, 1);
        config->IgnoreDevice(DeviceID('X'));
        QVERIFY(config->PostPending());

        if (ownFails) {
            QTRY_COMPARE(user.dialogs.size(), 1);
            QVERIFY2(user.dialogs[0].labels.join(' ').contains("did not reach the daemon"),
                     qPrintable(user.dialogs[0].labels.join(' ')));
            QVERIFY(!config->PostPending());
            QCOMPARE(f.count("GET", kConfigPath), 2);
            QCOMPARE(f.posts().size(), 0);
            QVERIFY(config->ignoredDevices.isEmpty());
            QVERIFY(config->FetchRetryScheduled());
            return;
        }
        // The read out, the edit's own, and one post, which the in-sync check follows.
        QTRY_VERIFY(!config->PostPending() && f.posts().size() == 1);
        QTRY_COMPARE(f.count("GET", kInsyncPath), 1);
        QStringList methods;
        for (const auto& request : f.daemon.requests(kConfigPath))
            methods << request.method;
        QStringList expected(sentOut + 1, QStringLiteral("GET"));
        expected << QStringLiteral("POST");
        QCOMPARE(methods.mid(0, expected.size()), expected);
        QCOMPARE(f.posts()[0].value("ignoredDevices").toArray(), QJsonArray{DeviceID('X')});
        QCOMPARE(f.daemon.get(kConfigPath).json().object().value("ignoredDevices").toArray(), QJsonArray{DeviceID('X')});
        QTRY_COMPARE(config->state, 0);
        QCOMPARE(config->ignoredDevices, QStringList{DeviceID('X')});
        QCOMPARE(user.dialogs.size(), 0);
    }

    void editDuringAPostIsPostedAfterIt()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration* config = f.config();
        StandinDaemon::Answer slow = StandinDaemon::Answer::delayed(300);
        slow.method = "POST";
        f.daemon.script(kConfigPath, slow);
        f.answerInSync(true);

        config->IgnoreDevice(DeviceID('X'));
        // The read before the post, and the post, which the daemon holds a while.
        QCOMPARE(f.daemon.waitForRequests(kConfigPath, 2).size(), 2);
        QCOMPARE(config->state, 1);
        config->IgnoreDevice(DeviceID('Y'));
        QTRY_COMPARE(f.posts().size(), 2);
        QCOMPARE(f.posts()[0].value("ignoredDevices").toArray(), QJsonArray{DeviceID('X')});
        QCOMPARE(f.posts()[1].value("ignoredDevices").toArray(), QJsonArray({DeviceID('X'), DeviceID('Y')}));
        QTRY_COMPARE(config->state, 0);
        QTRY_VERIFY(f.count("GET", kConfigPath) >= 1);
        QTRY_COMPARE(config->state, 0);
        QCOMPARE(config->ignoredDevices, QStringList({DeviceID('X'), DeviceID('Y')}));
    }

    // An edit made while a post is out waits for that post's answer; when the post is cut
    // instead, the edit's own read goes at once, not after the retries the outage scheduled.
    // The later edit is posted; the user hears of the cut one only when the daemon lacks it.
    void editMadeWhileAPostIsOutThatIsCutIsReadAtOnce_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("post cut after it went out") << false;
        QTest::newRow("post refused before it went out") << true;
    }
    void editMadeWhileAPostIsOutThatIsCutIsReadAtOnce()
    {
        QFETCH(bool, refused);
        ScriptedAnswerer user;
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration* config = f.config();
        Configuration::SetFetchRetryDelaysForTests(600000, 600000);
        StandinDaemon::Answer cut = StandinDaemon::Answer::dropped(300);
        cut.method = "POST";
        f.daemon.script(kConfigPath, cut);
        f.answerInSync(true);

        config->IgnoreDevice(DeviceID('X'));
        QCOMPARE(f.daemon.waitForRequests(kConfigPath, 2).size(), 2); // the read, then the post
        QCOMPARE(config->state, 1);
        config->IgnoreDevice(DeviceID('Y'));
        QVERIFY(config->PostPending());
        if (refused) {
            // Gone before its answer: the post is cut or, sent again, refused; the edit's own read
            // finds nothing listening either. That edit is not made, and the user is told.
            f.daemon.stop();
            QTRY_VERIFY(!config->PostPending());
            QVERIFY(!config->ignoredDevices.contains(DeviceID('Y')));
            QTRY_VERIFY(!user.dialogs.isEmpty());
            QVERIFY(user.dialogs[0].labels.join(' ').contains("did not reach the daemon"));
            return;
        }
        QTRY_VERIFY(!config->PostPending() && !config->PostOutcomeUnknown() && config->state == 0 && !config->Stale());
        const QJsonArray held = f.daemon.get(kConfigPath).json().object().value("ignoredDevices").toArray();
        QVERIFY2(held.contains(DeviceID('Y')), qPrintable(QJsonDocument(f.posts().last()).toJson()));
        QTRY_VERIFY(config->ignoredDevices.contains(DeviceID('Y')));
        // The network layer may have sent the cut post once more, and the daemon taken it then.
        if (held.contains(DeviceID('X'))) {
            QCOMPARE(user.dialogs.size(), 0);
        } else {
            QTRY_COMPARE(user.dialogs.size(), 1);
            QVERIFY(user.dialogs[0].labels.join(' ').contains("did not reach the daemon"));
        }
    }

    void insyncAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<int>("retries");
        QTest::newRow("true") << 200 << QByteArray(R"({"configInSync":true})") << 1 << 0 << 0;
        QTest::newRow("false") << 200 << QByteArray(R"({"configInSync":false})") << 0 << 1 << 0;
        QTest::newRow("no key") << 200 << QByteArray("{}") << 0 << 0 << 0;
        QTest::newRow("not a Boolean") << 200 << QByteArray(R"({"configInSync":"yes"})") << 0 << 0 << 0;
        QTest::newRow("array") << 200 << QByteArray("[true]") << 0 << 0 << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("true-ish") << 0 << 0 << 0;
        QTest::newRow("500") << 500 << QByteArray("oops") << 0 << 0 << 0;
        QTest::newRow("404") << 404 << QByteArray("no such page") << 0 << 0 << 0;
        // Asked again, and the second answer says "in sync".
        QTest::newRow("invalid UTF-8 is asked again") << 200 << QByteArray("{\"configInSync\":\"\xc3\"}") << 1 << 0 << 1;
    }

    void insyncAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, fetches);
        QFETCH(int, restarts);
        QFETCH(int, retries);
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration::SetRetryDelayForTests(10);
        f.daemon.script(kInsyncPath, StandinDaemon::Answer::withBody(body, status));
        f.daemon.script(kInsyncPath, StandinDaemon::Answer::withBody(R"({"configInSync":true})"));

        ConfigurationSync* sync = ConfigurationSync::GetInstance();
        sync->RequestInsync();
        sync->RequestInsync(); // dropped while the first is out
        f.daemon.waitForRequests(kInsyncPath, 1 + retries);
        QTRY_COMPARE(sync->state, 0);
        QTRY_COMPARE(f.count("GET", kConfigPath), fetches);
        QTRY_COMPARE(f.count("POST", kRestartPath), restarts);
        QTRY_COMPARE(f.config()->state, 0);
        QCOMPARE(f.count("GET", kInsyncPath), 1 + retries);
        if (status == 404)
            QVERIFY(f.debugLines.contains(ConfigurationSync::kRequestForInsyncFailed() + "404"));
    }

    void insyncRetriesAreBoundedAndSlowDown()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration::SetRetryDelayForTests(40);
        StandinDaemon::Answer drop = StandinDaemon::Answer::dropped();
        drop.times = 100;
        f.daemon.script(kInsyncPath, drop);
        FailureClock clock;
        ConfigurationSync::GetInstance()->RegisterObserver(&clock);

        f.config()->PostConfiguration();
        // One check and six retries, then the client stops asking.
        QTRY_COMPARE_WITH_TIMEOUT(clock.at.size(), 7, 10000);
        QCOMPARE(f.config()->InSyncCount(), 6);
        QVERIFY(!f.config()->InSyncRetryScheduled());
        for (int i = 1; i < clock.at.size(); ++i)
            QVERIFY2(clock.at[i] - clock.at[i - 1] >= (40 << (i - 1)), qPrintable(QString::number(i)));

        // The next accepted post starts counting afresh.
        f.daemon.clearScripts();
        f.answerInSync(true);
        f.config()->PostConfiguration();
        // Each post's read, and the read the in-sync answer asks for.
        QTRY_COMPARE(f.count("GET", kConfigPath), 3);
        QCOMPARE(f.config()->InSyncCount(), 0);
    }

    void insyncPayloadDeliveredToUpdate_data()
    {
        QTest::addColumn<bool>("inSync");
        QTest::newRow("true fetches") << true;
        QTest::newRow("false restarts") << false;
    }

    void insyncPayloadDeliveredToUpdate()
    {
        QFETCH(bool, inSync);
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        f.config()->Update({{"configInSync", inSync}});
        if (inSync)
            QTRY_COMPARE(f.observer.configurations(), 2);
        else
            QTRY_COMPARE(f.count("POST", kRestartPath), 1);
        QTRY_COMPARE(tavrin::SystemController::GetInstance()->state(), tavrin::States::Idle);
        QCOMPARE(f.count("GET", kConfigPath), inSync ? 1 : 0);
        QCOMPARE(f.count("POST", kRestartPath), inSync ? 0 : 1);
    }

    void noInsyncWhileClosing()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({})));
        App::IsClosing = true;
        ConfigurationSync::GetInstance()->RequestInsync();
        QCOMPARE(ConfigurationSync::GetInstance()->state, 0);
        f.config()->ForceNotifyObservers();
        QCOMPARE(f.observer.configurations(), 1);
    }
};

QTEST_MAIN(TestConfigurationPost)
#include "tst_configurationpost.moc"
