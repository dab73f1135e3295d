/*
 * Checks how a daemon event is parsed, rendered as text, JSON or dictionary, and handed on in a
 * payload. Wrong outer fields make the EventItem constructor throw, while wrong members inside the
 * data come to light only when a text is rendered, so the two kinds of failure have separate
 * tables. The helpers build both sides of a comparison: Event() makes the record, Header() and
 * Lines() the text expected from it. The last test turns to EventDictionary, which holds on to
 * part of a parsed JsonAnswer and can exchange it for a copy of its own.
 */
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "events/EventDictionary.h"
#include "events/EventItem.h"
#include "events/JsonAnswer.h"
#include "events/MalformedEventException.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using tavrin::EventItem;

namespace {

// Nine digits: the header's time line and the JSON form give them back unchanged.
const QString kTime = QStringLiteral("2026-03-01T10:20:30.123456789+01:00");

// A fixture that does not parse aborts the whole run, so a typing error in a table cannot pass for
// a finding about EventItem. The top level must be an object: for a list, document.object() would
// quietly give an empty one.
QJsonObject Json(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", text.constData(), qPrintable(error.errorString()));
    return document.object();
}

// An event with id 17, globalID 42 and the fixture time around the given data.
EventItem Event(const QString& type, const QByteArray& data)
{
    QJsonObject event{{"id", 17}, {"globalID", 42}, {"time", kTime}, {"type", type}};
    // Tests for null, not for empty: a default QByteArray leaves the "data" key out, while "{}"
    // gives an event with an empty dictionary. The rows without data in failures_data() depend on
    // this difference.
    if (!data.isNull())
        event.insert("data", Json(data));
    return EventItem(event);
}

// Ends every line, the last included. An empty list gives an empty string, so a type without lines
// of its own compares as the header alone.
QString Lines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + tavrin::CR();
    return text;
}

// The id, globalID and time repeat what Event() puts into the record, so the two have to change
// together.
QString Header(const QString& type)
{
    return Lines({"id: 17", "globalID: 42", "time: " + kTime, "type: " + type});
}

// The class of the failure that the call raises, or "" when it raises none.
QString FailureOf(const std::function<void()>& call)
{
    // Only tavrin::RuntimeException and classes derived from it become a name. Any other exception
    // passes through and is not mistaken for an expected failure.
    try {
        call();
    } catch (const tavrin::RuntimeException& failure) {
        return failure.ClassName();
    }
    return QString();
}

} // namespace

