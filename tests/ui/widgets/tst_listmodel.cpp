/*
 * Tests the list model alone: filtering, stable sorting, removal and insertion, plus two small
 * value types that go with it. The model holds the full list in Items and the matches in
 * FilteredSet, and the tests compare both after each step, because some operations touch both and
 * others only the full list. Filtering is a snapshot: FilteredSet is recomputed from Items when
 * Filter is called and does not follow later additions or removals. Items are shared pointers, so
 * the tests can tell equal text from the same object.
 */
#include "ui/widgets/CellTip.h"
#include "ui/widgets/ListItem.h"
#include "ui/widgets/ListModel.h"

#include <QtTest>

using namespace tavrin;

namespace {

ListItemPtr Item(const QString& rowText)
{
    auto item = std::make_shared<ListItem>();
    item->rowText = rowText;
    return item;
}

QStringList Texts(const QList<ListItemPtr>& items)
{
    QStringList texts;
    for (const ListItemPtr& item : items)
        texts << item->rowText;
    return texts;
}

ListModel ModelOf(const QStringList& texts)
{
    ListModel model;
    for (const QString& text : texts)
        model.AddItem(Item(text));
    return model;
}

} // namespace

class TestListModel : public QObject {
    Q_OBJECT
private slots:
    void filterKeepsMatchesInModelOrder_data();
    void filterKeepsMatchesInModelOrder();
    void filterStartsFromAllItemsAndLeavesLaterAdditionsOut();
    void clearFilterEndsTheFilter();
    void removeItemGoesByIdentity();
    void sortIsStableOverBothArrays();
    void sortByNameThenStateGivesStateGroupsInNameOrder();
    void insertItemClampsTheIndex();
    void wrapsAndTipClear();
};

void TestListModel::filterKeepsMatchesInModelOrder_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // "ab c" holds the same letters, but the blank breaks the run, so it is no match for "abc".
    QTest::newRow("case ignored, gap breaks a match")
            << QStringList{"xABCx", "ab c", "abc"} << "abc" << QStringList{"xABCx", "abc"};
    QTest::newRow("order kept") << QStringList{"b1", "a1", "c", "A2"} << "A" << QStringList{"a1", "A2"};
    QTest::newRow("nothing matches") << QStringList{"one", "two"} << "zzz" << QStringList{};
    // Case is ignored for letters outside ASCII too, but the umlaut counts: "arger" does not
    // match.
    QTest::newRow("non-latin case") << QStringList{"Ärger", "ärger", "arger"} << "ÄR" << QStringList{"Ärger", "ärger"};
    // An empty text still switches the filter on; the test checks IsFiltered for this row as well.
    // Only ClearFilter ends it.
    QTest::newRow("empty text matches all") << QStringList{"one", "two"} << "" << QStringList{"one", "two"};
}

void TestListModel::filterKeepsMatchesInModelOrder()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    ListModel model = ModelOf(rows);
    model.Filter(text);
    QCOMPARE(Texts(model.FilteredSet), expected);
    QVERIFY(model.IsFiltered);
    QCOMPARE(Texts(model.Items), rows);
}

void TestListModel::filterStartsFromAllItemsAndLeavesLaterAdditionsOut()
{
    ListModel model = ModelOf({"alpha", "beta", "alphabet"});
    model.Filter("alpha");
    // "alphabet" and "beta" contain "bet". Had the search run over the earlier matches, "beta"
    // would be lost.
    model.Filter("bet");
    QCOMPARE(Texts(model.FilteredSet), (QStringList{"beta", "alphabet"}));

    model.AddItem(Item("better"));
    QCOMPARE(Texts(model.FilteredSet), (QStringList{"beta", "alphabet"}));
    QCOMPARE(model.Items.size(), 4);
    // The same text again is not skipped as unchanged; it is the way to take in items added since.
    model.Filter("bet");
    QCOMPARE(Texts(model.FilteredSet), (QStringList{"beta", "alphabet", "better"}));
}

void TestListModel::clearFilterEndsTheFilter()
{
    ListModel model = ModelOf({"a", "b"});
    model.Filter("zz");
    // An empty result is not the same as no filter, so callers have to go by IsFiltered and not by
    // whether FilteredSet is empty.
    QVERIFY(model.IsFiltered);
    QVERIFY(model.FilteredSet.isEmpty());
    model.Filter("a");
    model.ClearFilter();
    QVERIFY(!model.IsFiltered);
    QVERIFY(model.FilteredSet.isEmpty());
    QCOMPARE(model.Items.size(), 2);
}

