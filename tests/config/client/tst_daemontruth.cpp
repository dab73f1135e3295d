// The daemon's configuration is the truth: no edit is shown as made that the daemon never got,
// and no post undoes what another client changed. Everything here goes over real HTTP to the
// stand-in daemon.

#include "ConfigClientFixture.h"
#include "common/Validators.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/Events.h"
#include "daemonclient/Status.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/XmlDocument.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"

#include <utility>

using tavrin::Configuration;
using tavrin::EventItem;
using tavrin::Events;
using tavrin::States;
using tavrin::Status;

namespace {
const QString kConfigPath = QStringLiteral("/rest/system/config");

QJsonObject EntryOf(const QJsonObject& config, const char* list, const char* key, const QString& id)
{
    for (const QJsonValue& value : config.value(QLatin1String(list)).toArray())
        if (value.toObject().value(QLatin1String(key)).toString() == id)
            return value.toObject();
    return {};
}
QJsonObject FolderOf(const QJsonObject& config, const QString& id) { return EntryOf(config, "folders", "id", id); }
QJsonObject DeviceOf(const QJsonObject& config, const QString& id) { return EntryOf(config, "devices", "deviceID", id); }

// The same configuration with one entry's member changed.
QJsonObject WithMember(QJsonObject config, const char* list, const char* key, const QString& id, const QString& member,
                       const QJsonValue& value)
{
    QJsonArray entries = config.value(QLatin1String(list)).toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        if (entry.value(QLatin1String(key)).toString() != id)
            continue;
        entry.insert(member, value);
        entries.replace(i, entry);
    }
    config.insert(QLatin1String(list), entries);
    return config;
}

// Event stream and status clients as the poll timers drive them, fresh for each test.
class PollerDriver {
public:
    void events()
    {
        Events::GetInstance()->Check();
        QTRY_COMPARE(Events::GetInstance()->state(), States::Idle);
    }
    void status()
    {
        Status::GetInstance()->Check();
        QTRY_COMPARE(Status::GetInstance()->state(), States::Idle);
    }
};

// Stops the daemon as soon as a configuration it sent is published: the read before a post.
class FreezeAfterRead : public ObserverInterface {
public:
    StandinDaemon* daemon = nullptr;
    void Update(const QVariantMap& payload) override
    {
        if (daemon && Configuration::IsConfigurationPayload(payload))
            QVERIFY(std::exchange(daemon, nullptr)->freeze());
    }
};

class TypesSeen : public ObserverInterface {
public:
    QList<tavrin::EventTypes> types;
    void Update(const QVariantMap& payload) override
    {
        for (const auto& event : EventItem::FromPayload(payload))
            types.append(event->type);
    }
};
} // namespace

class TestDaemonTruth : public QObject {
    Q_OBJECT

    // The fixture's daemon and client, with every daemon client fresh and a fast fetch back-off.
    bool startFresh(ConfigClientFixture& f)
    {
        DaemonClientTestEnv::ResetAll();
        if (!f.start())
            return false;
        Configuration::SetFetchRetryDelaysForTests(50, 200);
        return true;
    }

    QJsonObject held(ConfigClientFixture& f) { return f.daemon.get(kConfigPath).json().object(); }

private slots:
    void cleanup()
    {
        ConfigClientFixture::ResetClients();
        DaemonClientTestEnv::ResetAll();
    }

