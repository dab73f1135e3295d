/*
 * Tests the list view as the user meets it: keys, clicks, menus, header, tool tips and painting,
 * in a window that is really shown. The fixture builds window, view and a controller that logs
 * what the view forwards; a test sends input to the view or its viewport and compares the log, the
 * tip on screen or the painted pixels. Cells are addressed in viewport coordinates, tips in screen
 * coordinates, so positions are converted before they are compared. Tips appear and vanish with a
 * delay, which is why many checks retry for a while.
 */
#include "base/App.h"
#include "common/RuntimeException.h"
#include "ui/widgets/FilteredListController.h"
#include "ui/widgets/ListView.h"

#include "common/Validators.h"
#include "support/Contrast.h"
#include "support/ShownTip.h"
#include "ui/widgets/StatusDots.h"
#include "widgetkit/Pictures.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <QHeaderView>
#include <QMenu>
#include <QStyleFactory>
#include <QtTest>

using namespace tavrin;

namespace {

// Records what the view forwards; fills column 0 with the item text.
class Recorder : public FilteredListController {
public:
    using FilteredListController::FilteredListController;
    using ListController::CellTip;

    QStringList events;
    QString tipText = "tip";
    qint64 tipX = 0;
    qint64 tipY = 0;
    // Makes the row action fail after it has been logged, so a test can count calls that ended in
    // an exception.
    bool throwOnAction = false;

protected:
    void FillRow(const ListItemPtr& item, qint64 row) override
    {
        View->SetCellText(int(row), 0, item->rowText);
        View->SetRowTag(int(row), item);
    }
    void RowActionRequested(qint64 row) override
    {
        events << QString("action %1").arg(row);
        if (throwOnAction)
            throw RuntimeException("row action failed");
    }
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override
    {
        events << QString("menu %1 %2").arg(row).arg(column);
        menu.addAction("Remove");
    }
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override
    {
        events << QString("chosen %1 %2 %3").arg(item->text()).arg(row).arg(column);
    }
    void Sort(qint64 column, qint64 direction) override { events << QString("sort %1 %2").arg(column).arg(direction); }
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override
    {
        events << QString("tip %1 %2").arg(row).arg(column);
        // Copies the values a test has set beforehand, so text and offsets can change between two
        // mouse moves.
        CellTip()->Content = tipText;
        CellTip()->XOffset = tipX;
        CellTip()->YOffset = tipY;
        return CellTip();
    }
};

// A shown window with a three-row, two-column list at a known place.
struct Fixture {
    QWidget window;
    ListView* view;
    Recorder* controller;

