/*
 * Drives the device chooser through its widgets and controller and checks which rows appear, what
 * they say and which device IDs count as checked. A test builds entries with Entry() and hands
 * them to a Fixture, which binds the controller to the list and the search field, loads the
 * entries and shows the pane. The test then acts by mouse, by key or by calling the controller,
 * and reads the outcome from two sides: Names() from the view and Checked() from the controller.
 * The own device ID mMyID and App::InDarkMode are shared by all tests, so init() sets both before
 * each one.
 */
#include "support/TestDeviceIDs.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "ui/widgets/CheckedDeviceListController.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QtTest>

using namespace tavrin;

namespace {

// A valid device ID: eight groups of seven built from the letter, with its check characters.
QString DeviceID(QChar letter)
{
    QStringList groups;
    for (int i = 0; i < 8; ++i)
        groups << QString(7, letter);
    // Eight groups of seven joined by seven dashes make 63 characters. The tip test relies on this
    // layout when it cuts an ID at character 32, just after the fourth dash.
    return TestDeviceIDs::WithChecks(groups.join('-'));
}

QVariantMap Entry(const QString& id, const QString& name, const QStringList& addresses = {"dynamic"},
                  bool paused = false)
{
    // Uses the keys the controller reads. The compression value gives a test something to find
    // again in the item's data, as proof that the entry is carried along.
    return {{"deviceID", id}, {"name", name}, {"addresses", addresses}, {"paused", paused},
            {"compression", "metadata"}, {"introducedBy", ""}};
}

// Exposes the tip request as the view makes it.
class Controller : public CheckedDeviceListController {
public:
    using CheckedDeviceListController::CheckedDeviceListController;
    tavrin::CellTip* Tip(qint64 row, qint64 column) { return HandleCellTipRequest(row, column); }
};

// The chooser pane with its controller bound as the folder windows bind it.
struct Fixture {
    // Members are initialised in this order: the controller and the list pointer both take
    // DeviceListbox from the pane, so the pane has to be declared first. On destruction the
    // controller goes before the pane.
    ChooseDevicesContainerControl pane;
    Controller controller{pane.DeviceListbox};
    ListView* list = pane.DeviceListbox;

    explicit Fixture(const QVariantList& entries)
    {
        // List and search field each need the controller: the list passes clicks and keys to it,
        // the field its search text.
        list->controller = &controller;
        pane.SearchTextField->controller = &controller;
        controller.Update(entries);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
    }

    QStringList Names() const
    {
        // Gives the rows in view order with a "*" after a ticked name, for example "Alpha",
        // "Beta*". A single comparison thus covers order, filtering and ticks.
        QStringList names;
        for (int row = 0; row < list->RowCount(); ++row)
            names << list->CellTextAt(row, 1) + (list->CellCheckAt(row, 0) ? "*" : "");
        return names;
    }
    int RowOf(const QString& name) const
    {
        // Compares the whole shown text including letter case and returns the first match. The
        // result is -1 if no row matches, which ClickBox() cannot turn into a cell.
        for (int row = 0; row < list->RowCount(); ++row)
            if (list->CellTextAt(row, 1) == name)
                return row;
        return -1;
    }
    void ClickBox(int row)
    {
        // visualRect() answers in viewport coordinates, so the click must go to the viewport and
        // not to the list itself. Column 0 holds the check box.
        const QPoint pos = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
    }
    // Sorted so that tests do not depend on the order in which the controller returns the IDs. An
    // expected list with several IDs has to go through Sorted() as well.
    QStringList Checked() { auto ids = controller.GetCheckedDeviceIDs(); ids.sort(); return ids; }
};

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

const QString kMe = DeviceID('M');
const QString kAlpha = DeviceID('A');
const QString kBeta = DeviceID('B');
const QString kGamma = DeviceID('C');

} // namespace

// Qt Test runs the private slots as tests, apart from init(), which it calls before each test and
// each data row, and the _data slot, which supplies rows to the test of the same name.
class TestCheckedDeviceList : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // One test clears this ID, so it is set again here for those that follow.
        mMyID = kMe;
        App::InDarkMode = false;
    }
    void rowTextAndTipTextOfADevice();
    void ownDeviceHasNoRowButIsAlwaysChecked();
    void unknownOwnIDIsNeverAnEntry();
    void filterFindsNameAddressAndIDButNotFurtherAddresses();
    void clickSpaceAndDoubleClickToggleTheDevice();
    void editWindowScenario();
    void sortByCheckStateThenName_data();
    void sortByCheckStateThenName();
    void ticksFollowTheDeviceThroughSortAndFilter();
    void deviceWithoutNameShowsAndSortsByID();
    void tipShowsTheSplitIDOnColumnOne();
    void malformedEntriesAreSkipped();
    void loadDevicesReadsTheConfigurationRecords();
};

