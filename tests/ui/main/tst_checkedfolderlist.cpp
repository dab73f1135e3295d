/*
 * Tests the controller behind a folder list with check boxes: filling it from configuration
 * entries, ticking, reporting changes, searching, sorting and cell tips. Each test builds a
 * Fixture, which joins a real ListView and search field to one Controller and fills it through
 * Update. The test then acts through the Fixture's helpers and compares what the view shows with
 * what the controller reports. For a device, SetCheckedFoldersForDevice must follow the fill,
 * because it sets the ticks and the original set that CheckedFoldersChanged compares against.
 */
#include "base/App.h"
#include "common/LocalizedConstants.h"
#include "common/TypeMismatchException.h"
#include "support/TestHome.h"
#include "ui/main/CheckedFolderListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrin;

namespace {

const QString kDevA = QStringLiteral("AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA");
const QString kDevB = QStringLiteral("BBBBBBB-BBBBBBN-BBBBBBB-BBBBBBN-BBBBBBB-BBBBBBN-BBBBBBB-BBBBBAO");

// Gives a complete entry, so a test that needs a member missing or different changes the returned
// map. The devices list is present even when no device is named.
QVariantMap Entry(const QString& id, const QString& label, const QStringList& deviceIDs = {},
                  const QString& path = QStringLiteral("/data/x"))
{
    QVariantList devices;
    for (const QString& device : deviceIDs)
        devices << QVariantMap{{"deviceID", device}, {"introducedBy", ""}};
    return {{"id", id}, {"label", label}, {"path", path}, {"type", "sendreceive"}, {"paused", false},
            {"devices", devices}};
}

// Exposes the list events the view raises and the protected state the device windows rely on.
class Controller : public CheckedFolderListController {
public:
    using CheckedFolderListController::CheckedFolderListController;
    // The caller does not own the tip and has to read it before the next request, which may change
    // the same object.
    tavrin::CellTip* Tip(qint64 row, qint64 column) { return HandleCellTipRequest(row, column); }
    void HeaderClick(qint64 column, qint64 direction) { HandleSortRequest(column, direction); }
    // Sorted, so that comparisons do not depend on the order in which the container gives its
    // keys.
    QStringList Original() const { auto ids = OriginalCheckedList.keys(); ids.sort(); return ids; }
};

// The folder chooser as the device windows build it: a check-box column, the labels, a search
// field, all bound to one controller.
struct Fixture {
    // Declared first and so destroyed last: the controller goes before the widgets it works on,
    // and the pane then deletes the search field and the list as its children.
    QWidget pane;
    ListSearchField* search = new ListSearchField(&pane);
    ListView* list = new ListView(&pane);
    // Has to be declared after list, since members are initialized in the order of declaration and
    // the controller takes that pointer.
    Controller controller{list};

    explicit Fixture(const QVariantList& entries)
    {
        auto* layout = new QVBoxLayout(&pane);
        layout->addWidget(search);
        layout->addWidget(list);
        list->SetColumnCount(2);
        list->SetColumnType(0, ListView::ColumnType::CheckBox);
        list->allowSorting = true;
        list->controller = &controller;
        search->controller = &controller;
        // Comes last, when the columns and both controller links are set. An entry of the wrong
        // kind would throw out of the constructor.
        controller.Update(entries);
    }