    // A post the daemon never took leaves no trace in the model: the daemon's value is shown at
    // once, the client keeps reading until the daemon answers, the user hears of it once, and the
    // lost value never rides along with a later post.
    void failedPostIsUndoneRetriedAndToldOnce_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("daemon killed before the post") << true;
        QTest::newRow("daemon refuses the post") << false;
    }
    void failedPostIsUndoneRetriedAndToldOnce()
    {
        QFETCH(bool, killed);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1"), FolderEntry("f2", f.home.path() + "/f2")})));

        if (killed) {
            f.daemon.stop();
        } else {
            auto refusal = StandinDaemon::Answer::withStatus(500, "refused");
            refusal.method = QStringLiteral("POST");
            f.daemon.script(kConfigPath, refusal);
        }
        QVERIFY(f.config()->SetFolderPause("f1", true));
        QTRY_VERIFY(f.config()->Stale() || !killed);
        QTRY_VERIFY(!f.config()->GetFolderByID("f1")->paused);
        QVERIFY(!f.observer.lastConfiguration().value("folders").toList().isEmpty());
        QVERIFY(!f.observer.lastConfiguration().value("folders").toList().first().toMap().value("paused").toBool());
        if (killed) {
            // Several reads fail while it is down; none of them adds a box.
            const int errorsBefore = f.observer.errors();
            QTRY_VERIFY(f.observer.errors() >= errorsBefore + 2);
            QVERIFY(f.config()->FetchRetryScheduled() || f.config()->state == 1);
            QVERIFY(f.daemon.start());
        }
        QTRY_VERIFY(!f.config()->Stale());
        QTRY_COMPARE(answers.dialogs.size(), 1);
        const QString told = answers.dialogs.first().labels.join(' ');
        QVERIFY2(told.contains(killed ? "did not reach the daemon" : "The daemon could not save your change"),
                 qPrintable(told));

        // An unrelated edit later carries the daemon's value, not the lost one.
        f.daemon.clearRequests();
        f.answerInSync(true);
        QVERIFY(f.config()->SetFolderPause("f2", true));
        QTRY_COMPARE(f.posts().size(), 1);
        QCOMPARE(FolderOf(f.posts().first(), "f1").value("paused").toBool(), false);
        QCOMPARE(FolderOf(f.posts().first(), "f2").value("paused").toBool(), true);
        QCOMPARE(FolderOf(held(f), "f1").value("paused").toBool(), false);
        QCOMPARE(answers.dialogs.size(), 1);
    }

    // The daemon answered the post but could not save it: the user is told so, with the daemon's
    // own words, never that the change did not reach it; the daemon's settings are shown again.
    void aDaemonThatCannotSaveSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("its config.xml cannot be replaced") << "directory" << "Is a directory";
        QTest::newRow("an error object") << "object" << "disk quota exceeded";
        QTest::newRow("no words") << "empty" << "The daemon answered with status 500 and gave no reason.";
    }
    void aDaemonThatCannotSaveSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        const QString configXml = QDir(f.daemon.homePath()).filePath("config.xml");
        if (fault == "directory") {
            // What a daemon meets when its folder is read-only or its disk is full: it cannot
            // put a new config.xml in place.
            QVERIFY(QFile::remove(configXml));
            QVERIFY(QDir().mkdir(configXml));
        } else {
            auto refusal = StandinDaemon::Answer::withStatus(500, fault == "object" ? R"({"error":"disk quota exceeded"})" : "");
            refusal.method = QStringLiteral("POST");
            f.daemon.script(kConfigPath, refusal);
        }
        QVERIFY(f.config()->SetFolderPause("f1", true));
        QTRY_COMPARE(answers.dialogs.size(), 1);
        const QString told = answers.dialogs.first().labels.join(' ');
        QVERIFY2(told.startsWith("The daemon could not save your change, so it has not been made."), qPrintable(told));
        QVERIFY2(told.contains(reason), qPrintable(told));
        QVERIFY2(told.contains("The daemon's reason: ") == (fault != "empty"), qPrintable(told));
        QVERIFY2(!told.contains("did not reach"), qPrintable(told));
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        QVERIFY(!f.config()->GetFolderByID("f1")->paused);
        QVERIFY(!FolderOf(held(f), "f1").value("paused").toBool());
        if (fault == "directory")
            QVERIFY(QDir().rmdir(configXml));
    }

    // A post that went out and got no answer may have been taken: nothing is undone or told
    // while that is unknown, nothing is posted again, and once the daemon answers the client
    // shows what it holds. The user hears of the edit only when the daemon really lacks it.
    void postWithoutAnswerIsSettledByWhatTheDaemonHolds_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("daemon stopped past the time-out, takes the post when it goes on") << true;
        QTest::newRow("connection cut after the post went out, never taken") << false;
    }
    void postWithoutAnswerIsSettledByWhatTheDaemonHolds()
    {
        QFETCH(bool, stalled);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        // The daemon's silence outlasts the transfer time-out many times over, in a test's time.
        Configuration::SetTransferTimeoutForTests(400);
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1"), FolderEntry("f2", f.home.path() + "/f2")})));

        FreezeAfterRead freezer;
        if (!stalled) {
            auto cut = StandinDaemon::Answer::dropped();
            cut.method = QStringLiteral("POST");
            f.daemon.script(kConfigPath, cut);
        }
        QVERIFY(f.config()->SetFolderPause("f1", true));
        if (stalled) {
            // Stopped once it has answered the read the edit goes onto.
            freezer.daemon = &f.daemon;
            f.config()->RegisterObserver(&freezer);
            QTRY_VERIFY(f.config()->PostOutcomeUnknown());
            // The edit stays on show while the daemon is silent; reads keep failing, no box.
            QVERIFY(f.config()->GetFolderByID("f1")->paused);
            const int errorsBefore = f.observer.errors();
            QTRY_VERIFY(f.observer.errors() >= errorsBefore + 2);
            QCOMPARE(answers.dialogs.size(), 0);
            QVERIFY(f.daemon.thaw());
        } else {
            QTRY_COMPARE(answers.dialogs.size(), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.config()->PostOutcomeUnknown() && !f.config()->Stale() && f.config()->state == 0, 10000);
        f.config()->RemoveObserver(&freezer);

        const bool taken = stalled;
        QCOMPARE(FolderOf(held(f), "f1").value("paused").toBool(), taken);
        QCOMPARE(f.config()->GetFolderByID("f1")->paused, taken);
        QCOMPARE(f.observer.lastConfiguration().value("folders").toList().first().toMap().value("paused").toBool(), taken);
        // Nothing is posted again; the network layer alone repeats a POST whose connection dropped.
        QVERIFY(f.posts().size() == 1 || (!taken && f.posts().size() == 2));
        if (taken) {
            QCOMPARE(answers.dialogs.size(), 0);
        } else {
            QTRY_COMPARE(answers.dialogs.size(), 1);
            QVERIFY(answers.dialogs.first().labels.join(' ').contains("did not reach the daemon"));
        }

        // The next edit goes onto what the daemon holds, and nobody is told anything more.
        f.daemon.clearRequests();
        QVERIFY(f.config()->SetFolderPause("f2", true));
        QTRY_COMPARE(f.posts().size(), 1);
        QCOMPARE(FolderOf(f.posts().first(), "f1").value("paused").toBool(), taken);
        QCOMPARE(FolderOf(f.posts().first(), "f2").value("paused").toBool(), true);
        QCOMPARE(answers.dialogs.size(), taken ? 0 : 1);
    }

    // Another writer changes the daemon's configuration through REST; its ConfigSaved reaches
    // this client, which reads and shows the change, and the own edit that follows keeps it, also
    // when the edit is made while that read is still out.
    void changeByAnotherClientIsReadAndKept_data()
    {
        QTest::addColumn<bool>("foreignRename");
        QTest::addColumn<bool>("editDuringRead");
        QTest::newRow("another instance pauses, then an own rename") << false << false;
        QTest::newRow("another client renames, then an own pause") << true << false;
        QTest::newRow("another instance pauses, own rename while reading") << false << true;
        QTest::newRow("another client renames, own pause while reading") << true << true;
    }
    void changeByAnotherClientIsReadAndKept()
    {
        QFETCH(bool, foreignRename);
        QFETCH(bool, editDuringRead);
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        const QString b = DeviceID('B');
        const QString c = DeviceID('C');
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1", {b}), FolderEntry("f2", f.home.path() + "/f2", {c})},
                                      {DeviceEntry(b, "B"), DeviceEntry(c, "C")})));
        PollerDriver poll;
        poll.events(); // up to date with the stream; reads what the set-up saved
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        f.answerInSync(true);

        // The other writer.
        const QJsonObject before = held(f);
        const QJsonObject changed = foreignRename ? WithMember(before, "devices", "deviceID", b, "name", "B renamed elsewhere")
                                                  : WithMember(before, "folders", "id", "f1", "paused", true);
        QCOMPARE(f.daemon.post(kConfigPath, QJsonDocument(changed).toJson()).status, 200);
        f.daemon.clearRequests();
        if (editDuringRead) {
            auto slow = StandinDaemon::Answer::delayed(400);
            slow.method = QStringLiteral("GET");
            f.daemon.script(kConfigPath, slow);
        }
        const int published = f.observer.configurations();
        poll.events();
        if (editDuringRead) {
            QVERIFY(f.config()->Stale());
            QCOMPARE(f.config()->state, 1);
        } else {
            QTRY_VERIFY(f.observer.configurations() > published);
            QVERIFY(!f.config()->Stale());
            if (foreignRename)
                QCOMPARE(f.config()->GetDeviceNameForID(b), QStringLiteral("B renamed elsewhere"));
            else
                QVERIFY(f.config()->GetFolderByID("f1")->paused);
        }

        // The own edit.
        if (foreignRename) {
            QVERIFY(f.config()->SetFolderPause("f2", true));
        } else {
            f.config()->UpdateDeviceName(c, "C renamed here");
            f.config()->PostConfiguration();
        }
        QTRY_COMPARE(f.posts().size(), 1);
        QCOMPARE(f.count("GET", kConfigPath) >= 1, true);
        const QJsonObject now = held(f);
        if (foreignRename) {
            QCOMPARE(DeviceOf(now, b).value("name").toString(), QStringLiteral("B renamed elsewhere"));
            QCOMPARE(FolderOf(now, "f2").value("paused").toBool(), true);
        } else {
            QCOMPARE(FolderOf(now, "f1").value("paused").toBool(), true);
            QCOMPARE(DeviceOf(now, c).value("name").toString(), QStringLiteral("C renamed here"));
        }
    }

    // Under load the daemon's window of recent events moves past another client's save before the
    // next poll: the gap in the ids has the configuration read again, and the own edit, made after
    // that read or while it is out, keeps the other client's change. Every round.
    void foreignSaveLostFromTheEventWindowIsKept()
    {
        ConfigClientFixture f;
        f.daemon.setEnvironmentVariable(QStringLiteral("TAVRIND_EVENT_RATE"), QStringLiteral("2000"));
        QVERIFY(startFresh(f));
        const QString b = DeviceID('B');
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1", {b}), FolderEntry("f2", f.home.path() + "/f2", {b})},
                                      {DeviceEntry(b, "B")})));
        f.answerInSync(true, 100);
        PollerDriver poll;
        poll.events();
        for (int round = 0; round < 4; ++round) {
            poll.events();
            QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);

            // Another client renames the device; its ConfigSaved then falls out of the window.
            const QString name = QStringLiteral("Studio Mac %1").arg(round);
            QCOMPARE(f.daemon.post(kConfigPath, QJsonDocument(WithMember(held(f), "devices", "deviceID", b, "name", name)).toJson()).status,
                     200);
            const qint64 saved = f.daemon.state().value(QStringLiteral("lastEventID")).toInteger();
            f.daemon.clearRequests();
            QTRY_VERIFY_WITH_TIMEOUT(f.daemon.state().value(QStringLiteral("lastEventID")).toInteger() > saved + 1000, 60000);
            QSignalSpy lost(Events::GetInstance(), &Events::eventsLost);
            poll.events();
            QCOMPARE(lost.count(), 1);

            // The own edit: once the configuration has been read again, or while it is being read.
            const bool afterRead = round % 2 == 1;
            if (afterRead) {
                QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
                QCOMPARE(f.config()->GetDeviceNameForID(b), name);
            }
            const bool pause = round % 2 == 0;
            QVERIFY(f.config()->SetFolderPause("f2", pause));
            QTRY_COMPARE(f.posts().size(), 1);
            const QJsonObject now = held(f);
            QVERIFY2(DeviceOf(now, b).value("name").toString() == name, qPrintable(QString("round %1").arg(round)));
            QCOMPARE(FolderOf(now, "f2").value("paused").toBool(), pause);
        }
    }

    // The own post's ConfigSaved is recognised as ours: no read follows beyond the in-sync one.
    void ownSaveIsNotReadAsForeign()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        PollerDriver poll;
        poll.events();
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        // No in-sync read, so any read would be one the event asked for.
        f.daemon.script(QStringLiteral("/rest/system/config/insync"), StandinDaemon::Answer::withStatus(500, "busy"));
        QVERIFY(f.config()->SetFolderPause("f1", true));
        QTRY_COMPARE(f.posts().size(), 1);
        QTRY_COMPARE(f.config()->state, 0);
        f.daemon.clearRequests();
        poll.events();
        QVERIFY(!f.config()->Stale());
        QCOMPARE(f.count("GET", kConfigPath), 0);
    }

    // A save that needs a restart can end the daemon's run before its ConfigSaved is read, and the
    // new run never reports it: the next foreign save is read, and the own edit after it keeps it.
    void ownSaveLostToARestartDoesNotHideAForeignOne()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        const QString b = DeviceID('B');
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1"), FolderEntry("f2", f.home.path() + "/f2")},
                                      {DeviceEntry(b, "B")})));
        PollerDriver poll;
        poll.status();
        poll.events();
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);

        // The own post; the daemon wants a restart before its ConfigSaved is polled.
        f.answerInSync(false, 1);
        QVERIFY(f.config()->SetFolderPause("f1", true));
        QVERIFY(f.daemon.waitForRestart());
        poll.status();
        poll.events();
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        QVERIFY(f.config()->GetFolderByID("f1")->paused);

        // Another client renames B in the new run.
        const int published = f.observer.configurations();
        QCOMPARE(f.daemon.post(kConfigPath, QJsonDocument(WithMember(held(f), "devices", "deviceID", b, "name", "B elsewhere")).toJson()).status,
                 200);
        f.daemon.clearRequests();
        poll.events();
        QTRY_VERIFY(f.observer.configurations() > published);
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        QCOMPARE(f.config()->GetDeviceNameForID(b), QStringLiteral("B elsewhere"));

        f.answerInSync(true);
        QVERIFY(f.config()->SetFolderPause("f2", true));
        QTRY_COMPARE(f.posts().size(), 1);
        const QJsonObject now = held(f);
        QCOMPARE(DeviceOf(now, b).value("name").toString(), QStringLiteral("B elsewhere"));
        QCOMPARE(FolderOf(now, "f1").value("paused").toBool(), true);
        QCOMPARE(FolderOf(now, "f2").value("paused").toBool(), true);
    }

    // The first poll replays the stream from its start: a save that the last read already holds
    // asks for no read, one made after that read does.
    void replayedSaveTheLastReadHoldsIsNotReadAgain()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        const QString b = DeviceID('B');
        // Saved by another client before the client's first read. Times go to the millisecond:
        // a read sent within the save's millisecond cannot show that it holds the save, and is
        // rightly followed by another, so the first read goes out in a later one.
        QVERIFY(f.serve(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")}, {DeviceEntry(b, "B")})));
        const qint64 savedBy = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > savedBy);
        QVERIFY(f.fetch());
        f.daemon.clearRequests();
        PollerDriver poll;
        poll.events();
        QVERIFY(!f.config()->Stale());
        QCOMPARE(f.count("GET", kConfigPath), 0);

        QCOMPARE(f.daemon.post(kConfigPath, QJsonDocument(WithMember(held(f), "devices", "deviceID", b, "name", "B elsewhere")).toJson()).status,
                 200);
        f.daemon.clearRequests();
        poll.events();
        QTRY_COMPARE(f.config()->GetDeviceNameForID(b), QStringLiteral("B elsewhere"));
        QCOMPARE(f.count("GET", kConfigPath), 1);
    }

    // After the listener moved, reads and posts go to the new port at once.
    void requestsFollowAPortChange()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        const QString b = DeviceID('B');
        QVERIFY(f.load(f.daemonConfig({}, {DeviceEntry(b, "B")})));
        // The daemon, now listening elsewhere.
        StandinDaemon moved;
        QVERIFY2(moved.start(), qPrintable(moved.errorString()));
        // The same daemon: the device the edit renames goes with it.
        QJsonObject same = moved.get(kConfigPath).json().object();
        QJsonArray devices = same.value("devices").toArray();
        devices.append(DeviceEntry(b, "B"));
        same["devices"] = devices;
        QCOMPARE(moved.post(kConfigPath, QJsonDocument(same).toJson()).status, 200);
        auto inSync = StandinDaemon::Answer::withBody(R"({"configInSync":true})");
        inSync.times = 10;
        moved.script(QStringLiteral("/rest/system/config/insync"), inSync);
        tavrin::mPort = moved.port();
        tavrin::mAPIKey = moved.apiKey();
        moved.clearRequests();

        f.config()->UpdateDeviceName(b, "B renamed");
        f.config()->PostConfiguration();
        // The read the edit goes onto, and the post.
        const auto requests = moved.waitForRequests(kConfigPath, 2);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QCOMPARE(requests.last().method, QStringLiteral("POST"));
        QVERIFY(moved.waitForRequests(QStringLiteral("/rest/system/config/insync"), 1).size() == 1);
        // The read after the in-sync answer goes there too.
        QTRY_COMPARE(moved.requests(kConfigPath).size(), 3);
        QCOMPARE(moved.requests(kConfigPath).last().method, QStringLiteral("GET"));
        QCOMPARE(DeviceOf(moved.get(kConfigPath).json().object(), b).value("name").toString(), QStringLiteral("B renamed"));
        QCOMPARE(f.count("POST", kConfigPath), 0);
    }

    // A daemon that stopped and started again (killed and brought back at once, or whose event
    // ids run backwards) has its events read from the start straight away, and its configuration
    // read before anything is posted.
    void newDaemonRunIsSeenAtOnce_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed and started again: new start time") << true;
        QTest::newRow("event ids run backwards") << false;
    }
    void newDaemonRunIsSeenAtOnce()
    {
        QFETCH(bool, killed);
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        PollerDriver poll;
        poll.status();
        poll.events();
        // A long stream, so the old position lies far beyond anything the new run numbers.
        for (int i = 0; i < 30; ++i)
            f.daemon.appendEvent(QStringLiteral("FolderSummary"), QJsonObject{{"folder", "f1"}, {"summary", QJsonObject()}});
        poll.events();
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        QVERIFY(Events::GetInstance()->lastID() > 30);
        TypesSeen seen;
        Events::GetInstance()->RegisterObserver(&seen);

        if (killed) {
            f.daemon.stop();
            QVERIFY(f.daemon.start());
            f.daemon.clearRequests();
            poll.status();
        } else {
            f.daemon.clearRequests();
            auto backwards = StandinDaemon::Answer::withBody(
                R"([{"id":2,"globalID":2,"time":"2026-01-01T00:00:00.000000000+00:00","type":"StartupComplete","data":{"myID":"x"}}])");
            f.daemon.script(QStringLiteral("/rest/events"), backwards);
            Events::GetInstance()->Check();
        }
        // Within one poll interval and without the timer: the stream is read from the start.
        QTRY_VERIFY_WITH_TIMEOUT(seen.types.contains(tavrin::Starting), 30000);
        QVERIFY(!seen.types.contains(tavrin::StartupComplete) || seen.types.contains(tavrin::Starting));
        QTRY_VERIFY(f.count("GET", kConfigPath) >= 1);
        QTRY_VERIFY(!f.config()->Stale());
        Events::GetInstance()->RemoveObserver(&seen);
    }

    // One restart is announced once, however the clients learn of it: the event stream seeing its
    // ids run backwards and the status poller then reading the new start time are the same run,
    // and the configuration is read once for it. A later restart is still announced.
    void oneRestartIsAnnouncedOnce()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        PollerDriver poll;
        poll.status();
        for (int i = 0; i < 5; ++i)
            f.daemon.appendEvent(QStringLiteral("FolderSummary"), QJsonObject{{"folder", "f1"}, {"summary", QJsonObject()}});
        poll.events();
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        QSignalSpy announced(tavrin::DaemonRun::GetInstance(), &tavrin::DaemonRun::newRun);

        f.daemon.stop();
        QVERIFY(f.daemon.start());
        f.daemon.clearRequests();
        f.daemon.script(QStringLiteral("/rest/events"),
                        StandinDaemon::Answer::withBody(R"([{"id":1,"globalID":1,"time":"2026-01-01T00:00:00.000000000+00:00",)"
                                                        R"("type":"Starting","data":{"home":"x"}}])"));
        poll.events();
        QCOMPARE(announced.count(), 1);
        poll.status();
        QCOMPARE(announced.count(), 1);
        QTRY_COMPARE(f.count("GET", kConfigPath), 1);
        QTRY_VERIFY(!f.config()->Stale() && f.config()->state == 0);
        QCOMPARE(f.count("GET", kConfigPath), 1);

        f.daemon.stop();
        QVERIFY(f.daemon.start());
        poll.status();
        QCOMPARE(announced.count(), 2);
    }

    // The partner set-up writes the delivery folder into config.xml and has the daemon restart; the
    // daemon adds members of its own. The next post is built from the daemon's record, read after
    // the restart, never from the set-up's stripped one.
    void folderWrittenToConfigXmlIsPostedAsTheDaemonHoldsIt()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        tavrin::mMyID = f.daemon.myID();

        const QString partner = DeviceID('P');
        tavrin::XmlDocument document = tavrin::DaemonConfigFile::Read(f.daemon.configPath());
        tavrin::DaemonConfigFile::InsertPartnerDevice(document, partner);
        tavrin::DaemonConfigFile::InsertDeliveryFolder(document, "delivery", "me@example.com", f.home.path() + "/delivery",
                                                       partner, f.daemon.myID());
        QVERIFY(tavrin::DaemonConfigFile::WriteBack(document, f.daemon.configPath(), "test"));
        f.config()->ConfigXmlWritten("delivery");
        QVERIFY(!f.config()->HasFolderWithID("delivery"));

        tavrin::SystemController::GetInstance()->RequestRestart();
        QVERIFY(f.daemon.waitForRestart());
        const QJsonObject daemonsRecord = FolderOf(held(f), "delivery");
        QVERIFY(!daemonsRecord.isEmpty());
        f.answerInSync(true);
        QVERIFY(f.config()->SetFolderPause("f1", true));
        QTRY_COMPARE(f.posts().size(), 1);
        const QJsonObject posted = FolderOf(f.posts().first(), "delivery");
        QVERIFY2(!posted.isEmpty(), "the delivery folder was dropped");
        // Members only the daemon gives.
        QCOMPARE(posted.value("markerName").toString(), QStringLiteral(".tqfolder"));
        QCOMPARE(posted.value("fsWatcherEnabled").toBool(), true);
        QCOMPARE(posted.value("minDiskFree"), daemonsRecord.value("minDiskFree"));
        QCOMPARE(IDsOf(posted.value("devices").toArray(), "deviceID"), IDsOf(daemonsRecord.value("devices").toArray(), "deviceID"));
        QCOMPARE(FolderOf(held(f), "f1").value("paused").toBool(), true);
    }

    // Remove Folder: the folder's ignore patterns stay on disk until the daemon has taken the
    // removal, so a removal that never reached it leaves the folder syncing with the user's rules.
    void removedFolderKeepsItsIgnoreFileUntilTheDaemonTookIt_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken") << "taken" << true;
        QTest::newRow("refused") << "refused" << false;
        QTest::newRow("no answer to the read before the post") << "read unanswered" << false;
        QTest::newRow("no answer, then not taken") << "cut" << false;
        QTest::newRow("no answer, then taken") << "stalled" << true;
    }
    void removedFolderKeepsItsIgnoreFileUntilTheDaemonTookIt()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, taken);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        Configuration::SetTransferTimeoutForTests(400);
        const QString path = f.home.path() + "/f1";
        QVERIFY(QDir().mkpath(path));
        const QByteArray rules = "*.psd\n# mine\n";
        {
            QFile file(path + "/.tqignore");
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(rules) == rules.size());
        }
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", path), FolderEntry("f2", f.home.path() + "/f2")})));
        f.answerInSync(true);

        FreezeAfterRead freezer;
        if (outcome == "refused") {
            auto refusal = StandinDaemon::Answer::withStatus(500, "refused");
            refusal.method = QStringLiteral("POST");
            f.daemon.script(kConfigPath, refusal);
        } else if (outcome == "cut") {
            auto cut = StandinDaemon::Answer::dropped();
            cut.method = QStringLiteral("POST");
            f.daemon.script(kConfigPath, cut);
        } else if (outcome == "read unanswered") {
            QVERIFY(f.daemon.freeze());
        }
        f.config()->DeleteFolder("f1");
        QVERIFY(!f.config()->HasFolderWithID("f1"));
        QVERIFY(QFile::exists(path + "/.tqignore"));
        if (outcome == "stalled") {
            freezer.daemon = &f.daemon;
            f.config()->RegisterObserver(&freezer);
        }
        if (outcome == "stalled" || outcome == "read unanswered") {
            // Silent past the time-out: nothing is decided, the rules stay.
            QTRY_VERIFY(f.config()->PostOutcomeUnknown() || answers.dialogs.size() == 1);
            QVERIFY(QFile::exists(path + "/.tqignore"));
            QVERIFY(f.daemon.thaw());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.config()->PostOutcomeUnknown() && !f.config()->Stale() && f.config()->state == 0, 10000);
        f.config()->RemoveObserver(&freezer);

        QCOMPARE(FolderOf(held(f), "f1").isEmpty(), taken);
        QCOMPARE(f.config()->HasFolderWithID("f1"), !taken);
        QTRY_COMPARE(QFile::exists(path + "/.tqignore"), !taken);
        if (!taken) {
            QFile file(path + "/.tqignore");
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), rules);
            QTRY_COMPARE(answers.dialogs.size(), 1);
        }
        QCOMPARE(answers.dialogs.size(), taken ? 0 : 1);
    }

    // A daemon keeps an ID only in its canonical form; the client finds a device by any form of
    // its ID and writes what it adds in the daemon's form.
    void deviceIDsAreComparedAndWrittenCanonical()
    {
        ConfigClientFixture f;
        QVERIFY(startFresh(f));
        const QString oldForm = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MIN");
        const QString canonical = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
        // Another client posts the old form; the daemon keeps the canonical one.
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1", {oldForm})}, {DeviceEntry(oldForm, "studio")})));
        QVERIFY(!DeviceOf(held(f), canonical).isEmpty());
        QVERIFY(f.config()->HasDeviceWithID(oldForm));
        QCOMPARE(f.config()->GetDeviceByID(oldForm)->deviceID, canonical);
        QVERIFY(f.config()->GetFolderByID("f1")->IsSharedWithDevice(oldForm));

        // An ID typed in the old form is added in the canonical one.
        const QString typed = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3H2U");
        f.answerInSync(true);
        QVERIFY(f.config()->AddNewDevice(typed, "office"));
        QTRY_COMPARE(f.posts().size(), 1);
        QVERIFY(!DeviceOf(f.posts().first(), tavrin::CanonicalDeviceID(typed)).isEmpty());
        QVERIFY(DeviceOf(f.posts().first(), typed).isEmpty());
    }
};

QTEST_MAIN(TestDaemonTruth)
#include "tst_daemontruth.moc"