    // Rows are added before the window is shown and the constructor waits until it is exposed.
    // Without that wait cell rectangles and screen positions might not be settled yet.
    explicit Fixture(int rows = 3)
    {
        window.resize(400, 300);
        window.move(100, 50);
        view = new ListView(&window);
        view->setGeometry(20, 10, 360, 280);
        view->SetColumnCount(2);
        view->SetHeadings({"Name", "Status"});
        // The first column gets 180 pixels and the star takes what is left.
        view->SetColumnWidths("180,*");
        controller = new Recorder(view);
        // The window now owns the controller as it owns the view, so both go when the fixture
        // does.
        controller->setParent(&window);
        for (int i = 0; i < rows; ++i) {
            auto item = std::make_shared<ListItem>();
            item->rowText = QString("row %1").arg(i);
            controller->AddItem(item);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QPoint CellCentre(int row, int column) const
    {
        // The result is in viewport coordinates, and the row must exist for the rectangle to be
        // valid.
        return view->visualRect(view->model()->index(row, column)).center();
    }
    // Three pixels above the lower edge of the viewport. This is empty room only while the rows do
    // not fill the list, as with the default three.
    QPoint BelowRows() const { return QPoint(CellCentre(0, 0).x(), view->viewport()->height() - 3); }
    void MoveTo(const QPoint& pos) { QTest::mouseMove(view->viewport(), pos); }
    void ContextClick(const QPoint& pos)
    {
        // Sent straight to the viewport with both the local and the screen position, so no real
        // pointer is needed and the result does not depend on where the mouse is.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
    }
    void ClickHeader(int column)
    {
        QHeaderView* header = view->horizontalHeader();
        // Five pixels in from the section's left edge, away from its middle and still inside any
        // column wider than that.
        const QPoint pos(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, pos);
    }
};

} // namespace

class TestListView : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row. The flag is shared by the whole
    // process, so one run must not hand it on to the next.
    void init() { App::InDarkMode = false; }
    void keysBecomeRowActionsOnlyWithASelection_data();
    void keysBecomeRowActionsOnlyWithASelection();
    void doubleClickActsOnTheSelectedRow();
    void contextMenuBelongsToTheRowUnderThePointer();
    void contextMenuNeedsASelectionAndACell();
    void headerClickAsksTheControllerToSortAndNeverSortsItself();
    void headerClickDoesNothingWhenSortingIsOff();
    void tipIsAskedOncePerCellAndPlacedByItsOffsets();
    void tipComesBackOnTheSameCellAfterLeavingTheList();
    void aShownTipFollowsItsRowAndNoOtherIsAskedFor();
    void tipStandsOverTheRows_data();
    void tipStandsOverTheRows();
    void tipStaysOverTheListAtTheScreensRightEdge_data();
    void tipStaysOverTheListAtTheScreensRightEdge();
    void headingsShowWholeUnderEveryStyleAndFont_data();
    void headingsShowWholeUnderEveryStyleAndFont();
    void tipAreaBelowRowsRestoresTheHelpTag();
    void tipsOffAsksNothing();
    void tipOpensBesideTheRowPointedAt_data();
    void tipOpensBesideTheRowPointedAt();
    void leftBoundAddsColumnWidthsToTheScreenEdge();
    void viewWithoutControllerIgnoresActions();
    void controllerFailureStaysInsideTheEvent();
    void checkBoxClickIsOneCellActionAndCodeChangesNone();
    void tipsShowTheirLinesUnwrapped_data();
    void tipsShowTheirLinesUnwrapped();
    void emptyRoomBelowTheRowsIsStriped();
    void dotsStandOutFromTheirRow_data();
    void dotsStandOutFromTheirRow();
};

void TestListView::keysBecomeRowActionsOnlyWithASelection_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Return") << int(Qt::Key_Return) << 1 << QStringList{"action 1"};
    QTest::newRow("Enter") << int(Qt::Key_Enter) << 2 << QStringList{"action 2"};
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << QStringList{"action 0"};
    // Index -1 removes the selection, so the key has no row to act on.
    QTest::newRow("Return, nothing selected") << int(Qt::Key_Return) << -1 << QStringList{};
    QTest::newRow("Space, nothing selected") << int(Qt::Key_Space) << -1 << QStringList{};
    QTest::newRow("letter") << int(Qt::Key_A) << 1 << QStringList{};
}

void TestListView::keysBecomeRowActionsOnlyWithASelection()
{
    QFETCH(int, key);
    QFETCH(int, selected);
    QFETCH(QStringList, expected);
    Fixture f;
    f.view->SetSelectedRowIndex(selected);
    // The letter key carries its text as a real press would; the other keys are recognised by
    // their code alone.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_A ? "a" : QString());
    QApplication::sendEvent(f.view, &press);
    QCOMPARE(f.controller->events, expected);
    // Checked only for keys that led to an action, as nothing is required of the rest.
    if (!expected.isEmpty())
        QVERIFY(press.isAccepted()); // consumed
}

void TestListView::doubleClickActsOnTheSelectedRow()
{
    Fixture f;
    // Nothing is selected beforehand: the double click itself has to select row 2 before the
    // action is sent, or the action would miss its row.
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, f.CellCentre(2, 0));
    QCOMPARE(f.view->SelectedRowIndex(), 2);
    QCOMPARE(f.controller->events, QStringList{"action 2"});
}

void TestListView::contextMenuBelongsToTheRowUnderThePointer()
{
    Fixture f;
    f.view->SetSelectedRowIndex(0);
    // The selection is on row 0 and the pointer on row 2, column 1. The menu has to carry the
    // pointer's cell, or a command would hit the wrong row.
    f.ContextClick(f.CellCentre(2, 1));
    QCOMPARE(f.controller->events, QStringList{"menu 2 1"});
    QMenu* menu = f.view->ContextMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    menu->actions().first()->trigger();
    // The command runs once the menu has returned, so a question it asks cannot outlive the menu.
    QCOMPARE(f.controller->events, QStringList{"menu 2 1"});
    QTRY_COMPARE(f.controller->events, (QStringList{"menu 2 1", "chosen Remove 2 1"}));
}

