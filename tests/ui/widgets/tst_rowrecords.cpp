/*
 * Checks the records behind the folder and device rows: their tip text, their transfer flags and
 * the status dot chosen for them. A transfer flag is not stored as a boolean; setting it stamps
 * the current clock reading, and reading it compares that stamp with the clock again. Tests of
 * that ageing therefore replace the clock with one they can move by hand, and cleanup puts the
 * real one back. The dot tests are tables that pair a row's state with the picture name expected
 * for it.
 */
#include "common/LocalizedConstants.h"
#include "ui/widgets/CheckedFolderListItem.h"
#include "ui/widgets/DeviceListItem.h"
#include "ui/widgets/FolderListItem.h"
#include "ui/widgets/StatusDots.h"

#include <QtTest>

#include <chrono>
#include <optional>

using namespace tavrin;

class TestRowRecords : public QObject {
    Q_OBJECT
private slots:
    // The injected clocks capture a local variable by reference, so one left installed would read
    // a dead variable in the next test.
    void cleanup() { FolderListItem::SetClockForTests(nullptr); }
    void folderTipHasFourLinesInOrder();
    void checkedFolderKeepsItsTipApart();
    void transferFlagsLastThirtySeconds_data();
    void transferFlagsLastThirtySeconds();
    void writingFalseDoesNotEndATransfer();
    void transfersAreAgedOnTheMonotonicClock();
    void newDeviceRowIsUnknown();
    void folderDot_data();
    void folderDot();
    void deviceDot_data();
    void deviceDot();
};

void TestRowRecords::folderTipHasFourLinesInOrder()
{
    FolderListItem item;
    item.Label = "Docs";
    item.id = "abcd-1234";
    item.Path = "/Users/x/Docs";
    item.Type = "sendreceive";
    // The tip is built from the fields as they stand at this call, so they are filled in first.
    item.SetExpandedText();
    QCOMPARE(item.expandedText.split(CR()),
             (QStringList{"Label: Docs", "ID: abcd-1234", "Path: /Users/x/Docs", "Type: sendreceive"}));

    FolderListItem empty;
    empty.SetExpandedText();
    // Empty fields keep their lines, so the tip has four lines even for a blank row.
    QCOMPARE(empty.expandedText.split(CR()), (QStringList{"Label: ", "ID: ", "Path: ", "Type: "}));
}

void TestRowRecords::checkedFolderKeepsItsTipApart()
{
    CheckedFolderListItem item;
    QVERIFY(!item.Checked);
    QVERIFY(item.deviceIDLookupDict.isEmpty());
    item.Label = "Photos";
    item.id = "p-1";
    item.Path = "/p";
    item.Type = "sendonly";
    FolderListItem& asFolder = item;
    asFolder.SetExpandedText(); // reaches the checked row's own form
    QCOMPARE(item.ExpandedText.split(CR()), (QStringList{"Label: Photos", "ID: p-1", "Path: /p", "Type: sendonly"}));
    // The two names differ only in the case of their first letter. The checked row fills its own
    // ExpandedText, and the inherited expandedText must stay untouched.
    QVERIFY(item.expandedText.isEmpty());
}

