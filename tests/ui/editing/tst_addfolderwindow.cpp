#include "ui/editing/EditingFixture.h"
#include "ui/activity/Invitations.h"
#include "support/Clipping.h"
#include "platform/OutsideText.h"

#include "app/ApplicationHooks.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/FolderInvite.h"
#include "ui/editing/AddFolderWindow.h"
#include "ui/editing/EditFolderWindow.h"
#include "ui/editing/FolderSharingContainerControl.h"
#include "ui/editing/FolderVersioningContainerControl.h"
#include "ui/editing/PaneControls.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "common/LocalizedConstants.h"
#include "ui/widgets/CheckedDeviceListController.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListSearchField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>

using namespace tavrin;

namespace {

// Sorted, so that a comparison does not depend on the order in which the window lists the devices.
QStringList DeviceIDs(const QJsonObject& folder)
{
    QStringList ids = IDsOf(folder.value("devices").toArray(), "deviceID");
    ids.sort();
    return ids;
}

// Takes its argument by value, so the caller's list keeps its order. Used for expected lists,
// whose generated IDs have no obvious order in the source.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestAddFolderWindow : public QObject {
    Q_OBJECT
    EditingEnv* mEnv = nullptr;
    const QString mLaptop = ValidDeviceID('L');
    const QString mPhone = ValidDeviceID('P');
    // Path of the one folder that is configured at the start of a test; choosing it again is what
    // the "path" case below does.
    QString mSynced;

private slots:
    void initTestCase()
    {
        mEnv = new EditingEnv;
        QVERIFY(mEnv->start());
    }

    void cleanupTestCase() { delete mEnv; }

    // Hooks are installed anew first, which also removes those a test replaced. Loading sets mMyID
    // again as well, so a test may clear it.
    void init()
    {
        EditingEnv::InstallHooks();
        tavrin::Invitations::FolderInvites.clear();
        mSynced = mEnv->folder("Sync");
        QVERIFY(mEnv->load({ConfiguredFolder("synced", mSynced, {mEnv->fixture.daemon.myID()})},
                           {DeviceEntry(mLaptop, "Laptop"), DeviceEntry(mPhone, "Phone")}));
    }

