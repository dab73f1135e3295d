/*
 * Adds rows to the process-wide activity tracker and checks how the open windows show them when
 * they are sorted, filtered, capped or closed. Rows enter through the tracker singleton and are
 * read back as cell text, so both the shared model and the view are covered. The tracker reaches a
 * window through its Controller pointer, which is null again once that window has closed. Tracker
 * and daemon clients outlive a test, so both are reset before and after it. Windows are deleted
 * some time after close(), which is why the tests hold them in a QPointer and wait for it to
 * become null.
 */
#include "support/DaemonClientTestEnv.h"
#include "support/TestHome.h"

#include "base/App.h"
#include "widgetkit/MainMenuBar.h"
#include "base/StartupHooks.h"
#include "base/WindowHooks.h"
#include "ui/activity/ActivityInstall.h"
#include "ui/activity/ActivityListController.h"
#include "ui/activity/ActivityListItem.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/activity/ActivityWindow.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QPointer>
#include <QAction>
#include <QtTest>

using tavrin::ActivityListItem;
using tavrin::ActivityTracker;
using tavrin::ActivityWindow;

namespace {

// The item is filled in completely before AddItem, because an open window shows the row at once.
// The extra line in expandedText lets a test tell the tip from the cell text.
void AddRow(const QString& text, qint64 secs)
{
    auto item = std::make_shared<ActivityListItem>();
    item->SetTime(QDateTime::fromSecsSinceEpoch(secs));
    item->rowText = text;
    item->expandedText = text + "\ndetail";
    ActivityTracker::GetInstance()->AddItem(item);
}

// Reads column 1 from the top row down, so the result reflects the order on screen and not the
// order in the tracker.
QStringList Texts(const ActivityWindow& window)
{
    QStringList texts;
    for (int row = 0; row < window.ActivityListbox->RowCount(); ++row)
        texts << window.ActivityListbox->CellTextAt(row, 1);
    return texts;
}

// Searches the tracker's own list, so a row that left the view but stayed in the model is still
// found.
bool RowTextsContain(ActivityTracker* tracker, const QString& text)
{
    for (const auto& item : tracker->List->Items)
        if (item->rowText == text)
            return true;
    return false;
}

// The window has no parent and the caller gets no ownership object: a test has to close it and
// wait for its deletion.
ActivityWindow* Open()
{
    auto* window = new ActivityWindow;
    window->show();
    return window;
}

} // namespace

class TestActivityWindow : public QObject {
    Q_OBJECT
    TestHome mHome;

private slots:
    void init()
    {
        DaemonClientTestEnv::ResetAll();
        ActivityTracker::ResetForTests();
    }

    void cleanup()
    {
        ActivityTracker::ResetForTests();
        DaemonClientTestEnv::ResetAll();
    }

