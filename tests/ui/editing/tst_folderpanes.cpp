/*
 * Checks the panes that edit a folder: choosing its path, its sharing options, its versioning
 * type, and the list in which folders are ticked. init() gives every test a new home and an empty
 * configuration, then adds two configured folders, one nested below the other, so that the nesting
 * questions have something to meet. The panes read shared globals (App::config, mMyID), which
 * cleanup() clears again. Dialogs are answered by a ScriptedAnswerer, which has to exist and hold
 * its answers before the step that opens the dialog. The two table tests take their cases from the
 * slot with the same name and _data.
 */
#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "platform/SpecialFolders.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/editing/FolderSharingContainerControl.h"
#include "ui/editing/FolderVersioningContainerControl.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/main/CheckedFolderListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace tavrin;

namespace {

// Keeps the popup's order, so comparing with a list checks the position of each row as well as its
// text.
QStringList Rows(const QComboBox* popup)
{
    QStringList rows;
    for (int i = 0; i < popup->count(); ++i)
        rows << popup->itemText(i);
    return rows;
}

// Drops the URLs on a widget as the user's drag would.
void Drop(QWidget* target, const QList<QUrl>& urls, const QString& text = {})
{
    // Both events only point at this object. It may live on the stack because sendEvent returns
    // after the target has handled the event.
    QMimeData data;
    // Left unset when there are no URLs, so that a text drop carries no URL format at all.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent even if the target refused the drag on entering, which Qt would not do for
    // a real drag. The drop handler therefore has to turn away unsuitable data by itself.
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, with init() and
// cleanup() around each test and each data row. Members outside that section are helpers and are
// not run.
class TestFolderPanes : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> mHome;
    QString mSynced;  // a configured folder
    QString mNested;  // lies in mSynced and holds another configured folder

    // Creates the folder with any missing parents; one that exists already is no error. The path
    // is cleaned so that it can be compared with a field's text: Make(".") gives the home itself,
    // without a trailing "/.".
    QString Make(const QString& relative)
    {
        const QString path = QDir(mHome->path()).filePath(relative);
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }

    // Adds to the shared list directly, so the folder counts as configured at once, with nothing
    // but an ID and a path.
    void Configure(const QString& id, const QString& path)
    {
        Configuration::GetInstance()->folders.append(
            std::make_shared<Folder>(QJsonObject{{"id", id}, {"path", path}}));
    }

private slots:
    void init()
    {
        // The home comes first because Make() resolves its paths against it.
        mHome = std::make_unique<TestHome>();
        Configuration::ResetForTests();
        // Points the global at the same instance that Configure() appends to, so the panes see the
        // folders added below.
        App::config = Configuration::GetInstance();
        // The first seven characters come back at the end of a generated folder ID; see
        // acceptingAnotherFolder().
        mMyID = "SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV";
        mSynced = Make("Sync");
        mNested = Make("Sync/Projects");
        Configure("sync", mSynced);
        // Leaves a chain of three: Sync is configured, Projects is not, Current is. Projects can
        // thus raise both nesting questions.
        Configure("inner", Make("Sync/Projects/Current"));
    }

    void cleanup()
    {
        // These globals outlive a test, so they are cleared here. The home goes last, after the
        // configuration whose folders lie in it.
        Configuration::ResetForTests();
        App::config = nullptr;
        mMyID.clear();
        mHome.reset();
    }

    void nestingQuestions_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("accepted");
        // The expected texts come from the program's own constants, so a reworded warning does not
        // break the rows, as long as it still contains the words "Nesting folders" that the test
        // filters by.
        const QString parent = kNestedFolderWarningLS();
        const QString child = kNestedChildFolderWarningLS();
        // Projects lies directly in Sync and directly holds Current, so the parent question comes
        // first and the child question second.
        QTest::newRow("both, OK twice") << "Sync/Projects" << false << QStringList{"OK", "OK"}
                                        << QStringList{parent, child} << true;
        // One answer is enough: after Cancel the second question is no longer asked.
        QTest::newRow("Cancel on the parent question") << "Sync/Projects" << false << QStringList{"Cancel"}
                                                       << QStringList{parent} << false;
        QTest::newRow("Cancel on the child question") << "Sync/Projects" << false << QStringList{"OK", "Cancel"}
                                                      << QStringList{parent, child} << false;
        QTest::newRow("questions skipped") << "Sync/Projects" << true << QStringList{} << QStringList{} << true;
        // The direct parent is Other, which is not configured. Sync further up the path raises no
        // question.
        QTest::newRow("two levels below: no question") << "Sync/Projects/Other/Deep" << false << QStringList{}
                                                      << QStringList{} << true;
        // The home itself is chosen here. Two configured folders lie below it, Sync directly and
        // Current deeper, yet the question comes once.
        QTest::newRow("holds a configured folder") << "." << false << QStringList{"OK"} << QStringList{child} << true;
    }