    void acceptingAFolderInvitation()
    {
        auto invite = std::make_shared<FolderInvite>();
        invite->id = "photos-f1";
        invite->name = "Photos";
        invite->deviceID = mLaptop;
        // Markup in the name must reach the label as written, neither stripped nor escaped.
        invite->deviceName = "<b>Laptop</b>";
        tavrin::Invitations::FolderInvites << invite;
        const QString chosen = mEnv->folder("Pictures");

        ScriptedAnswerer user;
        bool drove = false;
        // Answers are used in the order in which dialogs open. This handler gets the add window;
        // the Return queued after it goes to the warning that the handler itself brings up.
        user.Queue(Driving<AddFolderWindow>([&](AddFolderWindow& window) {
            SelectFolderContainerControl* info = window.SelectFolderContainer;
            QCOMPARE(window.size(), QSize(600, 564));
            // An invitation already says which device to share with, so the device list is hidden
            // and the window is narrower than the plain one, 600 against 1012.
            QVERIFY(window.ChooseDevicesContainer->isHidden());
            QCOMPARE(window.AddFolderOKCancelButton->geometry().topLeft(), QPoint(388, 512));
            // The plain window's pane is 132 high; here it is 180, and the device name line that
            // is hidden there is visible.
            QCOMPARE(info->height(), 180);
            QCOMPARE(window.FolderSharingContainer->y(), 218);
            QCOMPARE(window.FolderVersioningContainer->y(), 402);
            QCOMPARE(info->SelectFolderField->text(), QStringLiteral("Photos"));
            QCOMPARE(info->FolderIDField->text(), QStringLiteral("photos-f1"));
            QVERIFY(info->DeviceNameLabel->isVisible());
            QCOMPARE(info->DeviceNameLabel->text(), QStringLiteral("<b>Laptop</b>"));
            QCOMPARE(info->DeviceIDLabel->text(), mLaptop);
            QVERIFY(info->SelectFolderPathField->text().isEmpty());
            QCOMPARE(info->SelectFolderPathField->placeholderText(),
                     QStringLiteral("Choose a folder on your device to sync with remote folder"));

            // OK without a folder: the warning, then the folder dialog; the choice keeps the
            // invitation's ID and name.
            user.QueueFolder(chosen);
            ClickAction(window.AddFolderOKCancelButton);
            QVERIFY(window.isVisible());
            QCOMPARE(info->SelectFolderPathField->text(), chosen);
            QCOMPARE(info->FolderIDField->text(), QStringLiteral("photos-f1"));
            QCOMPARE(info->SelectFolderField->text(), QStringLiteral("Photos"));
            // Choosing a folder only fills in the path; saving takes a second OK.
            QVERIFY(mEnv->nothingPosted());

            ClickAction(window.AddFolderOKCancelButton);
            QVERIFY(!window.isVisible());
            drove = true;
        }));
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        tavrin::Invitations::AcceptFolderInvite(invite);
        // Set on the handler's last line, so it stays false when the window never opened or when a
        // failed check left the handler early.
        QVERIFY(drove);
        // The add window is dialog 0 and the warning dialog 1. The folder dialog is not among
        // them; it is counted in folderCaptions.
        QCOMPARE(user.dialogs.size(), 2);
        QVERIFY(user.dialogs[1].labels.contains("Please select a folder."));
        QCOMPARE(user.folderCaptions.size(), 1);

        QVERIFY(invite->accepted);
        // A saved window removes the record at once, without waiting for the list to load.
        QVERIFY(tavrin::Invitations::FolderInvites.isEmpty());
        // The post leaves asynchronously. Waiting for it and the refetch that follows means that a
        // second post would have shown up by now.
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        const QJsonObject folder = PostedFolder(mEnv->posts()[0], "photos-f1");
        // The entry names the inviting device alone, unlike a save from the device list, which
        // also carries this device's own ID.
        QCOMPARE(IDsOf(folder.value("devices").toArray(), "deviceID"), QStringList({mLaptop}));
        QCOMPARE(folder.value("type").toString(), QStringLiteral("sendreceive"));
        QCOMPARE(folder.value("label").toString(), QStringLiteral("Photos"));
        QCOMPARE(folder.value("path").toString(), chosen);
        // This and the next values were not touched in the window, so they are what an untouched
        // window sends: random order, 60 seconds, 1 %.
        QCOMPARE(folder.value("order").toString(), QStringLiteral("random"));
        QCOMPARE(folder.value("rescanIntervalS").toInt(), 60);
        QCOMPARE(folder.value("minDiskFree").toObject(), (QJsonObject{{"value", 1}, {"unit", "%"}}));
        // The fallback of true makes a missing key fail the check; the daemon has to be told
        // explicitly that the folder is not paused.
        QCOMPARE(folder.value("paused").toBool(true), false);
        // The folder on disk got its ignore file from the configuration client.
        QVERIFY(QFileInfo::exists(QDir(chosen).filePath(".tqignore")));
    }

    void cancellingAnInvitationKeepsItPending()
    {
        auto invite = std::make_shared<FolderInvite>();
        invite->id = "offered";
        invite->deviceID = mPhone;
        tavrin::Invitations::FolderInvites << invite;
        ScriptedAnswerer user;
        user.Queue(Driving<AddFolderWindow>([&](AddFolderWindow& window) {
            // Fills in a usable folder first, so it is the Cancel click that prevents the save and
            // not an empty path.
            window.SelectFolderContainer->AcceptFolder(mEnv->folder("Offered"), true);
            window.AddFolderOKCancelButton->CancelButton()->click();
        }));
        tavrin::Invitations::AcceptFolderInvite(invite);
        QVERIFY(!invite->accepted);
        QCOMPARE(tavrin::Invitations::FolderInvites.size(), 1);
        QVERIFY(mEnv->nothingPosted());
    }

