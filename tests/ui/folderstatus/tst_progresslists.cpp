#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "base/App.h"
#include "common/EventTypes.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "daemonclient/Events.h"
#include "events/EventItem.h"
#include "ui/folderstatus/DeviceProgressListController.h"
#include "ui/folderstatus/FileProgressListController.h"
#include "ui/folderstatus/ProgressBarPainter.h"
#include "ui/widgets/ListView.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace tavrin;

namespace {

// These two IDs differ in one respect the tests rely on: initTestCase adds kStudio to the daemon's
// configuration, and kOffice must stay out of it, since sendingListFollowsCompletionReports
// expects an empty name for it.
const QString kStudio = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kOffice = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

EventItemPtr Event(EventTypes type, const QVariantMap& data)
{
    auto event = std::make_shared<EventItem>();
    event->type = type;
    event->hasData = true;
    event->SetData(data);
    return event;
}

// Wraps events in the payload map that Update takes, in the order given; the order matters where a
// batch adds rows, because new rows go to the bottom.
QVariantMap Batch(const QList<EventItemPtr>& events)
{
    return EventItem::ToPayload(EventItemList(events.cbegin(), events.cend()));
}

// Nests one file's statistics as folder, then file, then counters. Progress("photos-id", "b", 80,
// 100) is a report that puts b at 80%.
QVariantMap Progress(const QString& folder, const QString& file, qint64 done, qint64 total)
{
    return {{folder, QVariantMap{{file, QVariantMap{{"bytesDone", done}, {"bytesTotal", total}, {"pulled", 1}}}}}};
}

// Builds a need page with its three sections, where a section left out of the call becomes an
// empty list and not a missing key. Tests that need a missing key or a malformed section write the
// map by hand.
QVariantMap Page(const QStringList& progress, const QStringList& queued = {}, const QStringList& rest = {})
{
    auto section = [](const QStringList& names) {
        QVariantList entries;
        for (const QString& name : names)
            entries.append(QVariantMap{{"name", name}, {"size", 10}});
        return entries;
    };
    return {{"progress", section(progress)}, {"queued", section(queued)}, {"rest", section(rest)}};
}

// Each row as "name percent" with the bar's tag checked against the text.
QStringList Rows(const ListView& view)
{
    // A mismatch is reported as an extra "<cells disagree>" entry, which makes the caller's
    // comparison fail and shows up in its output. QVERIFY can't be used here, because on failure
    // it returns without a value.
    QStringList rows;
    for (int row = 0; row < view.RowCount(); ++row) {
        const QString percent = view.CellTextAt(row, 2);
        if (QString::number(view.CellTagAt(row, 1).toLongLong()) + "%" != percent || !view.CellTextAt(row, 1).isEmpty())
            rows << QStringLiteral("<cells disagree>");
        rows << view.CellTextAt(row, 0) + " " + percent;
    }
    return rows;
}

} // namespace

// Qt Test runs init and cleanup around each test function and again around each data row, so rows
// of a table don't see one another's finished files.
class TestProgressLists : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;
    // View and controller hold plain pointers to each other, so neither keeps the other alive;
    // init and cleanup manage the pair together.
    std::unique_ptr<ListView> mView;
    std::unique_ptr<FileProgressListController> mFiles;

