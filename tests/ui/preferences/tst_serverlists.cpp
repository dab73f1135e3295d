/*
 * Drives the relay and discovery server lists and their add, edit and delete dialogs, and checks
 * the rows, the texts and the number of change notices. A test fills a panel with AppendEntry and
 * queues answers on a ScriptedAnswerer before the action that opens a dialog, because the dialog
 * is answered while that action is still running. Afterwards it reads the recorded dialogs,
 * GetContents and mMarks. The cell a panel keeps in mRow and mColumn decides what a double click
 * does, so several tests store one first. The last test posts an edited list through a
 * ConfigClientFixture and reads it back.
 */
#include "config/client/ConfigClientFixture.h"

#include "widgetkit/Pictures.h"
#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "config/records/Options.h"
#include "ui/preferences/DeleteServerWindow.h"
#include "ui/preferences/DiscoveryServersContainerControl.h"
#include "ui/preferences/EditServerWindow.h"
#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/RelayServersContainerControl.h"
#include "ui/preferences/ServerListbox.h"
#include "widgetkit/OKCancelButton.h"

#include "support/ScriptedAnswerer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace tavrin;

namespace {

// The entries differ in scheme, so a mixed-up row shows in a comparison. AppendEntry takes them
// unchecked, which is why the tests can also load them into a discovery list.
const QString kRelayA = QStringLiteral("tcp://0.0.0.0:22000");
const QString kRelayB = QStringLiteral("quic://0.0.0.0:22000");
const QString kRelayC = QStringLiteral("relay://relay.example.net:22067/?id=SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");

// Types into the dialog's field and pushes one of its buttons.
ScriptedAnswerer::DialogAnswer TypeAndPush(const QString& text, const QString& caption)
{
    // Text and caption are captured by value, since the answer runs later, when the dialog is open
    // and the caller's temporaries are gone. A failing QVERIFY returns from this lambda and leaves
    // the button unpushed.
    return [text, caption](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        QVERIFY(field);
        field->setText(text);
        ScriptedAnswerer::Click(caption)(dialog);
    };
}

// A point inside the cell that the list shows (column 1 is wider than what is visible of it).
QPoint CellPoint(ServerListbox* list, int row, int column)
{
    // The cell is scrolled into view before its rectangle is read, because visualRect answers in
    // viewport coordinates that move with scrolling. Eight pixels from the left edge stay on the
    // cell even where its right part is cut off.
    const QModelIndex index = list->model()->index(row, column);
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    return QPoint(rect.left() + 8, rect.center().y());
}

// A click counts for more than selection here: the panel stores the cell in mRow and mColumn, and
// in column 1 it opens the delete question. Queue an answer first when clicking there.
void ClickCell(ServerListbox* list, int row, int column)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellPoint(list, row, column));
}

// Delivers the double click to the viewport, the widget that receives mouse events for the cells.
// What opens depends on the cell the panel has stored, so callers usually send ClickCell to the
// same cell first.
void DoubleClickCell(ServerListbox* list, int row, int column)
{
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellPoint(list, row, column));
}

// The row as the list keeps it: entry, then the tips of both cells, then column 1's text.
QStringList RowForm(ServerListbox* list, int row)
{
    // The order has to match ExpectedForm, as the two lists are compared position by position.
    return {list->CellTextAt(row, 0), list->CellTipAt(row, 0), list->CellTipAt(row, 1), list->CellTextAt(row, 1)};
}

