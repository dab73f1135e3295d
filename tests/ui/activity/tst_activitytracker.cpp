/*
 * Checks how ActivityTracker turns payloads into rows of its List and passes some events on
 * through ActivityHooks. A payload may hold events, daemon errors or a log entry, and Update()
 * handles it within the call, so the tests can look at the rows straight afterwards. The tracker
 * and the hooks are shared instances: init() resets both and installs hooks that record what they
 * are given, and cleanup() resets them again. The last test feeds the tracker from the pollers and
 * the application log instead of calling Update().
 */
#include "config/client/ConfigClientFixture.h"
#include "ui/activity/Invitations.h"
#include "support/DaemonClientTestEnv.h"

#include "base/Logger.h"
#include "common/Validators.h"
#include "daemonclient/Errors.h"
#include "daemonclient/Events.h"
#include "daemonclient/States.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityListItem.h"
#include "ui/activity/ActivityTracker.h"

using tavrin::ActivityHooks;
using tavrin::ActivityListItem;
using tavrin::ActivityTracker;
using tavrin::ActivityTypes;
using tavrin::EventItem;

namespace {

// With withData false, SetData() is never called, which is not the same as an empty map: an event
// with an empty map still gives a row, while an ItemFinished event without data makes Update()
// throw.
EventItem Event(tavrin::EventTypes type, const QVariantMap& data, bool withData = true)
{
    EventItem event;
    event.type = type;
    if (withData)
        event.SetData(data);
    return event;
}

// Copies each event into a shared const item, so the payload does not depend on the caller's list
// staying alive.
QVariantMap Batch(const QList<EventItem>& events)
{
    tavrin::EventItemList list;
    for (const EventItem& event : events)
        list.append(std::make_shared<const EventItem>(event));
    return EventItem::ToPayload(list);
}

// The cast is unchecked: it holds only while the list contains nothing but ActivityListItem rows.
// The index must be in range, and the reference is good only as long as the row exists, so do not
// keep it across an Update() that may drop old rows.
const ActivityListItem& Row(ActivityTracker* tracker, int index)
{
    return *static_cast<const ActivityListItem*>(tracker->List->Items.at(index).get());
}

QStringList RowTexts(ActivityTracker* tracker)
{
    QStringList texts;
    for (const auto& item : tracker->List->Items)
        texts << item->rowText;
    return texts;
}

} // namespace

class TestActivityTracker : public QObject {
    Q_OBJECT
    // What reached the main window's lists, in order: "folder:<type>" / "device:<type>", and the
    // number of rows the tracker held at that moment.
    QStringList mRouted;
    QList<int> mRowsWhenRouted;

private slots:
    void init()
    {
        // QtTest calls init() before each data row too, so every case of a data-driven test starts
        // with an empty list.
        ActivityTracker::ResetForTests();
        ActivityHooks::ResetForTests();
        mRouted.clear();
        mRowsWhenRouted.clear();
        ActivityHooks::Get().folderListEvent = [this](const EventItem& e) {
            mRouted << QStringLiteral("folder:") + tavrin::EventTypeToText(e.type);
            // This runs inside Update(), so the count shows how far the batch had got when the
            // event was passed on.
            mRowsWhenRouted << int(ActivityTracker::GetInstance()->List->Items.size());
        };
        ActivityHooks::Get().deviceListEvent = [this](const EventItem& e) {
            mRouted << QStringLiteral("device:") + tavrin::EventTypeToText(e.type);
            mRowsWhenRouted << int(ActivityTracker::GetInstance()->List->Items.size());
        };
    }

    void cleanup()
    {
        // The recording hooks hold this, and one test adds a hook that refers to a local variable;
        // the reset keeps them from being carried into another test.
        ActivityTracker::ResetForTests();
        ActivityHooks::ResetForTests();
    }

