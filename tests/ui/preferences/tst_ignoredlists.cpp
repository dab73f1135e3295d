/*
 * Checks the two lists in which the user unticks ignored devices or folders to stop ignoring them.
 * The ignored IDs are put in the shared Configuration before the controller loads them into the
 * list view of its pane; a ticked box means still ignored. Row actions then mark IDs or withdraw
 * the marks, and the tests compare the view's cells with what the controller reports as unignored.
 * The marks belong to IDs, not to rows, which is why they outlast sorting and filtering and are
 * shared by rows with the same ID.
 */
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/preferences/IgnoredDeviceListController.h"
#include "ui/preferences/IgnoredFolderListController.h"
#include "ui/widgets/CellTip.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListView.h"

#include <QtTest>

using namespace tavrin;

namespace {
// Eight groups of seven characters joined by hyphens, 63 in all; tips() relies on this length for
// its line break.
const QString kDeviceA = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kDeviceB = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

// The IDs in column 1, from the top row down as the view shows them, so sorting and filtering
// change the result.
QStringList Texts(const ListView* view)
{
    QStringList texts;
    for (int row = 0; row < view->RowCount(); ++row)
        texts << view->CellTextAt(row, 1);
    return texts;
}

// The boxes in column 0, in the same row order as Texts(), so the two lists can be compared side
// by side.
QList<bool> Checks(const ListView* view)
{
    QList<bool> checks;
    for (int row = 0; row < view->RowCount(); ++row)
        checks << view->CellCheckAt(row, 0);
    return checks;
}

// The controllers' event handlers are protected; tests reach them as the list view does.
class DeviceList : public IgnoredDeviceListController {
public:
    using IgnoredDeviceListController::IgnoredDeviceListController;
    using IgnoredDeviceListController::CellTipRequested;
};

class FolderList : public IgnoredFolderListController {
public:
    using IgnoredFolderListController::IgnoredFolderListController;
    using IgnoredFolderListController::CellTipRequested;
};
} // namespace

// The ignored-devices and ignored-folders lists of the preferences window.
class TestIgnoredLists : public QObject {
    Q_OBJECT

private slots:
    // The ignored IDs live in the shared Configuration and would otherwise carry over into the
    // next test.
    void init() { Configuration::ResetForTests(); }
    void cleanupTestCase() { Configuration::ResetForTests(); }

    void noIgnoredIDsGiveAnEmptyList()
    {
        ChooseDevicesContainerControl pane;
        DeviceList list(pane.DeviceListbox);
        list.LoadDevices();
        QCOMPARE(pane.DeviceListbox->RowCount(), 0);
        QVERIFY(!list.ItemsWereUnignored());
        QVERIFY(list.GetUnignoredDeviceIDs().isEmpty());
    }

    void untickingMarksAnIDAndTickingWithdrawsIt()
    {
        Configuration::GetInstance()->ignoredDevices = {kDeviceA, kDeviceB, QStringLiteral("short")};
        ChooseDevicesContainerControl pane;
        DeviceList list(pane.DeviceListbox);
        // The view needs its controller here because the Space key below goes through the view;
        // the direct calls on the list do without it.
        pane.DeviceListbox->controller = &list;
        list.LoadDevices();
        QCOMPARE(Texts(pane.DeviceListbox), (QStringList{kDeviceA, kDeviceB, "short"}));
        QCOMPARE(Checks(pane.DeviceListbox), (QList<bool>{true, true, true}));

        // The action unticks the row, marks its ID and selects the row. The same action again
        // ticks it and takes the mark back.
        list.HandleRowActionRequest(1);
        QVERIFY(list.ItemsWereUnignored());
        QCOMPARE(list.GetUnignoredDeviceIDs(), QStringList{kDeviceB});
        QCOMPARE(pane.DeviceListbox->SelectedRowIndex(), 1);
        QCOMPARE(Checks(pane.DeviceListbox), (QList<bool>{true, false, true}));
        list.HandleRowActionRequest(1);
        QVERIFY(!list.ItemsWereUnignored());
        QVERIFY(list.GetUnignoredDeviceIDs().isEmpty());

        // Space on the selected row toggles it like a click in its box; out of range does nothing.
        pane.DeviceListbox->SetSelectedRowIndex(2);
        QTest::keyClick(pane.DeviceListbox, Qt::Key_Space);
        list.HandleRowActionRequest(0);
        list.HandleRowActionRequest(7);
        list.HandleRowActionRequest(-1);
        // The IDs come in the order they were marked, not in row order: "short" from row 2 by the
        // key, then kDeviceA from row 0.
        QCOMPARE(list.GetUnignoredDeviceIDs(), (QStringList{"short", kDeviceA}));
        // Asking does not use the marks up; a second call gives the same list.
        QCOMPARE(list.GetUnignoredDeviceIDs(), list.GetUnignoredDeviceIDs());
    }

