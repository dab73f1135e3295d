/*
 * Tests how a list controller keeps its model and its view in step, without simulating the mouse.
 * The tests call the controller's handlers directly and then compare the rows in the view, the
 * items in the model and a log of the events the controller's own hooks received. One test
 * controller overrides the hooks and logs them, another overrides none and shows what the base
 * class does alone. Adding items logs fill events too, so tests that look at later events empty
 * the log first.
 */
#include "ui/widgets/FilteredListController.h"
#include "ui/widgets/ListView.h"

#include <QMenu>
#include <QtTest>

using namespace tavrin;

namespace {

ListItemPtr Item(const QString& rowText)
{
    auto item = std::make_shared<ListItem>();
    item->rowText = rowText;
    return item;
}

// Writes each item's text into column 0 and records every event it receives.
class Recorder : public FilteredListController {
public:
    using FilteredListController::FilteredListController;
    using ListController::CellTip;
    using ListController::CurrentSortColumn;
    using ListController::CurrentSortDirection;
    using ListController::ViewIsSorted;

    QStringList events;
    bool answerTips = true;

protected:
    // Runs for each row the controller fills. The tag ties the row to its item, which lets a test
    // check that a row belongs to a certain model entry and not just to an equal text.
    void FillRow(const ListItemPtr& item, qint64 row) override
    {
        View->SetCellText(int(row), 0, item->rowText);
        View->SetRowTag(int(row), item);
        events << QString("fill %1 %2").arg(item->rowText).arg(row);
    }
    void RowActionRequested(qint64 row) override { events << QString("action %1").arg(row); }
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override
    {
        // The added action is what makes the menu non-empty, so a test can tell from the menu
        // itself whether this hook ran.
        menu.addAction("Do");
        events << QString("menu %1 %2").arg(row).arg(column);
    }
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override
    {
        events << QString("chosen %1 %2 %3").arg(item->text()).arg(row).arg(column);
    }
    void Sort(qint64 column, qint64 direction) override { events << QString("sort %1 %2").arg(column).arg(direction); }
    // The return type needs its namespace: inside this class the plain name CellTip means the
    // inherited method, which hides the type.
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override
    {
        events << QString("tip %1 %2").arg(row).arg(column);
        if (!answerTips)
            return nullptr;
        // Fills the controller's own tip object and hands it back, so two requests return the same
        // pointer.
        CellTip()->Content = QString("tip %1/%2").arg(row).arg(column);
        return CellTip();
    }
};

// A controller that handles none of the events.
class Silent : public ListController {
public:
    using ListController::ListController;
    using ListController::CellTip;
    using ListController::CurrentSortColumn;
    using ListController::CurrentSortDirection;
    using ListController::ViewIsSorted;
};

// Reads the first column from top to bottom, the order in which a user sees the rows.
QStringList Column0(const ListView& view)
{
    QStringList texts;
    for (int row = 0; row < view.RowCount(); ++row)
        texts << view.CellTextAt(row, 0);
    return texts;
}

} // namespace

class TestListController : public QObject {
    Q_OBJECT
private slots:
    void constructorBindsTheViewOnlyWhenAsked();
    void rowActionsOnlyForRowsInTheView_data();
    void rowActionsOnlyForRowsInTheView();
    void contextMenuEventsOnlyForCellsInTheView_data();
    void contextMenuEventsOnlyForCellsInTheView();
    void populateViewShowsTheModelTopDownOrReversed();
    void makeRowReturnsTheNewRowsIndex();
    void addItemUnderAFilterWaitsForTheFilterToEnd();
    void addItemToViewOnlyIgnoresTheFilterUntilNextPopulate();
    void filterWorksFromAllItemsAndClearRebuilds();
    void sortRequestIsRecordedEvenWithoutHandler();
    void cellTipIsClearedBeforeEveryRequest();
    void releasedControllerLeavesTheViewWithoutOne();
};

void TestListController::constructorBindsTheViewOnlyWhenAsked()
{
    ListView view;
    Recorder bound(&view);
    QCOMPARE(view.controller.data(), &bound);
    QCOMPARE(bound.View.data(), &view);
    // The constructor also makes the model, so items can be added straight away.
    QVERIFY(bound.Model && bound.Model->Items.isEmpty());

    // The second controller knows the view, but the view goes on reporting to the first one.
    Recorder unbound(&view, ListController::BindView::No);
    QCOMPARE(view.controller.data(), &bound);
    QCOMPARE(unbound.View.data(), &view);
}

void TestListController::rowActionsOnlyForRowsInTheView_data()
{
    QTest::addColumn<qint64>("row");
    QTest::addColumn<bool>("raised");
    QTest::newRow("-1") << qint64(-1) << false;
    QTest::newRow("first") << qint64(0) << true;
    QTest::newRow("last") << qint64(2) << true;
    QTest::newRow("one past last") << qint64(3) << false;
}