    // Column 1 of every row, with "*" for a ticked row.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < list->RowCount(); ++row)
            rows << list->CellTextAt(row, 1) + (list->CellCheckAt(row, 0) ? "*" : "");
        return rows;
    }
    // Searches the text on show, not the ID, and gives the first match. A row hidden by the search
    // counts as absent and gives -1.
    int RowOf(const QString& text) const
    {
        for (int row = 0; row < list->RowCount(); ++row)
            if (list->CellTextAt(row, 1) == text)
                return row;
        return -1;
    }
    // Takes the same path as a click on the box. For a text that is not listed the row is -1,
    // which changes nothing, so a misspelt label only shows in a later comparison.
    void Toggle(const QString& text) { controller.HandleRowActionRequest(RowOf(text)); }
    QStringList Checked() const { auto ids = controller.GetCheckedFolderIDs(); ids.sort(); return ids; }
    void Search(const QString& text)
    {
        // DoSearch applies the text at once, so the rows can be compared right after it. An empty
        // text lifts the filter.
        search->setText(text);
        search->DoSearch();
    }
};

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestCheckedFolderList : public QObject {
    Q_OBJECT

    TestHome mHome;

private slots:
    // The address is static and changes how matching folders are listed, so it must not pass from
    // one test to the next.
    void init() { App::emailAddress.clear(); }
    void cleanup() { App::emailAddress.clear(); }

    void rowsShowLabelOrIDAndDefaults()
    {
        // An empty label and a missing one differ: the first falls back to the ID, "f-empty",
        // while the second shows "<unknown>" although the ID is known.
        QVariantMap noLabel = Entry("f-nolabel", "");
        noLabel.remove("label");
        QVariantMap bare{{"id", "f-bare"}};
        Fixture f({Entry("f1", "Photos", {kDevA}), Entry("f-empty", ""), noLabel, bare});
        QCOMPARE(f.Rows(), (QStringList{"Photos", "f-empty", "<unknown>", "<unknown>"}));

        const auto bareItem = std::dynamic_pointer_cast<CheckedFolderListItem>(f.list->RowTagAt(3));
        QVERIFY(bareItem);
        QCOMPARE(bareItem->Path, QString("<unknown>"));
        QCOMPARE(bareItem->Type, QString("<unknown>"));
        QCOMPARE(bareItem->Paused, false);
        QVERIFY(bareItem->deviceIDLookupDict.isEmpty());
        // The ID is part of the row text even though column 1 shows only "<unknown>".
        QCOMPARE(bareItem->rowText, QString("<unknown> f-bare <unknown>"));

        const auto first = std::dynamic_pointer_cast<CheckedFolderListItem>(f.list->RowTagAt(0));
        // The item keeps the entry as it was given. Being shared with a device does not tick a
        // folder during the fill; that takes SetCheckedFoldersForDevice.
        QCOMPARE(first->data, Entry("f1", "Photos", {kDevA}));
        QVERIFY(first->deviceIDLookupDict.contains(kDevA));
        QVERIFY(!first->Checked);

        // A second Update lists every folder again; nothing is removed.
        f.controller.Update({Entry("f1", "Photos")});
        // Four rows and one more make 5, although f1 was already listed: Update does not look for
        // duplicates, and view and model grow together.
        QCOMPARE(f.list->RowCount(), 5);
        QCOMPARE(f.controller.Model->Items.size(), 5);
    }

    void deliveryFolderListedUnderItsNameOnDisk()
    {
        App::emailAddress = "Me@Example.com";
        const QString path = mHome.path() + "/Shared With Me";
        QVERIFY(QDir().mkpath(path));
        // Only d1 meets both conditions: its label equals the address apart from letter case, and
        // its directory exists, with the trailing slash left out of the name. d2 has no directory
        // and keeps its label. f3 has the directory but another label, so it is listed as usual.
        Fixture f({Entry("d1", "me@example.COM", {}, path + "/"), Entry("d2", "me@example.com", {}, mHome.path() + "/missing"),
                   Entry("f3", "Other", {}, path)});
        QCOMPARE(f.Rows(), (QStringList{"Shared With Me", "me@example.com", "Other"}));

        // Tip and search keep the address.
        QVERIFY(f.controller.Tip(0, 1)->Content.startsWith("Label: me@example.COM" + CR()));
        // The search ignores letter case and looks at the label, so d1 is found by an address its
        // row does not show. "Other" drops out although its path is the same directory.
        f.Search("EXAMPLE.COM");
        QCOMPARE(f.Rows(), (QStringList{"Shared With Me", "me@example.com"}));
    }

    void entriesOfTheWrongKindStopTheFill_data()
    {
        QTest::addColumn<QVariant>("bad");
        // Replaces one member of an otherwise valid entry, so each row can fail for one reason
        // only.
        auto with = [](const QString& key, const QVariant& value) {
            QVariantMap entry = Entry("bad", "Bad");
            entry[key] = value;
            return QVariant(entry);
        };
        QTest::newRow("not a dictionary") << QVariant("folder");
        QTest::newRow("label a number") << with("label", 12.0);
        QTest::newRow("id a list") << with("id", QVariantList{"x"});
        QTest::newRow("paused as text") << with("paused", "yes");
        QTest::newRow("devices a dictionary") << with("devices", QVariantMap{{"deviceID", kDevA}});
        QTest::newRow("device not a dictionary") << with("devices", QVariantList{kDevA});
        QTest::newRow("deviceID a number") << with("devices", QVariantList{QVariantMap{{"deviceID", 5.0}}});
    }

    void entriesOfTheWrongKindStopTheFill()
    {
        QFETCH(QVariant, bad);
        Fixture f({Entry("f1", "One")});
        // Entries are added one by one and nothing is rolled back: "Two" stays because it comes
        // before the bad entry, and "Three" is not reached.
        QVERIFY_THROWS_EXCEPTION(TypeMismatchException, f.controller.Update({Entry("f2", "Two"), bad, Entry("f3", "Three")}));
        QCOMPARE(f.Rows(), (QStringList{"One", "Two"}));
    }

    void editWindowSeesWhatChanged()
    {
        Fixture f({Entry("f1", "One", {kDevA, kDevB}), Entry("f2", "Two", {kDevB}), Entry("f3", "Three", {kDevA}),
                   Entry("f4", "Four")});
        // Ticks the folders whose device list holds kDevA, f1 and f3, and remembers them as the
        // original set. f2 has only kDevB and stays unticked.
        f.controller.SetCheckedFoldersForDevice(kDevA);
        QCOMPARE(f.Rows(), (QStringList{"One*", "Two", "Three*", "Four"}));
        QCOMPARE(f.controller.Original(), (QStringList{"f1", "f3"}));
        QCOMPARE(f.Checked(), (QStringList{"f1", "f3"}));

        // Space on the selected row is a row action, as is the forwarded check-box click.
        f.list->SetSelectedRowIndex(f.RowOf("Four"));
        f.list->setFocus();
        QTest::keyClick(f.list, Qt::Key_Space);
        f.Toggle("One");
        QCOMPARE(f.Rows(), (QStringList{"One", "Two", "Three*", "Four*"}));
        // A row action also selects its row, so the selection has moved from "Four" to "One".
        QCOMPARE(f.list->SelectedRowIndex(), f.RowOf("One"));
        QCOMPARE(f.Checked(), (QStringList{"f3", "f4"}));

        // The original set is f1 and f3, the present one f3 and f4: f4 was added, f1 removed, and
        // f3 is in both and reported in neither. The two lists are filled by this call, so they
        // can be read only after it.
        QVERIFY(f.controller.CheckedFoldersChanged());
        QCOMPARE(f.controller.AddedFolderIDs, QStringList{"f4"});
        QCOMPARE(f.controller.RemovedFolderIDs, QStringList{"f1"});
        // The arrays are not emptied: a second call appends the same IDs again.
        QVERIFY(f.controller.CheckedFoldersChanged());
        QCOMPARE(f.controller.AddedFolderIDs, (QStringList{"f4", "f4"}));
        QCOMPARE(f.controller.RemovedFolderIDs, (QStringList{"f1", "f1"}));
    }

    void tickingBackAndForthIsNoChange()
    {
        Fixture f({Entry("f1", "One", {kDevA}), Entry("f2", "Two")});
        // This device shares no folder.
        f.controller.SetCheckedFoldersForDevice(kDevB);
        QCOMPARE(f.Rows(), (QStringList{"One", "Two"}));
        QVERIFY(f.controller.Original().isEmpty());
        QVERIFY(f.controller.GetCheckedFolderIDs().isEmpty());
        QVERIFY(!f.controller.CheckedFoldersChanged());

        // What counts is the difference from the original set, not the number of clicks, so two
        // toggles cancel each other out.
        f.Toggle("Two");
        f.Toggle("Two");
        QVERIFY(!f.controller.CheckedFoldersChanged());
        QVERIFY(f.controller.AddedFolderIDs.isEmpty());
        QVERIFY(f.controller.RemovedFolderIDs.isEmpty());

        // The reverse: a folder shared at the start, unticked and ticked again.
        Fixture g({Entry("f1", "One", {kDevA}), Entry("f2", "Two")});
        g.controller.SetCheckedFoldersForDevice(kDevA);
        g.Toggle("One");
        g.Toggle("One");
        QVERIFY(!g.controller.CheckedFoldersChanged());
        QVERIFY(g.controller.AddedFolderIDs.isEmpty());
        QVERIFY(g.controller.RemovedFolderIDs.isEmpty());
        QCOMPARE(g.Checked(), QStringList{"f1"});
    }

    void tickSurvivesFilterAndSort()
    {
        Fixture f({Entry("f1", "Music"), Entry("f2", "Photos"), Entry("f3", "Documents")});
        f.Toggle("Photos");
        // Ticks are kept apart from the visible rows: f2 is still reported while its row is
        // filtered out, and ticking "Music" adds f1 to it.
        f.Search("mus");
        QCOMPARE(f.Rows(), QStringList{"Music"});
        QCOMPARE(f.Checked(), QStringList{"f2"});
        f.Toggle("Music");
        QCOMPARE(f.Checked(), (QStringList{"f1", "f2"}));
        // Sorting under a filter covers the hidden folders too. Once the search is lifted, the
        // order is Photos, Music, Documents, descending, and not that of the fill.
        f.controller.HeaderClick(1, -1);
        QCOMPARE(f.Rows(), QStringList{"Music*"});
        f.Search("");
        QCOMPARE(f.Rows(), (QStringList{"Photos*", "Music*", "Documents"}));
    }

    void rowActionOutsideTheListChangesNothing()
    {
        Fixture f({Entry("f1", "One"), Entry("f2", "Two")});
        f.list->SetSelectedRowIndex(1);
        // With two rows, 2 is the first index past the end. The selection has to stay as well,
        // although a valid row action would move it.
        for (qint64 row : {qint64(-1), qint64(2), qint64(100)})
            f.controller.HandleRowActionRequest(row);
        QCOMPARE(f.Rows(), (QStringList{"One", "Two"}));
        QCOMPARE(f.list->SelectedRowIndex(), 1);
        QVERIFY(f.controller.GetCheckedFolderIDs().isEmpty());
    }

    void cellTipOnlyOverLabels()
    {
        QVariantMap entry = Entry("f-1", "Work", {}, "/home/me/Work");
        entry["type"] = "sendonly";
        Fixture f({entry});
        const CellTip* tip = f.controller.Tip(0, 1);
        QVERIFY(tip);
        // Four parts with CR() between them and none after the last. The label comes first, which
        // the startsWith check of the delivery folder test relies on.
        QCOMPARE(tip->Content, "Label: Work" + CR() + "ID: f-1" + CR() + "Path: /home/me/Work" + CR() + "Type: sendonly");
        QCOMPARE(tip->XOffset, qint64(20));
        QCOMPARE(tip->YOffset, qint64(0));

        // The tip is reused: what the last request left must not show over the box or below.
        tip = f.controller.Tip(0, 0);
        QVERIFY(!tip || (tip->Content.isEmpty() && tip->XOffset == 0));
        tip = f.controller.Tip(1, 1);
        QVERIFY(!tip || tip->Content.isEmpty());
    }

    void headerSort_data()
    {
        QTest::addColumn<qint64>("column");
        QTest::addColumn<qint64>("direction");
        QTest::addColumn<QStringList>("rows");
        // Direction 1 is ascending and -1 descending. Letter case is ignored, otherwise "Beta" and
        // "Echo" would come before "alpha". The folder with the empty label takes its place by the
        // shown ID, "c-id".
        QTest::newRow("label ascending") << qint64(1) << qint64(1) << QStringList{"alpha", "Beta*", "c-id", "delta*", "Echo"};
        QTest::newRow("label descending") << qint64(1) << qint64(-1) << QStringList{"Echo", "delta*", "c-id", "Beta*", "alpha"};
        // Within the ticked and the unticked group the labels ascend in both directions; reversing
        // the sort swaps the groups but not the order inside them.
        QTest::newRow("unticked first") << qint64(0) << qint64(1) << QStringList{"alpha", "c-id", "Echo", "Beta*", "delta*"};
        QTest::newRow("ticked first") << qint64(0) << qint64(-1) << QStringList{"Beta*", "delta*", "alpha", "c-id", "Echo"};
        // The view has columns 0 and 1 only. For any other number the expected order is that of
        // the fill: Echo, Beta, c-id, alpha, delta.
        QTest::newRow("other column keeps the order") << qint64(2) << qint64(1) << QStringList{"Echo", "Beta*", "c-id", "alpha", "delta*"};
    }

    void headerSort()
    {
        QFETCH(qint64, column);
        QFETCH(qint64, direction);
        QFETCH(QStringList, rows);
        Fixture f({Entry("f5", "Echo"), Entry("f2", "Beta", {kDevA}), Entry("c-id", ""), Entry("f1", "alpha"),
                   Entry("f4", "delta", {kDevA})});
        f.controller.SetCheckedFoldersForDevice(kDevA);
        // A stale row from outside the controller shows the view is rebuilt, even for column 2.
        f.list->AddRow();
        f.controller.HeaderClick(column, direction);
        QCOMPARE(f.Rows(), rows);
        // The rebuilt rows must not cost any ticks, whichever column was sorted.
        QCOMPARE(Sorted(f.controller.GetCheckedFolderIDs()), (QStringList{"f2", "f4"}));
    }
};

// The tests need widgets and key events, for which this macro sets up a QApplication before it
// runs the private slots.
QTEST_MAIN(TestCheckedFolderList)
#include "tst_checkedfolderlist.moc"
