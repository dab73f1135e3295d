#include "base/App.h"
#include "common/EventTypes.h"
#include "common/LocalizedConstants.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/EventBatch.h"
#include "daemonclient/FolderStatusCheck.h"
#include "events/EventItem.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindowHooks.h"
#include "widgetkit/ExternalOpener.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"
#include "platform/OutsideText.h"

#include <QDir>
#include <QMenu>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

using namespace tavrin;

namespace {

// Builds one folder as the configuration lists it. A reload compares whole entries, so a test that
// wants a folder to count as unchanged has to pass the same path and paused flag again, not only
// the same id.
QVariantMap FolderEntry(const QString& id, const QString& label, const QString& path = QStringLiteral("/data/x"),
                   bool paused = false)
{
    return {{"id", id}, {"label", label}, {"path", path}, {"type", "sendreceive"}, {"paused", paused}};
}

// Wraps the entries in the shape that Update reads. Without a chosen sort the rows come in the
// order of this list, which many tests rely on when they ask for row 0 or 1.
QVariantMap Payload(const QVariantList& folders)
{
    return {{"folders", folders}, {"devices", QVariantList()}, {"version", 37}};
}

// Sets the type and the data alone, so a test built on it shows what a handler makes of these two,
// without the parsing that events from a daemon answer go through.
EventItem Event(EventTypes type, const QVariantMap& data)
{
    EventItem event;
    event.type = type;
    event.SetData(data);
    return event;
}

// Reads the rows as they are shown, so one comparison checks order and number at once, and also
// that filtered rows are absent.
QStringList Column0(const ListView& view)
{
    QStringList texts;
    for (int row = 0; row < view.RowCount(); ++row)
        texts << view.CellTextAt(row, 0);
    return texts;
}

// Exposes the list events the view raises.
class Controller : public FolderListController {
public:
    using FolderListController::FolderListController;
    // The callers read Content from the result without a check, so the handler has to return a tip
    // object even for a row that does not exist. Row 5 of a list with one row gives a tip with
    // empty text.
    tavrin::CellTip* Tip(qint64 row, qint64 column) { return HandleCellTipRequest(row, column); }
    // A direction of -1 sorts descending: on column 0 it gives gamma, delta, beta, Alpha.
    void HeaderClick(qint64 column, qint64 direction) { HandleSortRequest(column, direction); }
};

} // namespace

class TestFolderListController : public QObject {
    Q_OBJECT

    TestHome mHome;
    // A member of the test object, so it outlives the single tests: folders posted to it and
    // figures set on it in one test are not undone by init.
    StandinDaemon mDaemon;
    std::unique_ptr<ListView> mView;
    // Declared after the view whose pointer it is given, so that it is destroyed first even when
    // the members go without cleanup having run.
    std::unique_ptr<Controller> mController;

    // The cast gives null for a row without a folder record, and callers use the result unchecked,
    // so the row has to exist. A reload can put another record on a row, so tests ask again after
    // an Update instead of keeping the pointer.
    FolderListItemPtr Row(int row) const { return std::dynamic_pointer_cast<FolderListItem>(mView->RowTagAt(row)); }
    // Works the dot out from the record, not from what was painted, so it is right even if the row
    // was not redrawn. Tests that care about the redraw watch the model's dataChanged signal as
    // well.
    QString Dot(int row) const { return StatusDots::ForFolder(*Row(row)); }
    // The status is told by the tip of column 1; the tip of column 0 gives the row's expanded text
    // instead.
    QString StatusTip(int row) { return mController->Tip(row, 1)->Content; }

private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can count on a
    // daemon that listens.
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    // Runs before each test function and before each row of a data-driven one. The client's shared
    // state is reset before it is connected to the daemon, so nothing of the former test's
    // connection is carried over.
    void init()
    {
        DaemonClientTestEnv::ResetAll();
        DaemonClientTestEnv::Connect(mDaemon);
        Configuration::ResetForTests();
        MainWindowHooks::ResetForTests();
        // A clock that stands still: a transfer stamp set in a test does not age, so the 30 s for
        // which a row shows "syncing" cannot run out on a slow machine. The other side is that a
        // test has to end transfers itself.
        FolderListItem::SetClockForTests([] { return qint64(1000000); });
        App::emailAddress.clear();
        mView = std::make_unique<ListView>();
        // Column 0 holds the folder's name; column 1 is the status, whose cell text stays empty
        // since the dot is drawn from the record.
        mView->SetColumnCount(2);
        mController = std::make_unique<Controller>(mView.get());
        // The link goes both ways: the controller got the view above, and the view gets a plain
        // pointer back. Ownership stays with the two smart pointers of this class.
        mView->controller = mController.get();
    }

    // Also runs when a check failed and left the test early. Hooks can hold references to a test's
    // local variables, as in contextMenuAndCommands, so they are taken out here and not at the end
    // of that test.
    void cleanup()
    {
        // The controller goes before the view, because it was given a pointer to it.
        mController.reset();
        mView.reset();
        FolderListItem::SetClockForTests(nullptr);
        MainWindowHooks::ResetForTests();
        App::emailAddress.clear();
    }

    // Runs while the test object still exists, so the client's shared state is reset before the
    // daemon it was connected to is destroyed.
    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void rowsFollowConfigurationPayloads()
    {
        // A label that is empty and a label that is missing are two cases: the empty one falls
        // back to the folder's id, "e2", while an entry without the key shows "<unknown>".
        QVariantMap noLabel = FolderEntry("n0id", "");
        noLabel.remove("label");
        mController->Update(Payload({FolderEntry("b1", "Photos"), FolderEntry("e2", ""), noLabel}));
        QCOMPARE(Column0(*mView), (QStringList{"Photos", "e2", "<unknown>"}));
        QCOMPARE(mView->CellTextAt(0, 1), QString());
        // Label, id and path joined by single spaces. The sorting and filter test depends on this
        // form.
        QCOMPARE(Row(0)->rowText, QString("Photos b1 /data/x"));

        // Give a row a state; a reload that moves and pauses its folder starts it over without one.
        mController->HandleEvent(Event(StateChanged, {{"folder", "b1"}, {"from", "idle"}, {"to", "scanning"}}));
        QCOMPARE(Row(0)->State, QString("scanning"));
        // The new payload also puts b1 in the second row and leaves out e2 and the folder without
        // a label, so rows have to be moved and removed, not only filled again.
        mController->Update(Payload({FolderEntry("z9", "Zeta"), FolderEntry("b1", "Photos", "/p", true)}));
        QCOMPARE(Column0(*mView), (QStringList{"Zeta", "Photos"}));
        QCOMPARE(Row(1)->State, QString());
        // A running folder of which the daemon has told nothing is grey, not green: being in sync
        // has to be reported before it is shown.
        QCOMPARE(Dot(0), QString("circle20gray"));
        QCOMPARE(Dot(1), QString("circle20yellow")); // paused from the configuration
        QCOMPARE(StatusTip(1), QString("paused"));
    }