    void rowTexts_data()
    {
        // The enum values travel as plain integers, and rowTexts() casts them back or compares
        // them as integers.
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<QString>("expanded");
        QTest::addColumn<qint64>("kind");
        const QString id = DeviceID('A');
        // The expanded text shows the device ID in its split form, so the expected text is built
        // with the same function.
        const QString split = tavrin::splitDeviceID(id);
        QTest::newRow("connected") << int(tavrin::DeviceConnected)
                                   << QVariantMap{{"deviceName", "Laptop"}, {"addr", "10.0.0.2:22000"}, {"id", id}}
                                   << "Device Laptop connected (10.0.0.2:22000)"
                                   << "Device Connected\nDevice Name: Laptop\nDevice ID: " + split
                                          + "\nDevice Address: 10.0.0.2:22000"
                                   << qint64(ActivityTypes::DeviceConnected);
        // A missing name or address is shown as <unknown>, but a missing device ID just leaves its
        // label with nothing after it.
        QTest::newRow("connected, nothing known") << int(tavrin::DeviceConnected) << QVariantMap{}
                                                  << "Device <unknown> connected (<unknown>)"
                                                  << "Device Connected\nDevice Name: <unknown>\nDevice ID: \nDevice "
                                                     "Address: <unknown>"
                                                  << qint64(ActivityTypes::DeviceConnected);
        // Here a missing name is left out of the sentence, unlike in the connected row, and a
        // missing error is shown as <unknown>.
        QTest::newRow("disconnected, unnamed, no error")
            << int(tavrin::DeviceDisconnected) << QVariantMap{} << "Device was disconnnected. (Error: <unknown>)"
            << "Device Disconnected\nDevice ID: \nError: <unknown>" << qint64(ActivityTypes::DeviceDisconnected);
        QTest::newRow("disconnected, named") << int(tavrin::DeviceDisconnected)
                                             << QVariantMap{{"deviceName", "Laptop"}, {"error", "EOF"}}
                                             << "Device Laptop was disconnnected. (Error: EOF)"
                                             << "Device Disconnected\nDevice ID: \nError: EOF"
                                             << qint64(ActivityTypes::DeviceDisconnected);
        // The second error has no path, so its part of the expanded text has no Path line.
        const QVariantList two{QVariantMap{{"error", "denied"}, {"path", "a.txt"}}, QVariantMap{{"error", "gone"}}};
        QTest::newRow("folder errors, two") << int(tavrin::FolderErrors) << QVariantMap{{"folder", "f1"}, {"errors", two}}
                                            << "Folder Error: folder f1 (2 errors)"
                                            << "Folder Errors\nfolder f1\nError: denied\nPath: a.txt\nError: gone"
                                            << qint64(ActivityTypes::FolderErrors);
        // The single entry is an empty map: it counts as one error, in the singular, yet adds no
        // line to the expanded text.
        QTest::newRow("folder errors, one") << int(tavrin::FolderErrors)
                                            << QVariantMap{{"folder", "f1"}, {"errors", QVariantList{QVariantMap{}}}}
                                            << "Folder Error: folder f1 (1 error)" << "Folder Errors\nfolder f1"
                                            << qint64(ActivityTypes::FolderErrors);
        // An empty list is counted and takes the plural, "0 errors". The next case has no list at
        // all and leaves the brackets empty, so the two must be told apart.
        QTest::newRow("folder errors, empty") << int(tavrin::FolderErrors)
                                              << QVariantMap{{"folder", "f1"}, {"errors", QVariantList{}}}
                                              << "Folder Error: folder f1 (0 errors)" << "Folder Errors\nfolder f1"
                                              << qint64(ActivityTypes::FolderErrors);
        QTest::newRow("folder errors, no list") << int(tavrin::FolderErrors) << QVariantMap{{"folder", "f1"}}
                                                << "Folder Error: folder f1 ()" << "Folder Errors\nfolder f1"
                                                << qint64(ActivityTypes::FolderErrors);
        const QVariantMap file{{"item", "a.txt"}, {"folder", "f1"}, {"action", "update"}, {"type", "file"}};
        QVariantMap nullError = file;
        // A variant holding nullptr is how Qt represents a JSON null. The key is present, but the
        // row must still read as finished and not as an error.
        nullError.insert("error", QVariant::fromValue(nullptr));
        QVariantMap withError = file;
        withError.insert("error", "no space");
        QTest::newRow("finished") << int(tavrin::ItemFinished) << file << "File Finished: a.txt in folder f1"
                                  << "File Finished\nFile Name: a.txt\nType: file\nAction: update\nFolder: f1"
                                  << qint64(ActivityTypes::FileFinished);
        QTest::newRow("finished, null error") << int(tavrin::ItemFinished) << nullError
                                              << "File Finished: a.txt in folder f1"
                                              << "File Finished\nFile Name: a.txt\nType: file\nAction: update\nFolder: f1"
                                              << qint64(ActivityTypes::FileFinished);
        // A real error turns the same event type into another kind of row: the heading becomes
        // "File Error", the kind FileError, and an Error line follows the file name.
        QTest::newRow("finished with error")
            << int(tavrin::ItemFinished) << withError << "File Error: a.txt in folder f1"
            << "File Error\nFile Name: a.txt\nError: no space\nType: file\nAction: update\nFolder: f1"
            << qint64(ActivityTypes::FileError);
        // The label is "File Type" here but plain "Type" in the finished and error rows, so the
        // texts cannot share one template unchanged.
        QTest::newRow("started") << int(tavrin::ItemStarted) << file << "File Started: a.txt in folder f1"
                                 << "File Started\nFile Name: a.txt\nFile Type: file\nAction: update\nFolder: f1"
                                 << qint64(ActivityTypes::FileStarted);
    }