private slots:
    void initTestCase()
    {
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        // The current configuration is fetched and extended, then posted back whole, so that
        // devices and settings already in it are kept.
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        QJsonArray devices = config["devices"].toArray();
        devices.append(QJsonObject{{"deviceID", kStudio}, {"name", "Studio <Mac>"}, {"addresses", QJsonArray{"dynamic"}}});
        config["devices"] = devices;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
    }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        // The reset comes before GetInstance so that App::config points at the new instance and
        // not at one used by the previous test.
        Configuration::ResetForTests();
        App::config = Configuration::GetInstance();
        mView = std::make_unique<ListView>();
        mView->SetColumnCount(3);
        mFiles = std::make_unique<FileProgressListController>(mView.get());
        mView->controller = mFiles.get();
        // Reports for other folders are ignored, so the tests use "photos-id" for data that must
        // count and "music-id" for data that must not.
        mFiles->folderID = "photos-id";
    }

    void cleanup()
    {
        // Teardown runs in the reverse order of init: the controller goes before the view it was
        // built on, and App::config is cleared before the configuration behind it is reset.
        mFiles.reset();
        mView.reset();
        App::config = nullptr;
        Configuration::ResetForTests();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void needPagesAddOnceAndOrderByPercent()
    {
        // One name per section shows that all three are read, in the order progress, queued, rest.
        // Sending the same page again must find the rows by name and add none.
        const QVariantMap page = Page({"a"}, {"b"}, {"c"});
        mFiles->HandleDBNeedUpdate(page);
        QCOMPARE(Rows(*mView), (QStringList{"a 0%", "b 0%", "c 0%"}));
        mFiles->HandleDBNeedUpdate(page);
        QCOMPARE(mView->RowCount(), 3);

        // Reports change rows in place; the next page orders them, highest first.
        mFiles->Update(Batch({Event(DownloadProgress, Progress("photos-id", "b", 80, 100)),
                              Event(DownloadProgress, Progress("photos-id", "c", 45, 100)),
                              Event(DownloadProgress, Progress("photos-id", "x", 10, 100))}));
        QCOMPARE(Rows(*mView), (QStringList{"a 0%", "b 80%", "c 45%", "x 10%"}));
        // This page has none of the three sections, yet it still sorts the rows: 0, 80, 45, 10
        // becomes 80, 45, 10, 0. Sorting therefore belongs to handling a page, not to adding rows.
        mFiles->HandleDBNeedUpdate(QVariantMap{{"other", 1}});
        QCOMPARE(Rows(*mView), (QStringList{"b 80%", "c 45%", "x 10%", "a 0%"}));
        // Entries without a name add nothing.
        mFiles->HandleDBNeedUpdate({{"rest", QVariantList{QVariantMap{{"size", 1}}}}});
        QCOMPARE(mView->RowCount(), 4);
    }

    void downloadReports_data()
    {
        // The values in the rows below are cast to qint64 because Qt Test requires the type
        // streamed in to match the column's type exactly.
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("shown"); // empty: the row left
        QTest::newRow("quarter") << qint64(512) << qint64(2048) << "25%";
        // The fraction is formed first and then scaled: 29 / 100 is stored slightly below 0.29,
        // times 100 gives 28.999..., and dropping the decimals leaves 28. Multiplying before
        // dividing would show 29% and change this row.
        QTest::newRow("truncated, not rounded") << qint64(29) << qint64(100) << "28%";
        QTest::newRow("one third") << qint64(1) << qint64(3) << "33%";
        // Equal counters alone don't mean complete: 0 of 0 stays listed at 0%, whereas 2048 of
        // 2048 removes the row.
        QTest::newRow("zero of zero stays") << qint64(0) << qint64(0) << "0%";
        QTest::newRow("more than the total stays") << qint64(300) << qint64(200) << "150%";
        QTest::newRow("complete leaves") << qint64(2048) << qint64(2048) << "";
    }

    void downloadReports()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, shown);
        // Row a is there to show that a report for x leaves its neighbour alone; x itself has no
        // row yet and is added by the report.
        mFiles->HandleDBNeedUpdate(Page({"a"}));
        mFiles->Update(Batch({Event(DownloadProgress, Progress("photos-id", "x", done, total))}));
        if (shown.isEmpty()) {
            QCOMPARE(Rows(*mView), QStringList{"a 0%"});
            QVERIFY(mFiles->IsFinished("x"));
        } else {
            QCOMPARE(Rows(*mView), (QStringList{"a 0%", "x " + shown}));
        }
    }

    void finishedFilesStayAwayFromPagesButNotFromEvents()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}, {"b"}));
        // A complete report does two things: it removes the row and remembers the name as
        // finished. The second page below still lists a, as a page fetched before the file
        // finished would, and must not bring it back.
        mFiles->Update(Batch({Event(DownloadProgress, Progress("photos-id", "a", 2048, 2048))}));
        QCOMPARE(Rows(*mView), QStringList{"b 0%"});
        mFiles->HandleDBNeedUpdate(Page({"a"}, {"b"}));
        QCOMPARE(Rows(*mView), QStringList{"b 0%"});

        // Finished "update" items leave (an error too); other actions and folders change nothing.
        const QVariantMap finishedB{{"folder", "photos-id"}, {"item", "b"}, {"action", "update"}, {"error", "denied"}};
        mFiles->Update(Batch({Event(ItemFinished, {{"folder", "photos-id"}, {"item", "b"}, {"action", "delete"}}),
                              Event(ItemFinished, {{"folder", "music-id"}, {"item", "b"}, {"action", "update"}})}));
        QCOMPARE(Rows(*mView), QStringList{"b 0%"});
        mFiles->Update(Batch({Event(ItemFinished, finishedB)}));
        QCOMPARE(mView->RowCount(), 0);

        // An item that starts again, or a new report, brings the file back.
        mFiles->Update(Batch({Event(ItemStarted, {{"folder", "photos-id"}, {"item", "a"}, {"action", "update"}}),
                              Event(ItemStarted, {{"folder", "photos-id"}, {"item", "z"}, {"action", "metadata"}})}));
        QCOMPARE(Rows(*mView), QStringList{"a 0%"});
        // Here b was remembered as finished by its ItemFinished event, and an incomplete report
        // overrides that: 1 of 2 lists it again at 50%.
        mFiles->Update(Batch({Event(DownloadProgress, Progress("photos-id", "b", 1, 2))}));
        QCOMPARE(Rows(*mView), (QStringList{"a 0%", "b 50%"}));

        // An unlisted item's ItemFinished is not remembered: a page still lists it.
        mFiles->Update(Batch({Event(ItemFinished, {{"folder", "photos-id"}, {"item", "q"}, {"action", "update"}})}));
        mFiles->HandleDBNeedUpdate(Page({}, {}, {"q"}));
        // Only the presence of q is checked, since it ties with a at 0% and their order isn't the
        // point here.
        QVERIFY(Rows(*mView).contains("q 0%"));
    }

    void otherEventsAndOtherFoldersChangeNothing()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}));
        // This report is complete and names a listed file, so it would remove row a if the folder
        // weren't compared first.
        mFiles->Update(Batch({Event(DownloadProgress, Progress("music-id", "a", 2048, 2048)),
                              Event(RemoteDownloadProgress, {{"folder", "photos-id"}, {"device", kStudio}}),
                              Event(FolderSummary, {{"folder", "photos-id"}}),
                              Event(StateChanged, {{"folder", "photos-id"}, {"to", "idle"}})}));
        // A payload that carries no events must pass through without an exception.
        mFiles->Update({{"errors", QVariantList{}}});
        QCOMPARE(Rows(*mView), QStringList{"a 0%"});
    }

    void malformedDataEndsTheHandlingWhereItIs()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}));
        // The first file's report is applied, the bad second one ends the batch.
        QVariantMap data{{"photos-id", QVariantMap{{"a", QVariantMap{{"bytesDone", 1}, {"bytesTotal", 4}}},
                                                   {"b", QString("not statistics")}}}};
        // QVariantMap iterates in key order, so a is handled before b: a gets 1 of 4, 25%, and
        // then b throws. What was applied before the exception is not rolled back.
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mFiles->Update(Batch({Event(DownloadProgress, data)})));
        QCOMPARE(Rows(*mView), QStringList{"a 25%"});
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mFiles->HandleDBNeedUpdate({{"progress", QString("x")}}));
        // Byte counts must be whole numbers. Had 1.5 of 4 been accepted, the row would have moved
        // from 25% to 37%; the exception has to come before the row is touched.
        const QVariantMap fraction{{"photos-id", QVariantMap{{"a", QVariantMap{{"bytesDone", 1.5}, {"bytesTotal", 4}}}}}};
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mFiles->Update(Batch({Event(DownloadProgress, fraction)})));
        QCOMPARE(Rows(*mView), QStringList{"a 25%"});
    }

    void reportsArriveOverTheEventStream()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}));
        mDaemon.appendEvent("DownloadProgress", QJsonObject::fromVariantMap(Progress("photos-id", "a", 512, 2048)));
        // Check starts a fetch whose result arrives through the event loop, so the comparison is
        // retried with QTRY_COMPARE, not made once.
        Events::GetInstance()->Check();
        QTRY_COMPARE(Rows(*mView), QStringList{"a 25%"});

        // Detached (its window closed), the list hears no more.
        mFiles->Detach();
        // A complete report is used because it would remove the row if the controller were still
        // listening. Waiting for Idle comes before the comparison, as an unchanged list would
        // otherwise match before the event had come in.
        mDaemon.appendEvent("DownloadProgress", QJsonObject::fromVariantMap(Progress("photos-id", "a", 2048, 2048)));
        Events::GetInstance()->Check();
        QTRY_COMPARE(Events::GetInstance()->state(), States::Idle);
        QCOMPARE(Rows(*mView), QStringList{"a 25%"});
    }

    void clearingEmptiesTheListButKeepsWhatFinished()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}, {"b"}));
        // Reporting 2 of 2 makes b finished before Clear, so the page afterwards can tell the two
        // kinds of state apart: rows are dropped, finished names survive.
        mFiles->Update(Batch({Event(DownloadProgress, Progress("photos-id", "b", 2, 2))}));
        mFiles->Clear();
        QCOMPARE(mView->RowCount(), 0);
        QVERIFY(!mFiles->ItemForName("a"));
        // A file still needed later comes back; a finished one does not.
        mFiles->HandleDBNeedUpdate(Page({"a"}, {"b"}));
        QCOMPARE(Rows(*mView), QStringList{"a 0%"});
    }

    void sendingListFollowsCompletionReports()
    {
        ListView view;
        view.SetColumnCount(3);
        DeviceProgressListController devices(&view);
        view.controller = &devices;
        // Device names are looked up in the loaded configuration, which arrives asynchronously.
        // Without the wait, kStudio could be reported before its name is known and get a row with
        // an empty name.
        Configuration::GetInstance()->RequestConfiguration();
        QTRY_VERIFY(Configuration::GetInstance()->configLoaded());

        devices.UpdateFolderCompletion({{"folder", "photos-id"}, {"device", kStudio}, {"completion", 37}});
        QCOMPARE(Rows(view), QStringList{"Studio <Mac> 37%"});
        // An unconfigured device gets an empty name, for good.
        devices.UpdateFolderCompletion({{"device", kOffice}, {"completion", 12.9}});
        QCOMPARE(Rows(view), (QStringList{"Studio <Mac> 37%", " 12%"}));
        // Fractions never reach 100: 99.6 keeps the row.
        devices.UpdateFolderCompletion({{"device", kStudio}, {"completion", 99.6}});
        QCOMPARE(Rows(view), (QStringList{"Studio <Mac> 99%", " 12%"}));
        // Exactly 100 removes the row, and the repeated report below finds no row and must not
        // create one.
        devices.UpdateFolderCompletion({{"device", kStudio}, {"completion", 100}});
        QCOMPARE(Rows(view), QStringList{" 12%"});
        devices.UpdateFolderCompletion({{"device", kStudio}, {"completion", 100}});
        QCOMPARE(Rows(view), QStringList{" 12%"});
        // Back at the bottom; no completion reads 0; bad values change nothing.
        devices.UpdateFolderCompletion({{"device", kStudio}});
        QCOMPARE(Rows(view), (QStringList{" 12%", "Studio <Mac> 0%"}));
        devices.UpdateFolderCompletion({{"device", kStudio}, {"completion", "lots"}});
        devices.UpdateFolderCompletion({{"device", QVariantList{1}}, {"completion", 5}});
        QCOMPARE(Rows(view), (QStringList{" 12%", "Studio <Mac> 0%"}));
        // The name appears as it was configured, with its angle brackets unescaped.
        QCOMPARE(devices.ItemForID(kStudio)->ExpandedText(),
                 "Device Name: Studio <Mac>" + QString("\n") + "Devcie ID: " + kStudio);

        // A header click, were it allowed, keeps the order of first report.
        devices.HandleSortRequest(0, -1);
        QCOMPARE(Rows(view), (QStringList{" 12%", "Studio <Mac> 0%"}));
    }

    void barsAreDrawnFromTheCellTag_data()
    {
        QTest::addColumn<qint64>("percent");
        QTest::addColumn<int>("width");
        QTest::newRow("0") << qint64(0) << 0;
        QTest::newRow("37") << qint64(37) << 71;
        QTest::newRow("50") << qint64(50) << 96;
        QTest::newRow("100") << qint64(100) << 192;
        QTest::newRow("150 runs past the track") << qint64(150) << 288;
    }

    void barsAreDrawnFromTheCellTag()
    {
        QFETCH(qint64, percent);
        QFETCH(int, width);
        const QRect cell(0, 0, 200, 20);
        // The track is the cell inset by 4 on each side: 200 - 8 = 192 wide and 20 - 8 = 12 high.
        QCOMPARE(ProgressBarPainter::TrackRect(cell), QRectF(4, 4, 192, 12));
        // The bar takes its share of the track's width in whole pixels: 37% of 192 is 71.04,
        // giving 71. The share isn't capped, so 150% gives 288, and keeping that inside the cell
        // is left to Paint.
        QCOMPARE(ProgressBarPainter::BarRect(cell, percent), QRectF(4, 4, width, 12));
    }

    void thePainterDrawsTrackAndBarInColumnOneOnly()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}));
        mFiles->Update(Batch({Event(DownloadProgress, Progress("photos-id", "a", 37, 100))}));
        QImage image(200, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Paint returns false and draws nothing for a column other than 1, and likewise for row 1,
        // which doesn't exist in this one-row list. The white pixel below confirms it.
        QVERIFY(!ProgressBarPainter::Paint(painter, *mView, 0, 2, QRect(0, 0, 200, 20)));
        QVERIFY(!ProgressBarPainter::Paint(painter, *mView, 1, 1, QRect(0, 0, 200, 20)));
        QCOMPARE(image.pixel(100, 10), qRgb(255, 255, 255));
        QVERIFY(ProgressBarPainter::Paint(painter, *mView, 0, 1, QRect(0, 0, 200, 20)));
        painter.end();
        // At 37% the bar covers x from 4 up to 75, so x = 40 hits the bar and x = 150 the bare
        // track.
        QCOMPARE(image.pixel(40, 10), qRgb(0x32, 0xD7, 0x4B));
        QCOMPARE(image.pixel(150, 10), qRgb(0x22, 0x22, 0x22));
        QCOMPARE(image.pixel(100, 1), qRgb(255, 255, 255)); // the inset stays free
    }

    // Above 100 % the bar runs past the track's end, but never out of its cell into the "%"
    // column beside it.
    void aBarAbove100StaysInItsCell()
    {
        mFiles->HandleDBNeedUpdate(Page({"a"}));
        // The tag is set directly, without a report, since the painter reads its percentage from
        // there. At 150 the bar would reach x = 4 + 288 = 292, well past the cell's edge at 200.
        mView->SetCellTag(0, 1, 150);
        QImage image(300, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QVERIFY(ProgressBarPainter::Paint(painter, *mView, 0, 1, QRect(0, 0, 200, 20)));
        // Painting goes on after the cell: nothing of the cell's clip is left behind.
        painter.fillRect(QRect(299, 0, 1, 20), Qt::blue);
        painter.end();
        QCOMPARE(image.pixel(190, 10), qRgb(0x32, 0xD7, 0x4B));
        // The image is wider than the cell so that spilled pixels would show; the loop stops
        // before 299, the column filled in blue above.
        for (int x = 200; x < 299; ++x)
            QCOMPARE(image.pixel(x, 10), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(299, 10), qRgb(0, 0, 255));
    }
};

// The test class is declared in a .cpp file, so its generated moc code has to be included here for
// Q_OBJECT and the private slots to work.
QTEST_MAIN(TestProgressLists)
#include "tst_progresslists.moc"
