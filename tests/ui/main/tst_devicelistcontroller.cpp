/*
 * Drives a DeviceListController on a real ListView and checks what comes out: row texts, state
 * dots, tips, and calls to the main window's hooks. Configuration maps create the rows, then
 * connection samples and events change their states; Rows() reads the result back as text. Most
 * tests use the view and controller that init() builds, while the two that need a visible tip open
 * a window of their own and move the pointer. The own device ID, the configuration and the hooks
 * are shared by the whole process, so init() sets them up before the controller exists.
 */
#include "common/ConnectionSettings.h"
#include "common/EventTypes.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "daemonclient/Connection.h"
#include "events/EventItem.h"
#include "ui/main/DeviceListController.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"

#include "support/ShownTip.h"

#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

using namespace tavrin;

namespace {

// Eight groups of seven characters with hyphens between them, 63 characters in all: long enough,
// with places to break, that a tip which wrapped would grow a second line.
const QString kLongID = QStringLiteral("AAAAAAA-BBBBBBX-CCCCCCC-DDDDDDR-EEEEEEE-FFFFFFL-GGGGGGG-HHHHHAM");

QVariantMap DeviceEntry(const QString& id, const QString& name, const QStringList& addresses = {"dynamic"})
{
    // The entry is never paused; a test that needs a malformed one changes the returned map, as
    // badValuesRaise() does with its addresses.
    return {{"deviceID", id}, {"name", name}, {"addresses", addresses}, {"paused", false}};
}

// The two flags are independent. A device that is paused and not connected is expected to show as
// paused, not as offline.
Connection Sample(const QString& id, bool connected, bool paused = false)
{
    Connection sample(id);
    sample.connected = connected;
    sample.paused = paused;
    return sample;
}

QVariantMap Connections(const ConnectionList& samples)
{
    // The samples travel as one typed ConnectionList value. A plain QVariantList under the same
    // key is refused with an exception, see badValuesRaise().
    return {{"connections", QVariant::fromValue(samples)}, {"inBandwidthTotal", ""}, {"outBandwidthTotal", ""}};
}

EventItem Event(EventTypes type, const QVariantMap& data)
{
    EventItem event;
    event.type = type;
    event.SetData(data);
    return event;
}

// Lets a test ask for a cell's tip or a sort directly, with no pointer movement or header click.
class Controller : public DeviceListController {
public:
    using DeviceListController::DeviceListController;
    tavrin::CellTip* Tip(qint64 row, qint64 column) { return HandleCellTipRequest(row, column); }
    void HeaderClick(qint64 column, qint64 direction) { HandleSortRequest(column, direction); }
};

} // namespace

class TestDeviceListController : public QObject {
    Q_OBJECT

    std::unique_ptr<ListView> mView;
    // Declared after mView and so destroyed before it, since it is constructed on a raw pointer to
    // that view.
    std::unique_ptr<Controller> mController;
    // One "id=state" entry for each call of the app-wide hook, in call order. Tests clear it to
    // see the calls of their next step alone.
    QStringList mAppWide;

    // One "name:dot" string per row, such as "Laptop:circle20gray", so a single comparison covers
    // order, names and states. The dot is worked out from the item's state, not read from the
    // painted cell, and each row's tag must be a DeviceListItem.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < mView->RowCount(); ++row) {
            auto item = std::dynamic_pointer_cast<DeviceListItem>(mView->RowTagAt(row));
            rows << mView->CellTextAt(row, 0) + ":" + StatusDots::ForDeviceState(item->State);
        }
        return rows;
    }