    void newestOnTopAndLiveRows()
    {
        AddRow("b first", 100);
        AddRow("a second", 200);
        AddRow("c third", 300);
        QPointer<ActivityWindow> window = Open();
        QCOMPARE(window->windowTitle(), QStringLiteral("Activity"));
        QCOMPARE(window->ActivityListbox->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Event"));
        QCOMPARE(Texts(*window), QStringList({"c third", "a second", "b first"}));
        QCOMPARE(ActivityTracker::GetInstance()->Controller.data(), window->ActivityController.get());

        // Sorts rebuild from the shared model.
        window->ActivityController->HandleSortRequest(1, 1);
        QCOMPARE(Texts(*window), QStringList({"c third", "b first", "a second"}));
        // Direction 1 sorted the text descending above (c, b, a); -1 sorts ascending, here by
        // time: 100, 200, 300.
        window->ActivityController->HandleSortRequest(0, -1);
        QCOMPARE(Texts(*window), QStringList({"b first", "a second", "c third"}));

        // A filter in force: a new row still shows on top at once.
        window->ActivityController->Filter("first");
        QCOMPARE(Texts(*window), QStringList({"b first"}));
        AddRow("d fourth", 400);
        QCOMPARE(Texts(*window), QStringList({"d fourth", "b first"}));
        window->ActivityController->ClearFilter();

        // Tips: the detail text under the Event column, the time text under the Time column.
        tavrin::CellTip* tip = window->ActivityController->HandleCellTipRequest(0, 1);
        // Row 0 is the newest row again, although the last sort asked for the oldest first.
        QCOMPARE(tip->Content, QStringLiteral("d fourth\ndetail"));
        QCOMPARE(tip->YOffset, 20);
        QVERIFY(!window->ActivityController->HandleCellTipRequest(0, 0)->Content.isEmpty());
        // A row past the end still yields a tip object, with empty content, so the result can be
        // used without a null check.
        QVERIFY(window->ActivityController->HandleCellTipRequest(10, 1)->Content.isEmpty());

        // Closing releases the tracker; later rows show in the next window.
        QVERIFY(window->_FileClose_Action());
        QTRY_VERIFY(window.isNull());
        QVERIFY(!ActivityTracker::GetInstance()->Controller);
        AddRow("e fifth", 500);
        // Four rows from before the close plus one added while no window was open: the rows belong
        // to the tracker, not to the window.
        QCOMPARE(ActivityTracker::GetInstance()->List->Items.size(), 5);
        QPointer<ActivityWindow> next = Open();
        QCOMPARE(Texts(*next).first(), QStringLiteral("e fifth"));
        next->close();
        QTRY_VERIFY(next.isNull());
    }

    // A busy daemon: the list keeps the newest rows only, in the tracker and in an open window.
    void onlyTheNewestRowsAreKept()
    {
        QPointer<ActivityWindow> window = Open();
        const qsizetype limit = ActivityTracker::kMaxRows;
        QCOMPARE(limit, qsizetype(5000));
        for (int i = 0; i < 20000; ++i)
            AddRow(QStringLiteral("item %1").arg(i), 1000 + i);
        ActivityTracker* tracker = ActivityTracker::GetInstance();
        QCOMPARE(tracker->List->Items.size(), limit);
        // 20000 rows against a limit of 5000 leave indexes 15000 to 19999. The tracker holds them
        // oldest first, the window shows them newest first.
        QCOMPARE(tracker->List->Items.first()->rowText, QStringLiteral("item 15000"));
        QCOMPARE(tracker->List->Items.last()->rowText, QStringLiteral("item 19999"));
        QCOMPARE(window->ActivityListbox->RowCount(), int(limit));
        QCOMPARE(Texts(*window).first(), QStringLiteral("item 19999"));
        QCOMPARE(Texts(*window).last(), QStringLiteral("item 15000"));

        // Sorted by the user, the oldest row still goes first.
        window->ActivityController->HandleSortRequest(1, -1);
        // Ascending text puts "item 15000" in the top row, where the newest row stands by default.
        // Dropping whatever is at the bottom of the view would therefore remove "item 19999"
        // instead.
        AddRow("newest", 99999);
        QCOMPARE(tracker->List->Items.size(), limit);
        QVERIFY(!RowTextsContain(tracker, QStringLiteral("item 15000")));
        QVERIFY(RowTextsContain(tracker, QStringLiteral("item 15001")));
        QCOMPARE(window->ActivityListbox->RowCount(), int(limit));
        QVERIFY(!Texts(*window).contains(QStringLiteral("item 15000")));
        window->close();
        QTRY_VERIFY(window.isNull());
    }

    void closingTheOlderWindowStopsLiveRows()
    {
        QPointer<ActivityWindow> older = Open();
        QPointer<ActivityWindow> newer = Open();
        older->close();
        QTRY_VERIFY(older.isNull());
        // The newer window opened on an empty tracker and is still open, yet it gets no row once
        // the older one has closed.
        AddRow("late", 1);
        QVERIFY(Texts(*newer).isEmpty());
        newer->close();
        QTRY_VERIFY(newer.isNull());
    }

    void activityCommandOpensANewWindowThatFileCloseCloses()
    {
        tavrin::StartupHooks hooks;
        tavrin::InstallActivityHooks(hooks);
        App::Windows().showActivityWindow();
        App::Windows().showActivityWindow();
        QList<QPointer<ActivityWindow>> windows;
        // The command returns no window, so the windows are collected from the visible top-level
        // widgets. That list has no promised order; the checks below need only two different
        // windows, not the first opened.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ActivityWindow*>(widget); window && window->isVisible())
                windows << window;
        QCOMPARE(windows.size(), 2);
        // Each window shows the application's menu bar above its controls; its File > Close
        // closes that window alone.
        auto* bar = windows.first()->findChild<MainMenuBar*>();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->geometry().bottom() < windows.first()->ActivitySearchField->geometry().top());
        QAction* close = bar->Item(QStringLiteral("FileClose"));
        QVERIFY(close && close->isEnabled());
        close->trigger();
        QTRY_VERIFY(windows.first().isNull());
        QVERIFY(!windows.last().isNull());
        windows.last()->close();
        QTRY_VERIFY(windows.last().isNull());
    }
};

QTEST_MAIN(TestActivityWindow)
#include "tst_activitywindow.moc"
