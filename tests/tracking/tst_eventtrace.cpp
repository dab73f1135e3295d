#include "tracking/EventTrace.h"
#include "common/LocalizedConstants.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "events/EventItem.h"
#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <ctime>

using tavrin::EventItem;

namespace {

// The head must show 14:30:05, the clock time as written: the fraction is dropped and the offset
// is not applied (in UTC it would be 13:30:05).
const QString kTime = QStringLiteral("2026-03-01T14:30:05.123456+01:00");
// initTestCase puts this device into the configuration as "Laptop". The other ID below stays out
// of it, so looking it up finds no name.
const QString kKnown = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kUnknown = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

// An event with globalID 42 and the fixture time; a null data text leaves the event without data.
EventItem Event(const QString& type, const QByteArray& data, const QString& time = kTime)
{
    // The two numbers differ on purpose for the check: every head starts with 42, so a line that
    // printed the id, 7, would fail.
    QJsonObject event{{"id", 7}, {"globalID", 42}, {"type", type}};
    if (!time.isEmpty())
        event.insert("time", time);
    // Null and empty differ here: QByteArray() leaves the key out, while "{}" inserts an empty
    // object. Text that does not parse also ends as an empty object, so a typing slip in a row
    // would act like "{}".
    if (!data.isNull())
        event.insert("data", QJsonDocument::fromJson(data).object());
    return EventItem(event);
}

// The start that all lines with text share: global ID, time of day and a name or banner, with tabs
// between and none at the end.
QString Head(const QString& name)
{
    return "42\t14:30:05\t" + name;
}

// An empty string in the list still takes its place, so it shows as two tabs in a row.
QString Fields(const QStringList& fields)
{
    return fields.join('\t');
}

} // namespace

// The daemon is a member, so one instance serves all the tests. QtTest runs initTestCase first and
// skips the rest if it fails, so no row runs without the configuration it counts on.
class TestEventTrace : public QObject {
    Q_OBJECT
    StandinDaemon mDaemon;

private slots:
    // A configuration that names one device, so formatters that look names up find "Laptop".
    void initTestCase()
    {
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        QVERIFY(DaemonClientTestEnv::Fresh(mDaemon));
        // The configuration is fetched, extended by one device and posted back whole, so what the
        // daemon already had in it stays.
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        QJsonArray devices = config["devices"].toArray();
        devices.append(QJsonObject{{"deviceID", kKnown}, {"name", "Laptop"}, {"addresses", QJsonArray{"dynamic"}}});
        config["devices"] = devices;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        // The answer comes later, through the event loop, which QTRY_VERIFY keeps running while it
        // waits. Looking up the name before that could miss the device.
        tavrin::Configuration::GetInstance()->RequestConfiguration();
        QTRY_VERIFY(tavrin::Configuration::GetInstance()->configLoaded());
        QCOMPARE(tavrin::Configuration::GetInstance()->GetDeviceNameForID(kKnown), QString("Laptop"));
    }
    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void traceLines_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("line");
        const QByteArray none; // no data at all

        // Types without a formatter, and events without data.
        for (const char* type : {"ConfigSaved", "DeviceDiscovered", "ListenAddressesChanged", "LocalChangeDetected",
                                 "LocalIndexUpdated", "LoginAttempt", "RemoteChangeDetected", "RemoteIndexUpdated"})
            QTest::newRow(type) << type << QByteArray("{\"folder\":\"f\"}") << QString();
        // These types do have a formatter, as the rows below show, yet without data they give an
        // empty line. Starting and StartupComplete are not in this list because they give a line
        // even then.
        for (const char* type : {"DeviceConnected", "DeviceDisconnected", "DevicePaused", "DeviceRejected",
                                 "DeviceResumed", "DownloadProgress", "FolderCompletion", "FolderErrors",
                                 "FolderRejected", "FolderScanProgress", "FolderSummary", "ItemFinished",
                                 "ItemStarted", "RemoteDownloadProgress", "StateChanged"})
            QTest::newRow(qPrintable(QString(type) + " without data")) << type << none << QString();