void TestListView::contextMenuNeedsASelectionAndACell()
{
    Fixture f;
    // The pointer is on a valid cell, so the missing selection alone prevents the menu.
    f.ContextClick(f.CellCentre(1, 0)); // no selection: no menu at all
    QVERIFY(f.controller->events.isEmpty());
    QVERIFY(!f.view->ContextMenu());

    f.view->SetSelectedRowIndex(1);
    // Now a row is selected but the pointer is on none. The menu would be empty, so none is kept.
    f.ContextClick(f.BelowRows()); // beyond the rows: the controller adds nothing
    QVERIFY(f.controller->events.isEmpty());
    QVERIFY(!f.view->ContextMenu());
}

void TestListView::headerClickAsksTheControllerToSortAndNeverSortsItself()
{
    Fixture f;
    QCOMPARE(f.view->HeaderSortDirection(0), 0);
    f.ClickHeader(0);
    f.ClickHeader(0);
    f.ClickHeader(1);
    // A first click asks for ascending, 1, a second on the same column for -1, and a click on
    // another column starts at 1 again.
    QCOMPARE(f.controller->events, (QStringList{"sort 0 1", "sort 0 -1", "sort 1 1"}));
    // The controller only logs the request here, so rows that had moved would have been sorted by
    // the view itself.
    QCOMPARE(f.view->CellTextAt(0, 0), QString("row 0"));
    QCOMPARE(f.view->CellTextAt(2, 0), QString("row 2"));
}

void TestListView::headerClickDoesNothingWhenSortingIsOff()
{
    Fixture f;
    f.view->allowSorting = false;
    f.ClickHeader(0);
    QVERIFY(f.controller->events.isEmpty());
    // The remembered direction stays 0 too, so switching sorting on later starts afresh.
    QCOMPARE(f.view->HeaderSortDirection(0), 0);
    QCOMPARE(f.view->CellTextAt(0, 0), QString("row 0"));
}

void TestListView::tipIsAskedOncePerCellAndPlacedByItsOffsets()
{
    Fixture f;
    const QPoint cell = f.CellCentre(1, 0);
    f.MoveTo(cell);
    // Still inside cell 1,0: a move within a cell must not ask again, and the tip stays where the
    // first move put it.
    f.MoveTo(cell + QPoint(3, 1));
    QCOMPARE(f.controller->events, QStringList{"tip 1 0"});
    // Default placement: the column's edge, at the pointer (Qt opens the tip just below it).
    QCOMPARE(f.view->LastTipPosition(),
             QPoint(int(f.view->LeftBound(0)), f.view->viewport()->mapToGlobal(cell).y()));
    QCOMPARE(f.view->LastTipText(), QString("tip"));

    // An offset moves the tip by what it exceeds the row below the pointer.
    f.controller->tipX = -60;
    // One row height is taken off the offset, so row height + 20 puts the tip 20 below the
    // pointer. Sideways the full -60 is added to the column's edge.
    f.controller->tipY = f.view->RowHeight() + 20;
    const QPoint next = f.CellCentre(1, 1);
    f.MoveTo(next);
    QCOMPARE(f.controller->events, (QStringList{"tip 1 0", "tip 1 1"}));
    QCOMPARE(f.view->LastTipPosition(),
             QPoint(int(f.view->LeftBound(1)) - 60, f.view->viewport()->mapToGlobal(next).y() + 20));

}

void TestListView::tipComesBackOnTheSameCellAfterLeavingTheList()
{
    Fixture f;
    const QPoint cell = f.CellCentre(1, 0);
    f.MoveTo(cell);
    QTRY_VERIFY(ShownTip());
    // Sent by hand because moving the pointer off the list in a test need not produce it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view->viewport(), &leave);
    QTRY_VERIFY(!ShownTip());
    // Leaving resets the remembered cell. Without this the next move onto cell 1,0 would count as
    // no change and no tip would be asked for.
    QCOMPARE(f.view->currentRow, -1);
    QCOMPARE(f.view->currentCol, -1);

    // A slightly different point in the same cell, so that the move is a real one.
    f.MoveTo(cell + QPoint(4, 2));
    QCOMPARE(f.controller->events, (QStringList{"tip 1 0", "tip 1 0"}));
    QTRY_VERIFY(ShownTip());
    QCOMPARE(f.view->currentRow, 1);
    QCOMPARE(f.view->currentCol, 0);
    // Qt shows one tip for the whole application; hiding it keeps it from being found by the next
    // test.
    QToolTip::hideText();
}