    void plainWindowWithoutAFolder()
    {
        ScriptedAnswerer user;
        user.Queue(Driving<AddFolderWindow>([&](AddFolderWindow& window) {
            QCOMPARE(window.windowTitle(), QStringLiteral("Add Folder"));
            // Minimum and maximum width are both 1012, so the window can grow in height only.
            QCOMPARE(window.size(), QSize(1012, 516));
            QCOMPARE(window.minimumSize(), QSize(1012, 516));
            QCOMPARE(window.maximumSize(), QSize(1012, 9999));
            QCOMPARE(window.SelectFolderContainer->height(), 132);
            QCOMPARE(window.SelectFolderContainer->SelectFolderGroupBox->height(), 132);
            QVERIFY(window.SelectFolderContainer->DeviceNameLabel->isHidden());
            QVERIFY(window.SelectFolderContainer->InviteFromLabel->isHidden());
            // Every other device is listed, this one is not.
            ListView* list = window.ChooseDevicesContainer->DeviceListbox;
            QCOMPARE(list->RowCount(), 2);
            QVERIFY(RowShowing(list, "Laptop") >= 0 && RowShowing(list, "Phone") >= 0);

            // OK at once: the warning, then the folder dialog, which the user cancels.
            ClickAction(window.AddFolderOKCancelButton);
            QVERIFY(window.isVisible());
            QVERIFY(window.SelectFolderContainer->SelectFolderPathField->text().isEmpty());
            // Escape leaves the window without saving, even after a refused OK.
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(!window.isVisible());
        }));
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        // An empty path asks for the window without a preset folder. The call returns when the
        // window has closed.
        MainWindowHooks::Get().addFolder(QString());
        QCOMPARE(user.dialogs.size(), 2);
        QVERIFY(user.dialogs[1].labels.contains("Please select a folder."));
        QCOMPARE(user.folderCaptions.size(), 1);
        QVERIFY(mEnv->nothingPosted());
    }

    // A folder dropped on the main window: the main window asks the nesting question, the add
    // window shows the folder filled in and asks nothing more; the panes' settings reach the daemon.
    void droppedFolderWithItsSettings()
    {
        // Lies inside "Sync", which init() configured, and this is what raises the nesting
        // question.
        const QString dropped = mEnv->folder("Sync/Inside");
        // The main window is created before the requests are cleared, so whatever it asks the
        // daemon for while starting is not counted.
        MainWindow* main = MainWindow::GetInstance();
        mEnv->fixture.daemon.clearRequests();
        ScriptedAnswerer user;
        // The first answer accepts the nesting question in the main window, the second drives the
        // add window. If the add window asked again, there would be a third dialog and the count
        // below would fail.
        user.Queue(ScriptedAnswerer::Click("OK"));
        user.Queue(Driving<AddFolderWindow>([&](AddFolderWindow& window) {
            SelectFolderContainerControl* info = window.SelectFolderContainer;
            QCOMPARE(info->SelectFolderPathField->text(), dropped);
            QCOMPARE(info->SelectFolderField->text(), QStringLiteral("Inside"));
            // A drop brings only a path, so the window generated an ID itself; its content varies,
            // so its length is checked.
            QCOMPARE(info->FolderIDField->text().size(), 23);

            FolderSharingContainerControl* sharing = window.FolderSharingContainer;
            // The pop-up rows are set by index and come back as the daemon's words below: type 2
            // is "receiveonly", pull order 3 is "largestFirst", unit 1 is "kB".
            sharing->FolderTypePopupMenu->setCurrentIndex(2);
            sharing->FilePullOrderPopupMenu->setCurrentIndex(3);
            sharing->RescanIntervalField->setText("120");
            sharing->MinimumDiskFreeField->setText("5");
            sharing->MinimumDiskFreePopupMenu->setCurrentIndex(1);
            sharing->PauseCheckbox->setChecked(true);
            info->SelectFolderField->setText("Inside out");

            // Phone ticked, then hidden by the search: still shared.
            ListView* list = window.ChooseDevicesContainer->DeviceListbox;
            // The row is looked up by name, because the click needs the position in the list as it
            // is shown now.
            ClickCheckBox(list, RowShowing(list, "Phone"));
            window.ChooseDevicesContainer->SearchTextField->setText("Lap");
            // Starts the search directly, so the result is there without waiting for anything the
            // typing may trigger.
            window.ChooseDevicesContainer->SearchTextField->DoSearch();
            QCOMPARE(list->RowCount(), 1);
            ClickAction(window.AddFolderOKCancelButton);
            QVERIFY(!window.isVisible());
        }));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        // Hands over the dropped data directly instead of simulating a drag. Both dialogs run
        // inside this call.
        main->FoldersListbox_DropObject(&data);
        QCOMPARE(user.dialogs.size(), 2);
        QVERIFY(user.dialogs[0].labels.contains(kNestedFolderWarningLS()));
        // The main window is a singleton and would otherwise stay alive for the following tests.
        MainWindow::ResetForTests();

        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        const QJsonArray folders = mEnv->posts()[0].value("folders").toArray();
        // A save posts the whole configuration: the folder from init() comes first and the new one
        // is appended at index 1.
        QCOMPARE(folders.size(), 2);
        const QJsonObject folder = folders[1].toObject();
        QCOMPARE(folder.value("path").toString(), dropped);
        QCOMPARE(folder.value("label").toString(), QStringLiteral("Inside out"));
        QCOMPARE(folder.value("type").toString(), QStringLiteral("receiveonly"));
        QCOMPARE(folder.value("order").toString(), QStringLiteral("largestFirst"));
        QCOMPARE(folder.value("rescanIntervalS").toInt(), 120);
        QCOMPARE(folder.value("minDiskFree").toObject(), (QJsonObject{{"value", 5}, {"unit", "kB"}}));
        QCOMPARE(folder.value("paused").toBool(), true);
        // Phone was ticked and then filtered out of view, yet it is included; Laptop was visible
        // but not ticked, and is not.
        QCOMPARE(DeviceIDs(folder), Sorted({mEnv->fixture.daemon.myID(), mPhone}));
    }