    void rowTexts()
    {
        QFETCH(int, type);
        QFETCH(QVariantMap, data);
        ActivityTracker* tracker = ActivityTracker::GetInstance();
        tracker->Update(Batch({Event(tavrin::EventTypes(type), data)}));
        QCOMPARE(tracker->List->Items.size(), 1);
        // QTEST compares the value with the named column of the current data row.
        QTEST(Row(tracker, 0).rowText, "rowText");
        QTEST(Row(tracker, 0).expandedText, "expanded");
        QTEST(qint64(Row(tracker, 0).Type), "kind");
    }

    void eventsAreRoutedInBatchOrderAfterTheirRows()
    {
        ActivityTracker* tracker = ActivityTracker::GetInstance();
        const QVariantMap file{{"item", "x"}, {"folder", "f"}};
        // Traced through: ItemFinished makes row 1 and DeviceConnected row 2, so the device hook
        // sees 2 rows. FolderSummary adds none and its hook also sees 2; FolderErrors makes row 3
        // and sees 3. The last two ItemFinished events bring the list to 5 rows. DevicePaused and
        // DeviceResumed neither add a row nor reach a hook, and ItemFinished adds rows without
        // being passed on.
        tracker->Update(Batch({Event(tavrin::DevicePaused, {}), Event(tavrin::ItemFinished, file),
                               Event(tavrin::DeviceConnected, {{"deviceName", "A"}}),
                               Event(tavrin::FolderSummary, {{"folder", "f"}}),
                               Event(tavrin::FolderErrors, {{"folder", "f"}}), Event(tavrin::ItemFinished, file),
                               Event(tavrin::ItemFinished, file), Event(tavrin::DeviceResumed, {})}));
        QCOMPARE(mRouted, QStringList({"device:DeviceConnected", "folder:FolderSummary", "folder:FolderErrors"}));
        // Each row is in the list before its event goes on to a list.
        QCOMPARE(mRowsWhenRouted, QList<int>({2, 2, 3}));
        QCOMPARE(RowTexts(tracker), QStringList({"File Finished: x in folder f", "Device A connected (<unknown>)",
                                                 "Folder Error: folder f ()", "File Finished: x in folder f",
                                                 "File Finished: x in folder f"}));
    }

    // A busy daemon: 20,000 item events leave the newest 5,000 rows.
    void itemEventsKeepTheNewestRows()
    {
        ActivityTracker* tracker = ActivityTracker::GetInstance();
        for (int batch = 0; batch < 20; ++batch) {
            QList<EventItem> events;
            for (int i = 0; i < 1000; ++i) {
                // The number runs on across batches, from 0 to 19999, so a row's text tells its
                // place in the whole stream.
                const QString item = QStringLiteral("file %1").arg(batch * 1000 + i);
                // Started and finished events alternate, so the limit is checked on the two kinds
                // together and not on each alone.
                events << Event(i % 2 ? tavrin::ItemFinished : tavrin::ItemStarted, {{"item", item}, {"folder", "f"}});
            }
            tracker->Update(Batch(events));
        }
        QCOMPARE(tracker->List->Items.size(), qsizetype(5000));
        // 20000 - 5000 = 15000 is the oldest number left, so rows are dropped from the front. The
        // space after the number makes the whole number match.
        QVERIFY(tracker->List->Items.first()->rowText.contains(QStringLiteral("file 15000 ")));
        QVERIFY(tracker->List->Items.last()->rowText.contains(QStringLiteral("file 19999 ")));
    }

    void aFailingEventEndsItsBatchAndKeepsEarlierRows()
    {
        ActivityTracker* tracker = ActivityTracker::GetInstance();
        const QVariantMap file{{"item", "x"}, {"folder", "f"}};
        // The first event has made its row when the second, which has no data, throws. The third
        // is never reached: it would have added a second row and an entry in mRouted.
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException,
                                 tracker->Update(Batch({Event(tavrin::ItemStarted, file),
                                                        Event(tavrin::ItemFinished, {}, false),
                                                        Event(tavrin::DeviceConnected, {})})));
        QCOMPARE(tracker->List->Items.size(), 1);
        QVERIFY(mRouted.isEmpty());