void TestCheckedDeviceList::rowTextAndTipTextOfADevice()
{
    Fixture f({Entry(kAlpha, "Laptop", {"dynamic", "tcp://10.0.0.2:22000"}, true)});
    // The row tag is held as the base item type. The cast yields null for any other kind of item,
    // hence the check before its fields are used.
    const auto item = std::dynamic_pointer_cast<CheckedDeviceListItem>(f.list->RowTagAt(0));
    QVERIFY(item);
    // The row text names just the first address, while the expanded text below lists both, the
    // second on a line of its own without a label.
    QCOMPARE(item->rowText, "Laptop (dynamic) ID:" + kAlpha);
    QCOMPARE(item->expandedText.split(CR()),
             (QStringList{"Name: Laptop", "ID: " + kAlpha, "Addresses: dynamic", "tcp://10.0.0.2:22000",
                          "Paused: " + kTrueText()}));
    QVERIFY(item->Paused);
    QCOMPARE(item->data.value("compression").toString(), QString("metadata"));

    // Converts an entry directly, past the list. Missing keys give empty texts and a paused state
    // of false, and the labels stay in place.
    const auto bare = f.controller.DeviceDictToItem({{"deviceID", kBeta}});
    QCOMPARE(bare->rowText, " () ID:" + kBeta);
    QCOMPARE(bare->expandedText.split(CR()),
             (QStringList{"Name: ", "ID: " + kBeta, "Addresses: ", "Paused: " + kFalseText()}));
}

void TestCheckedDeviceList::ownDeviceHasNoRowButIsAlwaysChecked()
{
    Fixture lonely({Entry(kMe.toLower(), "This Mac")});
    QCOMPARE(lonely.list->RowCount(), 0);
    // The entry carried the ID in lower case, yet it was recognised as the own device and comes
    // back in the form of mMyID.
    QCOMPARE(lonely.controller.GetCheckedDeviceIDs(), QStringList{kMe});
    QVERIFY(lonely.controller.Model->Items.isEmpty());

    Fixture f({Entry(kAlpha, "Alpha"), Entry(kMe, "This Mac"), Entry(kBeta, "Beta")});
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta"}));
    // Untouched, the own ID still counts as added; every call appends again.
    QVERIFY(f.controller.CheckedDevicesChanged());
    QCOMPARE(f.controller.AddedDeviceIDs, QStringList{kMe});
    QVERIFY(f.controller.CheckedDevicesChanged());
    QCOMPARE(f.controller.AddedDeviceIDs, (QStringList{kMe, kMe}));
    QVERIFY(f.controller.RemovedDeviceIDs.isEmpty());
}

void TestCheckedDeviceList::unknownOwnIDIsNeverAnEntry()
{
    mMyID.clear();
    // Without an own ID the set starts out empty, rather than holding an empty string.
    Fixture f({Entry(kAlpha, "Alpha")});
    QVERIFY(f.controller.GetCheckedDeviceIDs().isEmpty());
    f.ClickBox(0);
    QCOMPARE(f.controller.GetCheckedDeviceIDs(), QStringList{kAlpha});
    // Once the daemon has told us who we are, the own ID joins.
    mMyID = kMe;
    // No Update() came in between, so the own ID is looked up when the checked IDs are requested.
    QCOMPARE(f.Checked(), Sorted({kAlpha, kMe}));
}

void TestCheckedDeviceList::filterFindsNameAddressAndIDButNotFurtherAddresses()
{
    Fixture f({Entry(kAlpha, "Laptop", {"dynamic", "tcp://192.168.1.9:22000"}),
               Entry(kBeta, "Desk", {"tcp://desk.local:22000"})});
    const auto search = [&f](const QString& text) {
        f.pane.SearchTextField->setText(text);
        // Starts the search directly, so the rows are already filtered when Names() reads them and
        // no typing delay has to pass.
        f.pane.SearchTextField->DoSearch();
        return f.Names();
    };
    QCOMPARE(search("LAPTOP"), QStringList{"Laptop"});
    // Characters 10 to 21 of the ID include the dash at position 15, so a search may run across a
    // group boundary, and in lower case too.
    QCOMPARE(search(kAlpha.mid(10, 12).toLower()), QStringList{"Laptop"});
    QCOMPARE(search("desk.local"), QStringList{"Desk"});
    // This text occurs just in Laptop's second address, which the filter does not look at. Blank
    // text, as in the next search, brings back both rows.
    QCOMPARE(search("192.168"), QStringList{});
    QCOMPARE(search("  "), (QStringList{"Laptop", "Desk"}));
}