    // No group box of either layout (a dropped folder, an invitation) loses its frame to the
    // pane that holds it.
    void everyGroupBoxShowsWhole()
    {
        AddFolderWindow dropped(mEnv->folder("Whole"));
        // Shown before measuring, so that the panes have their final geometry.
        dropped.show();
        QVERIFY2(ClippedGroupBoxes(&dropped).isEmpty(), qPrintable(ClippedGroupBoxes(&dropped).join("; ")));

        auto invite = std::make_shared<FolderInvite>();
        invite->id = "whole-f1";
        invite->name = "Whole";
        invite->deviceID = mLaptop;
        invite->deviceName = "Laptop";
        // The second constructor produces the invitation layout, whose pane heights differ, so it
        // is measured separately.
        AddFolderWindow invited(invite);
        invited.show();
        QVERIFY2(ClippedGroupBoxes(&invited).isEmpty(), qPrintable(ClippedGroupBoxes(&invited).join("; ")));
    }

    void simpleVersioningAndItsReadBack()
    {
        const QString path = mEnv->folder("Versioned");
        AddFolderWindow window(path);
        window.show();
        FolderVersioningContainerControl* versioning = window.FolderVersioningContainer;
        // Row 1 is simple versioning, which brings the Keep field into use.
        versioning->FolderTypePopupMenu->setCurrentIndex(1);
        versioning->KeepTextField->setText("1.5");
        // Moves the focus to another pane, so that the later focus check proves that the refusal
        // brought it back to Keep.
        window.FolderSharingContainer->RescanIntervalField->setFocus();

        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        // The window was shown without blocking, so the click comes from the test itself; it
        // returns once the queued Return has closed the warning.
        ClickAction(window.AddFolderOKCancelButton);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(user.dialogs[0].labels.contains("Please enter a valid number.\n\nField: Keep"));
        QCOMPARE(window.focusWidget(), versioning->KeepTextField);
        QVERIFY(window.isVisible());
        QVERIFY(mEnv->nothingPosted());

        // The same window is used again: a refused save must leave it in a state from which a
        // corrected value can be saved. No answer is queued, since no warning is expected.
        versioning->KeepTextField->setText("5");
        ClickAction(window.AddFolderOKCancelButton);
        QVERIFY(!window.isVisible());
        // The save leaves the entry it built in window.folder. The number of versions is kept as
        // the text "5", not as a number, and is posted that way too.
        QCOMPARE(window.folder.value("versioning").toMap(),
                 (QVariantMap{{"type", "simple"}, {"params", QVariantMap{{"keep", "5"}}}}));
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        // The ID was generated by the window, so it is read from there in order to find the folder
        // in the post.
        const QString id = window.folder.value("id").toString();
        const QJsonObject posted = PostedFolder(mEnv->posts()[0], id);
        QCOMPARE(posted.value("versioning").toObject().value("type").toString(), QStringLiteral("simple"));
        QCOMPARE(posted.value("versioning").toObject().value("params").toObject().value("keep").toString(),
                 QStringLiteral("5"));
        // No device ticked: shared with this device only.
        QCOMPARE(DeviceIDs(posted), QStringList({mEnv->fixture.daemon.myID()}));

        // The edit window opened on the fetched folder shows the versioning once its panes opened.
        QVariantMap entry;
        // The entry is taken from the configuration fetched after the post, so the edit window
        // shows what came back from the daemon and not what the add window still holds.
        for (const QVariant& folder : mEnv->fixture.config()->GetFoldersDict()) {
            if (folder.toMap().value("id") == id)
                entry = folder.toMap();
        }
        EditFolderWindow edit(entry);
        edit.show();
        // The versioning is filled in as the panes open, so the window must really be on screen
        // before the fields are read.
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QCOMPARE(edit.FolderVersioningContainer->FolderTypePopupMenu->currentText(),
                 QStringLiteral("Simple File Versioning"));
        QCOMPARE(edit.FolderVersioningContainer->KeepTextField->text(), QStringLiteral("5"));
        QVERIFY(edit.FolderVersioningContainer->KeepTextField->isVisible());
    }