        // A folder list that is not there yet is a failure too, not a silent drop.
        ActivityHooks::Get().folderListEvent = nullptr;
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException,
                                 tracker->Update(Batch({Event(tavrin::StateChanged, {{"folder", "f"}})})));
    }

    void folderCompletionGoesToTheFanOut()
    {
        QStringList seen;
        // The hook refers to the local list and must not be called once this test has returned.
        ActivityHooks::Get().folderCompletion = [&seen](const QString& folder, const tavrin::EventItem& event) {
            seen << folder + "=" + event.Data().value("completion").toString();
        };
        ActivityTracker::GetInstance()->Update(
            Batch({Event(tavrin::FolderCompletion, {{"folder", "f1"}, {"completion", 50}}),
                   Event(tavrin::FolderCompletion, {{"completion", 100}})}));
        // An absent folder reaches the hook as an empty name and is not skipped, hence "=100".
        QCOMPARE(seen, QStringList({"f1=50", "=100"}));
        // Called directly with another event type, the handler must ignore it, so the count stays
        // at 2.
        tavrin::Invitations::HandleFolderCompletionEvent(Event(tavrin::FolderSummary, {{"folder", "f1"}}));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(ActivityTracker::GetInstance()->List->Items.size(), 0);
    }

    void daemonErrorsAndLogEntriesBecomeRows()
    {
        ActivityTracker* tracker = ActivityTracker::GetInstance();
        const QDateTime when = QDateTime::fromString("2026-03-04T05:06:07.900Z", Qt::ISODateWithMs);
        // Taken before Update(), so it is a lower bound for the time given to the row that has
        // none of its own.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Events first, then errors, from one payload.
        QVariantMap both = Batch({Event(tavrin::ItemStarted, {{"item", "x"}, {"folder", "f"}})});
        // The second error is an empty map and still becomes a row, with <unknown> as its message.
        both.insert("errors", QVariantList{QVariantMap{{"when", when}, {"message", "disk full"}}, QVariantMap{}});
        tracker->Update(both);
        QCOMPARE(RowTexts(tracker), QStringList({"File Started: x in folder f", "Error: disk full", "Error: <unknown>"}));
        QCOMPARE(Row(tracker, 1).Type, ActivityTypes::DaemonError);
        // The date has a fraction of .900, while SortTime is compared in whole seconds.
        QCOMPARE(Row(tracker, 1).SortTime, when.toSecsSinceEpoch());
        QVERIFY(Row(tracker, 1).expandedText.startsWith("Error: disk full\nTime: 2026-03-04"));
        // No time: the row takes the current one, and Time stays empty.
        QVERIFY(Row(tracker, 2).SortTime >= before);
        QVERIFY(!Row(tracker, 2).Time().isValid());
        QVERIFY(!Row(tracker, 2).TimeString.isEmpty());

        // A log entry sits at the top level of the payload, one to a call. The row text loses the
        // leading date and time, while the expanded text keeps the full line.
        tracker->Update({{"logEntryText", "2026-03-04 05:06:07 [ERROR]: boom"}, {"severity", 3}});
        // With no severity the row is informational, and text without a leading date is shown as
        // it is.
        tracker->Update({{"logEntryText", "plain text"}});
        QCOMPARE(Row(tracker, 3).rowText, QStringLiteral("[ERROR]: boom"));
        QCOMPARE(Row(tracker, 3).expandedText, QStringLiteral("2026-03-04 05:06:07 [ERROR]: boom"));
        QCOMPARE(Row(tracker, 3).Type, ActivityTypes::LogError);
        QCOMPARE(Row(tracker, 4).rowText, QStringLiteral("plain text"));
        QCOMPARE(Row(tracker, 4).Type, ActivityTypes::LogInformational);
    }

    void logLevels_data()
    {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<qint64>("kind");
        // The position in the list is the level, so level 3 expects 28. Written as numbers, the
        // expected kinds also pin the values of the enum, and renumbering it would fail here.
        const QList<qint64> kinds{32, 30, 31, 28, 29, 34, 27, 35, 33};
        for (int level = 0; level < kinds.size(); ++level)
            QTest::addRow("%d", level) << qint64(level) << kinds[level];
        // Levels 0 to 8 are listed above, so 9 is the first one past the end. It and -1 fall back
        // to 27, the same kind as level 6.
        QTest::newRow("outside") << qint64(9) << qint64(27);
        QTest::newRow("negative") << qint64(-1) << qint64(27);
    }

    void logLevels()
    {
        QFETCH(qint64, level);
        QTEST(qint64(ActivityTracker::GetInstance()->LogLevelToActivityType(level)), "kind");
    }

    void rowsInTheSameSecondSortEqual()
    {
        ActivityListItem a, b;
        // The times end in .100 and .950. Rounding would give seconds 07 and 08; equal values mean
        // that the fraction is cut off.
        a.SetTime(QDateTime::fromString("2026-03-04T05:06:07.100Z", Qt::ISODateWithMs));
        b.SetTime(QDateTime::fromString("2026-03-04T05:06:07.950Z", Qt::ISODateWithMs));
        QCOMPARE(a.SortTime, b.SortTime);
    }

    // Over HTTP: the tracker is registered with the application log and the pollers, and what
    // the stand-in daemon reports becomes rows.
    void rowsFromTheStandinDaemon()
    {
        ConfigClientFixture fixture;
        QVERIFY(fixture.start());
        DaemonClientTestEnv::ResetAll();
        DaemonClientTestEnv::Connect(fixture.daemon);
        // The logger and the client state are renewed before the tracker is, so that the new
        // tracker registers with the instances used below and not with older ones.
        tavrin::Logger::ResetForTests();
        App::logging = tavrin::Logger::GetInstance();
        ActivityTracker::ResetForTests();
        ActivityTracker* tracker = ActivityTracker::GetInstance();

        tavrin::Events* events = tavrin::Events::GetInstance();
        // The first poll takes in whatever the daemon already has to report. The rows it makes are
        // counted in start and left out of the comparison.
        events->Check();
        QTRY_COMPARE(events->state(), tavrin::States::Idle);
        const int start = int(tracker->List->Items.size());

        fixture.daemon.appendEvent("DeviceConnected", QJsonObject{{"deviceName", "Laptop"}, {"addr", "10.1.1.1"}});
        fixture.daemon.appendEvent("DeviceDisconnected", QJsonObject{});
        fixture.daemon.appendEvent("ItemStarted", QJsonObject{{"item", "a.txt"}, {"folder", "f1"}});
        fixture.daemon.appendEvent("ItemFinished", QJsonObject{{"item", "a.txt"}, {"folder", "f1"}});
        fixture.daemon.appendEvent("FolderErrors",
                                   QJsonObject{{"folder", "f1"}, {"errors", QJsonArray{QJsonObject{{"error", "e1"}},
                                                                                       QJsonObject{{"error", "e2"}}}}});
        events->Check();
        QTRY_COMPARE(events->state(), tavrin::States::Idle);
        QStringList texts = RowTexts(tracker).mid(start);
        QCOMPARE(texts, QStringList({"Device Laptop connected (10.1.1.1)", "Device was disconnnected. (Error: <unknown>)",
                                     "File Started: a.txt in folder f1", "File Finished: a.txt in folder f1",
                                     "Folder Error: folder f1 (2 errors)"}));
        // Only the last three entries are compared, as the first poll may have passed on events
        // too. The two item events made rows but do not appear here.
        QCOMPARE(mRouted.mid(mRouted.size() - 3),
                 QStringList({"device:DeviceConnected", "device:DeviceDisconnected", "folder:FolderErrors"}));

        fixture.daemon.appendError("daemon trouble");
        tavrin::Errors* errors = tavrin::Errors::GetInstance();
        errors->Check();
        // Waits for the row itself and not for the poller's state.
        QTRY_VERIFY(RowTexts(tracker).contains("Error: daemon trouble"));

        // No wait follows, so the log entry has to become the last row before App::Log() returns.
        App::Log(QStringLiteral("something broke"), tavrin::LogLevels::ERROR);
        QVERIFY(tracker->List->Items.last()->rowText.startsWith("[ERROR]"));
        QVERIFY(tracker->List->Items.last()->rowText.endsWith("something broke"));

        // The fixture and its daemon end with this scope, before cleanup() runs, so the tracker
        // and the client objects connected to them are reset here first.
        ActivityTracker::ResetForTests();
        DaemonClientTestEnv::ResetAll();
    }
};

// QTEST_MAIN sets up a GUI or widgets application when those Qt modules are in use. The moc
// include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestActivityTracker)
#include "tst_activitytracker.moc"