// A row whose tip shows changes: the tip is asked for again and shows its new text where it
// stands. Another row's change, or one while no tip shows, asks for nothing.
void TestListView::aShownTipFollowsItsRowAndNoOtherIsAskedFor()
{
    Fixture f;
    f.MoveTo(f.CellCentre(1, 1));
    QTRY_COMPARE(ShownTipText(), QString("tip"));
    const QPoint placed = ShownTip()->pos();
    f.controller->tipText = "scanning";
    // The tip belongs to row 1, so changes of rows 0 and 2 must neither ask the controller nor
    // touch the text.
    f.view->TipFollowsRow(0);
    f.view->TipFollowsRow(2);
    QCOMPARE(f.controller->events, QStringList{"tip 1 1"});
    QCOMPARE(ShownTipText(), QString("tip"));

    f.view->TipFollowsRow(1);
    QCOMPARE(f.controller->events, (QStringList{"tip 1 1", "tip 1 1"}));
    QCOMPARE(ShownTipText(), QString("scanning"));
    // The pointer has not moved, so new text must not make the tip jump.
    QCOMPARE(ShownTip()->pos(), placed);
    QCOMPARE(f.view->LastTipText(), QString("scanning"));

    // Nothing to say any more: the tip goes.
    f.controller->tipText.clear();
    // The controller is asked, answers with empty text, and the tip must be taken down instead of
    // showing the old text.
    f.view->TipFollowsRow(1);
    QTRY_VERIFY(!ShownTip());

    // No tip shows: a change of the row asks for none.
    f.controller->events.clear();
    f.controller->tipText = "idle";
    // The row is the one last pointed at, but with no tip on screen there is nothing to update.
    f.view->TipFollowsRow(1);
    QVERIFY(f.controller->events.isEmpty());
    QVERIFY(!ShownTip());
}

void TestListView::tipStandsOverTheRows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<qint64>("xOffset");
    // Starting 60 to the left of the first column would put the tip outside the list, so the view
    // has to hold it back.
    QTest::newRow("first column, offset to the left") << 0 << qint64(-60);
    QTest::newRow("first column, no offset") << 0 << qint64(0);
    QTest::newRow("second column, offset to the right") << 1 << qint64(20);
}

void TestListView::tipStandsOverTheRows()
{
    QFETCH(int, column);
    QFETCH(qint64, xOffset);
    Fixture f;
    f.controller->tipX = xOffset;
    f.controller->tipY = 20;
    // First to another row and the other column, so that the second move surely enters a new cell.
    // 1 - column turns 0 into 1 and 1 into 0.
    f.MoveTo(f.CellCentre(2, 1 - column));
    f.MoveTo(f.CellCentre(1, column));
    QWidget* shown = nullptr;
    // The assignment is repeated with each try, since the tip label exists only after a delay.
    QTRY_VERIFY((shown = ShownTip()));
    const QRect cell = f.view->visualRect(f.view->model()->index(1, column));
    const int cellLeft = f.view->viewport()->mapToGlobal(cell.topLeft()).x();
    const int cellRight = f.view->viewport()->mapToGlobal(cell.topRight()).x();
    const int left = shown->geometry().left();
    // The tip has to begin within the width of its own cell, whatever the offset asks for.
    QVERIFY2(left >= cellLeft && left < cellRight,
             qPrintable(QString("tip at x %1, cell from %2 to %3").arg(left).arg(cellLeft).arg(cellRight)));
    QToolTip::hideText();
}

// With the window at the screen's right edge a tip too wide for the room right of its cell ends at
// the screen's edge, and one too wide for the room right of the list wraps there: none starts
// left of the list, over what lies beside it, or runs off the screen.
void TestListView::tipStaysOverTheListAtTheScreensRightEdge_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("words");
    // The word counts 3, 8 and 30 only set how wide the tip would like to be, which decides
    // whether it fits, is moved left or is wrapped.
    QTest::newRow("first column, a short tip") << 0 << 3;
    QTest::newRow("second column, a tip wider than the room right of the cell") << 1 << 8;
    QTest::newRow("second column, a tip wider than the room right of the list") << 1 << 30;
}