    void savesThatAreRefused_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("own ID unknown") << "own ID";
        QTest::newRow("path configured") << "path";
        QTest::newRow("folder ID configured") << "id";
        QTest::newRow("folder gone since it was dropped") << "gone";
    }

    void savesThatAreRefused()
    {
        QFETCH(QString, problem);
        // The "path" case starts with the folder that is already configured; the others start with
        // a free one, so that their own problem is the only reason to refuse.
        AddFolderWindow window(problem == "path" ? mSynced : mEnv->folder("Fresh"));
        window.show();
        QString warning;
        if (problem == "own ID") {
            // mMyID is global. Clearing it is undone by the load in init() before the next row
            // runs.
            mMyID.clear();
            warning = AddFolderWindow::kOwnDeviceIDUnknownLS();
        } else if (problem == "path") {
            warning = AddFolderWindow::kFolderPathConfiguredLS();
        } else if (problem == "gone") {
            // The folder exists when the window is built and is deleted afterwards, so the check
            // has to happen when saving, not just when the path is taken over.
            const QString gone = window.SelectFolderContainer->SelectFolderPathField->text();
            QVERIFY(QDir(gone).removeRecursively());
            // Named as every outside path is, cut where it is long (a long TMPDIR's home).
            warning = QStringLiteral("The folder %1 no longer exists. Please choose another folder.").arg(tavrin::OutsideText::Path(gone));
        } else {
            // Replaces the generated ID with that of the configured folder, while the path stays a
            // free one.
            window.SelectFolderContainer->FolderIDField->setText("synced");
            warning = AddFolderWindow::kFolderIDConfiguredLS();
        }
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        ClickAction(window.AddFolderOKCancelButton);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY2(user.dialogs[0].labels.contains(warning), qPrintable(user.dialogs[0].labels.join("|")));
        QVERIFY(window.isVisible());
        QVERIFY(mEnv->nothingPosted());
        // The refused folder must not have entered the client's own copy of the configuration
        // either.
        QCOMPARE(mEnv->fixture.config()->folderCount(), 1);
    }

    // Each field the daemon reads as a number or a command: a value it cannot use is refused
    // with a warning that names the field, the focus goes back to it, and nothing is posted.
    void fieldsTheDaemonCannotUseAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("choice"); // unit row of the free space, versioning row otherwise
        QTest::addColumn<QString>("value");
        // The expected problem travels as an int and is cast back to FieldProblem when the warning
        // is built.
        QTest::addColumn<int>("problem");
        using P = FolderConfigurationEntry::FieldProblem;
        QTest::newRow("free space -5 %") << "MinimumDiskFree" << 0 << "-5" << int(P::Negative);
        // Choice 0 is the percent unit, the one with an upper bound: 150 is too much here, while
        // larger amounts pass in other units.
        QTest::newRow("free space 150 %") << "MinimumDiskFree" << 0 << "150" << int(P::OverPercent);
        QTest::newRow("free space -1 GB") << "MinimumDiskFree" << 3 << "-1" << int(P::Negative);
        // Twenty nines exceed even the largest unsigned 64-bit number, 18446744073709551615, so
        // the value must be refused rather than wrapped or cut.
        QTest::newRow("free space beyond 64 bits") << "MinimumDiskFree" << 4 << "99999999999999999999" << int(P::TooLarge);
        QTest::newRow("rescan -1") << "RescanInterval" << 0 << "-1" << int(P::Negative);
        QTest::newRow("rescan beyond 64 bits") << "RescanInterval" << 0 << "99999999999999999999" << int(P::TooLarge);
        QTest::newRow("keep -3") << "Keep" << 1 << "-3" << int(P::Negative);
        QTest::newRow("keep 1.5") << "Keep" << 1 << "1.5" << int(P::NotWholeNumber);
        QTest::newRow("keep beyond 64 bits") << "Keep" << 1 << "99999999999999999999" << int(P::TooLarge);
        // An empty field is refused here as not being a whole number; there is no fallback to a
        // default as there is for the rescan interval.
        QTest::newRow("clean out days empty") << "CleanOut" << 2 << "" << int(P::NotWholeNumber);
        QTest::newRow("clean out days -1") << "CleanOut" << 2 << "-1" << int(P::Negative);
        QTest::newRow("command empty") << "Command" << 3 << "" << int(P::Empty);
        // Blanks alone count as empty, so the field's length is not enough to accept a command.
        QTest::newRow("command blanks") << "Command" << 3 << "   " << int(P::Empty);
    }

    void fieldsTheDaemonCannotUseAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(int, choice);
        QFETCH(QString, value);
        QFETCH(int, problem);
        mEnv->fixture.daemon.clearRequests();
        AddFolderWindow window(mEnv->folder("Fresh"));
        window.show();
        FolderSharingContainerControl* sharing = window.FolderSharingContainer;
        FolderVersioningContainerControl* versioning = window.FolderVersioningContainer;
        // The two pointers let one set of checks serve all fields: the one edited, and the caption
        // that the warning has to name.
        QLineEdit* edited = nullptr;
        QLabel* caption = nullptr;
        if (field == "MinimumDiskFree") {
            sharing->MinimumDiskFreePopupMenu->setCurrentIndex(choice);
            edited = sharing->MinimumDiskFreeField;
            caption = sharing->MinimumDiskFreeLabel;
        } else if (field == "RescanInterval") {
            edited = sharing->RescanIntervalField;
            caption = sharing->RescanIntervalLabel;
        } else {
            // The versioning row is selected before the field is filled in, because Keep, CleanOut
            // and Command belong to different rows: 1, 2 and 3.
            versioning->FolderTypePopupMenu->setCurrentIndex(choice);
            edited = choice == 1 ? versioning->KeepTextField : choice == 2 ? versioning->CleanOutTextField
                                                                          : versioning->CommandTextField;
            caption = choice == 1 ? versioning->KeepLabel : choice == 2 ? versioning->CleanOutLabel
                                                                       : versioning->CommandLabel;
        }
        edited->setText(value);
        // The focus starts outside the edited field, otherwise the focus check below would hold
        // without the window doing anything.
        window.SelectFolderContainer->SelectFolderField->setFocus();

        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        ClickAction(window.AddFolderOKCancelButton);
        QCOMPARE(user.dialogs.size(), 1);
        const QString warning = PaneControls::FieldWarning(FolderConfigurationEntry::FieldProblem(problem), caption->text());
        // The expected text comes from the same function the window can use, so it is checked by
        // itself first: it must really end with the field's caption.
        QVERIFY2(warning.endsWith("Field: " + caption->text()), qPrintable(warning));
        QCOMPARE(user.dialogs[0].labels.join("|"), warning);
        QCOMPARE(window.focusWidget(), edited);
        QVERIFY(window.isVisible());
        // The refused text stays in the field for the user to correct; it is neither cleared nor
        // replaced by a default.
        QCOMPARE(edited->text(), value);
        QVERIFY(mEnv->nothingPosted());
        QCOMPARE(mEnv->fixture.config()->folderCount(), 1);
    }

    // Text that is no number keeps its old fallbacks; large amounts in a unit other than % and
    // zero pass, and whole numbers reach the daemon as whole numbers.
    void fallbacksAndWholeNumbersStillSave()
    {
        mEnv->fixture.daemon.clearRequests();
        AddFolderWindow window(mEnv->folder("Fallbacks"));
        window.show();
        FolderSharingContainerControl* sharing = window.FolderSharingContainer;
        // "lots" becomes 1 % and "soon" becomes 60 seconds, the values an untouched window saves.
        // A parsable but unusable number such as -1 gets no such fallback.
        sharing->MinimumDiskFreeField->setText("lots");
        sharing->RescanIntervalField->setText("soon");
        window.FolderVersioningContainer->FolderTypePopupMenu->setCurrentIndex(1);
        // Zero is the lower limit and is accepted, unlike -3 in the refused cases.
        window.FolderVersioningContainer->KeepTextField->setText("0");
        ScriptedAnswerer user;
        // No answer is queued, and the empty dialog list afterwards shows that the save went
        // through without a warning.
        ClickAction(window.AddFolderOKCancelButton);
        QVERIFY(user.dialogs.isEmpty());
        QVERIFY(mEnv->settledAfterPost());
        const QJsonObject posted = PostedFolder(mEnv->posts()[0], window.folder.value("id").toString());
        QCOMPARE(posted.value("rescanIntervalS").toInteger(), 60);
        QCOMPARE(posted.value("minDiskFree").toObject(), (QJsonObject{{"value", 1}, {"unit", "%"}}));

        // Without this, settledAfterPost() would be satisfied by the post and refetch of the first
        // window and return before the second save is done.
        mEnv->fixture.daemon.clearRequests();
        AddFolderWindow large(mEnv->folder("Large"));
        large.show();
        // This is 2^53 + 1. The nearest doubles are its even neighbours, so a detour through
        // double would turn the last digit 3 into a 2 or 4.
        large.FolderSharingContainer->MinimumDiskFreeField->setText("9007199254740993");
        large.FolderSharingContainer->MinimumDiskFreePopupMenu->setCurrentIndex(1);
        large.FolderSharingContainer->RescanIntervalField->setText("0");
        ClickAction(large.AddFolderOKCancelButton);
        QVERIFY(user.dialogs.isEmpty());
        QVERIFY(mEnv->settledAfterPost());
        const QString id = large.folder.value("id").toString();
        QVERIFY(!id.isEmpty());
        // Exact digits: one past what a double holds, neither rounded nor written as a decimal.
        QByteArray body;
        // Looks at the raw bytes of the last post, because comparing parsed numbers could hide a
        // rounding or a different notation.
        for (const auto& request : mEnv->fixture.daemon.requests("/rest/system/config")) {
            if (request.method == "POST")
                body = request.body;
        }
        QVERIFY2(body.contains(R"("value":9007199254740993)"), qPrintable(QJsonDocument(PostedFolder(QJsonDocument::fromJson(body).object(), id)).toJson(QJsonDocument::Compact)));
    }

    // One folder, however its path is written: "~", a trailing "/", a link. The add window, the
    // drop and the invitation refuse it alike.
    void theSameDirectoryTwiceIsRefused_data()
    {
        QTest::addColumn<QString>("configured"); // relative to the home; "~/" kept as written
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("way");
        QTest::newRow("home as ~, dropped") << "~/DupFolder" << "DupFolder" << "drop";
        QTest::newRow("trailing slash, add window") << "DupFolder/" << "DupFolder" << "add";
        QTest::newRow("through a link, add window") << "DupFolder" << "DupLink" << "add";
        QTest::newRow("home as ~, invitation") << "~/DupFolder" << "DupFolder" << "invitation";
    }

    void theSameDirectoryTwiceIsRefused()
    {
        QFETCH(QString, configured);
        QFETCH(QString, chosen);
        QFETCH(QString, way);
        const QString home = QDir::homePath();
        const QString real = mEnv->folder("DupFolder");
        // Makes sure that the home directory is the temporary one, so that "~" leads to the same
        // folder and the link below is made in the right place.
        QVERIFY(real.startsWith(home + "/"));
        if (chosen == "DupLink") {
            // QFile::link does not replace an existing file, so a link left from before has to go
            // first.
            QFile::remove(home + "/DupLink");
            QVERIFY(QFile::link(real, home + "/DupLink"));
        }
        // A path starting with "~" goes into the configuration unexpanded, as that is the spelling
        // under test; the others become absolute.
        const QString configuredPath = configured.startsWith("~") ? configured : home + "/" + configured;
        // Replaces the configuration from init(), so two folders are configured here, which the
        // count at the end refers to.
        QVERIFY(mEnv->load({ConfiguredFolder("synced", mSynced, {mEnv->fixture.daemon.myID()}),
                            ConfiguredFolder("dup", configuredPath, {mEnv->fixture.daemon.myID()})}));
        mEnv->fixture.daemon.clearRequests();
        const QString path = home + "/" + chosen;

        ScriptedAnswerer user;
        bool drove = false;
        // Shared by the three ways in. A drop and the direct window arrive with the path filled
        // in; an invitation has none, so it is chosen here first.
        const auto tryToSave = [&](AddFolderWindow& window) {
            if (way == "invitation")
                window.SelectFolderContainer->AcceptFolder(path, true);
            // The field keeps the path as it was chosen, a link included, so the comparison with
            // configured folders has to resolve both sides by itself.
            QCOMPARE(window.SelectFolderContainer->SelectFolderPathField->text(), path);
            ClickAction(window.AddFolderOKCancelButton);
            QVERIFY(window.isVisible());
            // The refused window is still open. Cancelling it is what lets a modal call return in
            // the drop and invitation cases.
            window.AddFolderOKCancelButton->CancelButton()->click();
            drove = true;
        };
        if (way == "drop") {
            MainWindow* main = MainWindow::GetInstance();
            user.Queue(Driving<AddFolderWindow>(tryToSave));
            // For the warning that the click inside tryToSave brings up; it opens second, after
            // the add window, so it is queued second.
            user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            main->FoldersListbox_DropObject(&data);
            MainWindow::ResetForTests();
        } else if (way == "invitation") {
            auto invite = std::make_shared<FolderInvite>();
            invite->id = "offered-dup";
            invite->deviceID = mPhone;
            tavrin::Invitations::FolderInvites << invite;
            user.Queue(Driving<AddFolderWindow>(tryToSave));
            user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
            tavrin::Invitations::AcceptFolderInvite(invite);
            // The refused save followed by Cancel leaves the invitation open.
            QVERIFY(!invite->accepted);
        } else {
            AddFolderWindow window(path);
            window.show();
            // This window is not modal and uses up no answer, so the single one queued is for the
            // warning.
            user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
            tryToSave(window);
        }
        QVERIFY(drove);
        QStringList warnings;
        // Searches all dialogs, because the warning's position depends on the way in: it follows
        // the add window when that was shown modally and is the first dialog otherwise.
        for (const auto& dialog : user.dialogs)
            warnings << dialog.labels.join("|");
        QVERIFY2(warnings.contains(AddFolderWindow::kFolderPathConfiguredLS()), qPrintable(warnings.join("\n")));
        // The main window's fetch may still be out.
        QTRY_COMPARE(mEnv->fixture.config()->state, 0);
        QVERIFY(mEnv->nothingPosted());
        // The two folders loaded above and no third.
        QCOMPARE(mEnv->fixture.config()->folderCount(), 2);
    }
};

QTEST_MAIN(TestAddFolderWindow)
#include "tst_addfolderwindow.moc"