void TestCheckedDeviceList::clickSpaceAndDoubleClickToggleTheDevice()
{
    Fixture f({Entry(kAlpha, "Alpha"), Entry(kBeta, "Beta")});
    f.ClickBox(1);
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta*"}));
    QCOMPARE(f.Checked(), Sorted({kMe, kBeta}));
    // A click on the box also selects its row.
    QCOMPARE(f.list->SelectedRowIndex(), 1);

    f.ClickBox(1);
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta"}));
    QCOMPARE(f.Checked(), QStringList{kMe});

    f.list->setFocus();
    f.list->SetSelectedRowIndex(0);
    // Space and Return both toggle the selected row, so the second key takes back what the first
    // one did.
    QTest::keyClick(f.list, Qt::Key_Space);
    QCOMPARE(f.Names(), (QStringList{"Alpha*", "Beta"}));
    QTest::keyClick(f.list, Qt::Key_Return);
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta"}));

    // Aims at the name in column 1, so that the double-click and not the check box does the
    // toggling. The whole gesture must count as one change.
    const QPoint text = f.list->visualRect(f.list->model()->index(1, 1)).center();
    QTest::mouseDClick(f.list->viewport(), Qt::LeftButton, {}, text);
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta*"}));
    QCOMPARE(f.Checked(), Sorted({kMe, kBeta}));
}

void TestCheckedDeviceList::editWindowScenario()
{
    Fixture f({Entry(kAlpha, "Alpha"), Entry(kBeta, "Beta"), Entry(kGamma, "Gamma")});
    // The folder's device IDs as keys, letter case as another device may write it.
    f.controller.SetCheckedDevicesForFolder({{kAlpha.toLower(), kAlpha}, {kBeta, kBeta}, {kMe, kMe}});
    QCOMPARE(f.Names(), (QStringList{"Alpha*", "Beta*", "Gamma"}));

    f.ClickBox(f.RowOf("Alpha"));
    f.ClickBox(f.RowOf("Gamma"));
    QCOMPARE(f.Checked(), Sorted({kMe, kBeta, kGamma}));

    QVERIFY(f.controller.CheckedDevicesChanged());
    // Gamma was ticked and Alpha unticked since the folder was set, while Beta stayed and is in
    // neither list. The own ID is reported as added even though it was among the folder's keys.
    QCOMPARE(Sorted(f.controller.AddedDeviceIDs), Sorted({kMe, kGamma}));
    QCOMPARE(f.controller.RemovedDeviceIDs, QStringList{kAlpha});
}

void TestCheckedDeviceList::sortByCheckStateThenName_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QStringList>("expected");
    // Within the same tick state, names sort without regard to letter case: "alpha" comes before
    // "Delta", which plain character order would reverse.
    QTest::newRow("ascending: unticked first") << 1 << QStringList{"alpha", "Delta", "Bravo*", "charlie*"};
    // Direction -1 swaps the two groups but leaves the names inside each ascending.
    QTest::newRow("descending: ticked first") << -1 << QStringList{"Bravo*", "charlie*", "alpha", "Delta"};
}

void TestCheckedDeviceList::sortByCheckStateThenName()
{
    QFETCH(int, direction);
    QFETCH(QStringList, expected);
    Fixture f({Entry(DeviceID('D'), "Delta"), Entry(kGamma, "charlie"), Entry(kAlpha, "alpha"),
               Entry(kBeta, "Bravo")});
    // The values here are plain true instead of IDs, and the ticks come out just the same.
    f.controller.SetCheckedDevicesForFolder({{kGamma, true}, {kBeta, true}});
    f.controller.HandleSortRequest(0, direction);
    QCOMPARE(f.Names(), expected);

    // Sorting by name ignores the ticks, and here direction -1 does reverse the names.
    f.controller.HandleSortRequest(1, direction);
    QCOMPARE(f.Names(), direction == 1 ? (QStringList{"alpha", "Bravo*", "charlie*", "Delta"})
                                       : (QStringList{"Delta", "charlie*", "Bravo*", "alpha"}));
}