void TestListView::tipStaysOverTheListAtTheScreensRightEdge()
{
    QFETCH(int, column);
    QFETCH(int, words);
    Fixture f;
    const QRect screen = f.window.screen()->geometry();
    // Puts the window's right edge on the screen's right edge, so room for tips is short.
    f.window.move(screen.x() + screen.width() - f.window.width(), 50);
    // The list ends 20 from the window's right edge (the platform may add a frame).
    QTRY_VERIFY(f.view->mapToGlobal(QPoint(f.view->width(), 0)).x() >= screen.x() + screen.width() - 30);
    f.controller->tipText = QStringList(words, QStringLiteral("folder")).join(' ');
    f.MoveTo(f.CellCentre(2, 1 - column));
    f.MoveTo(f.CellCentre(1, column));
    QWidget* shown = nullptr;
    QTRY_VERIFY((shown = ShownTip()));
    const int listLeft = f.view->mapToGlobal(QPoint(0, 0)).x();
    const QRect tip = shown->geometry();
    // QRect::right() is the last pixel inside, so a tip whose right equals the screen's is still
    // fully visible.
    QVERIFY2(tip.left() >= listLeft && tip.right() <= screen.right(),
             qPrintable(QString("tip from x %1 to %2, list from %3, screen to %4")
                            .arg(tip.left()).arg(tip.right()).arg(listLeft).arg(screen.right())));
    // Beside the row pointed at, whole.
    const int pointer = f.view->viewport()->mapToGlobal(f.CellCentre(1, column)).y();
    // Up to three row heights are allowed below the pointer; the lower bound keeps the tip from
    // covering the spot pointed at.
    QVERIFY2(tip.top() > pointer && tip.top() < pointer + 3 * f.view->RowHeight(), qPrintable(QString::number(tip.top())));
    // The height the label needs for its text at the width it was given. A tip narrowed without
    // growing taller would cut off its last lines.
    const int needed = static_cast<QLabel*>(shown)->heightForWidth(tip.width());
    QVERIFY2(needed <= tip.height(), qPrintable(QString("%1 high, %2 needed").arg(tip.height()).arg(needed)));
    QToolTip::hideText();
}

void TestListView::headingsShowWholeUnderEveryStyleAndFont_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<qreal>("points");
    // Two styles with three font sizes each make six data rows, named after both.
    for (const QString& style : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
        for (const qreal points : {9.0, 11.0, 14.0})
            QTest::newRow(qPrintable(QString("%1, %2 pt").arg(style).arg(points))) << style << points;
    }
}

void TestListView::headingsShowWholeUnderEveryStyleAndFont()
{
    QFETCH(QString, style);
    QFETCH(qreal, points);
    // The widgets do not take ownership of a style. Declared before the window, it is destroyed
    // after it and outlives every widget that uses it.
    std::unique_ptr<QStyle> look(QStyleFactory::create(style));
    QVERIFY(look);
    QWidget window;
    window.resize(400, 200);
    auto* view = new ListView(&window);
    view->setGeometry(10, 10, 300, 150);
    view->setStyle(look.get());
    // A style set on a widget does not pass to its children, so the header needs it separately.
    view->horizontalHeader()->setStyle(look.get());
    QFont font = view->font();
    font.setPointSizeF(points);
    view->setFont(font);
    view->SetColumnCount(2);
    view->SetHeadings({"Connected Devices", "Status"});
    // 45 pixels may be too few for "Status" in a large font. The given width is a minimum that
    // grows with the heading, and the star column gives up the difference.
    view->SetColumnWidths("*,45");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The heading at its font, with the style's margins on both sides.
    QHeaderView* header = view->horizontalHeader();
    const int text = header->fontMetrics().horizontalAdvance(QStringLiteral("Status"));
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QVERIFY2(view->columnWidth(1) >= text + 2 * margin,
             qPrintable(QString("column %1 wide for a heading of %2").arg(view->columnWidth(1)).arg(text)));
    QVERIFY(view->columnWidth(1) >= 45);
    // The widened column must not push the columns past the viewport, so the two widths still add
    // up exactly.
    QCOMPARE(view->columnWidth(0) + view->columnWidth(1), view->viewport()->width());
}

