/*
 * Checks the small widget helpers of Extensions and the text-based selection of
 * SelectablePopupMenu with Qt Test. A slot whose name ends in _data fills a table, and the slot of
 * the same name without the ending runs once for each row, fetching the columns by name. The
 * widgets are built on the stack inside each test, so no state passes between tests.
 */
#include "common/LocalizedConstants.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/SelectablePopupMenu.h"

#include <QListWidget>
#include <QtTest>

using namespace tavrin;

class TestExtensions : public QObject {
    Q_OBJECT
private slots:
    void containsIgnoresCase();
    void extractBetweenParens_data();
    void extractBetweenParens();
    void rowOutOfBounds();
    void shiftMovesAndResizes();
    void toText();
    void selectRow_data();
    void selectRow();
};

void TestExtensions::containsIgnoresCase()
{
    QVERIFY(Extensions::Contains("Stopping folder (abc)", "STOPPING"));
    QVERIFY(!Extensions::Contains("", "x"));
    QVERIFY(!Extensions::Contains("folder", "folders"));
}

void TestExtensions::extractBetweenParens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("id in message") << "Stopping folder (x7k2-p) - reason" << "x7k2-p";
    // The first close parenthesis is at index 1 and the first open one at index 5, so there is no
    // text between them and the result is empty.
    QTest::newRow("close before open") << "a) b (c" << "";
    // The search does not go on to "(b)": a close parenthesis before the first open one already
    // settles the result.
    QTest::newRow("close before a later pair") << "a) (b)" << "";
    QTest::newRow("empty pair") << "()" << "";
    // The open parenthesis at index 0 pairs with the first close at index 4, not with its own
    // partner, which leaves "a(b".
    QTest::newRow("nested ends at first close") << "(a(b)c)" << "a(b";
    QTest::newRow("none") << "no parentheses" << "";
    QTest::newRow("open only") << "(abc" << "";
}

void TestExtensions::extractBetweenParens()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Extensions::ExtractBetweenParens(text), expected);
}

void TestExtensions::rowOutOfBounds()
{
    ListView view;
    QVERIFY(Extensions::RowOutOfBounds(&view, 0)); // empty: last index is -1
    view.AddRow();
    view.AddRow();
    QVERIFY(Extensions::RowOutOfBounds(&view, -1));
    QVERIFY(!Extensions::RowOutOfBounds(&view, 0));
    QVERIFY(!Extensions::RowOutOfBounds(&view, 1));
    QVERIFY(Extensions::RowOutOfBounds(&view, 2));
    // The cast gives the null pointer a definite type for the call. A null view has no rows, so
    // even row 0 is out of bounds.
    QVERIFY(Extensions::RowOutOfBounds(static_cast<const ListView*>(nullptr), 0));

    QListWidget plain;
    plain.addItems({"a", "b", "c"});
    QVERIFY(!Extensions::RowOutOfBounds(&plain, 2));
    QVERIFY(Extensions::RowOutOfBounds(&plain, 3));
}

void TestExtensions::shiftMovesAndResizes()
{
    QWidget control;
    control.setGeometry(10, 50, 100, 80);
    // The whole control moves: top 50 - 24 = 26, while the height stays 80.
    Extensions::ShiftTop(&control, -24);
    QCOMPARE(control.geometry(), QRect(10, 26, 100, 80));
    Extensions::ShiftHeight(&control, 0);
    // Only the height grows, 80 + 15 = 95, and the top stays at 26. The shift by 0 before it must
    // change nothing.
    Extensions::ShiftHeight(&control, 15);
    QCOMPARE(control.geometry(), QRect(10, 26, 100, 95));
}

void TestExtensions::toText()
{
    QCOMPARE(Extensions::ToText(true), kTrueText());
    QCOMPARE(Extensions::ToText(false), kFalseText());
    QCOMPARE(kTrueText("en"), QString("True"));
    QCOMPARE(kFalseText("en"), QString("False"));
    QCOMPARE(Extensions::ToText(Extensions::EndOfLine::CRLF), CR());
    QCOMPARE(Extensions::ToText(Extensions::EndOfLine::LF), CR());
}

void TestExtensions::selectRow_data()
{
    QTest::addColumn<int>("preselected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("case ignored") << 0 << "mb" << 2;
    // "%" stands at indexes 0 and 5; the search starts from the top and not from the preselected
    // 4.
    QTest::newRow("first of equals") << 4 << "%" << 0;
    // Without a match the old choice must not remain, or "kB" would look as if it had been asked
    // for.
    QTest::newRow("missing unselects") << 1 << "PB" << -1;
}

void TestExtensions::selectRow()
{
    QFETCH(int, preselected);
    QFETCH(QString, text);
    QFETCH(int, index);
    SelectablePopupMenu menu;
    menu.addItems({"%", "kB", "MB", "GB", "TB", "%"});
    menu.setCurrentIndex(preselected);
    menu.SelectRow(text);
    QCOMPARE(menu.currentIndex(), index);
}

QTEST_MAIN(TestExtensions)
#include "tst_extensions.moc"