    void sortingAndFilteringKeepTheMarks()
    {
        Configuration::GetInstance()->ignoredDevices = {"b-device", "C-device", "a-device"};
        ChooseDevicesContainerControl pane;
        DeviceList list(pane.DeviceListbox);
        list.LoadDevices();
        list.HandleRowActionRequest(1); // C-device

        // The first argument is the column, the second the direction, 1 for ascending and -1 for
        // descending. Letter case does not count: "C-device" comes after "b-device", where a plain
        // character comparison would put the capital first.
        list.HandleSortRequest(1, 1);
        QCOMPARE(Texts(pane.DeviceListbox), (QStringList{"a-device", "b-device", "C-device"}));
        list.HandleSortRequest(1, -1);
        QCOMPARE(Texts(pane.DeviceListbox), (QStringList{"C-device", "b-device", "a-device"}));
        // By box, unticked rows come first when ascending. Rows with equal boxes go by their ID,
        // not by their earlier places: the order before was C, b, a, yet a now stands ahead of b.
        list.HandleSortRequest(0, 1);
        QCOMPARE(Texts(pane.DeviceListbox), (QStringList{"C-device", "a-device", "b-device"}));
        QCOMPARE(Checks(pane.DeviceListbox), (QList<bool>{false, true, true}));
        // Descending puts the ticked rows first but does not turn the ties round: a still precedes
        // b, where a plain reversal of C, a, b would give b, a, C.
        list.HandleSortRequest(0, -1);
        QCOMPARE(Texts(pane.DeviceListbox), (QStringList{"a-device", "b-device", "C-device"}));
        QCOMPARE(Checks(pane.DeviceListbox), (QList<bool>{true, true, false}));

        // The filter hides the marked row, but its mark stays: once the filter is cleared the box
        // is unticked as before, and the last sorting still holds.
        list.Filter(QStringLiteral("a-dev"));
        QCOMPARE(Texts(pane.DeviceListbox), QStringList{"a-device"});
        list.ClearFilter();
        QCOMPARE(Checks(pane.DeviceListbox), (QList<bool>{true, true, false}));
        QCOMPARE(list.GetUnignoredDeviceIDs(), QStringList{"C-device"});
    }

    // A device ID in two of its forms is one device; folder IDs that differ only in letter case
    // are two folders, as the daemon keeps them.
    void oneIDListedTwiceSharesOneMark()
    {
        Configuration::GetInstance()->ignoredDevices = {kDeviceA, kDeviceA.toLower()};
        ChooseDevicesContainerControl devicePane;
        DeviceList devices(devicePane.DeviceListbox);
        devices.LoadDevices();
        devices.HandleRowActionRequest(0);
        devices.HandleRowActionRequest(1);
        // Both rows are unticked, but the second, the same ID in lower case, adds no second entry.
        QCOMPARE(devices.GetUnignoredDeviceIDs(), QStringList{kDeviceA});
        // Ticking one of the two rows takes away the shared mark, although the other row is still
        // unticked.
        devices.HandleRowActionRequest(0);
        QVERIFY(!devices.ItemsWereUnignored());
        devices.HandleRowActionRequest(1); // its ID has gone already
        QVERIFY(!devices.ItemsWereUnignored());

        // Rows 0 and 2 hold the same folder, row 1 another one, so three unticked rows give two
        // IDs.
        Configuration::GetInstance()->ignoredFolders = {"abcd-1234", "ABCD-1234", "abcd-1234"};
        ChooseFoldersContainerControl pane;
        FolderList list(pane.FolderListbox);
        list.LoadFolders();
        list.HandleRowActionRequest(0);
        list.HandleRowActionRequest(1);
        list.HandleRowActionRequest(2);
        QCOMPARE(list.GetUnignoredFolderIDs(), (QStringList{"abcd-1234", "ABCD-1234"}));
        // Row 0 withdraws the mark it shares with row 2 and leaves that of the capital ID alone.
        list.HandleRowActionRequest(0);
        QCOMPARE(list.GetUnignoredFolderIDs(), QStringList{"ABCD-1234"});
        list.HandleRowActionRequest(1);
        QVERIFY(!list.ItemsWereUnignored());
    }

    void tips()
    {
        Configuration::GetInstance()->ignoredDevices = {kDeviceA, "short"};
        Configuration::GetInstance()->ignoredFolders = {"abcd-1234"};
        ChooseDevicesContainerControl devicePane;
        DeviceList devices(devicePane.DeviceListbox);
        devices.LoadDevices();
        ChooseFoldersContainerControl folderPane;
        FolderList folders(folderPane.FolderListbox);
        folders.LoadFolders();

        // The box column has no tip text, yet the handler still returns a tip object, which can be
        // read without a null check.
        QVERIFY(devices.CellTipRequested(0, 0)->Content.isEmpty());
        const CellTip* tip = devices.CellTipRequested(0, 1);
        // The break falls after 32 characters, which is four groups with their hyphens, 4 × 8; the
        // other four groups, 31 characters, go on the second line.
        QCOMPARE(tip->Content, "Device ID: " + kDeviceA.left(32) + CR() + kDeviceA.mid(32));
        QCOMPARE(tip->XOffset, qint64(20));
        QCOMPARE(tip->YOffset, qint64(20));
        // For "short" the tip has the caption with no ID after it.
        QCOMPARE(devices.CellTipRequested(1, 1)->Content, QStringLiteral("Device ID: "));
        // Two devices are loaded, so row 2 is past the end; it gives an empty tip.
        QVERIFY(devices.CellTipRequested(2, 1)->Content.isEmpty());

        tip = folders.CellTipRequested(0, 1);
        // A folder's tip is the bare ID, with no caption and no line break, and it has no vertical
        // offset where the device tip has 20.
        QCOMPARE(tip->Content, QStringLiteral("abcd-1234"));
        QCOMPARE(tip->XOffset, qint64(20));
        QCOMPARE(tip->YOffset, qint64(0));
        QVERIFY(folders.CellTipRequested(0, 0)->Content.isEmpty());
    }
};

QTEST_MAIN(TestIgnoredLists)
#include "tst_ignoredlists.moc"