void TestListView::tipAreaBelowRowsRestoresTheHelpTag()
{
    Fixture f;
    f.view->SetHelpTag("Your folders <b>here</b>");
    f.MoveTo(f.CellCentre(0, 0));
    // While a cell is pointed at the general tip is removed, so it cannot compete with the cell's
    // own.
    QVERIFY(f.view->toolTip().isEmpty());
    f.MoveTo(f.BelowRows());
    QCOMPARE(f.view->currentRow, -1);
    QCOMPARE(f.view->currentCol, -1);
    QCOMPARE(f.view->toolTip(), QString("Your folders <b>here</b>"));
    // Shown as plain text.
    QVERIFY(ListView::PlainTip(f.view->toolTip()).contains("&lt;b&gt;"));

    // An empty tip shows nothing and keeps the last one.
    f.controller->tipText.clear();
    f.MoveTo(f.CellCentre(2, 0));
    // The controller was asked, so the empty answer and not a skipped request is why the last text
    // is still the one from cell 0,0.
    QCOMPARE(f.controller->events.last(), QString("tip 2 0"));
    QCOMPARE(f.view->LastTipText(), QString("tip"));
}

void TestListView::tipsOffAsksNothing()
{
    Fixture f;
    f.view->showCellTips = false;
    f.MoveTo(f.CellCentre(0, 0));
    f.MoveTo(f.CellCentre(1, 1));
    QVERIFY(f.controller->events.isEmpty());
}

void TestListView::leftBoundAddsColumnWidthsToTheScreenEdge()
{
    QWidget window;
    window.move(100, 40);
    window.resize(700, 200);
    auto* inWindow = new ListView(&window);
    inWindow->setGeometry(20, 0, 600, 100);
    inWindow->SetColumnCount(3);
    // The edges follow from these widths: 20 for the list itself, 20 + 180 = 200 for column 1 and
    // 200 + 300 = 500 for column 2.
    inWindow->SetColumnWidths("180,300,*");
    auto* container = new QWidget(&window);
    container->setGeometry(10, 100, 650, 100);
    // Its own x is 0 within a container at x 10, so a result of 10 shows that the screen position
    // counts and not the position in the parent.
    auto* inContainer = new ListView(container);
    inContainer->setGeometry(0, 0, 600, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const int windowLeft = window.mapToGlobal(QPoint(0, 0)).x();
    QCOMPARE(inWindow->LeftBound(0), windowLeft + 20);
    QCOMPARE(inWindow->LeftBound(1), windowLeft + 200);
    QCOMPARE(inWindow->LeftBound(2), windowLeft + 500);
    QCOMPARE(inContainer->LeftBound(0), windowLeft + 10);
}

void TestListView::viewWithoutControllerIgnoresActions()
{
    Fixture f;
    // Cuts the link from the view only. The controller lives on, and its log would show anything
    // that still reached it.
    f.view->controller = nullptr;
    f.view->SetSelectedRowIndex(1);
    QTest::keyClick(f.view, Qt::Key_Space);
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, f.CellCentre(1, 0));
    f.ContextClick(f.CellCentre(1, 0));
    f.ClickHeader(0);
    f.MoveTo(f.CellCentre(2, 1));
    QVERIFY(f.controller->events.isEmpty());
    QVERIFY(!f.view->ContextMenu());
}

void TestListView::controllerFailureStaysInsideTheEvent()
{
    Fixture f;
    f.controller->throwOnAction = true;
    f.view->SetSelectedRowIndex(0);
    QTest::keyClick(f.view, Qt::Key_Return); // caught and traced; the test goes on
    // The second press shows that the view still forwards keys after the first failure. An
    // exception must not travel on through Qt's event delivery.
    QTest::keyClick(f.view, Qt::Key_Return);
    QCOMPARE(f.controller->events, (QStringList{"action 0", "action 0"}));
}