        // Device events.
        QTest::newRow("DeviceConnected")
            << "DeviceConnected" << QByteArray(R"({"deviceName":"Desk","id":"ID1","addr":"10.0.0.2:22000"})")
            << Fields({Head("DeviceConnected"), "device: Desk", "id: ID1", "address: 10.0.0.2:22000"});
        // Empty data is not the same as no data: the labels are all there, with nothing after
        // them.
        QTest::newRow("DeviceConnected, empty data")
            << "DeviceConnected" << QByteArray("{}") << Fields({Head("DeviceConnected"), "device: ", "id: ", "address: "});
        // The event carries only the ID, so "Laptop" can come only from the configuration. The key
        // "error" is printed under the label "reason".
        QTest::newRow("DeviceDisconnected, configured")
            << "DeviceDisconnected" << ("{\"id\":\"" + kKnown.toUtf8() + "\",\"error\":\"EOF\"}")
            << Fields({Head("DeviceDisconnected"), "device: Laptop", "id: " + kKnown, "reason: EOF"});
        // Without a configured name the device field stays, empty; compare DeviceResumed below,
        // which drops the field altogether.
        QTest::newRow("DeviceDisconnected, not configured")
            << "DeviceDisconnected" << ("{\"id\":\"" + kUnknown.toUtf8() + "\"}")
            << Fields({Head("DeviceDisconnected"), "device: ", "id: " + kUnknown, "reason: "});
        QTest::newRow("DevicePaused, configured")
            << "DevicePaused" << ("{\"device\":\"" + kKnown.toUtf8() + "\"}")
            << Fields({Head("DevicePaused"), "device: Laptop", "id: " + kKnown});
        QTest::newRow("DeviceResumed, not configured")
            << "DeviceResumed" << ("{\"device\":\"" + kUnknown.toUtf8() + "\"}")
            << Fields({Head("DeviceResumed"), "id: " + kUnknown});
        QTest::newRow("DeviceRejected")
            << "DeviceRejected" << QByteArray(R"({"device":"D","name":"Their name","address":"1.2.3.4"})")
            << Fields({Head("DeviceRejected"), "device: D", "name: Their name", "address: 1.2.3.4"});

        // Download progress.
        QTest::newRow("DownloadProgress, empty") << "DownloadProgress" << QByteArray("{}") << Head("DownloadProgress");
        // Each folder starts a new line with one tab before it, each file one with two tabs.
        QTest::newRow("DownloadProgress, folder without files")
            << "DownloadProgress" << QByteArray(R"({"photos":{}})") << Head("DownloadProgress") + tavrin::CR() + "\tfolder: photos";
        // File b comes first although the JSON names it last, since QJsonObject keeps its keys
        // sorted. A counter of 0 is printed, while a counter that is absent is left out.
        QTest::newRow("DownloadProgress, BytesDone and Total")
            << "DownloadProgress" << QByteArray(R"({"photos":{"my file.jpg":{"BytesDone":0,"Total":1000000},"b":{}}})")
            << Head("DownloadProgress") + tavrin::CR() + "\tfolder: photos" + tavrin::CR() + "\t\tfile: b" + tavrin::CR()
                   + "\t\tfile: my file.jpg total: 1000000 bD: 0";
        // Each value is the counter's place in the expected line, 1 for total up to 8 for cfe, so
        // two counters swapped or mislabelled would show. The order is the formatter's own, not
        // that of the keys.
        QTest::newRow("DownloadProgress, every counter")
            << "DownloadProgress"
            << QByteArray(R"({"f":{"x":{"CopiedFromElsewhere":8,"Reused":7,"CopiedFromOrigin":6,"BytesDone":5,"BytesTotal":4,"Pulled":3,"Pulling":2,"Total":1}}})")
            << Head("DownloadProgress") + tavrin::CR() + "\tfolder: f" + tavrin::CR()
                   + "\t\tfile: x total: 1 pulling: 2 pulled: 3 bT: 4 bD: 5 cfo: 6 reused: 7 cfe: 8";