void TestListController::rowActionsOnlyForRowsInTheView()
{
    QFETCH(qint64, row);
    QFETCH(bool, raised);
    ListView view;
    Recorder controller(&view);
    for (const QString& text : QStringList{"a", "b", "c"})
        controller.AddItem(Item(text));
    // Each AddItem has logged a fill event; without this the comparison below would see three
    // extra entries.
    controller.events.clear();

    controller.HandleRowActionRequest(row);
    // A double click handed to the controller adds no event of its own. For row 2 the log holds
    // "action 2" once, although two handlers were called.
    controller.HandleDoubleClick(row);
    QCOMPARE(controller.events, raised ? QStringList{QString("action %1").arg(row)} : QStringList{});
}

void TestListController::contextMenuEventsOnlyForCellsInTheView_data()
{
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<bool>("raised");
    QTest::newRow("inside") << qint64(1) << qint64(1) << true;
    // Row 1 is valid here, so the column alone must stop the event. With two columns only 0 and 1
    // are inside.
    QTest::newRow("right of last column") << qint64(1) << qint64(-1) << false;
    QTest::newRow("column past last") << qint64(1) << qint64(2) << false;
    QTest::newRow("below the rows") << qint64(-1) << qint64(0) << false;
}

void TestListController::contextMenuEventsOnlyForCellsInTheView()
{
    QFETCH(qint64, row);
    QFETCH(qint64, column);
    QFETCH(bool, raised);
    ListView view;
    view.SetColumnCount(2);
    Recorder controller(&view);
    controller.AddItem(Item("a"));
    controller.AddItem(Item("b"));
    controller.events.clear();

    QMenu menu;
    controller.ConstructContextMenu(menu, row, column);
    // Outside the cells the menu must stay empty, since the hook that adds an action is not
    // reached.
    QCOMPARE(menu.isEmpty(), !raised);
    QAction chosen("Pick");
    controller.HandleContextMenuSelection(&chosen, row, column);
    if (raised)
        QCOMPARE(controller.events, (QStringList{QString("menu %1 %2").arg(row).arg(column),
                                                 QString("chosen Pick %1 %2").arg(row).arg(column)}));
    else
        QVERIFY(controller.events.isEmpty());
}

void TestListController::populateViewShowsTheModelTopDownOrReversed()
{
    ListView view;
    Recorder controller(&view);
    // Items go straight into the model, past the controller, so no row exists for them until
    // PopulateView runs.
    for (const QString& text : QStringList{"one", "two", "three"})
        controller.Model->AddItem(Item(text));
    view.AddRow(); // a stale row goes away
    controller.PopulateView();
    QCOMPARE(Column0(view), (QStringList{"one", "two", "three"}));
    QCOMPARE(view.RowTagAt(2), controller.Model->Items.at(2));

    // Each item is now put in at row 0 and pushes the earlier ones down, so "three" ends on top.
    // The model keeps its order, which is why row 0 carries the item at index 2.
    controller.InsertNewItemsAtTop = true;
    controller.PopulateView();
    QCOMPARE(Column0(view), (QStringList{"three", "two", "one"}));
    QCOMPARE(view.RowTagAt(0), controller.Model->Items.at(2));
}

void TestListController::makeRowReturnsTheNewRowsIndex()
{
    ListView view;
    Silent controller(&view);
    // Appending returns 0, then 1 to 4 in the loop, then 5. With insertion at the top the index is
    // 0 whatever the row count, and seven rows exist at the end.
    QCOMPARE(controller.MakeRow(), 0);
    for (int i = 0; i < 4; ++i)
        controller.MakeRow();
    QCOMPARE(controller.MakeRow(), 5);
    controller.InsertNewItemsAtTop = true;
    QCOMPARE(controller.MakeRow(), 0);
    QCOMPARE(view.RowCount(), 7);

    ListView empty;
    Silent top(&empty);
    top.InsertNewItemsAtTop = true;
    QCOMPARE(top.MakeRow(), 0);
}

void TestListController::addItemUnderAFilterWaitsForTheFilterToEnd()
{
    ListView view;
    Recorder controller(&view);
    controller.AddItem(Item("apple"));
    controller.AddItem(Item("banana"));
    controller.Filter("APP");
    QCOMPARE(Column0(view), QStringList{"apple"});

    // The text matches "app" as well, yet the row is held back: the filter is not run again when
    // an item is added. The item is in the model already.
    controller.AddItem(Item("applesauce"));
    QCOMPARE(Column0(view), QStringList{"apple"});
    QCOMPARE(controller.Model->Items.size(), 3);

    controller.ClearFilter();
    QCOMPARE(Column0(view), (QStringList{"apple", "banana", "applesauce"}));
    QVERIFY(!controller.IsFiltered());
    QVERIFY(controller.FilterText().isEmpty());

    // The base controller shows an added item whatever the filter.
    ListView plainView;
    Silent plain(&plainView);
    // Neither the item put into the model nor the filter set on the model makes a row, so the
    // single row counted at the end is the one for "y".
    plain.Model->AddItem(Item("x"));
    plain.Model->Filter("x");
    plain.AddItem(Item("y"));
    QCOMPARE(plainView.RowCount(), 1);
}