void TestListModel::removeItemGoesByIdentity()
{
    ListModel model;
    // Two objects with equal text: removal has to compare the pointers, not what they hold.
    const ListItemPtr twice = Item("same");
    const ListItemPtr lookalike = Item("same");
    const ListItemPtr other = Item("other");
    model.AddItem(twice);
    model.AddItem(other);
    model.AddItem(twice);
    model.Filter("same");

    model.RemoveItem(lookalike); // equal text, another object
    QCOMPARE(model.Items.size(), 3);

    model.RemoveItem(twice); // only the first entry goes
    // Of the entries twice, other, twice the first goes, so other moves to index 0 and the second
    // entry of the same object stays.
    QCOMPARE(model.Items.size(), 2);
    QCOMPARE(model.Items.at(0), other);
    QCOMPARE(model.Items.at(1), twice);
    // The filtered set keeps what it had until the next filter.
    QCOMPARE(model.FilteredSet.size(), 2);
}

void TestListModel::sortIsStableOverBothArrays()
{
    ListModel model = ModelOf({"b2", "a1", "b1", "a2", "c1"});
    model.Filter("1");
    // By the letter only: equal letters keep their previous order.
    model.Sort([](const ListItemPtr& x, const ListItemPtr& y) -> qint64 {
        // Compares the first letters only, so "b2" and "b1" count as equal and "b2" stays ahead
        // because it came first.
        return x->rowText.at(0).unicode() - y->rowText.at(0).unicode();
    });
    QCOMPARE(Texts(model.Items), (QStringList{"a1", "a2", "b2", "b1", "c1"}));
    QCOMPARE(Texts(model.FilteredSet), (QStringList{"a1", "b1", "c1"}));

    // A comparison that calls everything equal must leave the order as it was.
    model.Sort([](const ListItemPtr&, const ListItemPtr&) -> qint64 { return 0; });
    QCOMPARE(Texts(model.Items), (QStringList{"a1", "a2", "b2", "b1", "c1"}));
}

void TestListModel::sortByNameThenStateGivesStateGroupsInNameOrder()
{
    // "state:name" rows; the folder and device lists sort by name first, then by state.
    ListModel model = ModelOf({"online:zeta", "offline:beta", "online:alpha", "offline:gamma", "online:beta"});
    const auto part = [](const ListItemPtr& item, int n) { return item->rowText.section(':', n, n); };
    // The less important key goes first. This leaves alpha, beta, beta, gamma, zeta; the sort by
    // state then keeps that name order within each state, which works only because the sort is
    // stable.
    model.Sort([&](const ListItemPtr& a, const ListItemPtr& b) -> qint64 { return part(a, 1).compare(part(b, 1)); });
    model.Sort([&](const ListItemPtr& a, const ListItemPtr& b) -> qint64 { return part(a, 0).compare(part(b, 0)); });
    QCOMPARE(Texts(model.Items),
             (QStringList{"offline:beta", "offline:gamma", "online:alpha", "online:beta", "online:zeta"}));
}

void TestListModel::insertItemClampsTheIndex()
{
    ListModel model = ModelOf({"a", "b"});
    model.InsertItem(Item("first"), 0);
    // Index 3 equals the size at that moment and appends. 99 is cut to the end and -5 to the
    // front, so an index out of range neither fails nor loses the item.
    model.InsertItem(Item("end"), 3);
    model.InsertItem(Item("far"), 99);
    model.InsertItem(Item("neg"), -5);
    QCOMPARE(Texts(model.Items), (QStringList{"neg", "first", "a", "b", "end", "far"}));
}

void TestListModel::wrapsAndTipClear()
{
    ListItem item;
    QCOMPARE(item.pwrap("1 error"), QString("(1 error)"));
    // Empty text is wrapped like any other and gives a bare pair of parentheses.
    QCOMPARE(item.pwrap(""), QString("()"));
    QCOMPARE(item.qwrap("as is"), QString("as is"));

    CellTip tip;
    tip.Content = "text";
    tip.XOffset = 10;
    tip.YOffset = 20;
    tip.Clear();
    QVERIFY(tip.Content.isEmpty());
    QCOMPARE(tip.XOffset, 0);
    QCOMPARE(tip.YOffset, 0);
}

// Starts a core application without a GUI, so a test that creates a widget cannot be added here as
// it stands.
QTEST_GUILESS_MAIN(TestListModel)
#include "tst_listmodel.moc"