        // Folder events.
        QTest::newRow("FolderCompletion, configured")
            << "FolderCompletion" << ("{\"folder\":\"f1\",\"device\":\"" + kKnown.toUtf8() + "\",\"completion\":37}")
            << Fields({Head("FolderCompletion"), "folder: f1", "device: Laptop", "37"});
        // Missing values are not all shown alike: folder and completion become "--", the device
        // name stays empty.
        QTest::newRow("FolderCompletion, nothing known")
            << "FolderCompletion" << QByteArray("{}") << Fields({Head("FolderCompletion"), "folder: --", "device: ", "--"});
        // Each error adds two fields to the same line, and an entry without its text gets "--".
        QTest::newRow("FolderErrors, two")
            << "FolderErrors" << QByteArray(R"({"folder":"f","errors":[{"path":"a","error":"e1"},{"path":"b"}]})")
            << Fields({Head("FolderErrors"), "folder: f", "path: a", "error: e1", "path: b", "error: --"});
        QTest::newRow("FolderErrors, none")
            << "FolderErrors" << QByteArray(R"({"folder":"f","errors":[]})") << Fields({Head("FolderErrors"), "folder: f"});
        // The missing label leaves an empty field between folder and device. The missing name
        // leaves two spaces before the bracket.
        QTest::newRow("FolderRejected, unknown device, no label")
            << "FolderRejected" << ("{\"folder\":\"f\",\"device\":\"" + kUnknown.toUtf8() + "\"}")
            << Fields({Head("FolderRejected"), "folder: f", "", "device:  (" + kUnknown + ")"});
        QTest::newRow("FolderRejected, configured")
            << "FolderRejected" << ("{\"folder\":\"f\",\"folderLabel\":\"Work\",\"device\":\"" + kKnown.toUtf8() + "\"}")
            << Fields({Head("FolderRejected"), "folder: f", "Work", "device: Laptop (" + kKnown + ")"});
        QTest::newRow("FolderScanProgress, no rate")
            << "FolderScanProgress" << QByteArray(R"({"folder":"f","total":10,"current":4})")
            << Fields({Head("FolderScanProgress"), "folder: f", "total: 10", "current: 4"});
        QTest::newRow("FolderSummary, no summary")
            << "FolderSummary" << QByteArray(R"({"folder":"f"})") << Fields({Head("FolderSummary"), "folder: f"});
        // Counters that are absent vanish with their labels, but state and invalid are printed
        // even when the summary has neither.
        QTest::newRow("FolderSummary, empty summary")
            << "FolderSummary" << QByteArray(R"({"folder":"f","summary":{}})")
            << Fields({Head("FolderSummary"), "folder: f", "state: --", "invalid: "});
        // The numbers differ from one another, so a mix-up of two counters fails the row. State
        // stands between the byte and the file counts, and the unknown key "other" must leave no
        // trace.
        QTest::newRow("FolderSummary, full")
            << "FolderSummary"
            << QByteArray(R"({"folder":"f","summary":{"globalBytes":250,"inSyncBytes":2,"localBytes":3,"needBytes":4,"state":"idle","globalFiles":5,"inSyncFiles":6,"localFiles":7,"needFiles":8,"globalDeleted":9,"localDeleted":10,"invalid":"x","other":1}})")
            << Fields({Head("FolderSummary"), "folder: f", "gb:250", "isb:2", "lb:3", "nb:4", "state: idle", "gf:5",
                       "isf:6", "lf:7", "nf:8", "gd:9", "ld:10", "invalid: x"});

        // Items.
        QTest::newRow("ItemStarted")
            << "ItemStarted" << QByteArray(R"({"folder":"f","item":"a b.txt","type":"file","action":"update"})")
            << Fields({Head("ItemStarted"), "folder: f", "item: a b.txt", "type: file", "action: update"});
        // Three cases of the error key in this and the next two rows: null prints the word null, a
        // text prints as it is, and an absent key drops the field.
        QTest::newRow("ItemFinished, null error")
            << "ItemFinished" << QByteArray(R"({"folder":"f","item":"a","type":"file","action":"update","error":null})")
            << Fields({Head("ItemFinished"), "folder: f", "item: a", "type: file", "action: update", "error: null"});
        QTest::newRow("ItemFinished, error text")
            << "ItemFinished" << QByteArray(R"({"item":"a","type":"file","action":"delete","error":"denied"})")
            << Fields({Head("ItemFinished"), "folder: --", "item: a", "type: file", "action: delete", "error: denied"});
        QTest::newRow("ItemFinished, no error key")
            << "ItemFinished" << QByteArray(R"({"folder":"f","item":"a","type":"file","action":"update"})")
            << Fields({Head("ItemFinished"), "folder: f", "item: a", "type: file", "action: update"});
        // Only the folder is printed; the device and the state in the data do not show.
        QTest::newRow("RemoteDownloadProgress")
            << "RemoteDownloadProgress" << QByteArray(R"({"folder":"f","device":"D","state":{"a":3}})")
            << Fields({Head("RemoteDownloadProgress"), "folder: f"});