class TestEventItem : public QObject {
    Q_OBJECT
private slots:
    // The type column holds the enumeration's number, for example 12 for FolderSummary. A missing,
    // null or unknown type gives 0, and missing ids give 0 as well.
    void parsesFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<qint64>("globalID");
        QTest::addColumn<qint64>("type");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<bool>("hasData");
        QTest::newRow("all keys") << QByteArray(R"({"id":5,"globalID":7,"time":"2026-03-01T10:20:30Z",
                                                 "type":"FolderSummary","data":{}})")
                                  << qint64(5) << qint64(7) << qint64(12) << true << true;
        // The id is the largest signed 64-bit number. The globalID is 2^53 + 1, the first whole
        // number a double cannot hold: read through a double it would come back as
        // 9007199254740992.
        QTest::newRow("64-bit ids") << QByteArray(R"({"id":9223372036854775807,"globalID":9007199254740993})")
                                    << qint64(9223372036854775807) << qint64(9007199254740993) << qint64(0)
                                    << false << false;
        QTest::newRow("negative id") << QByteArray(R"({"id":-3})") << qint64(-3) << qint64(0) << qint64(0) << false
                                     << false;
        // An unknown name is accepted as type 0, whereas a type that is not text at all is refused
        // in malformedEventsThrow_data().
        QTest::newRow("unknown type name") << QByteArray(R"({"type":"NoSuchEvent"})") << qint64(0) << qint64(0)
                                           << qint64(0) << false << false;
        QTest::newRow("empty object") << QByteArray("{}") << qint64(0) << qint64(0) << qint64(0) << false << false;
        // A null "data" leaves hasData false, just as if the key were absent, while the empty
        // dictionary in the first row sets it.
        QTest::newRow("nulls count as missing")
            << QByteArray(R"({"id":null,"globalID":null,"time":null,"type":null,"data":null})") << qint64(0)
            << qint64(0) << qint64(0) << false << false;
        QTest::newRow("other keys ignored") << QByteArray(R"({"id":2,"extra":[1,2],"type":"StateChanged"})")
                                            << qint64(2) << qint64(0) << qint64(24) << false << false;
    }
    void parsesFields()
    {
        QFETCH(QByteArray, json);
        const EventItem item(Json(json));
        QTEST(item.id, "id");
        QTEST(item.globalID, "globalID");
        // QTEST reads the column as the type of its first argument, so the enumeration has to be
        // cast to the column's qint64.
        QTEST(qint64(item.type), "type");
        QTEST(item.HasTime(), "hasTime");
        QTEST(item.hasData, "hasData");
    }

    void keepsTheTimeAndItsOffset()
    {
        const EventItem item(Json(R"({"time":"2026-03-01T10:20:30.123456789-05:30"})"));
        // Five and a half hours west of UTC is -19800 seconds. The offset given in the text is
        // kept instead of being turned into local time.
        QCOMPARE(item.time.offsetFromUtc(), -(5 * 3600 + 30 * 60));
        QCOMPARE(item.time.nanosecond(), 123456789);
        // 10:20:30 at -05:30 is 15:50:30 in UTC. QDateTime holds milliseconds only, so of the nine
        // digits 123 remain here, while nanosecond() has them all.
        QCOMPARE(item.time.toDateTime().toUTC(), QDateTime(QDate(2026, 3, 1), QTime(15, 50, 30, 123), Qt::UTC));
    }

    // A value of the wrong kind is refused outright and never converted: the text "17" is not an
    // id, and the list [1,2] is not data.
    void malformedEventsThrow_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("id as text") << QByteArray(R"({"id":"17"})");
        QTest::newRow("id with a fraction") << QByteArray(R"({"id":1.5})");
        // This is 2^64, beyond both signed and unsigned 64-bit numbers. It must be refused, not
        // wrapped around or rounded.
        QTest::newRow("id beyond 64 bits") << QByteArray(R"({"id":18446744073709551616})");
        QTest::newRow("globalID as Boolean") << QByteArray(R"({"globalID":true})");
        QTest::newRow("type as number") << QByteArray(R"({"type":12})");
        QTest::newRow("time as number") << QByteArray(R"({"time":1700000000})");
        QTest::newRow("time text without a date") << QByteArray(R"({"time":"yesterday"})");
        QTest::newRow("data as list") << QByteArray(R"({"data":[1,2]})");
        QTest::newRow("data as text") << QByteArray(R"({"data":"x"})");
    }
    void malformedEventsThrow()
    {
        QFETCH(QByteArray, json);
        // Parsed outside the callable, so that only the EventItem constructor runs under
        // FailureOf().
        const QJsonObject event = Json(json);
        QCOMPARE(FailureOf([&] { EventItem item(event); }), QStringLiteral("MalformedEventException"));
    }

    // Follows large numbers through all three ways out: the converted dictionary, the JSON form
    // and the text. 9007199254740993 would lose its last digit in any step that used a double.
    void dataKeepsLargeNumbersExact()
    {
        const QByteArray json = R"({"id":1,"time":"2026-03-01T10:20:30Z","type":"FolderSummary","data":{
            "folder":"f","summary":{"globalBytes":9007199254740993,"needBytes":-9223372036854775807,
            "ratio":0.25,"list":[1,null,"x"],"flag":true,"none":null}}})";
        const EventItem item(Json(json));
        const QVariantMap summary = item.Data().value("summary").toMap();
        QCOMPARE(summary.value("globalBytes").toLongLong(), qint64(9007199254740993));
        QCOMPARE(summary.value("needBytes").toLongLong(), qint64(-9223372036854775807));
        // The JSON form writes the data back as it came.
        const QJsonObject back = QJsonDocument::fromJson(item.GetJSON().toUtf8()).object();
        // Compares parsed values rather than text, so key order and spacing in the written JSON do
        // not matter.
        QCOMPARE(back.value("data"), Json(json).value("data"));
        QVERIFY(item.FolderSummaryText().contains("\tglobalBytes: 9007199254740993\n"));
    }

    // Reading one member converts only that member, and gives what the whole conversion would:
    // before the data was converted, after it, and for data set as a dictionary.
    void membersReadAloneMatchTheWholeData_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("text") << "folder";
        QTest::newRow("64-bit integer") << "size";
        QTest::newRow("real") << "ratio";
        QTest::newRow("Boolean") << "flag";
        QTest::newRow("null") << "none";
        QTest::newRow("dictionary") << "summary";
        QTest::newRow("list") << "list";
        // A key that is not there must read alone as the same invalid QVariant that the whole
        // dictionary gives for it, and must not count as contained.
        QTest::newRow("absent") << "missing";
    }

    void membersReadAloneMatchTheWholeData()
    {
        QFETCH(QString, key);
        const QByteArray data = R"({"folder":"f","size":9007199254740993,"ratio":0.25,"flag":true,"none":null,
            "summary":{"needBytes":-9223372036854775807,"state":"idle"},"list":[1,null,"x"]})";
        // The view does not own its characters, so this array has to live as long as the view is
        // used.
        const QByteArray latin = key.toLatin1();
        const QLatin1StringView member(latin);

        // Two events are built from the same data. This one is never asked for Data(), so its
        // answers come from the unconverted form; the other is converted first.
        const EventItem unconverted = Event("FolderSummary", data);
        const QVariant alone = unconverted.DataValue(member);
        const bool contained = unconverted.DataContains(member);
        const QStringList keys = unconverted.DataKeys();

        const EventItem converted = Event("FolderSummary", data);
        const QVariantMap whole = converted.Data();
        QCOMPARE(alone, whole.value(key));
        // QVariant compares numbers by value across types, so a double could equal a qint64.
        // Comparing the meta types as well rules out such a mix-up.
        QCOMPARE(alone.metaType(), whole.value(key).metaType());
        QCOMPARE(contained, whole.contains(key));
        // QVariantMap lists its keys in ascending order, so DataKeys() has to return them sorted
        // too.
        QCOMPARE(keys, whole.keys());
        // After the conversion, and for data given as a dictionary, the same answers.
        QCOMPARE(converted.DataValue(member), whole.value(key));
        // This item never saw any JSON: its data comes only through SetData(), the third source
        // that has to give the same answers.
        EventItem fromMap;
        fromMap.SetData(whole);
        QCOMPARE(fromMap.DataValue(member), whole.value(key));
        QCOMPARE(fromMap.DataContains(member), whole.contains(key));
        QCOMPARE(fromMap.DataKeys(), whole.keys());
    }

    void dictionaryForm()
    {
        // A default item has zeros for its numbers, and nulls for time and data rather than
        // missing defaults of another kind.
        const EventItem fresh;
        const QVariantMap empty = fresh.GetDictionary();
        QCOMPARE(empty.value("id").toLongLong(), qint64(0));
        QCOMPARE(empty.value("globalID").toLongLong(), qint64(0));
        QCOMPARE(empty.value("type").toLongLong(), qint64(0));
        QVERIFY(empty.value("time").isNull());
        QVERIFY(empty.value("data").isNull());

        const EventItem summary = Event("FolderSummary", R"({"folder":"abc"})");
        QVariantMap dictionary = summary.GetDictionary();
        QCOMPARE(dictionary.value("type").toLongLong(), qint64(12));
        QCOMPARE(dictionary.value("id").toLongLong(), qint64(17));
        // The time travels as a DaemonTime inside the QVariant. A QDateTime in its place would
        // drop the digits after the milliseconds.
        QCOMPARE(dictionary.value("time").value<tavrin::DaemonTime>(), summary.time);
        QCOMPARE(dictionary.value("time").value<tavrin::DaemonTime>().nanosecond(), 123456789);
        QCOMPARE(dictionary.value("data").toMap().value("folder").toString(), QStringLiteral("abc"));
        // A copy: editing it cannot change a record that other observers share.
        dictionary["data"] = QVariantMap{{"folder", "changed"}};
        QCOMPARE(summary.Data().value("folder").toString(), QStringLiteral("abc"));
    }

    void jsonForm()
    {
        const EventItem summary = Event("FolderSummary", R"({"folder":"abc"})");
        const QJsonObject json = QJsonDocument::fromJson(summary.GetJSON().toUtf8()).object();
        QCOMPARE(json.value("type").toString(), QStringLiteral("FolderSummary"));
        // The time is written exactly as it came, with all nine digits and the +01:00 offset.
        QCOMPARE(json.value("time").toString(), kTime);
        QCOMPARE(json.value("id").toInteger(), qint64(17));
        QCOMPARE(json.value("globalID").toInteger(), qint64(42));
        QCOMPARE(json.value("data").toObject(), Json(R"({"folder":"abc"})"));
        // What the JSON form writes parses back to the same record.
        const EventItem again(json);
        // Comparing the texts covers id, globalID, time, type and folder in one step.
        QCOMPARE(again.GetText(), summary.GetText());

        // Not const, because the type is overwritten below.
        EventItem noData = Event("ConfigSaved", QByteArray());
        // For an absent key isNull() would be false, so this also shows that "data" is written,
        // with the value null.
        QVERIFY(QJsonDocument::fromJson(noData.GetJSON().toUtf8()).object().value("data").isNull());
        // 99 lies outside the enumeration. The item still renders as JSON, without a type name.
        noData.type = tavrin::EventTypes(99);
        QCOMPARE(QJsonDocument::fromJson(noData.GetJSON().toUtf8()).object().value("type").toString(), QString());
    }

    // The text and the JSON form both need a time and throw without one. The dictionary form
    // carries a null instead, so it can be used for an event that has none.
    void withoutTimeOnlyTheDictionaryWorks()
    {
        const EventItem item(Json(R"({"id":3,"type":"ConfigSaved","data":{}})"));
        QCOMPARE(FailureOf([&] { item.GetText(); }), QStringLiteral("NilObjectException"));
        QCOMPARE(FailureOf([&] { item.GetJSON(); }), QStringLiteral("NilObjectException"));
        QVERIFY(item.GetDictionary().value("time").isNull());
    }

    // The version inside the data is not rendered. The expected text is written out in full here,
    // without Header(), so it also pins the helper's format and the plain "\n" line end.
    void configSavedIsItsHeader()
    {
        const EventItem item = Event("ConfigSaved", R"({"version":37})");
        QCOMPARE(item.GetText(),
                 QStringLiteral("id: 17\nglobalID: 42\ntime: 2026-03-01T10:20:30.123456789+01:00\ntype: ConfigSaved\n"));
    }

    void typeOutsideTheEnumerationHasAnEmptyTypeLine()
    {
        EventItem item = Event("DeviceConnected", R"({"id":"DEV"})");
        // One past StateChanged, which is 24. Without a known type the data is not rendered
        // either, and the last line keeps the space after its colon.
        item.type = tavrin::EventTypes(25);
        QCOMPARE(item.GetText(), Lines({"id: 17", "globalID: 42", "time: " + kTime, "type: "}));
    }

    void emptyDataGivesTheHeaderAlone()
    {
        // Covers the whole enumeration, from 0 to 24. With an empty dictionary no type adds a
        // line, not even the types that print a title for a list.
        for (qint64 type = 0; type <= 24; ++type) {
            const QString name = tavrin::EventTypeToText(type);
            QCOMPARE(Event(name, "{}").GetText(), Header(name));
        }
    }

    // Each row gives only the lines that follow the header. Their order is fixed by the event
    // type, not by the JSON: QJsonObject sorts its keys, yet the first row expects "addr" before
    // "id" before "deviceName". Keys that a type does not know, such as "other", leave no line.
    void texts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("lines");

        // Device events.
        QTest::newRow("DeviceConnected, keys in its own order")
            << "DeviceConnected"
            << QByteArray(R"({"type":"tcp-client","clientVersion":"v1.2","id":"DEV-1","addr":"192.0.2.1:22000",
                              "deviceName":"laptop","clientName":"tavrind","other":1})")
            << QStringList{"addr: 192.0.2.1:22000", "id: DEV-1",        "deviceName: laptop",
                           "clientName: tavrind",   "clientVersion: v1.2", "type: tcp-client"};
        QTest::newRow("DeviceConnected, id only") << "DeviceConnected" << QByteArray(R"({"id":"DEV-1"})")
                                                  << QStringList{"id: DEV-1"};
        QTest::newRow("DeviceDisconnected") << "DeviceDisconnected" << QByteArray(R"({"id":"DEV-1","error":"EOF"})")
                                            << QStringList{"error: EOF", "id: DEV-1"};
        QTest::newRow("DeviceDisconnected, no error") << "DeviceDisconnected" << QByteArray(R"({"id":"DEV-1"})")
                                                      << QStringList{"id: DEV-1"};
        // "\/" in the JSON: the meta-object compiler reads two slashes as a comment, even in a raw string.
        QTest::newRow("DeviceDiscovered") << "DeviceDiscovered"
                                          << QByteArray(R"({"device":"D","addrs":["tcp:\/\/a","tcp:\/\/b","quic:\/\/c"]})")
                                          << QStringList{"addrs: ", "\ttcp://a", "\ttcp://b", "\tquic://c"};
        // An empty list still prints its title, with the space after the colon. In the next row
        // the key is absent and the title goes too; the "device" member is not printed for this
        // type.
        QTest::newRow("DeviceDiscovered, empty list") << "DeviceDiscovered" << QByteArray(R"({"addrs":[]})")
                                                      << QStringList{"addrs: "};
        QTest::newRow("DeviceDiscovered, no addrs") << "DeviceDiscovered" << QByteArray(R"({"device":"D"})")
                                                    << QStringList{};
        QTest::newRow("DevicePaused") << "DevicePaused" << QByteArray(R"({"device":"DEV-2"})")
                                      << QStringList{"device: DEV-2"};
        QTest::newRow("DeviceResumed") << "DeviceResumed" << QByteArray(R"({"device":"DEV-2"})")
                                       << QStringList{"device: DEV-2"};
        // Absent members are skipped without a blank line, and the name comes before the device.
        QTest::newRow("DeviceRejected, no address") << "DeviceRejected"
                                                    << QByteArray(R"({"device":"DEV-3","name":"phone"})")
                                                    << QStringList{"name: phone", "device: DEV-3"};

        // Folder events.
        QTest::newRow("FolderCompletion") << "FolderCompletion"
                                          << QByteArray(R"({"folder":"F","device":"D","completion":42.5})")
                                          << QStringList{"completion: 42.5", "device: D", "folder: F"};
        QTest::newRow("FolderCompletion, folder only") << "FolderCompletion" << QByteArray(R"({"folder":"F"})")
                                                       << QStringList{"folder: F"};
        // Each element gives its error before its path, whatever its own key order. The empty
        // element adds nothing, "x" is skipped, and the folder line follows the whole list.
        QTest::newRow("FolderErrors") << "FolderErrors"
                                      << QByteArray(R"({"folder":"F","errors":[{"path":"a","error":"denied"},
                                                        {},{"path":"b","x":1}]})")
                                      << QStringList{"\terror: denied", "\tpath: a", "\tpath: b", "folder: F"};
        // Unlike the address lists, the errors have no title line, so an empty list leaves no
        // trace.
        QTest::newRow("FolderErrors, empty list") << "FolderErrors" << QByteArray(R"({"folder":"F","errors":[]})")
                                                  << QStringList{"folder: F"};
        QTest::newRow("FolderRejected") << "FolderRejected"
                                        << QByteArray(R"({"folderLabel":"Photos","device":"D","folder":"F"})")
                                        << QStringList{"device: D", "folder: F", "folderLabel: Photos"};
        QTest::newRow("FolderScanProgress, no rate") << "FolderScanProgress"
                                                     << QByteArray(R"({"total":120,"current":7,"folder":"F"})")
                                                     << QStringList{"total: 120", "current: 7", "folder: F"};
        // The rate 1234.6 is rounded to 1235. Large figures are printed without group separators,
        // and a negative figure is printed as it is.
        QTest::newRow("FolderScanProgress, real rate rounds")
            << "FolderScanProgress" << QByteArray(R"({"rate":1234.6,"total":1234567,"current":-1})")
            << QStringList{"total: 1234567", "rate: 1235", "current: -1"};
        // The folder comes first although the JSON has it last. The summary members follow,
        // indented by one tab; Booleans print as True or False with a capital, and "unlisted" is
        // left out.
        QTest::newRow("FolderSummary") << "FolderSummary"
                                       << QByteArray(R"({"summary":{"state":"idle","needFiles":0,"ignorePatterns":false,
                                                         "unlisted":5,"globalBytes":9223372036854775807},
                                                         "folder":"F"})")
                                       << QStringList{"folder: F", "\tglobalBytes: 9223372036854775807",
                                                      "\tignorePatterns: False", "\tneedFiles: 0", "\tstate: idle"};
        // Holds all the summary members that get a line, in an order unlike the expected one. The
        // empty "invalid" text keeps its line, since the key is present.
        QTest::newRow("FolderSummary, every summary key")
            << "FolderSummary"
            << QByteArray(R"({"summary":{"version":9,"stateChanged":"2026-03-01T10:00:00Z","state":"syncing",
                              "needFiles":2,"needBytes":3,"localFiles":4,"localDeleted":5,"localBytes":6,
                              "invalid":"","inSyncFiles":7,"inSyncBytes":8,"ignorePatterns":true,
                              "globalFiles":10,"globalDeleted":11,"globalBytes":12}})")
            << QStringList{"\tglobalBytes: 12",  "\tglobalDeleted: 11", "\tglobalFiles: 10", "\tignorePatterns: True",
                           "\tinSyncBytes: 8",   "\tinSyncFiles: 7",    "\tinvalid: ",        "\tlocalBytes: 6",
                           "\tlocalDeleted: 5",  "\tlocalFiles: 4",     "\tneedBytes: 3",     "\tneedFiles: 2",
                           "\tstate: syncing",   "\tstateChanged: 2026-03-01T10:00:00Z",     "\tversion: 9"};
        // Without the "summary" key the text stops after the folder. A summary that is present but
        // null is a failure, as failures_data() shows.
        QTest::newRow("FolderSummary, no summary") << "FolderSummary" << QByteArray(R"({"folder":"F"})")
                                                   << QStringList{"folder: F"};

        // Transfer and item events.
        QTest::newRow("DownloadProgress, one file")
            << "DownloadProgress" << QByteArray(R"({"F":{"a.txt":{"Pulled":3,"Total":12,"BytesDone":512}}})")
            << QStringList{"folder: F", "\tfile: a.txt", "\t\tTotal: 12", "\t\tPulled: 3", "\t\tBytesDone: 512"};
        // Figure names are case-sensitive: "total" and "bytesTotal" are ignored, so Total is 0 and
        // not 1. A folder without files and a file without figures still get their name line.
        QTest::newRow("DownloadProgress, two folders")
            << "DownloadProgress"
            << QByteArray(R"({"alpha":{},"beta":{"x.bin":{"bytesTotal":5,"total":1,"BytesDone":9007199254740993,
                              "Reused":-1,"Total":0,"BytesTotal":9007199254740993,"CopiedFromElsewhere":4,
                              "CopiedFromOrigin":2,"Pulling":1},"y":{}}})")
            << QStringList{"folder: alpha",
                           "folder: beta",
                           "\tfile: x.bin",
                           "\t\tTotal: 0",
                           "\t\tPulling: 1",
                           "\t\tCopiedFromOrigin: 2",
                           "\t\tReused: -1",
                           "\t\tCopiedFromElsewhere: 4",
                           "\t\tBytesTotal: 9007199254740993",
                           "\t\tBytesDone: 9007199254740993",
                           "\tfile: y"};
        // The same "error" member that ItemFinished prints is passed over here.
        QTest::newRow("ItemStarted ignores error") << "ItemStarted"
                                                   << QByteArray(R"({"action":"update","type":"file","error":"x",
                                                                     "folder":"F","item":"a.txt"})")
                                                   << QStringList{"item: a.txt", "folder: F", "type: file",
                                                                  "action: update"};
        // The JSON escapes are decoded before printing, so the text holds a real tab and a real
        // line break. The break splits the value, which is why the expected list has "c" as a line
        // of its own.
        QTest::newRow("ItemStarted, text unescaped") << "ItemStarted" << QByteArray(R"({"item":"a\tb\nc"})")
                                                     << QStringList{"item: a\tb", "c"};
        // A null error is printed as the word null, while the empty text in the next row leaves
        // nothing after the colon. An absent error has no line.
        QTest::newRow("ItemFinished, null error")
            << "ItemFinished" << QByteArray(R"({"action":"update","type":"file","error":null,"folder":"F","item":"a"})")
            << QStringList{"item: a", "folder: F", "error: null", "type: file", "action: update"};
        QTest::newRow("ItemFinished, empty error") << "ItemFinished" << QByteArray(R"({"type":"dir","error":""})")
                                                   << QStringList{"error: ", "type: dir"};
        QTest::newRow("ItemFinished, with error") << "ItemFinished"
                                                  << QByteArray(R"({"error":"no space","folder":"F"})")
                                                  << QStringList{"folder: F", "error: no space"};

        // Listen addresses.
        QTest::newRow("ListenAddressesChanged, worked example")
            << "ListenAddressesChanged"
            << QByteArray(R"({"lan":[{"Host":"192.0.2.10","Scheme":"tcp"},{"Opaque":"x","Path":""}],"wan":[],
                              "address":{"Scheme":"tcp","Host":"192.0.2.10","User":null,"ForceQuery":false}})")
            << QStringList{"address: ", "\tScheme: tcp", "\tUser:",     "\tForceQuery: False", "\tHost: 192.0.2.10",
                           "wan: ",     "lan: ",         "\tScheme: tcp", "\tHost: 192.0.2.10", "\tPath: ",
                           "\tOpaque: x"};
        // Elements follow one another without a separator: the empty one adds nothing, and "Host:
        // h" of the third comes right after the first element's lines. "Other" is not a known part
        // and is dropped.
        QTest::newRow("ListenAddressesChanged, lan only, every part")
            << "ListenAddressesChanged"
            << QByteArray(R"({"lan":[{"Opaque":"o","Fragment":"f","RawQuery":"q","RawPath":"rp","User":"u",
                              "ForceQuery":true,"Other":"z"},{},{"Host":"h"}]})")
            << QStringList{"lan: ",      "\tFragment: f",      "\tRawQuery: q", "\tRawPath: rp",
                           "\tUser: u",  "\tForceQuery: True", "\tOpaque: o",   "\tHost: h"};
        // Without any of its three keys the event renders as the header alone.
        QTest::newRow("ListenAddressesChanged, none of its keys") << "ListenAddressesChanged"
                                                                  << QByteArray(R"({"other":[]})") << QStringList{};

        // Change, index, login, start-up and state events.
        QTest::newRow("LocalChangeDetected")
            << "LocalChangeDetected"
            << QByteArray(R"({"type":"file","path":"p/q","label":"Docs","folderID":"F","action":"modified"})")
            << QStringList{"action: modified", "folderID: F", "label: Docs", "path: p/q", "type: file"};
        QTest::newRow("LocalIndexUpdated") << "LocalIndexUpdated" << QByteArray(R"({"items":12,"folder":"F"})")
                                           << QStringList{"folder: F", "items: 12"};
        QTest::newRow("LoginAttempt, false") << "LoginAttempt" << QByteArray(R"({"success":false})")
                                             << QStringList{"success: False"};
        // The username comes before the result although the JSON has it second. The row above
        // shows that its line is dropped when the key is absent.
        QTest::newRow("LoginAttempt, true") << "LoginAttempt" << QByteArray(R"({"success":true,"username":"ann"})")
                                            << QStringList{"username: ann", "success: True"};
        // Prints the type first and the action second, whereas LocalChangeDetected starts with the
        // action and ends with the type.
        QTest::newRow("RemoteChangeDetected")
            << "RemoteChangeDetected"
            << QByteArray(R"({"modifiedBy":"DEV","folderID":"F","label":"Docs","path":"p","action":"deleted",
                              "type":"dir"})")
            << QStringList{"type: dir",   "action: deleted", "path: p",
                           "label: Docs", "folderID: F",     "modifiedBy: DEV"};
        // The files come out sorted by name, so a.txt precedes b.txt although the JSON has them
        // the other way round.
        QTest::newRow("RemoteDownloadProgress")
            << "RemoteDownloadProgress"
            << QByteArray(R"({"folder":"F","device":"D","state":{"b.txt":10,"a.txt":3}})")
            << QStringList{"state: ", "\ta.txt: 3", "\tb.txt: 10", "device: D", "folder: F"};
        // The "state: " title stays for an empty dictionary, as it does for an empty address list.
        QTest::newRow("RemoteDownloadProgress, empty state")
            << "RemoteDownloadProgress" << QByteArray(R"({"folder":"F","device":"D","state":{}})")
            << QStringList{"state: ", "device: D", "folder: F"};
        QTest::newRow("RemoteIndexUpdated") << "RemoteIndexUpdated"
                                            << QByteArray(R"({"items":12,"folder":"F","device":"D"})")
                                            << QStringList{"device: D", "folder: F", "items: 12"};
        QTest::newRow("Starting") << "Starting" << QByteArray(R"({"home":"/home/ann/.config/tavrind"})")
                                  << QStringList{"home: /home/ann/.config/tavrind"};
        QTest::newRow("StartupComplete") << "StartupComplete" << QByteArray(R"({"myID":"MY-ID"})")
                                         << QStringList{"myID: MY-ID"};
        QTest::newRow("StateChanged") << "StateChanged"
                                      << QByteArray(R"({"to":"idle","duration":0.5,"from":"scanning","folder":"F"})")
                                      << QStringList{"folder: F", "from: scanning", "duration: 0.5", "to: idle"};
        // A whole duration prints without decimals, as 2 and not 2.0, while the row above keeps
        // its 0.5.
        QTest::newRow("StateChanged, whole duration") << "StateChanged" << QByteArray(R"({"duration":2})")
                                                      << QStringList{"duration: 2"};
    }
    void texts()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, lines);
        const EventItem item = Event(type, data);
        // Comparing the header together with the lines also shows that nothing stands between the
        // two.
        QCOMPARE(item.GetText(), Header(type) + Lines(lines));
        // Rendering changes nothing: a second call gives the same text.
        QCOMPARE(item.GetText(), Header(type) + Lines(lines));
    }

    // Each row names the failure class that GetText() must raise, or "" for none. A null where a
    // dictionary is needed gives NilObjectException; a value of the wrong kind gives
    // MalformedEventException.
    void failures_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("failure");
        // Null and not merely empty, so Event() leaves the "data" key out altogether.
        const QByteArray none;
        // Types 1 to 22 cannot be rendered without data. The three rows after the loop are the
        // types outside that range, which then give their header alone.
        for (qint64 type = 1; type <= 22; ++type)
            QTest::addRow("%s without data", qPrintable(tavrin::EventTypeToText(type)))
                << tavrin::EventTypeToText(type) << none << "NilObjectException";
        QTest::newRow("ConfigSaved without data") << "ConfigSaved" << none << "";
        QTest::newRow("StartupComplete without data") << "StartupComplete" << none << "";
        QTest::newRow("StateChanged without data") << "StateChanged" << none << "";

        QTest::newRow("null summary") << "FolderSummary" << QByteArray(R"({"folder":"F","summary":null})")
                                      << "NilObjectException";
        QTest::newRow("summary list") << "FolderSummary" << QByteArray(R"({"summary":[]})")
                                      << "MalformedEventException";
        // A figure must be a JSON number. The text "2" is not converted, although it could be read
        // as one.
        QTest::newRow("summary figure as text") << "FolderSummary" << QByteArray(R"({"summary":{"needFiles":"2"}})")
                                                << "MalformedEventException";
        // One null element fails the whole text, even after a valid element. An empty element, by
        // contrast, is passed over in texts_data().
        QTest::newRow("null errors element") << "FolderErrors" << QByteArray(R"({"errors":[{"path":"a"},null]})")
                                             << "NilObjectException";
        QTest::newRow("errors as text") << "FolderErrors" << QByteArray(R"({"errors":"x"})")
                                        << "MalformedEventException";
        QTest::newRow("folder value a number") << "DownloadProgress" << QByteArray(R"({"F":5})")
                                               << "MalformedEventException";
        // The null sits two levels down, below folder and file. It fails just as a null at the top
        // of the data does.
        QTest::newRow("null file value") << "DownloadProgress" << QByteArray(R"({"F":{"a":null}})")
                                         << "NilObjectException";
        QTest::newRow("figure as text") << "DownloadProgress" << QByteArray(R"({"F":{"a":{"Total":"12"}}})")
                                        << "MalformedEventException";
        // The single address must be a dictionary, so null fails here, while a null "wan" list is
        // accepted in nullListsKeepTheirTitleLine().
        QTest::newRow("null address") << "ListenAddressesChanged" << QByteArray(R"({"address":null})")
                                      << "NilObjectException";
        QTest::newRow("null lan element") << "ListenAddressesChanged" << QByteArray(R"({"lan":[{},null]})")
                                          << "NilObjectException";
        // Booleans are as strict as figures: neither "no" nor, in the next row, "yes" is taken for
        // one.
        QTest::newRow("ForceQuery as text") << "ListenAddressesChanged"
                                            << QByteArray(R"({"address":{"ForceQuery":"no"}})")
                                            << "MalformedEventException";
        QTest::newRow("success as text") << "LoginAttempt" << QByteArray(R"({"success":"yes"})")
                                         << "MalformedEventException";
        QTest::newRow("items as text")
            << "LocalIndexUpdated" << QByteArray(R"({"items":"many"})") << "MalformedEventException";
        QTest::newRow("null state") << "RemoteDownloadProgress" << QByteArray(R"({"state":null})")
                                    << "NilObjectException";
        QTest::newRow("state count as text") << "RemoteDownloadProgress" << QByteArray(R"({"state":{"a":"3"}})")
                                             << "MalformedEventException";
        // A text member may not hold a dictionary either. The failure comes from rendering, since
        // the constructor does not look inside the data.
        QTest::newRow("text key holding a dictionary") << "DeviceConnected" << QByteArray(R"({"id":{"x":1}})")
                                                       << "MalformedEventException";
        QTest::newRow("duration as text") << "StateChanged" << QByteArray(R"({"duration":"1s"})")
                                          << "MalformedEventException";
    }
    void failures()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, failure);
        // Built outside FailureOf(), so the expected failure must come from GetText(). An item
        // whose constructor threw would not satisfy the row.
        const EventItem item = Event(type, data);
        QCOMPARE(FailureOf([&] { item.GetText(); }), failure);
        // Reached only by the types that can do without data. It checks that they print their
        // header and nothing more.
        if (failure.isEmpty())
            QCOMPARE(item.GetText(), Header(type));
    }

    // A null list is treated like an empty one. Types that print a title keep it, and
    // FolderErrors, which has none, goes straight to the folder. The methods are called per type
    // here, so the results have no header.
    void nullListsKeepTheirTitleLine()
    {
        QCOMPARE(Event("DeviceDiscovered", R"({"addrs":null})").DeviceDiscoveredText(), Lines({"addrs: "}));
        QCOMPARE(Event("FolderErrors", R"({"errors":null,"folder":"F"})").FolderErrorsText(), Lines({"folder: F"}));
        QCOMPARE(Event("ListenAddressesChanged", R"({"wan":null})").ListenAddressesChangedText(), Lines({"wan: "}));
    }

    // Sends records through a payload and back, as an observer would receive them. Neither event
    // has a time, so this also shows that a payload can carry one that GetText() would refuse.
    void payloadCarriesTheSharedRecords()
    {
        const tavrin::EventItemList events{EventItem::FromJSON(Json(R"({"id":1,"type":"DevicePaused"})")),
                                           EventItem::FromJSON(Json(R"({"id":2,"type":"DeviceResumed"})"))};
        const QVariantMap payload = EventItem::ToPayload(events);
        QCOMPARE(payload.keys(), QStringList{"events"});
        const tavrin::EventItemList back = EventItem::FromPayload(payload);
        // Guards the two at() calls below.
        QCOMPARE(back.size(), 2);
        // Compares pointers, not contents: the payload must hand on the same record instead of a
        // copy.
        QCOMPARE(back.at(0).get(), events.at(0).get());
        QCOMPARE(back.at(1)->type, tavrin::DeviceResumed);

        QVERIFY(EventItem::FromPayload({}).isEmpty());
        // A payload without the key, or with a list of something else under it, gives no events
        // and does not throw.
        QVERIFY(EventItem::FromPayload({{"events", QVariantList{1, 2}}}).isEmpty());
    }

    // A dictionary kept from an answer reads as the Qt reader's map: shared with the answer, from
    // its own copy once the answer is gone, and when given as a map. Only a large answer counts
    // as one to let go of, and a copy of its own never does, however large the dictionary.
    void keptDictionariesReadTheSameFromTheirOwnCopy_data()
    {
        QTest::addColumn<QByteArray>("dictionary");
        // The number of padding bytes put beside the dictionary, which makes the answer large
        // without making the dictionary itself large.
        QTest::addColumn<int>("filler");
        QTest::addColumn<bool>("large");
        // The last of a repeated key counts.
        const QByteArray figures = R"({"globalBytes":9007199254740993,"inSyncBytes":"x","localBytes":"5",)"
                                   R"("needBytes":0.5,"errors":9223372036854775808,"state":"idle","state":null,)"
                                   R"("inSyncBytes":5.0})";
        QTest::newRow("small answer") << figures << 0 << false;
        QTest::newRow("large answer") << figures << 100 * 1024 << true;
        // No filler here: the dictionary itself is over 100 KiB. After the copy it is just as big,
        // yet it must no longer be reported as sharing a large answer.
        QTest::newRow("large dictionary") << QByteArray(R"({"needBytes":1,"name":")" + QByteArray(100 * 1024, 'n') + R"("})")
                                          << 0 << true;
    }
    void keptDictionariesReadTheSameFromTheirOwnCopy()
    {
        QFETCH(QByteArray, dictionary);
        QFETCH(int, filler);
        QFETCH(bool, large);
        const QByteArray body = "{\"filler\":\"" + QByteArray(filler, 'x') + "\",\"summary\":" + dictionary + "}";
        // Qt's own reading of the same bytes is the yardstick, including which value of a repeated
        // key counts.
        const QVariantMap asQtReadsIt = Json(body).value("summary").toObject().toVariantMap();
        std::shared_ptr<tavrin::JsonAnswer> answer = tavrin::JsonAnswer::Parse(body);
        QVERIFY(answer);
        simdjson::dom::element summary;
        // The element refers to the parsed document and stays usable only while the answer is
        // alive. value_unsafe() skips the type check, which is fine here because the body is built
        // as an object.
        QVERIFY(tavrin::JsonAnswer::Member(answer->Root().get_object().value_unsafe(), "summary", summary));
        tavrin::EventDictionary kept(answer, answer->Keep(summary.get_object().value_unsafe()));
        // Watches the answer's lifetime without extending it. After the reset below, the kept
        // dictionary is the one that holds the answer, so lock() still succeeds.
        const std::weak_ptr<tavrin::JsonAnswer> parsed = answer;
        answer.reset();
        QCOMPARE(kept.SharesLargeAnswer(), large);
        QCOMPARE(kept.AnswerSerial(), parsed.lock()->Serial());

        // Six keys, to match the six slots that the lambda below hands to WholeNumbers().
        const std::initializer_list<QLatin1StringView> keys{
            QLatin1StringView("globalBytes"), QLatin1StringView("inSyncBytes"), QLatin1StringView("localBytes"),
            QLatin1StringView("needBytes"), QLatin1StringView("errors"), QLatin1StringView("missing")};
        // Gathers all the ways of reading a dictionary into one tuple, so that the shared,
        // map-based and copied forms can be compared as a whole.
        auto readings = [&keys](const tavrin::EventDictionary& read) {
            std::optional<qint64> numbers[6];
            // Slots are filled in the order of the keys. An absent key gives the -1 passed here,
            // and a member that is no whole 64-bit number leaves its slot empty, shown as "none".
            read.WholeNumbers(keys, -1, numbers);
            QStringList texts;
            for (const std::optional<qint64>& number : numbers)
                texts << (number ? QString::number(*number) : QStringLiteral("none"));
            return std::make_tuple(read.toMap(), read.value(QStringLiteral("state")), read.contains(QLatin1StringView("state")),
                                   read.isEmpty(), texts);
        };
        const auto shared = readings(kept);
        QCOMPARE(std::get<0>(shared), asQtReadsIt);
        QCOMPARE(shared, readings(tavrin::EventDictionary(asQtReadsIt)));

        kept.TakeOwnCopy();
        // Taking a copy must drop the last reference, so the parsed answer is freed at once. From
        // here on parsed.lock() would give null.
        QVERIFY(parsed.expired());
        QVERIFY(!kept.SharesLargeAnswer());
        QCOMPARE(readings(kept), shared);
        // A copy of its own stays as it is.
        const quint64 copy = kept.AnswerSerial();
        // A second call must do nothing. A new serial would show that the dictionary had been
        // copied again.
        kept.TakeOwnCopy();
        QCOMPARE(kept.AnswerSerial(), copy);
        if (filler == 0 && !large) {
            // Traced in key order: globalBytes stays exact; inSyncBytes counts its last value 5.0,
            // which is whole; localBytes is text; needBytes is the fraction 0.5; errors is 2^63,
            // one above the largest qint64; missing gives the fallback.
            QCOMPARE(std::get<4>(shared), (QStringList{"9007199254740993", "5", "none", "none", "none", "-1"}));
            // The last "state" is null, so the key counts as contained while its value reads as
            // null.
            QVERIFY(std::get<1>(shared).isNull() && std::get<2>(shared));
        }
    }
};

// Runs with a core application only, as no test needs a display. The .moc include supplies the
// meta-object code for the class defined above.
QTEST_GUILESS_MAIN(TestEventItem)
#include "tst_eventitem.moc"