void TestRowRecords::transferFlagsLastThirtySeconds_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<qint64>("later");
    QTest::addColumn<bool>("transferring");
    QTest::newRow("download, at once") << false << qint64(0) << true;
    // This row and the next pin the limit: at an age of 29,999 ms the transfer still counts, at
    // exactly 30,000 ms it no longer does.
    QTest::newRow("download, 29.999 s later") << false << qint64(29'999) << true;
    QTest::newRow("download, 30 s later") << false << qint64(30'000) << false;
    QTest::newRow("upload, 10 s later") << true << qint64(10'000) << true;
    QTest::newRow("upload, 31 s later") << true << qint64(31'000) << false;
}

void TestRowRecords::transferFlagsLastThirtySeconds()
{
    QFETCH(bool, remote);
    QFETCH(qint64, later);
    QFETCH(bool, transferring);
    qint64 now = 5'000'000;
    // The clock returns the variable itself, not a copy, so adding to now later moves time forward
    // for the item.
    FolderListItem::SetClockForTests([&now] { return now; });

    FolderListItem item;
    QVERIFY(!item.CurrentlySyncing());
    if (remote)
        item.SetCurrentlyUploading(true);
    else
        item.SetCurrentlyDownloading(true);
    // The setter stores the clock reading. An upload is stamped in
    // LastRemoteDownloadProgressEvent, as it is the remote side that downloads.
    QCOMPARE(remote ? item.LastRemoteDownloadProgressEvent : item.LastDownloadProgressEvent, std::optional<qint64>(now));
    now += later;
    QCOMPARE(remote ? item.CurrentlyUploading() : item.CurrentlyDownloading(), transferring);
    // The two directions are stamped apart, so setting one must not switch on the other.
    QVERIFY(!(remote ? item.CurrentlyDownloading() : item.CurrentlyUploading()));
    QCOMPARE(item.CurrentlySyncing(), transferring);
}

void TestRowRecords::writingFalseDoesNotEndATransfer()
{
    qint64 now = 5'000'000;
    FolderListItem::SetClockForTests([&now] { return now; });
    FolderListItem item;
    item.SetCurrentlyDownloading(true);
    now += 5'000;
    item.SetCurrentlyDownloading(false);
    item.SetCurrentlyUploading(false);
    // The stamp from 5,000 ms ago is still within the thirty seconds, so writing false neither
    // cleared it nor, for the upload, created one.
    QVERIFY(item.CurrentlyDownloading());
    QVERIFY(!item.LastRemoteDownloadProgressEvent);
}

// The system's own clock, not the tests' one: a progress is dated on the monotonic clock, which a
// wall clock stepped back an hour does not move, so the folder stops syncing 30 s after its last
// progress whatever the time of day says. The wall clock's reading lies decades away from it.
void TestRowRecords::transfersAreAgedOnTheMonotonicClock()
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto monotonic = [] { return duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    const auto wall = [] { return duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count(); };
    FolderListItem item;
    // Readings taken on both sides of the setters bracket the stamps without having to replace the
    // clock.
    const qint64 before = monotonic();
    item.SetCurrentlyDownloading(true);
    item.SetCurrentlyUploading(true);
    const qint64 after = monotonic();
    // The product is 86,400,000 ms, one day. If the clocks read closer than that, a stamp from the
    // wrong one might pass the range check below.
    QVERIFY(qAbs(wall() - after) > 24 * 3600 * 1000LL); // the two clocks can be told apart here
    for (const std::optional<qint64>& seen : {item.LastDownloadProgressEvent, item.LastRemoteDownloadProgressEvent}) {
        QVERIFY(seen);
        // Both ends are inclusive because the readings and the stamp can fall within the same
        // millisecond.
        QVERIFY2(*seen >= before && *seen <= after,
                 qPrintable(QStringLiteral("%1 not within %2..%3").arg(*seen).arg(before).arg(after)));
    }
    QVERIFY(item.CurrentlySyncing());
}

void TestRowRecords::newDeviceRowIsUnknown()
{
    DeviceListItem item;
    // A fresh row starts with a real word rather than an empty state, and deviceDot_data expects
    // the gray dot for it.
    QCOMPARE(item.State, QString("unknown"));
    QVERIFY(!item.Paused);
    QVERIFY(item.id.isEmpty() && item.Name.isEmpty() && item.data.isEmpty());
}

void TestRowRecords::folderDot_data()
{
    QTest::addColumn<bool>("syncing");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("inSync");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("dot");
    QTest::addColumn<QString>("stateAfter");
    // A running transfer outranks the idle state, and State itself ends up as "syncing", which is
    // why the table has a stateAfter column.
    QTest::newRow("transferring wins") << true << "idle" << true << false << "circle20blue" << "syncing";
    QTest::newRow("syncing") << false << "Syncing" << false << false << "circle20blue" << "Syncing";
    QTest::newRow("scanning") << false << "scanning" << false << false << "circle20gray" << "scanning";
    // States are matched without regard to case, yet the row keeps its own spelling afterwards.
    QTest::newRow("idle in sync") << false << "IDLE" << true << false << "circle20green" << "IDLE";
    QTest::newRow("idle behind") << false << "idle" << false << false << "circle20yellow" << "idle";
    // InSync is true here and the dot is still red, so it matters for idle but does not soften an
    // error.
    QTest::newRow("error") << false << "error" << true << false << "circle20red" << "error";
    QTest::newRow("paused, no state") << false << "" << false << true << "circle20yellow" << "";
    // A word that merely begins like a known state must not be taken for it; it gets the gray dot.
    QTest::newRow("unknown word") << false << "sync-preparing" << false << false << "circle20gray" << "sync-preparing";
}

void TestRowRecords::folderDot()
{
    QFETCH(bool, syncing);
    QFETCH(QString, state);
    QFETCH(bool, inSync);
    QFETCH(bool, paused);
    QFETCH(QString, dot);
    QFETCH(QString, stateAfter);
    FolderListItem item;
    item.State = state;
    item.InSync = inSync;
    item.Paused = paused;
    // The flag is set on the real clock, since cleanup removed any injected one, and is read again
    // at once, well inside the thirty seconds.
    if (syncing)
        item.SetCurrentlyDownloading(true);
    QCOMPARE(StatusDots::ForFolder(item), dot);
    QCOMPARE(item.State, stateAfter);
}

void TestRowRecords::deviceDot_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("dot");
    QTest::newRow("online") << "online" << "circle20green";
    QTest::newRow("offline") << "offline" << "circle20red";
    QTest::newRow("paused") << "paused" << "circle20orange";
    QTest::newRow("unknown") << "unknown" << "circle20gray";
    // Any word outside the known ones falls back to the same gray as "unknown".
    QTest::newRow("other") << "rebooting" << "circle20gray";
    // The last three rows repeat known states with other capitals and expect the same dots.
    QTest::newRow("Online") << "Online" << "circle20green";
    QTest::newRow("OFFLINE") << "OFFLINE" << "circle20red";
    QTest::newRow("Paused") << "Paused" << "circle20orange";
}

void TestRowRecords::deviceDot()
{
    QFETCH(QString, state);
    QFETCH(QString, dot);
    QCOMPARE(StatusDots::ForDeviceState(state), dot);
}

// The records and dot names need no window, so this main creates no GUI application and the test
// can run without a display.
QTEST_GUILESS_MAIN(TestRowRecords)
#include "tst_rowrecords.moc"