    void nestingQuestions()
    {
        QFETCH(QString, folder);
        QFETCH(bool, skip);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, accepted);
        const QString path = Make(folder);
        SelectFolderContainerControl pane;
        // A name typed beforehand must survive both outcomes; the last check of this test looks
        // for it in every row.
        pane.SelectFolderField->setText("Typed");
        ScriptedAnswerer user;
        for (const QString& answer : answers)
            user.Queue(ScriptedAnswerer::Click(answer));
        pane.AcceptFolder(path, skip);

        // Collects the nesting text of each dialog in the order shown. One comparison with the
        // expected list then covers the wording, the number and the order of the questions.
        QStringList seen;
        for (const auto& dialog : std::as_const(user.dialogs)) {
            QVERIFY(dialog.buttons.contains("OK") && dialog.buttons.contains("Cancel"));
            seen << dialog.labels.filter("Nesting folders");
        }
        QCOMPARE(seen, asked);
        // A refusal at either question leaves path, own name and ID all empty, so a Cancel on the
        // second one must not keep anything from the first.
        QCOMPARE(pane.SelectFolderPathField->text(), accepted ? path : QString());
        // The folder's own name is the last part of the path, "Projects" for "Sync/Projects", and
        // is kept apart from the name in the text field.
        QCOMPARE(pane.ActualFolderName, accepted ? QFileInfo(path).fileName() : QString());
        QCOMPARE(pane.FolderIDField->text().isEmpty(), !accepted);
        QCOMPARE(pane.SelectFolderField->text(), QStringLiteral("Typed"));
    }

    void acceptingAnotherFolder()
    {
        QWidget window;
        // The window owns the pane as its child and deletes it, so the reference needs no delete
        // of its own.
        auto& pane = *new SelectFolderContainerControl(&window);
        window.show();
        const QString first = Make("Music");
        const QString second = Make("Films");
        pane.AcceptFolder(first, false);
        QCOMPARE(pane.SelectFolderField->text(), QStringLiteral("Music"));
        // Asks the window which child holds its focus. Unlike hasFocus(), this does not depend on
        // the window being the active one.
        QCOMPARE(window.focusWidget(), pane.SelectFolderField);
        // The cursor stands behind the five letters of "Music", ready for typing on.
        QCOMPARE(pane.SelectFolderField->cursorPosition(), 5);
        const QString firstID = pane.FolderIDField->text();
        // The last eight characters are "-" and the first seven of mMyID, which leaves fifteen in
        // front of them.
        QCOMPARE(firstID.size(), 23);
        QVERIFY(firstID.endsWith("-" + mMyID.left(7)));

        // A second folder replaces path, own name and ID; the name filled by the first stays.
        pane.AcceptFolder(second, false);
        QCOMPARE(pane.SelectFolderPathField->text(), second);
        QCOMPARE(pane.ActualFolderName, QStringLiteral("Films"));
        QCOMPARE(pane.SelectFolderField->text(), QStringLiteral("Music"));
        // The ID belongs to the chosen folder and not to the pane, so a new choice must bring a
        // new one.
        QVERIFY(pane.FolderIDField->text() != firstID);

        // With this flag set, a new choice changes the path and leaves the ID alone. The literal
        // "kept-id" makes an overwrite easy to see.
        pane.PreserveFolderID = true;
        pane.FolderIDField->setText("kept-id");
        pane.AcceptFolder(first, false);
        QCOMPARE(pane.SelectFolderPathField->text(), first);
        QCOMPARE(pane.FolderIDField->text(), QStringLiteral("kept-id"));
    }

    void dropsOnThePathAndTheNameField()
    {
        SelectFolderContainerControl pane;
        const QString folder = Make("Dropped");
        const QString other = Make("Other");
        const QString file = QDir(mHome->path()).filePath("note.txt");
        // The file has to exist, so that the drop is refused for being a file and not for being
        // missing. The temporary QFile closes it at the end of the statement.
        QFile(file).open(QIODevice::WriteOnly);
        for (QLineEdit* field : {pane.SelectFolderPathField, pane.SelectFolderField}) {
            // Both fields are emptied in each round. Otherwise the second round would start with
            // the path and name of the first, and the checks for empty fields would fail.
            pane.SelectFolderPathField->clear();
            pane.SelectFolderField->clear();
            // Only the first URL counts: a file in front hides the folder behind it, and nothing
            // is accepted.
            Drop(field, {QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder)});
            Drop(field, {}, "plain text");
            Drop(field, {QUrl("https://example.com/x")});
            QVERIFY(pane.SelectFolderPathField->text().isEmpty());
            QVERIFY(pane.SelectFolderField->text().isEmpty());

            // With two folders the first one is taken and the other is ignored.
            Drop(field, {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(other)});
            QCOMPARE(pane.SelectFolderPathField->text(), folder);
            QCOMPARE(pane.SelectFolderField->text(), QStringLiteral("Dropped"));
        }
    }

    void theFolderDialog()
    {
        SelectFolderContainerControl pane;
        ScriptedAnswerer user;
        // Nothing is queued yet, so the dialog ends without a choice. Its request is still
        // recorded and is the first of the three counted below.
        pane.SelectFolderButton->click(); // cancelled
        // This path is never created, so the answer names a folder that does not exist. Neither
        // path nor ID may be filled from it.
        user.QueueFolder(QDir(mHome->path()).filePath("gone"));
        pane.SelectFolderButton->click(); // no longer there
        QVERIFY(pane.SelectFolderPathField->text().isEmpty());
        QVERIFY(pane.FolderIDField->text().isEmpty());

        const QString chosen = Make("Chosen");
        user.QueueFolder(chosen);
        // Calls the method directly where the steps above clicked the button; the request must
        // come out the same.
        pane.OpenSelectFolder();
        QCOMPARE(pane.SelectFolderPathField->text(), chosen);
        QCOMPARE(user.folderCaptions,
                 QStringList(3, QStringLiteral("Select or create GlintWerk folder")));
        // Every choice is the full request: caption, prompt, start and the suggested name.
        QCOMPARE(user.folderRequests.size(), 3);
        for (const FolderRequest& request : user.folderRequests) {
            QCOMPARE(request.title, QStringLiteral("Select or create GlintWerk folder"));
            QCOMPARE(request.prompt, QStringLiteral("Select or create GlintWerk folder"));
            QCOMPARE(request.actionCaption, QStringLiteral("Select"));
            QCOMPARE(request.startFolder, platform::SpecialFolders::Desktop());
            QCOMPARE(request.suggestedName, QStringLiteral("GlintWerk"));
        }
    }

    // A folder dropped from another application brings the pane's window to the front, as a
    // drop on the main window does, before any question is asked.
    void aDropBringsTheWindowToTheFront()
    {
        QWidget window;
        auto* pane = new SelectFolderContainerControl(&window);
        window.show();
        QWidget other;
        other.show();
        other.activateWindow();
        // The other window must really be in front first, or the check after the drop could pass
        // without any change. Activation arrives through the window system, hence the polling.
        QTRY_COMPARE(QApplication::activeWindow(), &other);

        Drop(pane->SelectFolderPathField, {QUrl::fromLocalFile(Make("From Elsewhere"))});
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        QCOMPARE(pane->SelectFolderField->text(), QStringLiteral("From Elsewhere"));

        // A drop that brings no folder leaves the front window where it is.
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        Drop(pane->SelectFolderField, {QUrl("https://example.com/x")});
        // That something does not happen cannot be polled for, since a QTRY check would pass at
        // once. The pause gives an unwanted activation time to arrive before the plain comparison.
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), &other);
    }

    void paneTextsAndFieldStates()
    {
        SelectFolderContainerControl pane;
        // Path and ID are filled by the pane and only shown to the user; the name is the one field
        // of the three that takes typing.
        QVERIFY(pane.SelectFolderPathField->isReadOnly());
        QVERIFY(pane.FolderIDField->isReadOnly());
        QVERIFY(!pane.SelectFolderField->isReadOnly());
        QCOMPARE(pane.FolderIDField->toolTip(), pane.SelectFolderField->toolTip());
        QCOMPARE(pane.SelectFolderField->placeholderText(),
                 QStringLiteral("Give this folder a more descriptive name (optional)"));
        QCOMPARE(pane.SelectFolderPathField->placeholderText(),
                 QStringLiteral("Choose a folder to share with other devices"));
        // Plain text keeps a device name with angle brackets from being read as markup, which a
        // QLabel may do by default.
        QCOMPARE(pane.DeviceNameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(pane.DeviceIDLabel->textFormat(), Qt::PlainText);
    }

    void sharingPaneAsItOpens()
    {
        // No folder is loaded here, so these are the pane's own defaults. The row order matters:
        // index 0 stands for Send & Receive, Random and "%" in the checks below.
        FolderSharingContainerControl pane;
        QCOMPARE(Rows(pane.FolderTypePopupMenu), QStringList({"Send & Receive", "Send Only", "Receive Only"}));
        QCOMPARE(Rows(pane.FilePullOrderPopupMenu),
                 QStringList({"Random", "Alphabetic", "Smallest First", "Largest First", "Oldest First", "Newest First"}));
        QCOMPARE(Rows(pane.MinimumDiskFreePopupMenu), QStringList({"%", "kB", "MB", "GB", "TB"}));
        QCOMPARE(pane.FolderTypePopupMenu->currentIndex(), 0);
        QCOMPARE(pane.FilePullOrderPopupMenu->currentIndex(), 0);
        QCOMPARE(pane.MinimumDiskFreePopupMenu->currentIndex(), 0);
        QCOMPARE(pane.RescanIntervalField->text(), QStringLiteral("60"));
        QCOMPARE(pane.MinimumDiskFreeField->text(), QStringLiteral("1"));
        QVERIFY(!pane.PauseCheckbox->isChecked());
        QCOMPARE(pane.PauseCheckbox->text(), QStringLiteral("Pause Folder"));
    }

    void versioningPagesFollowTheType()
    {
        QWidget window;
        auto* pane = new FolderVersioningContainerControl(&window);
        // The window has to be shown, because isVisible() is false for a child of a hidden window.
        window.show();
        QCOMPARE(Rows(pane->FolderTypePopupMenu), QStringList({"None", "Simple File Versioning",
                                                               "Trash Can File Versioning", "External File Versioning"}));
        QCOMPARE(pane->FolderTypePopupMenu->currentIndex(), 0);
        QCOMPARE(pane->VersioningPagePanel->currentIndex(), 0);

        // Indexed by the row of the type popup. Row 0, None, has no field, so a null pointer fills
        // its place and the loop starts at 1.
        const QList<QLineEdit*> fields{nullptr, pane->KeepTextField, pane->CleanOutTextField, pane->CommandTextField};
        for (int row : {1, 2, 3}) {
            pane->FolderTypePopupMenu->setCurrentIndex(row);
            QCOMPARE(pane->VersioningPagePanel->currentIndex(), row);
            QCOMPARE(window.focusWidget(), fields[row]);
            // A stacked widget shows its current page alone, so a visible field confirms that its
            // page is the one in front.
            QVERIFY(fields[row]->isVisible());
        }
        // A field keeps its text while another type is shown.
        pane->FolderTypePopupMenu->setCurrentIndex(1);
        pane->KeepTextField->setText("x");
        pane->FolderTypePopupMenu->setCurrentIndex(2);
        pane->FolderTypePopupMenu->setCurrentIndex(1);
        QCOMPARE(pane->KeepTextField->text(), QStringLiteral("x"));

        // Rebuilding the rows selects None again.
        pane->FolderTypePopupMenu_Open();
        // Still four rows: opening replaces the old ones and does not add to them. The page goes
        // back to 0 together with the selection.
        QCOMPARE(pane->FolderTypePopupMenu->count(), 4);
        QCOMPARE(pane->VersioningPagePanel->currentIndex(), 0);
    }

    void versioningValidation_data()
    {
        // The row is the index in the type popup. Only the field of that type is judged, so the
        // other columns often hold values that would fail if they were looked at.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("cleanOut");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("warning"); // empty: valid
        const QString number = "Please enter a valid number.\n\nField: ";
        const QString belowZero = "Please enter a number that is not below 0.\n\nField: ";
        QTest::newRow("none, junk hidden") << 0 << "x" << "y" << "" << "";
        QTest::newRow("keep 5") << 1 << "5" << "" << "" << "";
        // Zero is the lowest number allowed; the "not below 0" warning starts at -1.
        QTest::newRow("keep 0") << 1 << "0" << "" << "" << "";
        QTest::newRow("keep -2") << 1 << "-2" << "" << "" << belowZero + "Keep";
        QTest::newRow("keep empty") << 1 << "" << "30" << "" << number + "Keep";
        // Only whole numbers pass. A fraction gets the same warning as a word or an empty field.
        QTest::newRow("keep 1.5") << 1 << "1.5" << "30" << "" << number + "Keep";
        QTest::newRow("keep word") << 1 << "five" << "30" << "" << number + "Keep";
        // Twenty digits, while the largest signed 64-bit number, 9223372036854775807, has
        // nineteen. Such input is told apart from text that is no number and gets a warning of its
        // own.
        QTest::newRow("keep beyond 64 bits") << 1 << "99999999999999999999" << "" << ""
                                             << "Please enter a smaller number.\n\nField: Keep";
        QTest::newRow("clean out 30, keep letter hidden") << 2 << "x" << "30" << "" << "";
        QTest::newRow("clean out empty") << 2 << "5" << "" << "" << number + "Clean Out Days";
        QTest::newRow("clean out -1") << 2 << "5" << "-1" << "" << belowZero + "Clean Out Days";
        // The command only has to be non-empty for these rows; the letters in the two number
        // fields belong to other types and are ignored.
        QTest::newRow("external with a command") << 3 << "x" << "y" << "/usr/bin/true" << "";
        QTest::newRow("external, empty command") << 3 << "x" << "y" << "" << "This field cannot be empty.\n\nField: Command";
    }

    void versioningValidation()
    {
        QFETCH(int, row);
        QFETCH(QString, keep);
        QFETCH(QString, cleanOut);
        QFETCH(QString, command);
        QFETCH(QString, warning);
        QWidget window;
        auto* pane = new FolderVersioningContainerControl(&window);
        window.show();
        pane->KeepTextField->setText(keep);
        pane->CleanOutTextField->setText(cleanOut);
        pane->CommandTextField->setText(command);
        pane->FolderTypePopupMenu->setCurrentIndex(row);
        // Choosing the type has already put the focus in its field. Taking it away first makes the
        // last check prove that ValidateFields() itself moves it there.
        window.setFocus();
        ScriptedAnswerer user;
        // Queued for valid rows too, where no dialog appears and the key stays unused.
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        QCOMPARE(pane->ValidateFields(), warning.isEmpty());
        QCOMPARE(user.dialogs.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            // A single label comes through the join unchanged, so an additional label in the
            // dialog would make this comparison fail.
            QCOMPARE(user.dialogs[0].labels.join("|"), warning);
            QLineEdit* const fields[] = {nullptr, pane->KeepTextField, pane->CleanOutTextField, pane->CommandTextField};
            QCOMPARE(window.focusWidget(), fields[row]);
        }
    }

    void folderCheckList()
    {
        // The search sign stands out from the palette: the dark drawing on light, the light on dark.
        for (bool dark : {false, true}) {
            // Has to be set before the pane is constructed, which is why each round builds a new
            // one.
            App::InDarkMode = dark;
            ChooseFoldersContainerControl pane;
            // Copies of a pixmap share their cache key, so equal keys mean the same picture
            // without comparing pixels.
            QCOMPARE(pane.SearchCanvas->pixmap().cacheKey(), (dark ? ::search20lt() : ::search20dk()).cacheKey());
        }
        // init() does not reset this flag, so it is put back here; the pane below is built in
        // light mode.
        App::InDarkMode = false;

        QWidget window;
        auto* pane = new ChooseFoldersContainerControl(&window);
        pane->setGeometry(0, 0, 640, 300);
        // One controller serves both the list and the search field. It holds the rows and the set
        // of ticked folders that the checks read back.
        CheckedFolderListController controller(pane->FolderListbox);
        pane->FolderListbox->controller = &controller;
        pane->SearchTextField->controller = &controller;
        controller.Update({QVariantMap{{"id", "a"}, {"label", "Alpha"}, {"path", "/a"}},
                           QVariantMap{{"id", "b"}, {"label", "Beta"}, {"path", "/b"}}});
        window.resize(640, 300);
        window.show();
        // The list needs its final layout before the position of a cell is worked out for the
        // click.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(pane->FolderListbox->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral(" "));
        QCOMPARE(pane->FolderListbox->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Folders"));
        QCOMPARE(pane->FolderListbox->width(), 640);
        QCOMPARE(pane->SearchTextField->placeholderText(), QStringLiteral("Search for a folder to tavrin with this device"));

        // visualRect() answers in viewport coordinates, so the clicks must go to viewport() and
        // not to the list. Column 0 holds the tick.
        const QPoint box = pane->FolderListbox->visualRect(pane->FolderListbox->model()->index(1, 0)).center();
        QTest::mouseClick(pane->FolderListbox->viewport(), Qt::LeftButton, {}, box);
        // The controller reports IDs and not row numbers: row 1 is Beta, hence "b". The cell is
        // checked as well, since both must agree.
        QCOMPARE(controller.GetCheckedFolderIDs(), QStringList({"b"}));
        QVERIFY(pane->FolderListbox->CellCheckAt(1, 0));
        QTest::mouseClick(pane->FolderListbox->viewport(), Qt::LeftButton, {}, box);
        QVERIFY(controller.GetCheckedFolderIDs().isEmpty());
        QVERIFY(!pane->FolderListbox->CellCheckAt(1, 0));

        // Space on the selected row ticks it the same way.
        pane->FolderListbox->setFocus();
        pane->FolderListbox->SetSelectedRowIndex(0);
        QTest::keyClick(pane->FolderListbox, Qt::Key_Space);
        // Beta was unticked by the second click, so Alpha from row 0 is the only ID left.
        QCOMPARE(controller.GetCheckedFolderIDs(), QStringList({"a"}));
        QVERIFY(pane->FolderListbox->CellCheckAt(0, 0));
    }
};

// Creates the QApplication that the widgets need. The moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFolderPanes)
#include "tst_folderpanes.moc"