void TestListView::checkBoxClickIsOneCellActionAndCodeChangesNone()
{
    Fixture f;
    f.view->SetColumnType(0, ListView::ColumnType::CheckBox);
    // Keeps the arguments of each signal sent: the row comes first, then the column.
    QSignalSpy actions(f.view, &ListView::CellAction);
    // A check set by code sends nothing, so filling a list does not look like a user's action.
    f.view->SetCellCheck(1, 0, true);
    QCOMPARE(actions.count(), 0);

    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.CellCentre(2, 0));
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).toInt(), 2);
    QCOMPARE(actions.at(0).at(1).toInt(), 0);
    // The click has changed the box itself, and exactly one signal told of it.
    QVERIFY(f.view->CellCheckAt(2, 0));

    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.CellCentre(2, 1)); // text cell
    QCOMPARE(actions.count(), 1);
    QVERIFY(f.controller->events.isEmpty()); // the view itself does not turn it into a row action
}

void TestListView::tipOpensBesideTheRowPointedAt_data()
{
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<qint64>("yOffset");
    QTest::newRow("default placement") << 20 << qint64(0);
    QTest::newRow("offset of one row") << 20 << qint64(20);
    // With tall rows a tip placed by a fixed distance and one placed by the row height come apart.
    QTest::newRow("tall rows") << 40 << qint64(0);
}

// The shown tip starts below the pointer and within the next row's height, as Qt's own tips do:
// never two rows lower, beside a row the pointer is not on.
void TestListView::tipOpensBesideTheRowPointedAt()
{
    QFETCH(int, rowHeight);
    QFETCH(qint64, yOffset);
    Fixture f(6);
    f.view->SetDefaultRowHeight(rowHeight);
    f.controller->tipY = yOffset;
    f.MoveTo(f.CellCentre(0, 0));
    // A quarter of a row above the centre, 10 pixels for rows of 40, so the result does not hang
    // on the pointer being in the middle.
    const QPoint pointer = f.CellCentre(2, 1) + QPoint(0, -rowHeight / 4);
    f.MoveTo(pointer);
    QWidget* shown = nullptr;
    // Looks for Qt's own tip label among the top-level windows by its object name. The typed null
    // at the end keeps both returns of the lambda the same type.
    QTRY_VERIFY((shown = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                return widget;
        return static_cast<QWidget*>(nullptr);
    }()));
    const int pointerY = f.view->viewport()->mapToGlobal(pointer).y();
    const int tipTop = shown->geometry().top();
    // For rows of 20 the top may be 1 to 20 pixels below the pointer, which also holds when the
    // controller asks for an offset of 20.
    QVERIFY2(tipTop > pointerY && tipTop <= pointerY + rowHeight,
             qPrintable(QString("tip at %1, pointer at %2, rows %3 high").arg(tipTop).arg(pointerY).arg(rowHeight)));
    QToolTip::hideText();
}

void TestListView::tipsShowTheirLinesUnwrapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    const QString id = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    const QString tip = QStringLiteral("Device ID: ") + splitDeviceID(id);
    // Four groups of seven characters, each with its hyphen, make 4 * 8 = 32. The first line
    // therefore ends with the fourth hyphen and the second starts with the fifth group.
    QTest::newRow("device ID") << tip << QStringList{"Device ID: " + id.left(32), id.mid(32)};
    // Long, with blanks where a line could break and a tag at its end, so both wrapping and markup
    // would show.
    const QString path = QStringLiteral("/home/someone/Documents/Projects/Customer deliveries/2026/Quarter four/Final <b>");
    QTest::newRow("long path with markup") << path << QStringList{path};
}

void TestListView::tipsShowTheirLinesUnwrapped()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    Fixture f;
    f.controller->tipText = text;
    f.MoveTo(f.CellCentre(2, 1));
    f.MoveTo(f.CellCentre(1, 0));
    QLabel* shown = nullptr;
    QTRY_VERIFY((shown = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                return qobject_cast<QLabel*>(widget);
        return static_cast<QLabel*>(nullptr);
    }()));
    // As many lines as the text has, each shown whole: the tip is as wide as its longest line
    // and no taller than those lines.
    const QFontMetrics metrics(shown->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    QVERIFY2(shown->width() >= widest, qPrintable(QString("%1 < %2").arg(shown->width()).arg(widest)));
    // Two lines must stay below three line heights, which leaves less than one for the margins. An
    // extra wrapped line would exceed it.
    QVERIFY2(shown->height() < (lines.size() + 1) * metrics.lineSpacing(),
             qPrintable(QString("height %1 for %2 lines").arg(shown->height()).arg(lines.size())));
    // The text itself, markup included, is shown as written.
    QTextDocument document;
    document.setHtml(shown->text());
    // Turns both kinds of line break a document can give into one, so the comparison does not
    // depend on how the tip marks its lines.
    QCOMPARE(document.toPlainText().split(QChar::LineSeparator).join('\n').split('\n'), lines);
    QToolTip::hideText();
}