    void firstPayloadAsksEveryFolderOverHttpAndReloadDoesNot()
    {
        // The daemon's own configuration is read, changed and posted back whole, so only its
        // folders differ from what it served before.
        const QString config = QString::fromUtf8(mDaemon.get("/rest/system/config").body);
        QJsonObject object = QJsonDocument::fromJson(config.toUtf8()).object();
        QJsonArray folders;
        for (const QString id : {"aaa-111", "bbb-222"}) {
            folders.append(QJsonObject{{"id", id}, {"label", id}, {"path", mHome.path() + "/" + id}, {"type", "sendreceive"},
                                       {"devices", QJsonArray()}});
            QDir().mkpath(mHome.path() + "/" + id);
        }
        object["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(object).toJson()).status, 200);
        // The first folder has all of its 10 bytes and needs none, which has to end in green. The
        // second has 4 of 10 and needs the other 6 while syncing, which has to end in blue.
        mDaemon.setFolderFigures({{"folder", "aaa-111"}, {"globalBytes", 10}, {"inSyncBytes", 10}, {"localBytes", 10},
                                  {"needBytes", 0}, {"state", "idle"}});
        mDaemon.setFolderFigures({{"folder", "bbb-222"}, {"globalBytes", 10}, {"inSyncBytes", 4}, {"localBytes", 4},
                                  {"needBytes", 6}, {"state", "syncing"}});
        // Drops the configuration requests made above, so that what is logged from here on was
        // caused by Update.
        mDaemon.clearRequests();

        mController->Update(Payload({FolderEntry("aaa-111", "A"), FolderEntry("bbb-222", "B")}));
        // The status answers come one by one through the event loop, so each state is polled for.
        // Once both are there, both requests are in the log and can be counted.
        QTRY_COMPARE(Row(0)->State, QString("idle"));
        QTRY_COMPARE(Row(1)->State, QString("syncing"));
        QCOMPARE(Dot(0), QString("circle20green"));
        QCOMPARE(StatusTip(0), QString("in sync"));
        QCOMPARE(Dot(1), QString("circle20blue"));
        const auto asked = mDaemon.requests("/rest/db/status");
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked.at(0).query.contains("bbb-222")); // the last listed goes first

        mDaemon.clearRequests();
        mController->Update(Payload({FolderEntry("aaa-111", "A"), FolderEntry("bbb-222", "B")}));
        // A request that must not come cannot be waited for, so a wrong one is given 200 ms to
        // turn up. The entries are the same as before, so both records are kept and there is
        // nothing to ask.
        QTest::qWait(200);
        QCOMPARE(mDaemon.requests("/rest/db/status").size(), 0);
    }

    // A payload after a save lists the folders anew. A folder listed before whose entry is the
    // same, its label aside, keeps its record: its state, in-sync flag, summary, error and
    // transfer stamps, and so its dot and tip. A new or changed folder starts over, and the
    // daemon is asked for its status alone.
    void reloadKeepsWhatTheDaemonToldOfAFolder_data()
    {
        // "next" is the second payload; "startOver" names the folders whose record has to begin
        // anew, which are also the only ones the daemon may be asked about.
        QTest::addColumn<QVariantList>("next");
        QTest::addColumn<QStringList>("startOver");
        const QVariantMap one = FolderEntry("f1", "One", "/p1");
        const QVariantMap two = FolderEntry("f2", "Two", "/p2");
        const QVariantMap three = FolderEntry("f3", "Three", "/p3");
        QTest::newRow("the same folders") << QVariantList{one, two, three} << QStringList();
        QTest::newRow("another folder's label") << QVariantList{one, FolderEntry("f2", "Renamed", "/p2"), three}
                                                << QStringList();
        QTest::newRow("its own label") << QVariantList{FolderEntry("f1", "Renamed", "/p1"), two, three} << QStringList();
        // A change to the paused flag makes an entry a different one, so f2 loses the "syncing" it
        // had, while its neighbours f1 and f3 keep theirs.
        QTest::newRow("another folder paused") << QVariantList{one, FolderEntry("f2", "Two", "/p2", true), three}
                                               << QStringList{"f2"};
        QVariantMap shared = two;
        // The devices of a folder are not shown in its row, yet a change there starts the record
        // over too: the whole entry is compared, its label aside.
        shared["devices"] = QVariantList{QVariantMap{{"deviceID", "ABC"}}};
        QTest::newRow("another folder shared anew") << QVariantList{one, shared, three} << QStringList{"f2"};
        // f4 comes first, so f1 moves from row 0 to row 1 and f3 stays in row 2. The kept state
        // has to follow the folder's id and not its row number.
        QTest::newRow("a folder added, another gone") << QVariantList{FolderEntry("f4", "Four"), one, three}
                                                     << QStringList{"f4"};
        QTest::newRow("its own folder moved") << QVariantList{FolderEntry("f1", "One", "/moved"), two, three}
                                              << QStringList{"f1"};
    }
    // Gives three folders three different states, loads the second payload, and then checks two
    // things that have to agree: which folders the daemon was asked about, and which rows lost
    // their state.
    void reloadKeepsWhatTheDaemonToldOfAFolder()
    {
        QFETCH(QVariantList, next);
        QFETCH(QStringList, startOver);
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        // The check asks for one folder after another, so a moment without an open request is not
        // yet the end. It is done when nothing is outstanding, no next request is being held back
        // and no folder is left on the list.
        const auto chainDone = [check] { return !check->requestOutstanding() && !check->paced() && check->FoldersToCheck.isEmpty(); };
        const QVariantList first{FolderEntry("f1", "One", "/p1"), FolderEntry("f2", "Two", "/p2"), FolderEntry("f3", "Three", "/p3")};
        mController->Update(Payload(first));
        // The first payload asks about all of its folders. That round has to be over, or its late
        // answers could change the states set below, and its requests would be counted as those of
        // the second payload.
        QTRY_VERIFY(chainDone());
        // f1 quiet and in sync, f3 stopped with an error, f2 receiving.
        const QVariantMap even{{"globalBytes", 5}, {"inSyncBytes", 5}, {"localBytes", 5}, {"needBytes", 0}, {"state", "idle"}};
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", even}}));
        // The folder's id is read from the parentheses and the reason from what follows the dash,
        // so f3 gets the state "error" and the tip "disk on fire".
        mController->HandleErrors({{"errors", QVariantList{QVariantMap{{"message", "Stopping folder \"Three\" (f3) - disk on fire"}}}}});
        // The report is keyed by folder id, and an empty map under the key is enough to mark the
        // folder as receiving.
        mController->HandleEvent(Event(DownloadProgress, {{"f2", QVariantMap()}}));
        const QMap<QString, QPair<QString, QString>> told{{"f1", {"circle20green", "in sync"}},
                                                         {"f2", {"circle20blue", "syncing"}},
                                                         {"f3", {"circle20red", "disk on fire"}}};
        mDaemon.clearRequests();

        mController->Update(Payload(next));
        QTRY_VERIFY(chainDone());
        QStringList asked;
        for (const auto& request : mDaemon.requests("/rest/db/status"))
            asked << QUrlQuery(request.query).queryItemValue("folder");
        asked.removeDuplicates(); // the network layer sends a request again on a cut kept connection
        // For the cases with an empty list this demands that no status request was made at all.
        QCOMPARE(asked, startOver);

        QCOMPARE(mView->RowCount(), next.size());
        for (int row = 0; row < mView->RowCount(); ++row) {
            const QVariantMap entry = next.at(row).toMap();
            const QString id = entry.value("id").toString();
            QCOMPARE(Row(row)->id, id);
            // Label, expanded text and entry have to be those of the new payload even where the
            // record is kept. In the "its own label" case the row reads "Renamed" and still shows
            // the green dot it had as "One".
            QCOMPARE(mView->CellTextAt(row, 0), entry.value("label").toString());
            QVERIFY(Row(row)->expandedText.contains(entry.value("label").toString()));
            QCOMPARE(Row(row)->data, entry);
            // A record that started over has no state word, so its dot follows the paused flag
            // alone: yellow for f2 in the paused case, grey for the added f4.
            if (startOver.contains(id) || !told.contains(id)) {
                QCOMPARE(Row(row)->State, QString());
                QCOMPARE(Dot(row), QString(Row(row)->Paused ? "circle20yellow" : "circle20gray"));
                continue;
            }
            QCOMPARE(Dot(row), told[id].first);
            QCOMPARE(StatusTip(row), told[id].second);
        }
        // f1 starts over only in the case where it moved; there its summary is gone with the old
        // record, so these two checks do not apply.
        if (const FolderListItemPtr kept = mController->ItemForID("f1"); !startOver.contains("f1")) {
            QCOMPARE(kept->Summary.toMap(), even);
            QVERIFY(kept->InSync);
        }
    }

