/*
 * Tests when a search field passes its text on to a list controller and when it does so at once.
 * Typed text is filtered after a pause following the last key release, while Return, Enter, Escape
 * and an emptied field act immediately. Each test builds a window with list, field and a
 * controller that logs its filter calls with their times and still carries them out, so both the
 * calls and the resulting rows can be checked. The delays are real, so the tests wait on the event
 * loop.
 */
#include "ui/widgets/FilteredListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace tavrin;

namespace {

// Counts the filter calls the field makes and when they come.
class Counting : public FilteredListController {
public:
    using FilteredListController::FilteredListController;

    QStringList calls;
    QElapsedTimer clock;
    qint64 lastCallAt = -1;

    // Logs first and then calls the base version, so the rows in the view change as they would
    // with an ordinary controller.
    void Filter(const QString& text) override
    {
        calls << "filter " + text;
        lastCallAt = clock.elapsed();
        FilteredListController::Filter(text);
    }
    void ClearFilter() override
    {
        calls << "clear";
        lastCallAt = clock.elapsed();
        FilteredListController::ClearFilter();
    }

protected:
    void FillRow(const ListItemPtr& item, qint64 row) override { View->SetCellText(int(row), 0, item->rowText); }
};

// Members are initialised in the order they are declared, so the window must come before its
// children and the view before the controller. The controller goes first at the end, while its
// view still exists.
struct Fixture {
    QWidget window;
    ListView* view = new ListView(&window);
    ListSearchField* field = new ListSearchField(&window);
    Counting controller{view};

    Fixture()
    {
        for (const QString& text : QStringList{"Alpha", "Beta", "alphabet"}) {
            auto item = std::make_shared<ListItem>();
            item->rowText = text;
            controller.AddItem(item);
        }
        field->controller = &controller;
        window.show();
        field->setFocus();
        // The clock must run before any key is sent, since the overrides read it to note the time
        // of a call.
        controller.clock.start();
    }

    int Rows() const { return view->RowCount(); }
};

} // namespace

class TestListSearchField : public QObject {
    Q_OBJECT
private slots:
    void filtersOnceAfterTheLastKeyRelease();
    void trimmedTextFiltersBlanksClear_data();
    void trimmedTextFiltersBlanksClear();
    void returnAndEnterFilterAtOnce();
    void escapeEmptiesTheFieldAndShowsEverything();
    void backspaceOverTheLastCharacterClearsAtOnce();
    void textSetWithoutAKeyWaitsForTheNextRelease();
    void fieldWithoutControllerDoesNothing();
};

void TestListSearchField::filtersOnceAfterTheLastKeyRelease()
{
    Fixture f;
    // Time passes between the keys with the loop held, as while a user types: a loaded machine
    // cannot stretch a pause past the typing delay and let the filter in between.
    QTest::keyClick(f.field, Qt::Key_A);
    QThread::msleep(40);
    QTest::keyClick(f.field, Qt::Key_L);
    QThread::msleep(40);
    QElapsedTimer sinceLast;
    QTest::keyClick(f.field, Qt::Key_P);
    sinceLast.start();
    const qint64 lastRelease = f.controller.clock.elapsed();
    QVERIFY(f.controller.calls.isEmpty());

    QTRY_COMPARE(f.controller.calls, QStringList{"filter alp"});
    // Measured from the last release, not the first key: a timer that was not restarted by each
    // key would fire too early and fail here.
    QVERIFY2(f.controller.lastCallAt - lastRelease >= 240,
             qPrintable(QString("filtered after %1 ms").arg(f.controller.lastCallAt - lastRelease)));
    QCOMPARE(f.Rows(), 2);
    // Waits once more for longer than the pause, so that a second call still pending would show
    // up.
    QTest::qWait(300);
    QCOMPARE(f.controller.calls.size(), 1);
}

void TestListSearchField::trimmedTextFiltersBlanksClear_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("rows");
    // "be" is found in "Beta" and in "alphabet", hence two rows.
    QTest::newRow("blanks around") << "  be  " << QStringList{"filter be"} << 2;
    QTest::newRow("tab and blanks") << "\t ALPHA " << QStringList{"filter ALPHA"} << 2;
    // Trimming leaves nothing, and nothing means clear rather than a filter with empty text.
    QTest::newRow("blanks only") << "   " << QStringList{"clear"} << 3;
}

void TestListSearchField::trimmedTextFiltersBlanksClear()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(int, rows);
    Fixture f;
    QTest::keyClicks(f.field, typed);
    QTRY_VERIFY(!f.controller.calls.isEmpty());
    // Leaves time for a surplus call, which the wait for the first call would miss.
    QTest::qWait(50);
    QCOMPARE(f.controller.calls, expected);
    QCOMPARE(f.Rows(), rows);
}

void TestListSearchField::returnAndEnterFilterAtOnce()
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        Fixture f;
        f.field->setText("beta");
        // Only the press is sent, so the call cannot come from the delayed filter that a key
        // release starts.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(f.field, &press);
        QVERIFY(press.isAccepted());
        QCOMPARE(f.controller.calls, QStringList{"filter beta"});
        QCOMPARE(f.Rows(), 1);
    }
}

void TestListSearchField::escapeEmptiesTheFieldAndShowsEverything()
{
    Fixture f;
    QTest::keyClicks(f.field, "bet");
    QTRY_COMPARE(f.Rows(), 2);
    // The delayed filter has already run, so what is logged from here on belongs to Escape alone.
    f.controller.calls.clear();
    QTest::keyPress(f.field, Qt::Key_Escape);
    QVERIFY(f.field->text().isEmpty());
    QCOMPARE(f.controller.calls, QStringList{"clear"});
    QCOMPARE(f.Rows(), 3);
}

void TestListSearchField::backspaceOverTheLastCharacterClearsAtOnce()
{
    Fixture f;
    QTest::keyClick(f.field, Qt::Key_B);
    QTRY_COMPARE(f.controller.calls, QStringList{"filter b"});
    QTest::keyPress(f.field, Qt::Key_Backspace);
    QCOMPARE(f.controller.calls, (QStringList{"filter b", "clear"}));
    QTest::keyRelease(f.field, Qt::Key_Backspace);
    // The press has cleared at once; its release starts the usual pause, which ends in a second
    // clear because the field is empty. The repeat changes no rows.
    QTRY_COMPARE(f.controller.calls, (QStringList{"filter b", "clear", "clear"}));
    QCOMPARE(f.Rows(), 3);
}

void TestListSearchField::textSetWithoutAKeyWaitsForTheNextRelease()
{
    Fixture f;
    f.field->setText("alpha");
    QTest::qWait(350);
    QVERIFY(f.controller.calls.isEmpty());
    f.field->setText("");
    // Emptying the field acts without any key, unlike setting a text, which had no effect for 350
    // ms.
    QCOMPARE(f.controller.calls, QStringList{"clear"});
}

void TestListSearchField::fieldWithoutControllerDoesNothing()
{
    Fixture f;
    // The controller still exists and logs, so a call reaching it by any way would be seen.
    f.field->controller = nullptr;
    QTest::keyClicks(f.field, "al");
    QTest::keyClick(f.field, Qt::Key_Return);
    QTest::keyClick(f.field, Qt::Key_Escape);
    QTest::qWait(300);
    QVERIFY(f.controller.calls.isEmpty());
}

QTEST_MAIN(TestListSearchField)
#include "tst_listsearchfield.moc"
