/*
 * Checks the chooser pane on its own: row shading in light and dark mode, selection on focus,
 * check box clicks, layout and fixed settings. The Fixture puts the pane in a window and fills its
 * list through a Recorder, a minimal controller that writes down the row actions reaching it.
 * Tests then act on the list or resize the pane and compare recorded actions, geometry or painted
 * pixels. App::InDarkMode is shared by the tests and is therefore reset before and after each one.
 */
#include "base/App.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/RowShading.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace tavrin;

namespace {

// Fills rows with a text and records the row actions that reach it.
class Recorder : public ListController {
public:
    using ListController::ListController;
    // Row numbers in order of arrival, repeats included, so a click reported twice would show up
    // as two entries.
    QList<qint64> actions;

protected:
    // Writes the text to column 1 and leaves the check box in column 0 alone, so a tick seen in a
    // test comes from the list and not from this controller.
    void FillRow(const ListItemPtr& item, qint64 row) override
    {
        View->SetCellText(int(row), 1, item->rowText);
        View->SetRowTag(int(row), item);
    }
    void RowActionRequested(qint64 row) override { actions << row; }
};

struct Fixture {
    QWidget window;
    // The window is the pane's parent and deletes it, so there is no delete here. As the window is
    // declared first it is destroyed last, and the list outlives the controller that points to it.
    ChooseDevicesContainerControl* pane = new ChooseDevicesContainerControl(&window);
    Recorder controller{pane->DeviceListbox};

    explicit Fixture(int rows)
    {
        window.resize(400, 480);
        for (int i = 0; i < rows; ++i) {
            auto item = std::make_shared<ListItem>();
            item->rowText = QString("device %1").arg(i);
            controller.AddItem(item);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // The colour painted at the right end of a row (away from text and check box).
    QColor RowColour(int row)
    {
        ListView* list = pane->DeviceListbox;
        // grab() paints the viewport anew, so a change to App::InDarkMode or to the selection
        // shows without a separate repaint.
        const QImage image = list->viewport()->grab().toImage();
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        return image.pixelColor(cell.right() - 4, cell.center().y());
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each test, and cleanup() also runs after a failure, so
// dark mode does not leak into the next test.
class TestChooseDevicesContainerControl : public QObject {
    Q_OBJECT
private slots:
    void init() { App::InDarkMode = false; }
    void cleanup() { App::InDarkMode = false; }
    void shadeColours_data();
    void shadeColours();
    void paintedRowsFollowTheAppearance();
    void focusSelectsTheFirstRowOnlyWhenNoneIs();
    void oneCheckBoxClickIsOneRowAction();
    void layoutFollowsThePaneWidth();
    void listAndFieldSettings();
};

void TestChooseDevicesContainerControl::shadeColours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("colour");
    // Light mode shades the even rows and dark mode the odd ones.
    QTest::newRow("light 0") << false << 0 << "#f3f6fa";
    QTest::newRow("light 1") << false << 1 << "";
    QTest::newRow("light 2") << false << 2 << "#f3f6fa";
    QTest::newRow("dark 0") << true << 0 << "";
    QTest::newRow("dark 1") << true << 1 << "#0c0905";
    QTest::newRow("dark 3") << true << 3 << "#0c0905";
}

void TestChooseDevicesContainerControl::shadeColours()
{
    QFETCH(bool, dark);
    QFETCH(int, row);
    QFETCH(QString, colour);
    // The result may hold no colour, which means an unshaded row, so it is tested before name() is
    // called on it.
    const auto shade = RowShading::ColorFor(row, dark);
    QCOMPARE(shade ? shade->name() : QString(), colour);
}

void TestChooseDevicesContainerControl::paintedRowsFollowTheAppearance()
{
    // Four rows give two even and two odd ones, enough to see the shading repeat in both modes.
    Fixture f(4);
    f.pane->DeviceListbox->SetSelectedRowIndex(-1); // the first focus selected row 0
    const QColor light(0xF3, 0xF6, 0xFA);
    const QColor dark(0x0C, 0x09, 0x05);
    QCOMPARE(f.RowColour(0), light);
    QVERIFY(f.RowColour(1) != light);
    QCOMPARE(f.RowColour(2), light);

    App::InDarkMode = true; // read at every paint
    QCOMPARE(f.RowColour(1), dark);
    QCOMPARE(f.RowColour(3), dark);
    QVERIFY(f.RowColour(0) != dark);

    // A selected row still shows the selection highlight.
    App::InDarkMode = false;
    f.pane->DeviceListbox->SetSelectedRowIndex(0);
    // Row 0 would be shaded in light mode, so any other colour here shows that the shading does
    // not cover the highlight.
    QVERIFY(f.RowColour(0) != light);
}

void TestChooseDevicesContainerControl::focusSelectsTheFirstRowOnlyWhenNoneIs()
{
    {
        // Each block has its own Fixture, destroyed at the closing brace, so neither selection nor
        // focus carries over to the next case.
        Fixture f(3);
        f.pane->DeviceListbox->setFocus(Qt::TabFocusReason);
        // Focus may arrive only after events have been processed, so this polls instead of
        // checking once.
        QTRY_VERIFY(f.pane->DeviceListbox->hasFocus());
        QCOMPARE(f.pane->DeviceListbox->SelectedRowIndex(), 0);
    }
    {
        Fixture f(3);
        // The selection is set before focus is given, to show that gaining focus keeps an existing
        // choice.
        f.pane->DeviceListbox->SetSelectedRowIndex(2);
        f.pane->DeviceListbox->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(f.pane->DeviceListbox->hasFocus());
        QCOMPARE(f.pane->DeviceListbox->SelectedRowIndex(), 2);
    }
    {
        Fixture f(0);
        f.pane->DeviceListbox->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(f.pane->DeviceListbox->hasFocus());
        // With no rows there is nothing to select, and the index stays at -1 instead of becoming
        // 0.
        QCOMPARE(f.pane->DeviceListbox->SelectedRowIndex(), -1);
    }
}

void TestChooseDevicesContainerControl::oneCheckBoxClickIsOneRowAction()
{
    Fixture f(5);
    ListView* list = f.pane->DeviceListbox;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 0)).center());
    // Press and release together must give a single entry for row 3. A second one would toggle the
    // device back in a controller that switches on each action.
    QCOMPARE(f.controller.actions, QList<qint64>{3});
    QVERIFY(list->CellCheckAt(3, 0));