void TestCheckedDeviceList::ticksFollowTheDeviceThroughSortAndFilter()
{
    Fixture f({Entry(kBeta, "Beta"), Entry(kAlpha, "Alpha")});
    f.ClickBox(0); // Beta
    // Beta moves from row 0 to row 1, so a tick tied to the row number would end up on Alpha.
    f.controller.HandleSortRequest(1, 1);
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta*"}));
    f.controller.Filter("alp");
    QCOMPARE(f.Names(), QStringList{"Alpha"});
    f.controller.ClearFilter();
    QCOMPARE(f.Names(), (QStringList{"Alpha", "Beta*"}));
    // A device ticked and then hidden by the filter still counts.
    f.controller.Filter("alp");
    QCOMPARE(f.Checked(), Sorted({kMe, kBeta}));
}

void TestCheckedDeviceList::deviceWithoutNameShowsAndSortsByID()
{
    Fixture f({Entry(kGamma, "zulu"), Entry(kAlpha, ""), Entry(kBeta, "Mike")});
    // The ID stands in for the empty name in the view, and the sort below places it by that text,
    // ahead of "Mike".
    QCOMPARE(f.list->CellTextAt(1, 1), kAlpha);
    f.controller.HandleSortRequest(1, 1);
    QCOMPARE(f.Names(), (QStringList{kAlpha, "Mike", "zulu"}));
}

void TestCheckedDeviceList::tipShowsTheSplitIDOnColumnOne()
{
    Fixture f({Entry(kAlpha, "Alpha"), Entry("SHORT-ID", "Odd")});
    tavrin::CellTip* tip = f.controller.Tip(0, 1);
    QVERIFY(tip);
    // The first line holds four groups with their dashes, 4 × 8 = 32 characters, and the second
    // the remaining 31.
    QCOMPARE(tip->Content, "Device ID: " + kAlpha.left(32) + CR() + kAlpha.mid(32));
    QCOMPARE(tip->XOffset, 20);
    QCOMPARE(tip->YOffset, 20);

    // The check box column and a row past the end still return a tip object, but with empty
    // content. An ID that is not in the usual form leaves just the label.
    QVERIFY(f.controller.Tip(0, 0)->Content.isEmpty());
    QVERIFY(f.controller.Tip(5, 1)->Content.isEmpty());
    QCOMPARE(f.controller.Tip(1, 1)->Content, QString("Device ID: "));
}

void TestCheckedDeviceList::malformedEntriesAreSkipped()
{
    Fixture f({QVariant("not a device"), Entry(kAlpha, "Alpha"), QVariant(42),
               QVariantMap{{"name", "No ID"}, {"addresses", QVariant()}}});
    // The string and the number give no row, whereas a map without an ID does, since it can still
    // show its name.
    QCOMPARE(f.Names(), (QStringList{"Alpha", "No ID"}));
    // A row without ID cannot put an empty ID into the set.
    f.ClickBox(1);
    QCOMPARE(f.Checked(), Sorted({kMe}));
}

void TestCheckedDeviceList::loadDevicesReadsTheConfigurationRecords()
{
    // The configuration is a shared instance. It is reset before use, and again at the end so that
    // the devices set here do not stay behind.
    Configuration::ResetForTests();
    Configuration* config = Configuration::GetInstance();
    auto alpha = std::make_shared<Device>(kAlpha, "Alpha");
    alpha->introducedBy = kBeta;
    config->devices = {alpha, std::make_shared<Device>(kMe, "This Mac"), std::make_shared<Device>(kGamma, "")};

    // Starts with no entries, so the rows checked below can come only from LoadDevices().
    Fixture f({});
    f.controller.LoadDevices();
    QCOMPARE(f.Names(), (QStringList{"Alpha", kGamma}));
    const auto item = std::dynamic_pointer_cast<CheckedDeviceListItem>(f.list->RowTagAt(0));
    QCOMPARE(item->IntroBy, kBeta);
    // Unlike items made from entries by Update(), those made from configuration records carry no
    // row text.
    QVERIFY(item->rowText.isEmpty());
    Configuration::ResetForTests();
}

QTEST_MAIN(TestCheckedDeviceList)
#include "tst_checkeddevicelist.moc"