// Builds what RowForm must give for an entry: the entry is its own tip, the delete tip is the help
// text, two blanks and the entry, and column 1 has no text because it shows an icon. For "default"
// that is "default", "default", help + "  default" and an empty string.
QStringList ExpectedForm(const QString& entry, const QString& deleteHelp)
{
    return {entry, entry, deleteHelp + QStringLiteral("  ") + entry, QString()};
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of a _data slot. Tests therefore share no rows or counts and can be run singly.
class TestServerLists : public QObject {
    Q_OBJECT
private:
    // Counts calls of the preferences-changed handler. Tests expect one for a completed add, edit
    // or delete, and none for a cancelled dialog, a refused address or a save without a change.
    int mMarks = 0;

    // Puts a panel with rows into a shown window. The window is declared before the panel because
    // members are initialised in that order and the panel needs it as parent; as a child, the
    // panel is deleted together with the window.
    template <typename Panel>
    struct Shown {
        QWidget window;
        Panel* panel = new Panel(&window);
        explicit Shown(const QStringList& entries)
        {
            // Rows go in before the window is shown, so the first layout already knows how many
            // there are.
            for (const QString& entry : entries)
                panel->AppendEntry(entry);
            window.resize(panel->size());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
    };

private slots:
    // Fixes the language to English because the tests compare literal captions and titles. The
    // handler captures this object, so it is installed for one test at a time and taken out again
    // in cleanup.
    void init()
    {
        App::InDarkMode = false;
        Localization::ResetForTests();
        Localization::SetLanguageForTests(QStringLiteral("en"));
        mMarks = 0;
        SetPreferencesChangedHandler([this] { ++mMarks; });
    }
    // Runs after a failed test as well, so dark mode, the language or a handler pointing at this
    // object cannot leak into the next one.
    void cleanup()
    {
        SetPreferencesChangedHandler({});
        App::InDarkMode = false;
        Localization::ResetForTests();
    }

    void panelsLayOutTheirListsAsDesigned()
    {
        // Neither panel is shown, so the sizes and positions must already be set when the
        // constructors return.
        RelayServersContainerControl relay;
        DiscoveryServersContainerControl discovery;
        QCOMPARE(relay.size(), QSize(560, 206));
        QCOMPARE(discovery.size(), QSize(560, 166));
        QCOMPARE(relay.RelayServersGroupBox->title(), QStringLiteral("Relay Servers"));
        QCOMPARE(discovery.DiscoveryServersGroupBox->title(), QStringLiteral("Discovery Servers"));
        QCOMPARE(relay.EnableRelaysCheckBox->text(), QStringLiteral(" Enable Relay Servers"));
        QVERIFY(!relay.EnableRelaysCheckBox->isChecked());
        QCOMPARE(relay.AddPushButton->text(), QStringLiteral("Add Server"));
        QCOMPARE(relay.AddPushButton->toolTip(), kAddRelayServerHelpLS());
        QCOMPARE(discovery.AddPushButton->toolTip(), kAddDiscoveryServerHelpLS());
        QCOMPARE(relay.RelayServersListbox->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Relay "));
        QCOMPARE(discovery.DiscoveryServersListbox->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Discovery"));
        // The numbers belong together: 560 wide less 20 on both sides gives 520, and 108 + 78 + 20
        // gives the relay height of 206. The discovery list sits 40 higher, and 68 + 78 + 20 gives
        // 166. Changing one of them means changing the others.
        QCOMPARE(relay.RelayServersListbox->geometry(), QRect(20, 108, 520, 78));
        QCOMPARE(discovery.DiscoveryServersListbox->geometry(), QRect(20, 68, 520, 78));
        QCOMPARE(relay.GetContents(), QStringList());
        QCOMPARE(relay.mRow, 0);
        QCOMPARE(relay.mColumn, 0);
    }

    // Both columns lie within the list, whatever is clicked: a click on the delete icon once
    // slid the rows sideways for good (475 + 55 in a list of 520 with a scroll bar). No grid.
    void columnsStayWithinTheList()
    {
        Shown<RelayServersContainerControl> shown({kRelayC, kRelayA});
        auto* list = shown.panel->RelayServersListbox;
        QVERIFY(!list->showGrid());
        const int viewport = list->viewport()->width();
        // The frame and scroll bar take their share of the 520, so the column widths must be
        // derived from the viewport and not from the widget. Column 1 is fixed at 55 and column 0
        // gets the rest; a viewport of 500 would leave it 445.
        QVERIFY(viewport < 520);
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1), viewport);
        QCOMPARE(list->columnWidth(1), 55);
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);

        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Click(QStringLiteral("Cancel")));
        // The rectangle is used directly instead of through ClickCell, whose scrollTo could move
        // the rows before the click under test. The queued "Cancel" answers the delete question
        // this click opens, so both rows are still there for the checks that follow.
        const QRect icon = list->visualRect(list->model()->index(0, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, icon.center());
        QCOMPARE(user.dialogs.size(), 1);
        // Asking for the last column is what would shift the view if the columns were wider than
        // the viewport. Offset 0 for column 0 afterwards shows there was nothing to scroll.
        list->scrollTo(list->model()->index(1, 1));
        QCOMPARE(list->columnViewportPosition(0), 0);
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
        QVERIFY(list->columnViewportPosition(1) + list->columnWidth(1) <= viewport);
    }

    void loadedEntriesComeBackAsShownDuplicatesIncluded()
    {
        // Covers a repeated entry, a trailing blank and an empty string. GetContents must return
        // the same four strings in the same order, so loading neither trims, merges nor drops
        // entries.
        const QStringList entries{kRelayA, kRelayA, QStringLiteral("tcp://x "), QString()};
        Shown<RelayServersContainerControl> shown(entries);
        auto* list = shown.panel->RelayServersListbox;
        QCOMPARE(shown.panel->GetContents(), entries);
        QCOMPARE(RowForm(list, 2), ExpectedForm(QStringLiteral("tcp://x "), kDeleteRelayServerHelpLS()));

        // The pointer on a cell shows that cell's tip.
        const QPoint entryCell = CellPoint(list, 0, 0);
        // ShowTip is called with viewport coordinates instead of moving the pointer, which keeps
        // the test free of tooltip delays; LastTipText then tells which tip was chosen.
        list->ShowTip(entryCell.x(), entryCell.y());
        QCOMPARE(list->LastTipText(), kRelayA);
        const QPoint deleteCell = CellPoint(list, 0, 1);
        list->ShowTip(deleteCell.x(), deleteCell.y());
        QCOMPARE(list->LastTipText(), kDeleteRelayServerHelpLS() + QStringLiteral("  ") + kRelayA);
    }

    // ---- add ----

    void addChecksTheAddressForItsList_data()
    {
        QTest::addColumn<bool>("discovery");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("discovery: relay scheme") << true << "relay://h:1" << false;
        // Blanks are not trimmed before the check. One in front spoils the scheme and is refused;
        // one at the end, further down, is accepted and stays part of the entry.
        QTest::newRow("discovery: blank before the scheme") << true << " tcp://x" << false;
        QTest::newRow("discovery: empty") << true << "" << false;
        QTest::newRow("discovery: default") << true << "default" << true;
        QTest::newRow("discovery: https") << true << "https://discovery.example.net:443/?id=X" << true;
        QTest::newRow("discovery: blank after stays") << true << "tcp://x " << true;
        QTest::newRow("relay: https") << false << "https://h" << false;
        QTest::newRow("relay: http") << false << "http://h" << false;
        QTest::newRow("relay: relay scheme") << false << kRelayC << true;
        QTest::newRow("relay: scheme alone") << false << "tcp://" << false;
        // Ports are checked by range as well as by form: 99999 lies above 65535, the largest
        // 16-bit port, and the discovery row below refuses 0.
        QTest::newRow("relay: port 99999") << false << "relay://host.example:99999" << false;
        QTest::newRow("discovery: port 0") << true << "https://discovery.example.net:0/" << false;
        QTest::newRow("relay: default") << false << "default" << true;
    }
    void addChecksTheAddressForItsList()
    {
        QFETCH(bool, discovery);
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        // The tests use the shared base class from here on, so the same steps cover both panels
        // and the list is looked up by type instead of by its panel-specific member.
        std::unique_ptr<ServerListPanel> panel;
        if (discovery)
            panel = std::make_unique<DiscoveryServersContainerControl>();
        else
            panel = std::make_unique<RelayServersContainerControl>();
        auto* list = panel->findChild<ServerListbox*>();
        panel->AppendEntry(kRelayA);
        panel->AppendEntry(kRelayB);
        // Selecting row 0 makes the outcomes distinguishable: a refusal must leave the selection
        // there, while an accepted address moves it to the new row 2.
        list->SetSelectedRowIndex(0);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));

        ScriptedAnswerer user;
        // Capturing by reference is fine because the answer runs during AddPushButton_Action
        // below, while the locals are alive.
        user.Queue([&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), discovery ? QStringLiteral("Add Discovery Server") : QStringLiteral("Add Relay Server"));
            auto* field = dialog.findChild<QLineEdit*>(discovery ? "AddDiscoveryTextField" : "AddRelayTextField");
            QVERIFY(field);
            QVERIFY(field->placeholderText().startsWith(discovery ? "https://" : "relay://"));
            QVERIFY(field->placeholderText().endsWith(
                "/?id=XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX"));
            TypeAndPush(address, QStringLiteral("Add"))(dialog);
            // A refused address keeps the dialog open with the text, the focus in the field.
            QCOMPARE(dialog.isVisible(), !accepted);
            // Runs after the warning box has come and gone, so it checks the state the user
            // returns to: the text can be corrected without retyping or clicking into the field.
            if (!accepted) {
                QCOMPARE(field->text(), address);
                QCOMPARE(dialog.focusWidget(), field);
            }
        });
        panel->AddPushButton_Action();

        const QString help = discovery ? kDeleteDiscoveryServerHelpLS() : kDeleteRelayServerHelpLS();
        const QString warning = discovery ? kValidDiscoveryAddressRequiredLS() : kValidRelayAddressRequiredLS();
        QVERIFY(!warning.isEmpty());
        // An accepted address records the add dialog alone. A refused one records the warning box
        // too, as the second and last entry, although no answer was queued for it.
        QCOMPARE(user.dialogs.size(), accepted ? 1 : 2);
        QCOMPARE(user.dialogs.first().buttons, QStringList({"Cancel", "Add"}));
        QCOMPARE(user.dialogs.first().labels,
                 QStringList{discovery ? QStringLiteral("Add Discovery Server:") : QStringLiteral("Add Relay Server:")});
        if (!accepted) {
            QCOMPARE(user.dialogs.last().labels, QStringList{warning});
            // A refused address must have no side effect: same two rows, same selection, no change
            // notice.
            QCOMPARE(panel->GetContents(), QStringList({kRelayA, kRelayB}));
            QCOMPARE(list->SelectedRowIndex(), 0);
            QCOMPARE(mMarks, 0);
            return;
        }
        QCOMPARE(panel->GetContents(), QStringList({kRelayA, kRelayB, address}));
        QCOMPARE(RowForm(list, 2), ExpectedForm(address, help));
        QCOMPARE(list->SelectedRowIndex(), 2);
        QCOMPARE(list->SelectedRowCount(), 1);
        QCOMPARE(panel->focusWidget(), list);
        QCOMPARE(mMarks, 1);
    }

    void addAfterARefusalAppendsOneRowAndRepeatsAreKept()
    {
        Shown<RelayServersContainerControl> shown({kRelayA});
        auto* panel = shown.panel;
        ScriptedAnswerer user;
        // Both attempts happen in one dialog: the refused text leaves it open, and the second push
        // closes it. That gives two recorded dialogs, the add dialog and one warning, but one new
        // row and one notice.
        user.Queue([](QDialog& dialog) {
            TypeAndPush(QStringLiteral("udp://nope"), QStringLiteral("Add"))(dialog);
            TypeAndPush(kRelayA, QStringLiteral("Add"))(dialog);
        });
        panel->AddPushButton->click();
        QCOMPARE(user.dialogs.size(), 2);
        // The added address equals the existing row and is still appended; the list does not
        // enforce unique entries.
        QCOMPARE(panel->GetContents(), QStringList({kRelayA, kRelayA}));
        QCOMPARE(mMarks, 1);
        // "Add Server" passes no row and leaves the clicked cell alone.
        QCOMPARE(panel->mRow, 0);
        QCOMPARE(panel->mColumn, 0);
    }

    void cancellingAnAddChangesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancellingAnAddChangesNothing()
    {
        QFETCH(bool, escape);
        Shown<DiscoveryServersContainerControl> shown({kRelayA});
        shown.panel->DiscoveryServersListbox->SetSelectedRowIndex(0);
        ScriptedAnswerer user;
        // An acceptable address is typed before leaving, so an unchanged list proves that the
        // dialog was cancelled and not that the text was refused.
        user.Queue([escape](QDialog& dialog) {
            dialog.findChild<QLineEdit*>()->setText(QStringLiteral("default"));
            if (escape)
                ScriptedAnswerer::Key(Qt::Key_Escape)(dialog);
            else
                ScriptedAnswerer::Click(QStringLiteral("Cancel"))(dialog);
            QVERIFY(!dialog.isVisible());
        });
        shown.panel->AddPushButton->click();
        QCOMPARE(shown.panel->GetContents(), QStringList{kRelayA});
        QCOMPARE(shown.panel->DiscoveryServersListbox->SelectedRowIndex(), 0);
        QCOMPARE(mMarks, 0);
    }

    // Sends the Return key instead of pushing "Add" by caption, which checks that the key accepts
    // the dialog while the text has just been entered.
    void returnPushesAdd()
    {
        Shown<RelayServersContainerControl> shown({});
        ScriptedAnswerer user;
        user.Queue([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>()->setText(QStringLiteral("default"));
            ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
        });
        shown.panel->AddPushButton->click();
        QCOMPARE(shown.panel->GetContents(), QStringList{"default"});
    }

    // ---- clicks and edit ----

    void doubleClickEditsTheRowAndSingleClicksOpenNothing()
    {
        Shown<RelayServersContainerControl> shown({kRelayA, kRelayB, kRelayC});
        auto* list = shown.panel->RelayServersListbox;
        ScriptedAnswerer user;
        // A single click in column 0 stores the cell for a later double click but opens no dialog,
        // so no answer is queued for it.
        ClickCell(list, 1, 0);
        QVERIFY(user.dialogs.isEmpty());
        QCOMPARE(shown.panel->mRow, 1);
        QCOMPARE(shown.panel->mColumn, 0);

        // After the call this pointer serves as a flag that the dialog had the expected type.
        // Don't dereference it there, as the dialog may already be destroyed.
        EditServerWindow* seen = nullptr;
        user.Queue([&](QDialog& dialog) {
            seen = qobject_cast<EditServerWindow*>(&dialog);
            QVERIFY(seen);
            // The dialog carries the row number and the text it started from. The number tells the
            // panel which row to replace, and the text decides whether anything changed.
            QCOMPARE(seen->index, 2);
            QCOMPARE(seen->original, kRelayC);
            QCOMPARE(seen->TextField()->text(), kRelayC);
            QCOMPARE(seen->TextField()->objectName(), QStringLiteral("EditRelayTextField"));
            TypeAndPush(QStringLiteral("tcp6://[::]:22000 "), QStringLiteral("Save"))(dialog);
        });
        // A double click is a click and a second click on the same cell.
        ClickCell(list, 2, 0);
        DoubleClickCell(list, 2, 0);
        QVERIFY(seen);
        QCOMPARE(user.dialogs.last().title, QStringLiteral("Edit Relay Server"));
        QCOMPARE(user.dialogs.last().buttons, QStringList({"Cancel", "Save"}));
        // The entry is replaced in place, with its trailing blank kept, and its tips are rebuilt
        // from the new text. The two clicks raise no notice; the save raises one.
        QCOMPARE(shown.panel->GetContents(), QStringList({kRelayA, kRelayB, QStringLiteral("tcp6://[::]:22000 ")}));
        QCOMPARE(RowForm(list, 2), ExpectedForm(QStringLiteral("tcp6://[::]:22000 "), kDeleteRelayServerHelpLS()));
        QCOMPARE(list->SelectedRowIndex(), 2);
        QCOMPARE(list->SelectedRowCount(), 1);
        QCOMPARE(mMarks, 1);
    }

    void savingWithoutAChangeLeavesEverythingAlone_data()
    {
        QTest::addColumn<QStringList>("typed"); // texts typed one after the other
        QTest::newRow("untouched") << QStringList();
        // Ends on the text the row started with, so a change must be judged by comparing the final
        // text with the original, not by whether something was typed.
        QTest::newRow("changed and restored") << QStringList({"tcp://other", kRelayB});
    }
    void savingWithoutAChangeLeavesEverythingAlone()
    {
        QFETCH(QStringList, typed);
        Shown<RelayServersContainerControl> shown({kRelayA, kRelayB});
        auto* list = shown.panel->RelayServersListbox;
        // Stored cell and selection are set apart on purpose: row 1 is the one to edit while row 0
        // is selected. If the dialog opened for row 0, saving kRelayB would turn the first row
        // into a second kRelayB.
        ClickCell(list, 1, 0);
        list->SetSelectedRowIndex(0);
        ScriptedAnswerer user;
        user.Queue([typed](QDialog& dialog) {
            for (const QString& text : typed)
                dialog.findChild<QLineEdit*>()->setText(text);
            ScriptedAnswerer::Click(QStringLiteral("Save"))(dialog);
            QVERIFY(!dialog.isVisible());
        });
        // The handler is called directly because a real double click would move the selection that
        // is checked afterwards.
        shown.panel->Listbox_DoubleClick();
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(shown.panel->GetContents(), QStringList({kRelayA, kRelayB}));
        QCOMPARE(list->SelectedRowIndex(), 0);
        QCOMPARE(mMarks, 0);
    }

    void editChecksEvenAnUnchangedEntry()
    {
        // A relay-scheme entry loaded into the discovery list fails its test: "Save" warns even
        // though nothing changed, and only "Cancel" leaves.
        Shown<DiscoveryServersContainerControl> shown({kRelayC});
        ScriptedAnswerer user;
        user.Queue([](QDialog& dialog) {
            ScriptedAnswerer::Click(QStringLiteral("Save"))(dialog);
            QVERIFY(dialog.isVisible());
            TypeAndPush(QString(), QStringLiteral("Save"))(dialog);
            QVERIFY(dialog.isVisible());
            ScriptedAnswerer::Click(QStringLiteral("Cancel"))(dialog);
        });
        shown.panel->Listbox_DoubleClick();
        // Three dialogs: the edit window, a warning for the relay address and a warning for the
        // empty text. The loaded entry survives, so a list may hold an address that its own dialog
        // would refuse.
        QCOMPARE(user.dialogs.size(), 3);
        QCOMPARE(user.dialogs.at(1).labels, QStringList{kValidDiscoveryAddressRequiredLS()});
        QCOMPARE(user.dialogs.at(2).labels, QStringList{kValidDiscoveryAddressRequiredLS()});
        QCOMPARE(shown.panel->GetContents(), QStringList{kRelayC});
        QCOMPARE(mMarks, 0);
    }

    // Editing follows the same rule as adding: turning row 1 into "default" while row 0 already
    // reads "default" is accepted and counts as a change.
    void editMayMakeTwoRowsEqual()
    {
        Shown<DiscoveryServersContainerControl> shown({QStringLiteral("default"), kRelayA});
        ScriptedAnswerer user;
        user.Queue(TypeAndPush(QStringLiteral("default"), QStringLiteral("Save")));
        ClickCell(shown.panel->DiscoveryServersListbox, 1, 0);
        shown.panel->Listbox_DoubleClick();
        QCOMPARE(shown.panel->GetContents(), QStringList({"default", "default"}));
        QCOMPARE(user.dialogs.first().title, QStringLiteral("Edit Discovery Server"));
        QCOMPARE(mMarks, 1);
    }

    void doubleClickActsOnTheLastClickedCellWhileItsRowExists()
    {
        Shown<RelayServersContainerControl> shown({});
        auto* panel = shown.panel;
        auto* list = panel->RelayServersListbox;
        ScriptedAnswerer user;

        // Empty and never clicked: row 0 does not exist, nothing opens.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 30));
        QVERIFY(user.dialogs.isEmpty());

        // Never clicked with rows: row 0, column 0 is edited.
        panel->AppendEntry(kRelayA);
        // No answer is queued, yet the call returns, the dialog is recorded and the row stays as
        // it was.
        panel->Listbox_DoubleClick();
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.last().className, QStringLiteral("tavrin::EditRelayWindow"));

        // A double click below the rows acts on the stored cell; after a click in column 1 that
        // is the delete question.
        panel->AppendEntry(kRelayB);
        user.Queue(ScriptedAnswerer::Click(QStringLiteral("Cancel"))); // the click's own question
        ClickCell(list, 1, 1);
        QCOMPARE(user.dialogs.size(), 2);
        QCOMPARE(user.dialogs.last().className, QStringLiteral("tavrin::DeleteRelayWindow"));
        // Queued after the click's own question has been answered, so this "Delete" goes to the
        // dialog that the double click opens.
        user.Queue(ScriptedAnswerer::Click(QStringLiteral("Delete")));
        // Three pixels above the lower edge lies below the two rows, so the position itself names
        // no row. The stored cell, row 1 and column 1, is used and kRelayB is deleted.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, list->viewport()->height() - 3));
        QCOMPARE(user.dialogs.size(), 3);
        QCOMPARE(panel->GetContents(), QStringList{kRelayA});

        // The stored row is gone now: nothing opens.
        panel->Listbox_DoubleClick();
        QCOMPARE(user.dialogs.size(), 3);
        // Deleting does not reset the stored cell. It still says row 1 while row 0 is the last one
        // left, which is why the row must be checked for existence before use.
        QCOMPARE(panel->mRow, 1);
        QCOMPARE(panel->mColumn, 1);
    }

    // ---- delete ----

    void deleteRemovesExactlyTheClickedRow()
    {
        // The same text stands in rows 0 and 3, so deletion has to go by row number. Searching for
        // the text would remove the first match and leave kRelayA, kRelayB, twin instead of twin,
        // kRelayA, kRelayB.
        const QString twin = QStringLiteral("default");
        Shown<RelayServersContainerControl> shown({twin, kRelayA, kRelayB, twin});
        auto* list = shown.panel->RelayServersListbox;
        ScriptedAnswerer user;
        DeleteServerWindow* seen = nullptr;
        user.Queue([&](QDialog& dialog) {
            seen = qobject_cast<DeleteServerWindow*>(&dialog);
            QVERIFY(seen);
            QCOMPARE(seen->index, 3);
            QCOMPARE(seen->DeleteLabel()->text(), QStringLiteral("Delete Relay Server:") + CR() + twin + QStringLiteral("?"));
            ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
        });
        // Row 1 is selected and row 3 is clicked, so the dialog's index of 3 shows that the
        // clicked row is the one offered for deletion.
        list->SetSelectedRowIndex(1);
        ClickCell(list, 3, 1);
        QVERIFY(seen);
        QCOMPARE(user.dialogs.first().title, QStringLiteral("Delete Relay Server"));
        QCOMPARE(user.dialogs.first().buttons, QStringList({"Cancel", "Delete"}));
        QCOMPARE(shown.panel->GetContents(), QStringList({twin, kRelayA, kRelayB}));
        QCOMPARE(mMarks, 1);
        // The stored cell keeps its old value although the three remaining rows end at 2.
        QCOMPARE(shown.panel->mRow, 3);
        QCOMPARE(shown.panel->mColumn, 1);
    }

    void cancellingADeleteChangesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancellingADeleteChangesNothing()
    {
        QFETCH(bool, escape);
        Shown<DiscoveryServersContainerControl> shown({kRelayA, kRelayB});
        auto* list = shown.panel->DiscoveryServersListbox;
        ScriptedAnswerer user;
        // -2 is no row number; the answer below overwrites it with the selection seen while the
        // question is open. Cancelling must then leave that selection alone, whatever the click
        // itself did to it.
        int selectedWhileAsking = -2;
        user.Queue([&](QDialog& dialog) {
            selectedWhileAsking = list->SelectedRowIndex();
            (escape ? ScriptedAnswerer::Key(Qt::Key_Escape) : ScriptedAnswerer::Click(QStringLiteral("Cancel")))(dialog);
        });
        ClickCell(list, 1, 1);
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().title, QStringLiteral("Delete Discovery Server"));
        QCOMPARE(shown.panel->GetContents(), QStringList({kRelayA, kRelayB}));
        QCOMPARE(list->SelectedRowIndex(), selectedWhileAsking);
        QCOMPARE(mMarks, 0);
    }

    void deletingTheOnlyEmptyEntryAsksWithAQuestionMarkAlone_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void deletingTheOnlyEmptyEntryAsksWithAQuestionMarkAlone()
    {
        QFETCH(bool, dark);
        // Set before the panel and the dialog are built, so the picture can be chosen for the
        // right appearance.
        App::InDarkMode = dark;
        Shown<DiscoveryServersContainerControl> shown({QString()});
        ScriptedAnswerer user;
        qint64 picture = 0;
        user.Queue([&](QDialog& dialog) {
            // The cache key is copied out because the dialog may not outlive the click. Equal keys
            // mean shared pixmap data, so the comparison below identifies the picture without
            // looking at its pixels: the lt one in dark mode, the dk one in light mode.
            picture = static_cast<DeleteServerWindow&>(dialog).StatusCanvas()->pixmap().cacheKey();
            ScriptedAnswerer::Click(QStringLiteral("Delete"))(dialog);
        });
        ClickCell(shown.panel->DiscoveryServersListbox, 0, 1);
        // With an empty entry nothing stands between the line break and the question mark, but the
        // row can still be clicked and deleted.
        QCOMPARE(user.dialogs.first().labels, QStringList{QStringLiteral("Delete Discovery Server:") + CR() + QStringLiteral("?")});
        QCOMPARE(picture, (dark ? stop64lt() : stop64dk()).cacheKey());
        QCOMPARE(shown.panel->GetContents(), QStringList());
        QCOMPARE(mMarks, 1);
    }

    // ---- painting ----

    void deleteIconSitsFifteenPointsLeftOfCentre_data()
    {
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("position");
        // The icon is centred, then moved 15 to the left. Across, (55 - 16) / 2 - 15 is 4.5 and
        // becomes 4; down, (20 - 16) / 2 is 2.
        QTest::newRow("16 in 55 x 20") << QSize(55, 20) << QSize(16, 16) << QPoint(4, 2);
        QTest::newRow("odd remainder truncates") << QSize(56, 21) << QSize(16, 16) << QPoint(5, 2);
        // A picture taller than its cell gets a negative offset, (10 - 16) / 2 = -3, so it
        // overhangs equally above and below instead of being pinned to the top.
        QTest::newRow("picture taller than the cell") << QSize(55, 10) << QSize(16, 16) << QPoint(4, -3);
    }
    void deleteIconSitsFifteenPointsLeftOfCentre()
    {
        QFETCH(QSize, cell);
        QFETCH(QSize, picture);
        QFETCH(QPoint, position);
        QCOMPARE(ServerListbox::DeleteIconPosition(cell, picture), position);
    }

    void rowsAreBandedByAppearanceAndCarryTheDeleteIcon_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rowsAreBandedByAppearanceAndCarryTheDeleteIcon()
    {
        QFETCH(bool, dark);
        App::InDarkMode = dark;
        Shown<RelayServersContainerControl> shown({kRelayA, kRelayB});
        auto* list = shown.panel->RelayServersListbox;
        // A selected row would be painted in the highlight colour and hide the banding.
        list->clearSelection();
        // The viewport is grabbed, not the whole list, because visualRect counts from the
        // viewport's corner; the header and frame would shift the samples.
        const QImage image = list->viewport()->grab().toImage();
        const QColor shade = dark ? QColor(0x0C, 0x09, 0x05) : QColor(0xF3, 0xF6, 0xFA);
        // The banding starts on a different row in the two appearances: light mode shades row 0,
        // dark mode row 1. The expression 1 - shadedRow below picks the plain row.
        const int shadedRow = dark ? 1 : 0;
        const QRect textFree0 = list->visualRect(list->model()->index(shadedRow, 0));
        const QRect textFree1 = list->visualRect(list->model()->index(1 - shadedRow, 0));
        // A point at the right end of column 0, clear of the text.
        QCOMPARE(image.pixelColor(textFree0.right() - 3, textFree0.center().y()), shade);
        QVERIFY(image.pixelColor(textFree1.right() - 3, textFree1.center().y()) != shade);

        // Column 1 of a row shows the icon: some pixel there differs from the row's background.
        const QRect icon = list->visualRect(list->model()->index(0, 1));
        const QPoint at = icon.topLeft() + ServerListbox::DeleteIconPosition(icon.size(), QSize(16, 16));
        // Sampled one pixel inside the cell's corner, left of the icon, which starts 4 pixels in
        // for a 55 wide cell. One differing pixel in the 16 by 16 area is enough, so the test does
        // not depend on the icon's exact shape.
        const QColor background = image.pixelColor(icon.left() + 1, icon.top() + 1);
        bool drawn = false;
        for (int x = at.x(); x < at.x() + 16 && x < image.width(); ++x) {
            for (int y = at.y(); y < at.y() + 16; ++y)
                drawn = drawn || image.pixelColor(x, y) != background;
        }
        QVERIFY(drawn);
    }

    // ---- over the wire ----

    void postedListenAddressesAreTheRowsInOrder()
    {
        ConfigClientFixture fixture;
        QVERIFY(fixture.start());
        QJsonObject configuration = fixture.daemonConfig({});
        QJsonObject options = configuration.value("options").toObject();
        // Loads two lists but changes just the listen addresses later, so the other one can show
        // that posting leaves untouched options as they were.
        options.insert("listenAddresses", QJsonArray{kRelayA, "default"});
        options.insert("globalAnnounceServers", QJsonArray{"default"});
        configuration.insert("options", options);
        QVERIFY(fixture.load(configuration));

        // Filled as the preferences window fills it, changed through the dialogs.
        RelayServersContainerControl relay;
        for (const QString& entry : fixture.config()->options->listenAddresses)
            relay.AppendEntry(entry);
        relay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&relay));
        ScriptedAnswerer user;
        user.Queue(TypeAndPush(QStringLiteral("default"), QStringLiteral("Add")));
        relay.AddPushButton->click();
        // This answer is meant for the double click. The click before it lands in column 0, opens
        // nothing and so does not use the answer up.
        user.Queue(TypeAndPush(kRelayB, QStringLiteral("Save")));
        ClickCell(relay.RelayServersListbox, 0, 0);
        relay.Listbox_DoubleClick();
        user.Queue(TypeAndPush(kRelayC, QStringLiteral("Add")));
        relay.AddPushButton->click();
        // One notice each for two adds and one edit. The rows went from A, default to A, default,
        // default, then B, default, default, and last B, default, default, C.
        QCOMPARE(mMarks, 3);

        // The window's OK with its changed flag set: the list goes out as it stands.
        fixture.answerInSync(true);
        fixture.config()->options->listenAddresses = relay.GetContents();
        fixture.config()->PostConfiguration();
        // Posting finishes asynchronously, so the test keeps the event loop running until the
        // request has arrived, for at most 60 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.posts().size(), 1, 60000);
        const QJsonArray posted = fixture.posts().first().value("options").toObject().value("listenAddresses").toArray();
        QStringList addresses;
        for (const QJsonValue& value : posted)
            addresses << value.toString();
        // Order and repeats must survive the way out: both "default" rows are posted, and the
        // edited address stays in first place.
        QCOMPARE(addresses, QStringList({kRelayB, "default", "default", kRelayC}));
        QCOMPARE(fixture.posts().first().value("options").toObject().value("globalAnnounceServers").toArray(),
                 QJsonArray{"default"});
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestServerLists)
#include "tst_serverlists.moc"