void TestListView::emptyRoomBelowTheRowsIsStriped()
{
    Fixture f(1);
    // Colours by row number alone, which lets a pixel tell which row the view believed it was
    // painting.
    f.view->CellBackgroundPaint = [](QPainter& painter, int row, int, const QRect& cell) {
        painter.fillRect(cell, row % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue));
        return false;
    };
    // Renders the viewport into an image, the empty part below the rows included.
    const QImage image = f.view->viewport()->grab().toImage();
    // The middle of column 1, which holds no text that could lie over the sampled pixel.
    const int x = f.CellCentre(0, 1).x();
    const int rowHeight = f.view->RowHeight();
    // Row 0 holds the item; rows 1 and 2 are empty room, striped as if rows went on.
    QCOMPARE(QColor(image.pixel(x, rowHeight + rowHeight / 2)), QColor(Qt::blue));
    QCOMPARE(QColor(image.pixel(x, 2 * rowHeight + rowHeight / 2)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(x, 3 * rowHeight + rowHeight / 2)), QColor(Qt::blue));
}

void TestListView::dotsStandOutFromTheirRow_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");
    QTest::newRow("blue on the selection") << "circle20blue" << false << true;
    QTest::newRow("blue on the dark selection") << "circle20blue" << true << true;
    QTest::newRow("green on the selection") << "circle20green" << false << true;
    QTest::newRow("yellow on white") << "circle20yellow" << false << false;
    QTest::newRow("red on a dark list") << "circle20red" << true << false;
    QTest::newRow("gray on a dark list") << "circle20gray" << true << false;
}

// Whatever the palette and the selection, a status dot's shape can be made out: enough of the
// cell's pixels stand out from the row's colour by the least ratio for pictures.
void TestListView::dotsStandOutFromTheirRow()
{
    QFETCH(QString, picture);
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    Fixture f(2);
    QPalette palette = f.view->palette();
    // Fixed colours replace those of the platform's theme, so the measured contrast is the same on
    // every machine.
    palette.setColor(QPalette::Base, dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(Qt::white));
    palette.setColor(QPalette::Text, dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(Qt::black));
    palette.setColor(QPalette::Highlight, dark ? QColor(0x2A, 0x6F, 0xC9) : QColor(0x30, 0x8C, 0xC6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    f.view->setPalette(palette);
    ListView* view = f.view;
    view->CellTextPaint = [view, picture](QPainter& painter, int row, int column, const QRect& cell) {
        // The dot goes into column 1 only; column 0 keeps its text and is not measured.
        if (column == 1)
            StatusDots::PaintCentred(painter, pictures::ByName(picture), cell, *view, row);
        return false;
    };
    const int row = 1;
    // Without a selection on row 1 another row is selected, so the row tested shows the plain
    // background although the list has a selection.
    f.view->SetSelectedRowIndex(selected ? row : 0);
    const QColor backdrop = f.view->RowBackdrop(row);
    // Makes sure that the colour used for comparison is the one the row is meant to have before
    // pixels are judged against it.
    QCOMPARE(backdrop, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    const QImage image = f.view->viewport()->grab().toImage();
    const QRect cell = f.view->visualRect(f.view->model()->index(row, 1));
    // The image is in device pixels and the cell in logical ones. At a scale of 2 each edge is
    // doubled and the area holds four times the pixels.
    const qreal scale = image.devicePixelRatio();
    int standingOut = 0;
    for (int y = int(cell.top() * scale); y <= int(cell.bottom() * scale); ++y)
        for (int x = int(cell.left() * scale); x <= int(cell.right() * scale); ++x)
            if (Contrast::Ratio(image.pixelColor(x, y), backdrop) >= 3.0)
                ++standingOut;
    // A ring around a dot 12 pixels wide is some 40 pixels; the dot itself, when it stands out, more.
    QVERIFY2(standingOut >= 30 * scale * scale, qPrintable(QString::number(standingOut)));
}

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