    // The controller setting the box itself does not come back as another action.
    list->SetCellCheck(3, 0, false);
    QCOMPARE(f.controller.actions, QList<qint64>{3});

    // Without a controller the click changes the box and goes nowhere.
    list->controller = nullptr;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(f.controller.actions, QList<qint64>{3});
}

void TestChooseDevicesContainerControl::layoutFollowsThePaneWidth()
{
    Fixture f(1);
    f.pane->setGeometry(0, 0, 362, 442);
    const QRect field = f.pane->SearchTextField->geometry();
    const QRect list = f.pane->DeviceListbox->geometry();
    // The field starts at 31 and is 316 wide, so it ends at 347 and leaves 15 free in a pane of
    // 362. The list begins at 32 and takes the remaining height, 442 - 32 = 410.
    QCOMPARE(field, QRect(31, 0, 316, 22));
    QCOMPARE(list, QRect(0, 32, 362, 410));
    QCOMPARE(f.pane->SearchCanvas->geometry(), QRect(0, 0, 20, 20));

    f.pane->resize(462, 542);
    // With 100 more in both directions the field grows in width only, the list in width and
    // height, and the canvas not at all.
    QCOMPARE(f.pane->SearchTextField->geometry(), field.adjusted(0, 0, 100, 0));
    QCOMPARE(f.pane->DeviceListbox->geometry(), list.adjusted(0, 0, 100, 100));
    QCOMPARE(f.pane->SearchCanvas->geometry(), QRect(0, 0, 20, 20));

    // Column widths 7% and 93% of the list.
    ListView* box = f.pane->DeviceListbox;
    const int width = box->viewport()->width();
    // One pixel of tolerance allows for rounding. For a width of 460, 7% is 32.2 and 93% is 427.8,
    // and the integer division here cuts them to 32 and 427.
    QVERIFY(qAbs(box->columnWidth(0) - width * 7 / 100) <= 1);
    QVERIFY(qAbs(box->columnWidth(1) - width * 93 / 100) <= 1);
}

void TestChooseDevicesContainerControl::listAndFieldSettings()
{
    Fixture f(0);
    QCOMPARE(f.pane->SearchTextField->placeholderText(), QString("Search for devices to share this folder with"));
    QCOMPARE(f.pane->SearchTextField->TypingInterval, 250);
    QCOMPARE(f.pane->DeviceListbox->HelpTag(), QString("Select devices to tavrin this folder with"));
    QCOMPARE(f.pane->DeviceListbox->model()->headerData(1, Qt::Horizontal).toString(), QString("Devices"));
    QCOMPARE(f.pane->DeviceListbox->model()->headerData(0, Qt::Horizontal).toString(), QString(" "));
    QCOMPARE(f.pane->DeviceListbox->ColumnTypeOf(0), ListView::ColumnType::CheckBox);
    QCOMPARE(f.pane->DeviceListbox->RowHeight(), 20);
    QCOMPARE(f.pane->DeviceListbox->HeaderSortDirection(0), 0);
    QCOMPARE(f.pane->DeviceListbox->HeaderSortDirection(1), 0);
    QCOMPARE(ChooseDevicesContainerControl::MagnifierPictureName(false), QString("search20dk"));
    QCOMPARE(ChooseDevicesContainerControl::MagnifierPictureName(true), QString("search20lt"));
    // Tabbing reaches the list before the search field.
    auto* after = new QLineEdit(&f.window);
    after->show();
    f.window.activateWindow();
    // A widget has keyboard focus only while its window is active, so the Tab check has to wait
    // for that.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.pane->DeviceListbox->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.pane->DeviceListbox, Qt::Key_Tab);
    QTRY_VERIFY(f.pane->SearchTextField->hasFocus());
}

// Generates main() with an application object, which the widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestChooseDevicesContainerControl)
#include "tst_choosedevicescontainercontrol.moc"