    // In a summary a figure that is missing reads as 0. An error object taken for a status would
    // thus have 0 bytes of 0 and none needed, which looks just like a folder in sync.
    void errorAnswerNeverTurnsFolderGreen()
    {
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(R"({"error":"no such folder"})", 500));
        mController->Update(Payload({FolderEntry("ccc-333", "C")}));
        // Nothing in the row tells when the failed answer was handled, so the test waits until the
        // request was made and then leaves 100 ms for the answer.
        mDaemon.waitForRequests("/rest/db/status", 1);
        QTest::qWait(100);
        QCOMPARE(Row(0)->State, QString());
        QCOMPARE(Dot(0), QString("circle20gray"));
        // An error object in a 200 answer is no status either.
        mController->HandleForcedStatusUpdate("ccc-333", {{"error", "folder not found"}});
        QCOMPARE(Row(0)->State, QString());
        QVERIFY(!Row(0)->InSync);
    }

    void summariesStatesAndProgress_data()
    {
        QTest::addColumn<QVariantMap>("summary");
        QTest::addColumn<QString>("dot");
        QTest::addColumn<QString>("tip");
        // The starting point for the cases below: each changes or removes one key of it, so a
        // failing case points at the rule for that key.
        const QVariantMap even{{"globalBytes", 5}, {"inSyncBytes", 5}, {"localBytes", 5}, {"needBytes", 0}, {"state", "idle"}};
        QTest::newRow("in sync") << even << "circle20green" << "in sync";
        QVariantMap need = even;
        need["needBytes"] = 1;
        // One needed byte is enough to deny the green dot, although the other figures are equal at
        // 5. The folder is idle, but the tip has to say that this is not the same as in sync.
        QTest::newRow("needs bytes") << need << "circle20yellow" << QString::fromUtf8("idle \u2014 not in sync");
        QVariantMap local = even;
        // Here nothing is needed, yet 4 local bytes differ from 5 global ones. The folder holds
        // something other than the shared state, so it is not in sync either.
        local["localBytes"] = 4;
        QTest::newRow("local differs") << local << "circle20yellow" << QString::fromUtf8("idle \u2014 not in sync");
        QVariantMap noState = even;
        noState.remove("state");
        QTest::newRow("state missing means idle") << noState << "circle20green" << "in sync";
        QVariantMap scanning = even;
        scanning["state"] = "scanning";
        // The figures are those of a folder in sync, but a folder that is scanning stays grey:
        // green needs the idle state as well as even figures.
        QTest::newRow("scanning") << scanning << "circle20gray" << "scanning";
        QVariantMap paused = even;
        paused["state"] = "paused";
        QTest::newRow("paused") << paused << "circle20yellow" << "paused";
    }

    void summariesStatesAndProgress()
    {
        QFETCH(QVariantMap, summary);
        QFETCH(QString, dot);
        QFETCH(QString, tip);
        mController->Update(Payload({FolderEntry("f1", "One")}));
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", summary}}));
        QCOMPARE(Dot(0), dot);
        QCOMPARE(StatusTip(0), tip);
        // Download progress makes the row blue ("syncing") whatever its state, for 30 s; but no
        // transfer goes on in a paused folder: a report read then was sent before the pause.
        mController->HandleEvent(Event(DownloadProgress, {{"f1", QVariantMap()}, {"unlisted", QVariantMap()}}));
        // The paused case ends here: the report must leave its dot and tip alone. The checks after
        // this block are for the other states, which all give way to "syncing".
        if (tip == "paused") {
            QCOMPARE(StatusTip(0), tip);
            QCOMPARE(Dot(0), dot);
            return;
        }
        QCOMPARE(StatusTip(0), QString("syncing"));
        QCOMPARE(Dot(0), QString("circle20blue"));
        // The record's state word itself reads "syncing" now; it is not only the dot and the tip
        // that changed.
        QCOMPARE(Row(0)->State, QString("syncing"));
    }

    // The same summaries as the stream brings them, read from a parsed answer: the row keeps the
    // summary as the Qt reader gives it, also once the batch's records are gone, and for an answer
    // too large to be shared.
    void summariesReadFromAnAnswer_data()
    {
        // Fills in the columns and rows for the test that is running now, so both tests go through
        // the same cases and cannot drift apart.
        summariesStatesAndProgress_data();
    }
    void summariesReadFromAnAnswer()
    {
        QFETCH(QVariantMap, summary);
        QFETCH(QString, dot);
        QFETCH(QString, tip);
        // The filler sits in a different event, so the summary is the same both times while the
        // answer around it grows by 3 MiB. The small answer may be shared by the row; the large
        // one may not.
        for (const qsizetype filler : {qsizetype(0), qsizetype(3 * 1024 * 1024)}) {
            mController->Update(Payload({FolderEntry("f1", "One")}));
            const QJsonObject event{{"type", "FolderSummary"},
                                    {"data", QJsonObject{{"folder", "f1"}, {"summary", QJsonObject::fromVariantMap(summary)}}}};
            // The filler's event comes first, which puts the folder summary at index 1 of the
            // parsed list.
            QJsonArray answer{QJsonObject{{"type", "Starting"}, {"data", QJsonObject{{"filler", QString(filler, 'x')}}}}, event};
            const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
            tavrin::SkippedEntries skipped(QStringLiteral("test"));
            tavrin::EventItemList events = tavrin::EventBatch::Parse(body, nullptr, skipped);
            QCOMPARE(events.size(), 2);
            mController->HandleEvent(*events.at(1));
            // Drops the batch's records before anything is read, so the checks below depend on
            // what the row keeps by itself.
            events.clear();
            QCOMPARE(Dot(0), dot);
            QCOMPARE(StatusTip(0), tip);
            // The expected map goes through text and back, because the reader may give numbers in
            // a different type than the int values of the test data.
            const QVariantMap asQtReadsIt = QJsonDocument::fromJson(QJsonDocument(event).toJson())
                                                .object().value("data").toObject().value("summary").toObject().toVariantMap();
            QCOMPARE(Row(0)->Summary.toMap(), asQtReadsIt);
            QCOMPARE(Row(0)->Summary.value("needBytes"), asQtReadsIt.value("needBytes"));
            // A state that the daemon left out has to stay absent from the kept summary, although
            // the row treats it as idle.
            QCOMPARE(Row(0)->Summary.contains("state"), summary.contains("state"));
        }
    }

    // A summary that is no dictionary, or whose figures are no byte counts, must not turn the
    // folder green: the row keeps the dot and tip it had.
    void summariesThatSayNothingLeaveTheRow_data()
    {
        // The summaries are raw JSON text, since a repeated key cannot be put in a map and a
        // number such as 2^63 might change on the way.
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("a text") << QByteArray(R"("x")");
        QTest::newRow("a list") << QByteArray("[5,5,5,0]");
        QTest::newRow("figures beyond 64 bits")
            << QByteArray(R"({"globalBytes":1e30,"inSyncBytes":1e31,"localBytes":-1e30,"needBytes":0,"state":"idle"})");
        // 2^63 is 9223372036854775808, one more than the largest signed 64-bit number. All three
        // figures are equal and the missing needBytes reads as 0, so only the range of the numbers
        // can keep this folder from turning green.
        QTest::newRow("figures at 2^63") << QByteArray(R"({"globalBytes":9223372036854775808,)"
                                                       R"("inSyncBytes":9223372036854775808,)"
                                                       R"("localBytes":9223372036854775808,"state":"idle"})");
        // Cut to a whole number, 0.4 would become 0 needed bytes and the folder would look in
        // sync. A figure with a fraction therefore makes the summary void.
        QTest::newRow("a fraction") << QByteArray(R"({"globalBytes":5,"inSyncBytes":5,"localBytes":5,"needBytes":0.4})");
        // QVariant would readily turn "5" into 5 and "0" into 0, and the figures would then be
        // even. The type is what has to be checked, not whether a conversion works.
        QTest::newRow("figures as texts")
            << QByteArray(R"({"globalBytes":"5","inSyncBytes":"5","localBytes":"5","needBytes":"0"})");
        // Of a repeated key the last one counts. Code that stopped at the first needBytes would
        // find a proper 0 and show green.
        QTest::newRow("the last of a repeated figure a text")
            << QByteArray(R"({"globalBytes":5,"inSyncBytes":5,"localBytes":5,"needBytes":0,"needBytes":"0"})");
    }
    void summariesThatSayNothingLeaveTheRow()
    {
        QFETCH(QByteArray, summary);
        // As the Qt reader gives the event, and as the stream's parsed answer does.
        for (const bool fromAnswer : {false, true}) {
            // Sends the same event down one of two ways: read by Qt into an EventItem, or parsed
            // from an answer by EventBatch. Both have to reject the same summaries.
            auto handle = [this, fromAnswer](const QByteArray& json) {
                // Put together as text, so that the summary reaches the reader exactly as the case
                // spells it.
                const QByteArray event = R"({"type":"FolderSummary","data":{"folder":"f1","summary":)" + json + "}}";
                if (!fromAnswer) {
                    mController->HandleEvent(EventItem(QJsonDocument::fromJson(event).object()));
                    return;
                }
                tavrin::SkippedEntries skipped(QStringLiteral("test"));
                const tavrin::EventItemList events = tavrin::EventBatch::Parse("[" + event + "]", nullptr, skipped);
                QCOMPARE(events.size(), 1);
                mController->HandleEvent(*events.at(0));
            };
            mController->Update(Payload({FolderEntry("f1", "One")}));
            // The row starts at one needed byte, which is yellow. From there a bad summary that is
            // wrongly taken shows as a change of the dot or of the figures, which a row without a
            // state would not show as clearly.
            handle(R"({"globalBytes":5,"inSyncBytes":5,"localBytes":5,"needBytes":1})");
            const QString notInSync = QString::fromUtf8("idle \u2014 not in sync");
            QCOMPARE(Dot(0), QString("circle20yellow"));
            QCOMPARE(StatusTip(0), notInSync);

            handle(summary);
            QCOMPARE(Dot(0), QString("circle20yellow"));
            QCOMPARE(StatusTip(0), notInSync);
            // The former summary is kept whole, not only its dot: needBytes still reads 1.
            QCOMPARE(Row(0)->Summary.value("needBytes").toLongLong(), 1);

            // A figure that is missing still reads as 0.
            handle(R"({"globalBytes":5,"inSyncBytes":5,"localBytes":5})");
            // With needBytes read as 0 the figures 5, 5 and 5 are in sync. It also shows that a
            // rejected summary does not stop the row from taking the next good one.
            QCOMPARE(Dot(0), QString("circle20green"));
        }
    }

    // A busy stream brings each folder's summary anew long before it grows old, so the summary
    // kept shares its answer. A quiet folder's summary lets go of a large answer once two newer
    // answers brought summaries, and the last ones soon after the stream goes quiet; the rows and
    // the summaries read the same from their own copies.
    void keptSummariesLetGoOfLargeAnswers()
    {
        mController->Update(Payload({FolderEntry("f1", "One"), FolderEntry("f2", "Two")}));
        // Counts on over all the answers, so every summary can be told apart: the first answer
        // gives f1 a 0 and f2 a 1, and the next two give f2 a 2 and a 3.
        qint64 need = 0;
        auto answer = [this, &need](const QStringList& folders) {
            // 100 KiB of filler make the answer count as a large one, which is what
            // SharesLargeAnswer tells about.
            QJsonArray events{QJsonObject{{"type", "Starting"}, {"data", QJsonObject{{"filler", QString(100 * 1024, 'x')}}}}};
            for (const QString& folder : folders) {
                const QJsonObject summary{{"globalBytes", 5}, {"inSyncBytes", 5}, {"localBytes", 5},
                                          {"needBytes", need++}, {"state", "idle"}};
                events.append(QJsonObject{{"type", "FolderSummary"}, {"data", QJsonObject{{"folder", folder}, {"summary", summary}}}});
            }
            tavrin::SkippedEntries skipped(QStringLiteral("test"));
            // These records end with the lambda, so whatever still holds on to an answer
            // afterwards is a summary kept by a row.
            const tavrin::EventItemList records =
                tavrin::EventBatch::Parse(QJsonDocument(events).toJson(QJsonDocument::Compact), nullptr, skipped);
            for (const tavrin::EventItemPtr& record : records)
                mController->HandleEvent(*record);
        };
        // Both pointers can be kept for the whole test, since no Update follows that could replace
        // the records.
        const FolderListItemPtr one = mController->ItemForID("f1");
        const FolderListItemPtr two = mController->ItemForID("f2");
        answer({"f1", "f2"});
        QVERIFY(one->Summary.SharesLargeAnswer());
        const QVariantMap oneSummary = one->Summary.toMap();
        QCOMPARE(oneSummary.value("needBytes").toLongLong(), 0);
        const QString oneDot = StatusDots::ForFolder(*one);
        // The first newer answer: f1 is one behind, which is still within what a busy stream
        // brings, so its summary goes on sharing.
        answer({"f2"});
        QVERIFY(one->Summary.SharesLargeAnswer());
        answer({"f2"});
        // After the second newer answer f1's summary has to have its own copy. The next two checks
        // make sure that the change is not visible: same map, same dot.
        QVERIFY(!one->Summary.SharesLargeAnswer());
        QCOMPARE(one->Summary.toMap(), oneSummary);
        QCOMPARE(StatusDots::ForFolder(*one), oneDot);
        // f2 had a summary in the newest answer, so it still shares that one, and its needBytes is
        // the last number given out, 3.
        QVERIFY(two->Summary.SharesLargeAnswer());
        QCOMPARE(two->Summary.value("needBytes").toLongLong(), 3);

        // The stream goes quiet.
        QTRY_VERIFY_WITH_TIMEOUT(!two->Summary.SharesLargeAnswer(), 60000);
        QCOMPARE(two->Summary.value("needBytes").toLongLong(), 3);
        QCOMPARE(two->State, QString("idle"));
        // Three bytes are still needed, so the copy must not have turned the folder into one that
        // is in sync.
        QVERIFY(!two->InSync);
    }

    void aForcedStatusWithBadFiguresLeavesTheRow()
    {
        mController->Update(Payload({FolderEntry("f1", "One")}));
        mController->HandleForcedStatusUpdate("f1", {{"globalBytes", 5}, {"inSyncBytes", 5}, {"localBytes", 5},
                                                     {"needBytes", 3}, {"state", "idle"}});
        QCOMPARE(Dot(0), QString("circle20yellow"));
        // The three figures are equal and needBytes is missing, so taken at face value this answer
        // would be in sync. The size of 1e30 has to rule it out, and the row stays at the 3 needed
        // bytes from before.
        mController->HandleForcedStatusUpdate("f1", {{"globalBytes", 1e30}, {"inSyncBytes", 1e30},
                                                     {"localBytes", 1e30}, {"state", "idle"}});
        QCOMPARE(Dot(0), QString("circle20yellow"));
        QVERIFY(!Row(0)->InSync);
    }

    // The events lack one thing each: a listed folder, the new state, the summary, or any entry in
    // the list of errors. None of them may leave a state or a transfer flag on f1.
    void eventsForUnknownFoldersOrWithoutKeysChangeNothing()
    {
        mController->Update(Payload({FolderEntry("f1", "One")}));
        mController->HandleEvent(Event(StateChanged, {{"folder", "other"}, {"to", "error"}}));
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}}));
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}}));
        mController->HandleEvent(Event(FolderErrors, {{"folder", "f1"}, {"errors", QVariantList()}}));
        mController->HandleEvent(Event(RemoteDownloadProgress, {{"folder", "other"}}));
        QCOMPARE(Row(0)->State, QString());
        QVERIFY(!Row(0)->CurrentlySyncing());
        // The counterpart to the event for "other": the same type with a listed folder does set
        // the uploading flag, so the row stayed unchanged above because of the folder and not
        // because of the type.
        mController->HandleEvent(Event(RemoteDownloadProgress, {{"folder", "f1"}, {"device", "D"}}));
        QVERIFY(Row(0)->CurrentlyUploading());
    }

    void stoppingFolderErrors_data()
    {
        QTest::addColumn<QVariantList>("errors");
        QTest::addColumn<QString>("stateOfF1");
        QTest::addColumn<QString>("tipOfF1");
        auto e = [](const QString& message) { return QVariant(QVariantMap{{"message", message}, {"when", "x"}}); };
        // A reason that says the path is missing is replaced by a sentence of the program's own.
        QTest::newRow("path missing") << QVariantList{e("Stopping folder \"One\" (f1) - folder path missing")} << "error"
                                      << "Folder path missing. Has folder been moved, renamed, or deleted?";
        // The beginning of the message is recognised in any mix of upper and lower case.
        QTest::newRow("space") << QVariantList{e("stopping FOLDER \"One\" (f1) - insufficient space on disk")} << "error"
                               << "Not enough disk space remaining.";
        // This reason holds the words of both known causes; the missing path has to be tested
        // before the space.
        QTest::newRow("both: path wins") << QVariantList{e("Stopping folder \"One\" (f1) - folder path missing on space")}
                                         << "error" << "Folder path missing. Has folder been moved, renamed, or deleted?";
        // An unknown reason is shown as it came, markup included, but only up to the next dash.
        // "<b>odd</b> reason - more" gives "<b>odd</b> reason " with the space before the dash
        // left in.
        QTest::newRow("own reason <b>plain</b>")
            << QVariantList{e("Stopping folder \"One\" (f1) - <b>odd</b> reason - more")} << "error" << "<b>odd</b> reason ";
        // Without a dash there is no reason to show, but the folder did stop, so the state is
        // "error" and the tip is empty.
        QTest::newRow("no reason") << QVariantList{e("Stopping folder \"One\" (f1)")} << "error" << "";
        // A stop message for a folder that is not in the list ends the reading of the payload, so
        // the good message for f1 after it is not reached and f1 stays without a state.
        QTest::newRow("unlisted first stops the payload")
            << QVariantList{e("Stopping folder \"X\" (nope) - path missing"), e("Stopping folder \"One\" (f1) - path missing")}
            << "" << "";
        // Unlike a stop message that cannot be matched to a folder, an entry of another kind or
        // without a message is passed over, and the reading goes on to f1.
        QTest::newRow("other errors skipped")
            << QVariantList{e("something else (f1) - path missing"), QVariant(QVariantMap{{"when", "x"}}),
                            e("Stopping folder \"One\" (f1) - path missing")}
            << "error" << "Folder path missing. Has folder been moved, renamed, or deleted?";
        // No parentheses means no id to find the folder by. The entry is still a stop message, so
        // it ends the reading just like one for an unlisted folder.
        QTest::newRow("no parentheses stops") << QVariantList{e("Stopping folder One - path missing"),
                                                              e("Stopping folder \"One\" (f1) - path missing")}
                                              << "" << "";
    }

    void stoppingFolderErrors()
    {
        QFETCH(QVariantList, errors);
        QFETCH(QString, stateOfF1);
        QFETCH(QString, tipOfF1);
        mController->Update(Payload({FolderEntry("f1", "One"), FolderEntry("f2", "Two")}));
        mController->HandleErrors({{"errors", errors}});
        QCOMPARE(Row(0)->State, stateOfF1);
        QCOMPARE(StatusTip(0), tipOfF1);
        // The second folder is there as a control: an error must reach only the folder that its
        // message names.
        QCOMPARE(Row(1)->State, QString());
        if (stateOfF1 == "error")
            QCOMPARE(Dot(0), QString("circle20red"));
    }

    // No transfer goes on in a paused folder: whoever paused it, the transfer flags end with the
    // pause, the row shows it at once, and a progress report read after it shows no transfer.
    void aPauseEndsTheTransfersOfTheRow_data()
    {
        // "pause" chooses the way by which the pause arrives; "laterProgressShows" tells whether a
        // progress report after it may count as a transfer again.
        QTest::addColumn<QString>("pause");
        QTest::addColumn<QString>("dot");
        QTest::addColumn<bool>("laterProgressShows");
        QTest::newRow("the user's pause") << "user" << "circle20yellow" << false;
        QTest::newRow("the daemon's state change") << "state" << "circle20yellow" << false;
        QTest::newRow("the daemon's summary") << "summary" << "circle20yellow" << false;
        // A status answer sets the word alone (the dot and tip follow it); the configuration,
        // read later, tells the flag.
        QTest::newRow("a status answer") << "status" << "circle20yellow" << true;
    }
    void aPauseEndsTheTransfersOfTheRow()
    {
        QFETCH(QString, pause);
        QFETCH(QString, dot);
        QFETCH(bool, laterProgressShows);
        mController->Update(Payload({FolderEntry("f1", "One"), FolderEntry("f2", "Two")}));
        mController->HandleEvent(Event(DownloadProgress, {{"f1", QVariantMap()}, {"f2", QVariantMap()}}));
        // f1 is marked as both receiving and sending, so the pause has to end two flags; f2 is
        // only receiving and must not be touched.
        mController->HandleEvent(Event(RemoteDownloadProgress, {{"folder", "f1"}}));
        QCOMPARE(Dot(0), QString("circle20blue"));
        // Set up after the events above, so the signals it counts were caused by the pause.
        QSignalSpy repaints(mView->model(), &QAbstractItemModel::dataChanged);

        // Even figures, so that the yellow dot has to come from the word "paused" and not from
        // missing bytes. The summary case and the status case both use them.
        const QVariantMap figures{{"globalBytes", 5}, {"inSyncBytes", 5}, {"localBytes", 5}, {"needBytes", 0},
                                  {"state", "paused"}};
        if (pause == "user")
            mController->PauseStatusUpdate("f1", true);
        else if (pause == "state")
            mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "syncing"}, {"to", "paused"}}));
        else if (pause == "summary")
            mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", figures}}));
        else
            mController->HandleForcedStatusUpdate("f1", figures);
        QVERIFY(!Row(0)->CurrentlySyncing());
        QCOMPARE(Dot(0), dot);
        QCOMPARE(StatusTip(0), QString("paused"));
        QVERIFY(repaints.size() >= 1); // redrawn at once, not when the 30 s are over
        // The other folder goes on syncing.
        QCOMPARE(Dot(1), QString("circle20blue"));

        mController->HandleEvent(Event(DownloadProgress, {{"f1", QVariantMap()}}));
        mController->HandleEvent(Event(RemoteDownloadProgress, {{"folder", "f1"}}));
        // After a status answer the record's paused flag is still off, so a new report counts. In
        // the other three cases the report has to be ignored.
        QCOMPARE(Row(0)->CurrentlySyncing(), laterProgressShows);
        if (!laterProgressShows) {
            QCOMPARE(Dot(0), dot);
            QCOMPARE(StatusTip(0), QString("paused"));
        }

        // Resumed by the user and then running by the daemon's word: transfers show again.
        mController->PauseStatusUpdate("f1", false);
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "paused"}, {"to", "idle"}}));
        // The pause ended the earlier transfers, so a new report is needed to show one after the
        // resume.
        mController->HandleEvent(Event(DownloadProgress, {{"f1", QVariantMap()}}));
        QCOMPARE(Dot(0), QString("circle20blue"));
        QCOMPARE(StatusTip(0), QString("syncing"));
    }

    // Events the daemon sent before the user's pause reached it come after the click: their state
    // words do not take the pause back. The daemon's "paused" confirms it; what it says after that
    // counts again.
    void stateWordsSentBeforeTheUsersPauseKeepItShown()
    {
        mController->Update(Payload({FolderEntry("f1", "One")}));
        // 5 of 9 bytes are here and the other 4 are needed, so the folder is plainly in the middle
        // of a transfer when the user pauses it.
        const QVariantMap syncing{{"globalBytes", 9}, {"inSyncBytes", 5}, {"localBytes", 5}, {"needBytes", 4},
                                  {"state", "syncing"}};
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", syncing}}));
        QCOMPARE(Dot(0), QString("circle20blue"));

        mController->PauseStatusUpdate("f1", true);
        QCOMPARE(Dot(0), QString("circle20yellow"));
        // The configuration read before the post, with the pause carried onto it, rebuilds the row.
        mController->Update(Payload({FolderEntry("f1", "One", "/data/x", true)}));
        QCOMPARE(Dot(0), QString("circle20yellow"));
        // From here on come the late messages of all four kinds: a progress report, a summary, a
        // state change and, after the figures are made even, a status answer. The row is checked
        // once after all of them.
        mController->HandleEvent(Event(DownloadProgress, {{"f1", QVariantMap()}}));
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", syncing}}));
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "scanning"}, {"to", "syncing"}}));
        QVariantMap idle = syncing;
        // A status that would turn the row green if its word were taken: idle, 5 of 5 bytes and
        // nothing needed.
        idle["state"] = "idle";
        idle["globalBytes"] = 5;
        idle["needBytes"] = 0;
        mController->HandleForcedStatusUpdate("f1", idle);
        QCOMPARE(Dot(0), QString("circle20yellow"));
        QCOMPARE(StatusTip(0), QString("paused"));
        QVERIFY(Row(0)->InSync); // the figures are taken; only the state word is not

        // The confirmation changes nothing that can be seen. Its effect is that the next state
        // word, "scanning", is believed, where "syncing" was ignored a moment ago.
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "syncing"}, {"to", "paused"}}));
        QCOMPARE(Dot(0), QString("circle20yellow"));
        // Resumed elsewhere: the daemon's next word counts, for the dot and the tip alike (the
        // configuration, read next, tells the flag).
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "paused"}, {"to", "scanning"}}));
        QCOMPARE(Dot(0), QString("circle20gray"));
        QCOMPARE(StatusTip(0), QString("scanning"));

        // A resume of the user's takes the daemon's words at once, as before.
        mController->PauseStatusUpdate("f1", true);
        mController->PauseStatusUpdate("f1", false);
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "paused"}, {"to", "syncing"}}));
        // Pausing and resuming at once leaves no pause to confirm, so "syncing" is taken without a
        // "paused" from the daemon in between.
        QCOMPARE(Dot(0), QString("circle20blue"));
    }

    // The user's resume shows at once, the dot and the tip saying the same ("resuming", grey)
    // until the daemon's next word, which then shows as it comes. A "paused" the daemon sent before
    // the resume reached it (an event, a summary, a status answer, the configuration read before
    // the post) does not take the resume back; a resume that the configuration then says did not
    // happen shows the pause again.
    void aResumeShowsAtOnceAndTheDaemonsNextWordCounts_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("dot");
        QTest::addColumn<QString>("tip");
        // The figures are even in all three cases, so "idle" has to give green; the dots of the
        // other two follow from the state word.
        QTest::newRow("idle, in sync") << "idle" << "circle20green" << "in sync";
        QTest::newRow("syncing") << "syncing" << "circle20blue" << "syncing";
        QTest::newRow("scanning") << "scanning" << "circle20gray" << "scanning";
    }
    void aResumeShowsAtOnceAndTheDaemonsNextWordCounts()
    {
        QFETCH(QString, word);
        QFETCH(QString, dot);
        QFETCH(QString, tip);
        // The folder is paused by its configuration, and the summary that follows says so too, so
        // the resume has to win over both.
        mController->Update(Payload({FolderEntry("f1", "One", "/p", true)}));
        const QVariantMap paused{{"globalBytes", 5}, {"inSyncBytes", 5}, {"localBytes", 5}, {"needBytes", 0},
                                 {"state", "paused"}};
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", paused}}));
        QCOMPARE(Dot(0), QString("circle20yellow"));
        QCOMPARE(StatusTip(0), QString("paused"));
        QSignalSpy repaints(mView->model(), &QAbstractItemModel::dataChanged);

        mController->PauseStatusUpdate("f1", false);
        QCOMPARE(Dot(0), QString("circle20gray"));
        QCOMPARE(StatusTip(0), QString("resuming"));
        QVERIFY(repaints.size() >= 1);
        QVERIFY(!Row(0)->Paused);
        // What the daemon said before the resume reached it.
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", "syncing"}, {"to", "paused"}}));
        // The row must not fall back on any of the four: a state change, a summary, a status
        // answer and a reload. They are checked together, so a failure here does not tell which of
        // them took the resume back.
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", paused}}));
        mController->HandleForcedStatusUpdate("f1", paused);
        // The entry differs from that of the first payload in its paused flag, so the reload deals
        // with a changed folder, and "resuming" has to outlast that as well.
        mController->Update(Payload({FolderEntry("f1", "One", "/p", false)}));
        QCOMPARE(Dot(0), QString("circle20gray"));
        QCOMPARE(StatusTip(0), QString("resuming"));
        QVERIFY(!Row(0)->Paused);

        // Its first word after the resume shows as it comes, and what it says after that too.
        QVariantMap now = paused;
        now["state"] = word;
        mController->HandleEvent(Event(FolderSummary, {{"folder", "f1"}, {"summary", now}}));
        QCOMPARE(Dot(0), dot);
        QCOMPARE(StatusTip(0), tip);
        // The same event that was ignored before the daemon's first word counts now: the waiting
        // for the resume ended with that word, so this pause is a new one.
        mController->HandleEvent(Event(StateChanged, {{"folder", "f1"}, {"from", word}, {"to", "paused"}}));
        QCOMPARE(Dot(0), QString("circle20yellow"));
        QCOMPARE(StatusTip(0), QString("paused"));
    }

    void aResumeTheConfigurationTakesBackShowsThePause()
    {
        mController->Update(Payload({FolderEntry("f1", "One", "/p", true)}));
        mController->PauseStatusUpdate("f1", false);
        QCOMPARE(StatusTip(0), QString("resuming"));
        // The post did not land: the configuration read again still has the folder paused.
        mController->Update(Payload({FolderEntry("f1", "One", "/p", true)}));
        // The entry is equal to the one of the first payload. An equal entry usually leaves a row
        // as it is, but here "resuming" has to give way to what the configuration says.
        QCOMPARE(Dot(0), QString("circle20yellow"));
        QCOMPARE(StatusTip(0), QString("paused"));
        QVERIFY(Row(0)->Paused);
    }

    // Walks through the order of precedence by writing to the record directly: a running transfer
    // comes first, then the state word with its error message, and the paused flag counts for the
    // tip only while there is no word.
    void statusTipPrecedence()
    {
        mController->Update(Payload({FolderEntry("f1", "One", "/p", true)}));
        // The record can be kept here, since no reload comes in this test.
        auto row = Row(0);
        QCOMPARE(StatusTip(0), QString("paused")); // no word from the daemon yet
        // The daemon's word is what the dot shows, and the tip says the same.
        row->State = "idle";
        QCOMPARE(Dot(0), QString("circle20yellow"));
        // No summary has come, so the folder is not known to be in sync, and "idle" alone gives
        // yellow.
        QCOMPARE(StatusTip(0), QString::fromUtf8("idle \u2014 not in sync"));
        row->SetCurrentlyDownloading(true);
        QCOMPARE(StatusTip(0), QString("syncing"));
        // A transfer shows blue whatever the word; the tip says so too.
        row->State = "error";
        row->ErrorMessage = "Broken";
        QCOMPARE(Dot(0), QString("circle20blue"));
        QCOMPARE(StatusTip(0), QString("syncing"));
        // With the clock standing still the transfer would not run out, so it has to be ended by
        // hand before the error can show.
        row->EndTransfers();
        // Set once more, so that the check does not depend on what ending the transfers leaves in
        // the state word.
        row->State = "error";
        QCOMPARE(Dot(0), QString("circle20red"));
        QCOMPARE(StatusTip(0), QString("Broken"));
        QCOMPARE(mController->Tip(0, 0)->Content, Row(0)->expandedText);
        QCOMPARE(mController->Tip(5, 1)->Content, QString());
    }

    void ownFolderShowsItsNameOnDisk()
    {
        // Written in another case than both labels below, so the match between address and label
        // has to ignore case.
        App::emailAddress = "Me@Example.com";
        const QString path = mHome.path() + "/Shared Stuff";
        QDir().mkpath(path);
        // Both labels match the address, but only the first path exists on disk. That row shows
        // the directory's name, "Shared Stuff"; the other has no directory to name and keeps its
        // label.
        mController->Update(Payload({FolderEntry("f1", "me@example.COM", path), FolderEntry("f2", "me@example.com", "/not/there")}));
        QCOMPARE(Column0(*mView), (QStringList{"Shared Stuff", "me@example.com"}));
        // Only the shown name changes. The label stays in the row's text and in its tip, so the
        // folder can still be found and recognised by it.
        QVERIFY(Row(0)->rowText.contains("me@example.COM"));
        QVERIFY(Row(0)->expandedText.contains("Label: me@example.COM"));
    }

    void wrongTypesStopTheFillWithAnError()
    {
        QVERIFY_THROWS_EXCEPTION(RuntimeException,
                                 mController->Update(Payload({FolderEntry("f1", "One"), QVariant("not a folder"), FolderEntry("f3", "Three")})));
        // The fill goes entry by entry, so the row before the bad entry is there and the good
        // entry after it is not.
        QCOMPARE(Column0(*mView), QStringList{"One"});
        QVariantMap badPaused = FolderEntry("f4", "Four");
        // QVariant would turn the text "yes" into true. The fill has to insist on a boolean
        // instead of converting.
        badPaused["paused"] = "yes";
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mController->Update(Payload({badPaused})));
    }

    void sortingAndFilterSurviveReload()
    {
        mController->Update(Payload({FolderEntry("1", "beta"), FolderEntry("2", "Alpha"), FolderEntry("3", "gamma"), FolderEntry("4", "delta")}));
        mController->HandleEvent(Event(StateChanged, {{"folder", "1"}, {"to", "scanning"}}));
        mController->HandleEvent(Event(StateChanged, {{"folder", "3"}, {"to", "idle"}}));
        mController->HandleEvent(Event(StateChanged, {{"folder", "4"}, {"to", "idle"}}));
        // The states are scanning for beta, idle for gamma and delta, and none for Alpha.
        // Descending, that puts beta first and Alpha last, with the two idle ones sorted by name
        // between them.
        mController->HeaderClick(1, -1);
        // States descending, names ascending inside one state; "" (no state) last.
        QCOMPARE(Column0(*mView), (QStringList{"beta", "delta", "gamma", "Alpha"}));
        mController->HeaderClick(0, -1);
        QCOMPARE(Column0(*mView), (QStringList{"gamma", "delta", "beta", "Alpha"}));
        // The space matters: "a " is found in "gamma 3 /data/x", where the label ends and the id
        // begins, but not in "omicron 5 /data/x", whose "a" is followed by a slash.
        mController->Filter("a ");
        // The reload drops delta and brings omicron. The filter has to hide the new folder, and
        // the descending names have to hold without another click on the header.
        mController->Update(Payload({FolderEntry("1", "beta"), FolderEntry("2", "Alpha"), FolderEntry("3", "gamma"), FolderEntry("5", "omicron")}));
        QCOMPARE(Column0(*mView), (QStringList{"gamma", "beta", "Alpha"}));
    }

    void redrawOfReplacedRecordTouchesNoRow()
    {
        mController->Update(Payload({FolderEntry("f1", "One"), FolderEntry("f2", "Two")}));
        const FolderListItemPtr old = Row(0);
        mController->Update(Payload({FolderEntry("f2", "Two"), FolderEntry("f1", "One")}));
        // The order was swapped, so row 0 belongs to f2 now, while the record in hand was taken
        // from row 0 when that was f1. A redraw by the old row number would overwrite the marker.
        mView->SetCellText(0, 1, "marker");
        mController->UpdateStatusDisplay(old);
        QCOMPARE(mView->CellTextAt(0, 1), QString("marker"));
    }

    // Forced answers arrive for every folder every few seconds; one that changes nothing the row
    // shows must not repaint it, and one that does must.
    void repeatedForcedStatusRepaintsNothing()
    {
        mController->Update(Payload({FolderEntry("f1", "One")}));
        const QVariantMap idle{{"globalBytes", 10}, {"inSyncBytes", 10}, {"localBytes", 10}, {"needBytes", 0},
                               {"state", "idle"}};
        mController->HandleForcedStatusUpdate("f1", idle);
        QCOMPARE(Dot(0), QString("circle20green"));
        // Set up after the first answer, which did change the row and was free to repaint it.
        QSignalSpy repaints(mView->model(), &QAbstractItemModel::dataChanged);
        mController->HandleForcedStatusUpdate("f1", idle);
        QCOMPARE(repaints.size(), 0);
        QVariantMap syncing = idle;
        syncing["state"] = "syncing";
        syncing["needBytes"] = 4;
        mController->HandleForcedStatusUpdate("f1", syncing);
        // State and figures both changed, yet the row has to be redrawn once and not once for each
        // of them.
        QCOMPARE(repaints.size(), 1);
        QCOMPARE(Dot(0), QString("circle20blue"));
    }

    void contextMenuAndCommands()
    {
        // Collects the calls of all three hooks in one list, so their order is checked along with
        // their arguments.
        QStringList seen;
        MainWindowHooks::Get().viewFolderStatus = [&seen](const QVariantMap& entry) { seen << "status " + entry["id"].toString(); };
        MainWindowHooks::Get().revealFolderOnDisk = [&seen](const QString& path) { seen << "reveal " + path; };
        MainWindowHooks::Get().askUserRemoveFolder = [&seen](const QString& id) { seen << "remove " + id; };
        mController->Update(Payload({FolderEntry("f1", "One", "/p1"), FolderEntry("f2", "Two", "/p2", true)}));

        QMenu menu;
        mController->ConstructContextMenu(menu, 0, 0);
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator() ? "-" : action->text());
        QCOMPARE(texts, (QStringList{"View Status", "Show in File Manager", "Pause Folder", "-", "Remove Folder"}));
        // The third entry follows the folder's paused flag: the second folder is paused, so its
        // menu offers the way back.
        QCOMPARE(mController->ContextMenuTexts(*Row(1)).at(2), QString("Unpause Folder"));

        // Makes a new action with nothing but a text, so the command has to be found by that text.
        // The first call below is in lower case and has to be found too.
        auto choose = [this](const QString& text, qint64 row) {
            QAction action(text);
            mController->HandleContextMenuSelection(&action, row, 0);
        };
        choose("show in file manager", 0);
        choose("Remove Folder", 1);
        choose("View Status", 1);
        // There is no row 9, so this adds nothing to the list.
        choose("View Status", 9);
        // Activating a row does the same as "View Status". Six requests are made in all and the
        // one for row 9 is void, which leaves the five entries expected below.
        mController->HandleRowActionRequest(0);
        mController->HandleRowActionRequest(0);
        QCOMPARE(seen, (QStringList{"reveal /p1", "remove f2", "status f2", "status f1", "status f1"}));
    }

    // Nothing installed by hand: the menu command reaches the file manager through the seam.
    void showInFileManagerRevealsExistingFolderThroughTheSeam()
    {
        // Takes the place of the desktop and the user while it lives, recording the opened URLs
        // and the boxes shown.
        ScriptedAnswerer user;
        const QString path = mHome.path() + "/Reveal Me";
        QVERIFY(QDir().mkpath(path));
        mController->Update(Payload({FolderEntry("f1", "One", path), FolderEntry("f2", "Gone", mHome.path() + "/gone")}));
        QAction action(kShowFolderMsg());
        mController->HandleContextMenuSelection(&action, 0, 0);
        // The path has a space in it, so it has to be turned into a URL by fromLocalFile and not
        // by pasting it behind a scheme.
        QCOMPARE(user.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(user.urls.first().isLocalFile());

        // A folder that is not on disk opens nothing and asks nothing.
        mController->HandleContextMenuSelection(&action, 1, 0);
        QCOMPARE(user.urls.size(), 1);
        QVERIFY(user.dialogs.isEmpty());

        // No file manager to take it: one box says so and names the folder.
        user.openUrlResult = false;
        mController->HandleContextMenuSelection(&action, 0, 0);
        // Opening is tried first and the box comes only after it failed, so there is a second URL
        // as well as one dialog.
        QCOMPARE(user.urls.size(), 2);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(user.dialogs.at(0).labels.join('\n').contains(ExternalOpener::kNoFileManagerLS()));
        // Named as every outside path is, cut where it is long (a long TMPDIR's home).
        QVERIFY(user.dialogs.at(0).labels.join('\n').contains(tavrin::OutsideText::Path(path)));
    }

    void pauseFollowsTheConfigurationAndReachesTheDaemon()
    {
        const QByteArray config = mDaemon.get("/rest/system/config").body;
        QJsonObject object = QJsonDocument::fromJson(config).object();
        object["folders"] = QJsonArray{QJsonObject{{"id", "pp-1"}, {"label", "P"}, {"path", mHome.path() + "/pp"},
                                                   {"type", "sendreceive"}, {"paused", true}, {"devices", QJsonArray()}}};
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(object).toJson()).status, 200);
        Configuration* client = Configuration::GetInstance();
        App::config = client;
        QSignalSpy none(this, &QObject::destroyed);
        client->RequestConfiguration();
        // The configuration is fetched through the event loop. The menu command looks the folder
        // up in it, so the test cannot go on until the folder is there.
        QTRY_VERIFY(client->GetFolderByID("pp-1"));
        // The row says running, the configuration says paused: the configuration decides.
        mController->Update(Payload({FolderEntry("pp-1", "P", mHome.path() + "/pp", false)}));
        mDaemon.clearRequests();
        // The command is a toggle. Its text says "Pause", but the configuration has the folder
        // paused, so choosing it resumes the folder.
        QAction action("Pause Folder");
        mController->HandleContextMenuSelection(&action, 0, 0);
        // Checked without running the event loop first, so the change has to be made in the local
        // configuration and in the row before the daemon has answered.
        QVERIFY(!client->GetFolderByID("pp-1")->paused);
        QCOMPARE(Row(0)->Paused, false);
        // The post follows a read of the configuration and is followed by the in-sync check and,
        // when in sync, a fresh read: only the posts count here.
        QList<StandinDaemon::Request> posts;
        // Waits for two requests, the read and the post after it; more may have come by then, so
        // the posts are picked out by their method.
        for (const auto& request : mDaemon.waitForRequests("/rest/system/config", 2))
            if (request.method == QLatin1String("POST"))
                posts.append(request);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.at(0).json()["folders"][0]["paused"].toBool(), false);
        App::config = nullptr;
    }
};

// Supplies main with the application object that the widgets need. The include after it brings in
// the code moc generates, which is needed here because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(TestFolderListController)
#include "tst_folderlistcontroller.moc"