private slots:
    void init()
    {
        Configuration::ResetForTests();
        MainWindowHooks::ResetForTests();
        mAppWide.clear();
        // Set before the controller is built, so that calls made during the first population are
        // recorded too.
        MainWindowHooks::Get().updateDeviceStatusAppWide = [this](const QString& id, const QString& state) {
            mAppWide << id + "=" + state;
        };
        // From here on an entry with the ID "ME" is the own device, which gets no row.
        mMyID = "ME";
        mView = std::make_unique<ListView>();
        mView->SetColumnCount(2);
        mController = std::make_unique<Controller>(mView.get());
        mView->controller = mController.get();
    }

    void cleanup()
    {
        // The controller goes before the view it points to, and the hooks are reset once neither
        // is left to call them.
        mController.reset();
        mView.reset();
        mMyID.clear();
        MainWindowHooks::ResetForTests();
    }

    void rowsFollowConfigurationSamplesAndEvents()
    {
        // Samples before the first configuration change nothing.
        mController->Update(Connections({Sample("D1", true)}));
        QCOMPARE(mView->RowCount(), 0);

        // Four entries give three rows: "ME" is left out, and D2, whose name is empty, is listed
        // by its ID.
        mController->Update({{"devices", QVariantList{DeviceEntry("D1", "Laptop"), DeviceEntry("ME", "Self"), DeviceEntry("D2", ""),
                                                      DeviceEntry("D3", "Phone")}}});
        QCOMPARE(Rows(), (QStringList{"Laptop:circle20gray", "D2:circle20gray", "Phone:circle20gray"}));
        QVERIFY(mAppWide.contains("D1=unknown"));

        // D2 is both unconnected and paused, and paused (orange) wins. The samples for the own
        // device and for the unlisted "ZZ" add no row.
        mController->Update(Connections({Sample("D1", true), Sample("D2", false, true), Sample("D3", false),
                                         Sample("ME", true), Sample("ZZ", true)}));
        QCOMPARE(Rows(), (QStringList{"Laptop:circle20green", "D2:circle20orange", "Phone:circle20red"}));

        mController->HandleEvent(Event(DeviceDisconnected, {{"id", "D1"}, {"error", "gone"}}));
        mController->HandleEvent(Event(DeviceConnected, {{"id", "D3"}, {"addr", "1.2.3.4"}}));
        // An event for an unlisted device and one with no ID at all are ignored: the last hook
        // call is still the one for D3.
        mController->HandleEvent(Event(DeviceConnected, {{"id", "nobody"}}));
        mController->HandleEvent(Event(DeviceConnected, {}));
        QCOMPARE(Rows(), (QStringList{"Laptop:circle20red", "D2:circle20orange", "Phone:circle20green"}));
        QCOMPARE(mAppWide.last(), QString("D3=online"));

        // IDs match whatever their letter case, in samples and in events.
        mController->Update(Connections({Sample("d1", true)}));
        QCOMPARE(Rows().first(), QString("Laptop:circle20green"));
        mController->HandleEvent(Event(DeviceDisconnected, {{"id", "d3"}}));
        QCOMPARE(Rows().last(), QString("Phone:circle20red"));
        QVERIFY(mController->ItemForID("d2"));

        // A reload starts every device over as unknown.
        mController->Update({{"devices", QVariantList{DeviceEntry("D3", "Phone"), DeviceEntry("D1", "Laptop")}}});
        // Without a sort the rows keep the configuration's order, here Phone before Laptop, and D2
        // goes because the new list lacks it.
        QCOMPARE(Rows(), (QStringList{"Phone:circle20gray", "Laptop:circle20gray"}));
    }

    // The name's tip shows over the list, below the name, with the ID whole on one line.
    void nameTipShowsTheIDOnOneLineOverTheList()
    {
        QWidget window;
        window.resize(400, 200);
        window.move(30, 40);
        auto* view = new ListView(&window);
        view->setGeometry(10, 10, 300, 150);
        view->SetColumnCount(2);
        view->SetHeadings({"Connected Devices", "Status"});
        view->SetColumnWidths("*,45");
        // Declared after the window, so it is destroyed first, while the view that the window owns
        // still exists.
        Controller controller(view);
        view->controller = &controller;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        controller.Update({{"devices", QVariantList{DeviceEntry(kLongID, "Laptop")}}});
        // The rectangle is in viewport coordinates, which is why the pointer is moved on the
        // viewport and the edges below are mapped from it.
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        QTest::mouseMove(view->viewport(), cell.center());
        QLabel* shown = nullptr;
        // Qt shows a tip in a top-level label with this object name, and only after a delay, so
        // the search is repeated until a visible one turns up.
        QTRY_VERIFY((shown = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                    return qobject_cast<QLabel*>(widget);
            return static_cast<QLabel*>(nullptr);
        }()));
        const int cellLeft = view->viewport()->mapToGlobal(cell.topLeft()).x();
        const int cellRight = view->viewport()->mapToGlobal(cell.topRight()).x();
        QVERIFY2(shown->x() >= cellLeft && shown->x() < cellRight,
                 qPrintable(QString("tip at x %1, name from %2 to %3").arg(shown->x()).arg(cellLeft).arg(cellRight)));
        // The tip's text is rich text; going through a document leaves the words as a user reads
        // them.
        QTextDocument document;
        document.setHtml(shown->text());
        QCOMPARE(document.toPlainText(), "Device ID: " + kLongID);
        // Two lines of text would need at least twice the line spacing, so a lower height proves
        // that the ID did not wrap.
        QVERIFY(shown->height() < 2 * shown->fontMetrics().lineSpacing());
        // The tip belongs to the whole application, so it is put away before another test looks
        // for one.
        QToolTip::hideText();
    }

    // The pointer rests on a device's status: the tip that shows says the state now, as the
    // connections and events change it.
    void stateTipFollowsTheDevice()
    {
        QWidget window;
        window.resize(400, 200);
        auto* view = new ListView(&window);
        view->setGeometry(10, 10, 300, 150);
        view->SetColumnCount(2);
        view->SetColumnWidths("*,60");
        Controller controller(view);
        view->controller = &controller;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        controller.Update({{"devices", QVariantList{DeviceEntry("D1", "Laptop")}}});
        QTest::mouseMove(view->viewport(), view->visualRect(view->model()->index(0, 1)).center());
        // Only the first text is waited for. The later ones are compared at once, so an update has
        // to change the visible tip before it returns.
        QTRY_COMPARE(ShownTipText(), QString("unknown"));
        controller.Update(Connections({Sample("D1", true)}));
        QCOMPARE(ShownTipText(), QString("online"));
        // A pause event carries the ID under "device", whereas connect and disconnect events carry
        // it under "id".
        controller.HandleEvent(Event(DevicePaused, {{"device", "D1"}}));
        QCOMPARE(ShownTipText(), QString("paused"));
        controller.HandleEvent(Event(DeviceDisconnected, {{"id", "D1"}}));
        QCOMPARE(ShownTipText(), QString("offline"));
        QToolTip::hideText();
    }

    void rowTextsAndTips()
    {
        mController->Update({{"devices", QVariantList{DeviceEntry(kLongID, "<b>Box</b>", {"tcp://a:1", "tcp://b:2"}),
                                                      DeviceEntry("short", "Plain", {})}}});
        auto item = mController->ItemForID(kLongID);
        // The row text takes the name as it is, markup included, and the first of the two
        // addresses. With no address the parentheses stay empty, as for "short" below.
        QCOMPARE(item->rowText, "<b>Box</b> (tcp://a:1) ID:" + kLongID);
        QVERIFY(item->expandedText.contains("Addresses: tcp://a:1"));
        QVERIFY(item->expandedText.endsWith("Paused: False"));
        QCOMPARE(mController->ItemForID("short")->rowText, QString("Plain () ID:short"));
        tavrin::CellTip* tip = mController->Tip(0, 0);
        QCOMPARE(tip->Content, "Device ID: " + kLongID);
        QCOMPARE(tip->XOffset, qint64(-60));
        QCOMPARE(tip->YOffset, qint64(20));
        // For the ID "short" the tip holds its label with nothing after it.
        QCOMPARE(mController->Tip(1, 0)->Content, QString("Device ID: "));
        tip = mController->Tip(1, 1);
        QCOMPARE(tip->Content, QString("unknown"));
        QCOMPARE(tip->XOffset, qint64(10));
        // Row 2 is past the two rows: the answer is a tip with empty content, not a null pointer.
        QCOMPARE(mController->Tip(2, 1)->Content, QString());
    }

    void sortByStatusKeepsNamesAscending()
    {
        mController->Update({{"devices", QVariantList{DeviceEntry("1", "b"), DeviceEntry("2", "a"), DeviceEntry("3", "d"), DeviceEntry("4", "c"),
                                                      DeviceEntry("5", "e")}}});
        mController->Update(Connections({Sample("1", true), Sample("2", false), Sample("3", true), Sample("4", false, true)}));
        mController->HeaderClick(1, 1);
        // Ascending gives offline, online, paused, unknown. The two online devices, b and d, stay
        // in name order here and also below, where the states are reversed but the names are not.
        QCOMPARE(Rows(), (QStringList{"a:circle20red", "b:circle20green", "d:circle20green", "c:circle20orange", "e:circle20gray"}));
        mController->HeaderClick(1, -1);
        QCOMPARE(Rows(), (QStringList{"e:circle20gray", "c:circle20orange", "b:circle20green", "d:circle20green", "a:circle20red"}));
        // Sort and filter survive a reload.
        mController->HeaderClick(0, -1);
        // Each row text contains "ID:", so this filter keeps all the rows, and the reload has to
        // bring back all three in descending name order.
        mController->Filter("ID:");
        mController->Update({{"devices", QVariantList{DeviceEntry("1", "b"), DeviceEntry("2", "a"), DeviceEntry("3", "d")}}});
        QCOMPARE(Rows(), (QStringList{"d:circle20gray", "b:circle20gray", "a:circle20gray"}));
    }

    void ownDeviceListedBeforeItsIDWasKnownLeavesAtNextPopulation()
    {
        mMyID.clear();
        mController->Update({{"devices", QVariantList{DeviceEntry("ME", "Self"), DeviceEntry("D1", "Laptop")}}});
        QCOMPARE(mView->RowCount(), 2);
        mMyID = "ME";
        // Setting the ID does not remove the row by itself; the sort fills the list again, and
        // that is when the own device drops out.
        mController->HeaderClick(0, 1);
        QCOMPARE(Rows(), QStringList{"Laptop:circle20gray"});
    }

    // A sample for the own device changes nothing once its ID is known, also for an ID seen in
    // earlier samples.
    void samplesFollowTheOwnIDOnceKnown()
    {
        mMyID.clear();
        mController->Update({{"devices", QVariantList{DeviceEntry("ME", "Self"), DeviceEntry("D1", "Laptop")}}});
        mController->Update(Connections({Sample("me", true), Sample("D1", true)}));
        QCOMPARE(Rows(), (QStringList{"Self:circle20green", "Laptop:circle20green"}));
        mMyID = "ME";
        mAppWide.clear();
        // The own device's sample now says offline, yet its row stays green and the hook hears of
        // D1 alone.
        mController->Update(Connections({Sample("me", false), Sample("D1", false)}));
        QCOMPARE(Rows(), (QStringList{"Self:circle20green", "Laptop:circle20red"}));
        QCOMPARE(mAppWide, QStringList{"D1=offline"});
    }

    // The status cell is painted from the device's state: an answer that brings the state already
    // shown leaves the list alone, while the other windows are still told.
    void statusCellsRepaintOnlyWhenTheStateChanges()
    {
        mController->Update({{"devices", QVariantList{DeviceEntry("D1", "Laptop"), DeviceEntry("D2", "Phone")}}});
        // Watched only after the rows exist, so that the counts cover state changes and not the
        // population.
        QSignalSpy changes(mView->model(), &QAbstractItemModel::dataChanged);
        mController->Update(Connections({Sample("D1", true), Sample("D2", false)}));
        QCOMPARE(changes.size(), 2);
        changes.clear();
        mAppWide.clear();
        mController->Update(Connections({Sample("D1", true), Sample("D2", false)}));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(mAppWide, (QStringList{"D1=online", "D2=offline"}));
        // D1 stays online and D2 goes from offline to online, so exactly one cell changes: row 1,
        // column 1, the status of the second device.
        mController->Update(Connections({Sample("D1", true), Sample("d2", true)}));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex(), mView->model()->index(1, 1));
        QCOMPARE(Rows(), (QStringList{"Laptop:circle20green", "Phone:circle20green"}));
    }

    void badValuesRaise()
    {
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mController->Update({{"devices", QVariantList{QVariant(3)}}}));
        QVariantMap bad = DeviceEntry("D1", "x");
        bad["addresses"] = 5;
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mController->Update({{"devices", QVariantList{bad}}}));
        // A valid configuration has to be loaded first, because samples that come before one
        // change nothing. It also shows that the list still loads after the two failures.
        mController->Update({{"devices", QVariantList{DeviceEntry("D1", "x")}}});
        QVERIFY_THROWS_EXCEPTION(RuntimeException, mController->Update({{"connections", QVariantList{1, 2}}}));
    }

    void hiddenCommandsReachTheirWindows()
    {
        QStringList seen;
        // These hooks hold a reference to the local list; cleanup() resets them before another
        // test runs.
        MainWindowHooks::Get().editDevice = [&seen](const QVariantMap& entry) { seen << "edit " + entry["deviceID"].toString(); };
        MainWindowHooks::Get().askUserRemoveDevice = [&seen](const QString& id) { seen << "remove " + id; };
        mController->Update({{"devices", QVariantList{DeviceEntry("D1", "x")}}});
        QMenu menu;
        mController->ConstructContextMenu(menu, 0, 0);
        // The menu offers no commands, but a selection is still carried out by its action's text.
        // An unknown text and a row action add nothing to the list.
        QVERIFY(menu.actions().isEmpty());
        QAction edit("Edit Device"), remove("remove device"), other("Other");
        mController->HandleContextMenuSelection(&edit, 0, 0);
        mController->HandleContextMenuSelection(&remove, 0, 1);
        mController->HandleContextMenuSelection(&other, 0, 1);
        mController->HandleRowActionRequest(0);
        QCOMPARE(seen, (QStringList{"edit D1", "remove D1"}));
    }
};

// Creates the QApplication that the widgets and tips need, then runs each private slot as a test
// between init() and cleanup().
QTEST_MAIN(TestDeviceListController)
#include "tst_devicelistcontroller.moc"