        // Life cycle: the two banners stand swapped, with or without data.
        QTest::newRow("Starting") << "Starting" << QByteArray(R"({"home":"/h"})") << Head("TAVRIND STARTUP COMPLETE");
        QTest::newRow("Starting without data") << "Starting" << none << Head("TAVRIND STARTUP COMPLETE");
        QTest::newRow("StartupComplete") << "StartupComplete" << none << Head("TAVRIND IS STARTING");
        // Here absent values stay empty instead of turning into "--", and the duration is not
        // printed.
        QTest::newRow("StateChanged, no from and to")
            << "StateChanged" << QByteArray(R"({"folder":"f","duration":1.5})")
            << Fields({Head("StateChanged"), "folder: f", "from: ", "to: "});
    }
    void traceLines()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, line);
        // A null and an empty QString compare equal, so the rows that expect QString() accept
        // either.
        QCOMPARE(tavrin::EventTrace::GetTST(Event(type, data)), line);
    }

    // What cannot be read gives no line at all: the failure goes to the caller.
    void failures_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("time");
        QTest::newRow("no time") << "StateChanged" << QByteArray(R"({"folder":"f"})") << QString();
        // This type needs no data, but its head still needs the time.
        QTest::newRow("Starting without time") << "Starting" << QByteArray() << QString();
        QTest::newRow("ItemStarted without item") << "ItemStarted" << QByteArray(R"({"type":"file","action":"update"})") << kTime;
        QTest::newRow("ItemFinished without action") << "ItemFinished" << QByteArray(R"({"item":"a","type":"file"})") << kTime;
        // An absent summary gives a short line, as traceLines shows; one that is present but null
        // must fail.
        QTest::newRow("summary null") << "FolderSummary" << QByteArray(R"({"folder":"f","summary":null})") << kTime;
        QTest::newRow("summary a text") << "FolderSummary" << QByteArray(R"({"folder":"f","summary":"x"})") << kTime;
        QTest::newRow("count a text") << "FolderScanProgress" << QByteArray(R"({"folder":"f","total":"many"})") << kTime;
        // An empty list is fine and adds no fields, but an empty object in its place must fail.
        QTest::newRow("errors not a list") << "FolderErrors" << QByteArray(R"({"folder":"f","errors":{}})") << kTime;
        QTest::newRow("error entry null") << "FolderErrors" << QByteArray(R"({"folder":"f","errors":[null]})") << kTime;
        QTest::newRow("folder entry not a dictionary") << "DownloadProgress" << QByteArray(R"({"f":[1]})") << kTime;
        QTest::newRow("file entry null") << "DownloadProgress" << QByteArray(R"({"f":{"x":null}})") << kTime;
        QTest::newRow("counter a text") << "DownloadProgress" << QByteArray(R"({"f":{"x":{"Total":"a"}}})") << kTime;
        QTest::newRow("a list under a text key") << "DeviceRejected" << QByteArray(R"({"device":["D"]})") << kTime;
    }
    void failures()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, time);
        // Built outside the try block, so that only a failure of GetTST itself can count.
        const EventItem event = Event(type, data, time);
        bool failed = false;
        try {
            tavrin::EventTrace::GetTST(event);
        } catch (const tavrin::RuntimeException&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // The head's time of day is the event's own, whatever the machine's zone.
    void timeOfDayIsTheEventsOwn_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("New York") << QByteArray("America/New_York");
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo");
    }
    void timeOfDayIsTheEventsOwn()
    {
        QFETCH(QByteArray, zone);
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        // The C library takes up the changed TZ only once tzset is called, hence the call after
        // the change and again after the restore.
        tzset();
        const QString line = tavrin::EventTrace::GetTST(Event("StateChanged", R"({"folder":"f","from":"idle","to":"syncing"})"));
        // Close to midnight in UTC, so a conversion to local time would show at once: 18:59:59 in
        // New York, 08:59:59 the next day in Tokyo.
        const QString zulu = tavrin::EventTrace::GetTST(Event("StateChanged", R"({"folder":"f"})", "2026-03-01T23:59:59Z"));
        qputenv("TZ", saved);
        tzset();
        // Compared only after the zone is restored: a failed check returns from the function at
        // once, and would leave the changed zone to the tests after it.
        QCOMPARE(line, Fields({Head("StateChanged"), "folder: f", "from: idle", "to: syncing"}));
        QVERIFY2(zulu.startsWith("42\t23:59:59\tStateChanged"), qPrintable(zulu));
    }
};

// Without a GUI the test needs no display, and the core application still gives the event loop
// that initTestCase waits on.
QTEST_GUILESS_MAIN(TestEventTrace)
#include "tst_eventtrace.moc"