void TestListController::addItemToViewOnlyIgnoresTheFilterUntilNextPopulate()
{
    ListView view;
    Recorder controller(&view);
    controller.AddItem(Item("apple"));
    controller.Filter("apple");
    // The item never enters the model. That is why the next PopulateView, which builds the rows
    // from the model, drops it.
    controller.AddItemToViewOnly(Item("pear"));
    QCOMPARE(Column0(view), (QStringList{"apple", "pear"}));
    QCOMPARE(controller.Model->Items.size(), 1);

    controller.PopulateView();
    QCOMPARE(Column0(view), QStringList{"apple"});
}

void TestListController::filterWorksFromAllItemsAndClearRebuilds()
{
    ListView view;
    Recorder controller(&view);
    for (const QString& text : QStringList{"red apple", "green apple", "red cherry"})
        controller.AddItem(Item(text));
    controller.Filter("apple");
    // If the second filter searched the first one's result, "red cherry" would be missing, since
    // "apple" had already ruled it out.
    controller.Filter("red");
    QCOMPARE(Column0(view), (QStringList{"red apple", "red cherry"}));
    QVERIFY(controller.IsFiltered());
    QCOMPARE(controller.FilterText(), QString("red"));

    controller.Filter("nothing");
    QCOMPARE(view.RowCount(), 0);

    controller.ClearFilter();
    controller.events.clear();
    controller.ClearFilter(); // also without a filter the rows are made again
    // One fill event for each of the three items proves that the rows were built anew and not just
    // left standing.
    QCOMPARE(controller.events.size(), 3);
    QCOMPARE(Column0(view), (QStringList{"red apple", "green apple", "red cherry"}));
}

void TestListController::sortRequestIsRecordedEvenWithoutHandler()
{
    ListView view;
    Silent silent(&view);
    // Column -1 with direction 0 is the state before any sort request.
    QCOMPARE(silent.CurrentSortColumn, -1);
    QCOMPARE(silent.CurrentSortDirection, 0);
    // The base class notes column and direction itself, so a controller without a Sort override
    // still knows what was asked for last.
    silent.HandleSortRequest(1, -1);
    QCOMPARE(silent.CurrentSortColumn, 1);
    QCOMPARE(silent.CurrentSortDirection, -1);
    QVERIFY(silent.ViewIsSorted);

    Recorder recorder(&view);
    recorder.HandleSortRequest(0, 1);
    QCOMPARE(recorder.events, QStringList{"sort 0 1"});
}

void TestListController::cellTipIsClearedBeforeEveryRequest()
{
    ListView view;
    Silent silent(&view);
    // Stale values from an earlier request; a controller that answers nothing must not leave them
    // for the next caller.
    silent.CellTip()->Content = "left over";
    silent.CellTip()->XOffset = 5;
    QVERIFY(silent.HandleCellTipRequest(0, 0) == nullptr);
    QVERIFY(silent.CellTip()->Content.isEmpty());
    QCOMPARE(silent.CellTip()->XOffset, 0);

    Recorder recorder(&view);
    // The view has no rows, yet row 4 reaches the hook. An override has to check the row itself
    // before it looks up an item.
    tavrin::CellTip* first = recorder.HandleCellTipRequest(4, 2); // unchecked: handlers test rows
    QVERIFY(first);
    QCOMPARE(first->Content, QString("tip 4/2"));
    first->YOffset = 7;
    // A caller that keeps the pointer sees it change: the second request resets the offset from 7
    // to 0 and fills in new content.
    QCOMPARE(recorder.HandleCellTipRequest(1, 1), first); // the same tip, reused
    QCOMPARE(first->YOffset, 0);
}

void TestListController::releasedControllerLeavesTheViewWithoutOne()
{
    ListView view;
    {
        // The inner scope destroys the controller while its view lives on, so the view's pointer
        // to it has to become null by itself.
        Recorder controller(&view);
        controller.AddItem(Item("a"));
    }
    QVERIFY(view.controller.isNull());
    view.SetSelectedRowIndex(0);
    QTest::keyClick(&view, Qt::Key_Return); // nothing to forward to, nothing breaks

    auto* doomed = new ListView;
    Recorder orphan(doomed);
    delete doomed;
    // With the view deleted there is nowhere to put a row, so FillRow must not run, as it uses
    // View unchecked. The model still takes the item.
    orphan.AddItem(Item("kept in the model"));
    orphan.PopulateView();
    QCOMPARE(orphan.Model->Items.size(), 1);
}

QTEST_MAIN(TestListController)
#include "tst_listcontroller.moc"
