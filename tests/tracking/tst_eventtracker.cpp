#include "common/DateText.h"
#include "common/LocalizedConstants.h"
#include "daemonclient/Errors.h"
#include "daemonclient/Events.h"
#include "daemonclient/States.h"
#include "events/EventItem.h"
#include "tracking/EventTracker.h"
#include "platform/SpecialFolders.h"
#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using tavrin::EventItem;
using tavrin::EventTracker;

namespace {

const QString kTime = QStringLiteral("2026-03-01T14:30:05+01:00");

// Goes through EventItem::FromJSON, so the events are parsed from JSON and not filled in by hand.
// id and globalID get the same number, which the tests then look for in the first column of a
// record.
tavrin::EventItemPtr Event(qint64 globalID, const QString& type, const QByteArray& data)
{
    QJsonObject event{{"id", globalID}, {"globalID", globalID}, {"type", type}, {"time", kTime}};
    // Only a null array leaves the data key out; "{}" is not null and gives the event an empty
    // data object.
    if (!data.isNull())
        event.insert("data", QJsonDocument::fromJson(data).object());
    return EventItem::FromJSON(event);
}

QVariantMap Batch(const tavrin::EventItemList& events)
{
    return EventItem::ToPayload(events);
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
    // content check in the caller.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A tracker whose text area is a string; file output stays off unless a test starts it.
struct Fixture {
    // Declared before the tracker and so destroyed after it, because the tracker's callback
    // appends to this string.
    QString text;
    std::unique_ptr<EventTracker> tracker = std::make_unique<EventTracker>();
    Fixture()
    {
        // The callback holds this, so a Fixture must stay where it was built; a moved one would
        // still write to the old object.
        tracker->outputField = [this](const QString& record) { text += record; };
    }
    // Each record ends with CR(), so the split leaves an empty tail, which SkipEmptyParts drops.
    QStringList Records() const { return text.split(tavrin::CR(), Qt::SkipEmptyParts); }
};

} // namespace

class TestEventTracker : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }
    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        // A log left by an earlier test would be appended to, so the folder is removed and made
        // again.
        QDir(tavrin::platform::SpecialFolders::Documents()).removeRecursively();
        QDir().mkpath(tavrin::platform::SpecialFolders::Documents());
    }
    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void defaultsAndTypeEdits()
    {
        Fixture f;
        QCOMPARE(f.tracker->watchedTypes.size(), 17);
        // Checking both ends of the two lists pins the default order as well as the count.
        QCOMPARE(f.tracker->typeStrings.first(), QString("State Changed"));
        QCOMPARE(f.tracker->typeStrings.last(), QString("tavrind Startup Complete"));
        QCOMPARE(f.tracker->watchedTypes.first(), tavrin::StateChanged);
        QCOMPARE(f.tracker->watchedTypes.last(), tavrin::StartupComplete);
        QVERIFY(!f.tracker->typeIsActive(tavrin::ConfigSaved));

        // One removal after one addition still leaves the type active, so the pair does not switch
        // a type off.
        f.tracker->addEventType(tavrin::DeviceConnected);
        f.tracker->removeEventType(tavrin::DeviceConnected);
        QVERIFY(f.tracker->typeIsActive(tavrin::DeviceConnected));
        f.tracker->removeAllEventTypes();
        QVERIFY(f.tracker->watchedTypes.isEmpty());
        f.tracker->addAllEventTypes();
        QCOMPARE(f.tracker->watchedTypes.size(), 17);
    }

    void stateChangesBetweenIdleAndScanningAreNotWritten()
    {
        Fixture f;
        // Events 1 and 2 move between idle and scanning and are dropped. Event 3 goes to syncing
        // and event 4 names no states at all, so both are written.
        f.tracker->Update(Batch({Event(1, "StateChanged", R"({"folder":"f","from":"scanning","to":"idle"})"),
                                 Event(2, "StateChanged", R"({"folder":"f","from":"idle","to":"scanning"})"),
                                 Event(3, "StateChanged", R"({"folder":"f","from":"idle","to":"syncing"})"),
                                 Event(4, "StateChanged", R"({"folder":"f"})")}));
        const QStringList records = f.Records();
        QCOMPARE(records.size(), 2);
        QVERIFY(records[0].startsWith("3\t"));
        QVERIFY(records[1].startsWith("4\t"));
    }

    // The rejected-events poller repeats a rejection on every poll; it is written once until the
    // daemon starts again.
    void rejectionsAreWrittenOnceUntilStarting()
    {
        Fixture f;
        // The two folder rejections differ only in the device, and both must be written: a
        // rejection is known by folder and device together. Five polls of three events therefore
        // give 3 records, not 15.
        const auto fromA = Event(10, "FolderRejected", R"({"folder":"F","device":"A"})");
        const auto fromB = Event(11, "FolderRejected", R"({"folder":"F","device":"B"})");
        const auto device = Event(12, "DeviceRejected", R"({"device":"A"})");
        for (int poll = 0; poll < 5; ++poll)
            f.tracker->Update(Batch({fromA, fromB, device}));
        QCOMPARE(f.Records().size(), 3);

        // Starting clears the sets even when it is not watched.
        f.tracker->removeEventType(tavrin::Starting);
        // Starting itself leaves no record as it is unwatched, but it makes the tracker forget the
        // pair, so fromA is written again: 3 + 1 = 4.
        f.tracker->Update(Batch({Event(13, "Starting", R"({"home":"/h"})"), fromA}));
        QCOMPARE(f.Records().size(), 4);
        QVERIFY(f.Records().last().startsWith("10\t"));
    }

    void nothingChangesWhileBothOutputsAreOff()
    {
        Fixture f;
        const auto rejected = Event(10, "FolderRejected", R"({"folder":"F","device":"A"})");
        f.tracker->Update(Batch({rejected}));
        f.tracker->textOutputActive = false;
        f.tracker->Update(Batch({Event(11, "Starting", "{}"), rejected}));
        // The marker is dropped as well, which is why the final count is 1 and not 2.
        f.tracker->outputText(QStringLiteral("marker"));
        f.tracker->textOutputActive = true;
        f.tracker->Update(Batch({rejected}));
        // The Starting event went unseen, so the pair is still known and not written again.
        QCOMPARE(f.Records().size(), 1);
    }

    // One event that cannot be traced costs its own record only.
    void aFormatterFailureDropsOneRecord()
    {
        Fixture f;
        // Event 1 has no item, type or action and gives no record. Update() still goes on to event
        // 2 and does not throw.
        f.tracker->Update(Batch({Event(1, "ItemStarted", R"({"folder":"f"})"),
                                 Event(2, "ItemStarted", R"({"folder":"f","item":"a","type":"file","action":"update"})")}));
        QCOMPARE(f.Records().size(), 1);
        QVERIFY(f.Records().first().startsWith("2\t"));
    }

    void errorAndMarkerRecords()
    {
        Fixture f;
        QDateTime when = QDateTime::fromString("2026-03-01T14:30:05+01:00", Qt::ISODate);
        // The errors poller publishes its exact form; a plain date-time is read too.
        const QVariant exact = QVariant::fromValue(tavrin::DateFromString("2026-03-01T14:30:05.123456789+01:00"));
        // A null date and an absent one both leave the time column empty but keep its tab, so the
        // columns stay aligned. An absent message becomes <unknown>, and the level does not appear
        // in the record.
        f.tracker->Update({{"errors", QVariantList{QVariantMap{{"when", exact}, {"message", "disk full"}, {"level", 3}},
                                                   QVariantMap{{"when", QVariant()}, {"message", "no date"}},
                                                   QVariantMap{{"message", "absent date"}},
                                                   QVariantMap{{"when", when}}}}});
        QCOMPARE(f.text, "ERROR\t2026-03-01 14:30:05\tError: disk full" + tavrin::CR()
                             + "ERROR\t\tError: no date" + tavrin::CR() + "ERROR\t\tError: absent date" + tavrin::CR()
                             + "ERROR\t2026-03-01 14:30:05\tError: <unknown>" + tavrin::CR());

        f.text.clear();
        // A fixed clock makes the marker's time predictable; it is written without a date and with
        // leading zeros, as 09:05:07.
        f.tracker->now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)); };
        f.tracker->outputText(QStringLiteral("look here"));
        QCOMPARE(f.text, "****************\t09:05:07\t****************\tlook here" + tavrin::CR());
    }

    void bothKeysAreHandledEventsFirst()
    {
        Fixture f;
        QVariantMap payload = Batch({Event(5, "DeviceRejected", R"({"device":"A"})")});
        payload.insert("errors", QVariantList{QVariantMap{{"message", "m"}}});
        f.tracker->Update(payload);
        QCOMPARE(f.Records().size(), 2);
        QVERIFY(f.Records()[0].startsWith("5\t"));
        QVERIFY(f.Records()[1].startsWith("ERROR\t"));
    }

    // The day's log is appended to, never truncated, and keeps its first day's name.
    void eventLogAppendsToTheFirstDaysFile()
    {
        const QString documents = tavrin::platform::SpecialFolders::Documents();
        const QString path = documents + "/tavrin-events-2026-03-01.txt";
        {
            // The inner scope closes the file, so its line is on disk before the tracker opens the
            // same path.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier\n");
        }
        Fixture f;
        QDateTime clock(QDate(2026, 3, 1), QTime(23, 59, 0));
        // The clock is captured by reference, so the later change to it moves the tracker's time
        // too.
        f.tracker->now = [&clock] { return clock; };
        f.tracker->startFileOutput();
        // A second start while the file is already open must leave the output active and the path
        // unchanged.
        f.tracker->startFileOutput();
        QVERIFY(f.tracker->FileOutputActive());
        QCOMPARE(f.tracker->FilePath(), path);
        f.tracker->Update(Batch({Event(1, "DeviceRejected", R"({"device":"A"})")}));
        // The event record is flushed at once.
        QVERIFY(ReadFile(path).startsWith("earlier\n1\t14:30:05\tDeviceRejected"));

        // 23:59:00 plus 120 seconds is 00:01:00 on 2 March. Stopping and starting again must still
        // pick the file named for 1 March.
        clock = clock.addSecs(120); // past midnight
        f.tracker->stopFileOutput();
        f.tracker->startFileOutput();
        f.tracker->outputText(QStringLiteral("after midnight"));
        f.tracker->stopFileOutput();
        QVERIFY(!QFile::exists(documents + "/tavrin-events-2026-03-02.txt"));
        QVERIFY(ReadFile(path).endsWith("\tafter midnight" + tavrin::CR()));
        // The text area got the event and the marker; the "earlier" line exists only in the file.
        QCOMPARE(f.Records().size(), 2);
    }

    void anUnwritableDocumentsFolderLeavesTheTextArea()
    {
        const QString documents = tavrin::platform::SpecialFolders::Documents();
        QDir(documents).removeRecursively();
        QFile blocker(documents);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        Fixture f;
        f.tracker->startFileOutput();
        QVERIFY(!f.tracker->FileOutputActive());
        QVERIFY(f.tracker->FilePath().isEmpty());
        f.tracker->Update(Batch({Event(1, "DeviceRejected", R"({"device":"A"})")}));
        QCOMPARE(f.Records().size(), 1);
        // init() removes a directory, not a plain file of that name, so the blocker has to go here
        // or the next test could not make the folder.
        QFile::remove(documents);
    }

    // Over the wire: the tracker hears both pollers of the stand-in daemon.
    void recordsFromTheDaemon()
    {
        Fixture f;
        mDaemon.appendEvent("StateChanged", QJsonObject{{"folder", "f"}, {"from", "idle"}, {"to", "syncing"}});
        mDaemon.appendEvent("StateChanged", QJsonObject{{"folder", "f"}, {"from", "syncing"}, {"to", "idle"}});
        mDaemon.appendError("Stopping folder (f) - disk full", "2026-12-13T08:00:01+01:00");
        tavrin::Events* events = tavrin::Events::GetInstance();
        tavrin::Errors* errors = tavrin::Errors::GetInstance();
        // Check() returns before the answer is in, so QTRY_COMPARE runs the event loop until the
        // poller is idle again.
        events->Check();
        QTRY_COMPARE(events->state(), tavrin::States::Idle);
        errors->Check();
        QTRY_COMPARE(errors->state(), tavrin::States::Idle);
        const QStringList records = f.Records();
        // Leaving or entering syncing is written in both directions. The filter ignores other
        // events that the daemon may report.
        QCOMPARE(records.filter("\tStateChanged\t").size(), 2);
        QVERIFY(records.contains("ERROR\t2026-12-13 08:00:01\tError: Stopping folder (f) - disk full"));
    }
};

QTEST_GUILESS_MAIN(TestEventTracker)
#include "tst_eventtracker.moc"
