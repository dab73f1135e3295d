/*
 * Opens real edit windows on a folder loaded into a test environment and checks the path from the
 * folder's settings to the panes and back to the posted configuration. The folder is loaded afresh
 * before every test function and data row, so edits in one do not reach the next. A test takes the
 * folder's map from the configuration client, gives it to a window, works the controls and then
 * looks at the window's map, the dialogs shown and the requests posted. Dialogs are answered by
 * replies queued before the click that opens them.
 */
#include "ui/editing/EditingFixture.h"

#include "app/ApplicationHooks.h"
#include "common/LocalizedConstants.h"
#include "ui/editing/EditFolderWindow.h"
#include "ui/editing/FolderSharingContainerControl.h"
#include "ui/editing/FolderVersioningContainerControl.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "support/FocusedButtonTheme.h"
#include "widgetkit/DefaultButtonKeys.h"
#include "widgetkit/OKCancelButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace tavrin;

class TestEditFolderWindow : public QObject {
    Q_OBJECT
    EditingEnv* mEnv = nullptr;
    // Laptop already shares the folder when a test starts. Phone is a known device that does not
    // share it, which lets a test add it.
    const QString mLaptop = ValidDeviceID('L');
    const QString mPhone = ValidDeviceID('P');
    QString mPath;

    // The configuration client's dictionary of the folder, as the main window's list holds it.
    QVariantMap Entry(const QString& id)
    {
        // A linear search by ID that returns a copy, so a test can add or change keys before
        // opening a window without touching the client's own list.
        for (const QVariant& folder : mEnv->fixture.config()->GetFoldersDict()) {
            if (folder.toMap().value("id") == id)
                return folder.toMap();
        }
        // An unknown ID gives an empty map, not a failure, so a mistyped ID shows up only later as
        // a window without settings.
        return {};
    }

private slots:
    void initTestCase()
    {
        // As the application's start-up does.
        DefaultButtonKeys::Install();
        mEnv = new EditingEnv;
        // A failure here stops the whole run, because Qt Test executes no test function after a
        // failed initTestCase.
        QVERIFY(mEnv->start());
    }

    void cleanupTestCase() { delete mEnv; }

    void init()
    {
        // Qt Test calls init before each test function and each data row. The settings below
        // differ from the defaults a new folder gets (300 and not 60 seconds, paused and not
        // running), so a control that was never filled in shows up in the comparisons.
        mPath = mEnv->folder("Docs");
        QJsonObject docs = ConfiguredFolder("docs", mPath, {});
        docs.insert("label", "Documents");
        // An alternative spelling of the send-only type: the window must show it as "Send Only",
        // although a choice made in the popup is written with the other set of names.
        docs.insert("type", "readonly");
        docs.insert("order", "largestFirst");
        docs.insert("rescanIntervalS", 300);
        docs.insert("maxConflicts", 7);
        docs.insert("paused", true);
        docs.insert("minDiskFree", QJsonObject{{"value", 5}, {"unit", "kB"}});
        docs.insert("versioning", QJsonObject{{"type", "trashcan"}, {"params", QJsonObject{{"cleanoutDays", "30"}}}});
        // Settings the application does not model, made elsewhere: every save must keep them.
        docs.insert("fsWatcherEnabled", false);
        docs.insert("markerName", ".custom-marker");
        // This replaces the empty device list passed to ConfiguredFolder. Laptop carries an
        // introducer and a password so that a save which rebuilt the elements from their IDs alone
        // would be noticed.
        docs.insert("devices", QJsonArray{QJsonObject{{"deviceID", mEnv->fixture.daemon.myID()}},
                                          QJsonObject{{"deviceID", mLaptop}, {"introducedBy", mPhone},
                                                      {"encryptionPassword", "pw"}}});
        QVERIFY(mEnv->load({docs}, {DeviceEntry(mLaptop, "Laptop"), DeviceEntry(mPhone, "Phone")}));
    }

    void opensWithTheFoldersSettings()
    {
        EditFolderWindow window(Entry("docs"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Edit Folder"));
        QCOMPARE(window.size(), QSize(1012, 516));
        SelectFolderContainerControl* info = window.SelectFolderContainer;
        QCOMPARE(info->SelectFolderField->text(), QStringLiteral("Documents"));
        QCOMPARE(info->SelectFolderPathField->text(), mPath);
        QCOMPARE(info->FolderIDField->text(), QStringLiteral("docs"));
        // The folder already has its ID, so the window must hold on to it and not derive another
        // from the label or path.
        QVERIFY(info->PreserveFolderID);
        QCOMPARE(info->height(), 132);
        QVERIFY(info->DeviceIDLabel->isHidden());

        FolderSharingContainerControl* sharing = window.FolderSharingContainer;
        QCOMPARE(sharing->FolderTypePopupMenu->currentText(), QStringLiteral("Send Only"));
        QCOMPARE(sharing->FilePullOrderPopupMenu->currentText(), QStringLiteral("Largest First"));
        QCOMPARE(sharing->RescanIntervalField->text(), QStringLiteral("300"));
        QCOMPARE(sharing->MinimumDiskFreeField->text(), QStringLiteral("5"));
        QCOMPARE(sharing->MinimumDiskFreePopupMenu->currentText(), QStringLiteral("kB"));
        QVERIFY(sharing->PauseCheckbox->isChecked());
        // Row 2 is the trash can. The rows run None 0, Simple 1, trash can 2, External 3, and the
        // tests below pick them by these numbers.
        QCOMPARE(window.FolderVersioningContainer->FolderTypePopupMenu->currentIndex(), 2);
        QCOMPARE(window.FolderVersioningContainer->CleanOutTextField->text(), QStringLiteral("30"));

        // The rows are looked up by the device name they show, so the test does not depend on the
        // order of the list.
        ListView* list = window.ChooseDevicesContainer->DeviceListbox;
        QVERIFY(list->CellCheckAt(RowShowing(list, "Laptop"), 0));
        QVERIFY(!list->CellCheckAt(RowShowing(list, "Phone"), 0));

        QCOMPARE(window.RemoveFolderButton->text(), QStringLiteral("Remove Folder"));
        QCOMPARE(window.RemoveFolderButton->geometry(), QRect(20, 476, 110, 20));
        QCOMPARE(window.RemoveFolderButton->toolTip(), QStringLiteral("Remove this folder from tavrin"));
        // Only the height grows; the chooser and the buttons follow the bottom edge.
        window.resize(1012, 616);
        // The window grows by 100, from 516 to 616, so the button moves from y 476 to 576 while
        // its x and size play no part.
        QCOMPARE(window.RemoveFolderButton->y(), 576);
        QCOMPARE(window.AddFolderOKCancelButton->y(), 564);
        QCOMPARE(window.ChooseDevicesContainer->height(), 544);
    }

    void savingWritesIntoTheEntryAndPostsOnce()
    {
        QVariantMap entry = Entry("docs");
        // A key no pane knows. It has to survive in the window's map, which proves that saving
        // edits the map it was given and does not build a new one.
        entry.insert("unmodelledByTheWindow", "kept");
        EditFolderWindow window(entry);
        window.show();
        window.SelectFolderContainer->SelectFolderField->setText("Papers");
        // Row 0 is "sendreceive", so the type changes from the loaded "readonly".
        window.FolderSharingContainer->FolderTypePopupMenu->setCurrentIndex(0);
        window.FolderSharingContainer->PauseCheckbox->setChecked(false);
        // None, where the folder had a trash can: the versioning key must disappear from the
        // window's map, and the posted folder must carry an empty type.
        window.FolderVersioningContainer->FolderTypePopupMenu->setCurrentIndex(0);
        ListView* list = window.ChooseDevicesContainer->DeviceListbox;
        // Phone was unticked, so one click ticks it and adds it as the third device.
        ClickCheckBox(list, RowShowing(list, "Phone"));
        ClickAction(window.AddFolderOKCancelButton);
        QVERIFY(!window.isVisible());

        // The handed-over dictionary: the edits, its ID and what the window does not show.
        QCOMPARE(window.folder.value("id").toString(), QStringLiteral("docs"));
        // No control was touched for this value, so 7 must come through from the loaded folder
        // both here and in the posted copy.
        QCOMPARE(window.folder.value("maxConflicts").toInt(), 7);
        QCOMPARE(window.folder.value("unmodelledByTheWindow").toString(), QStringLiteral("kept"));
        QCOMPARE(window.folder.value("label").toString(), QStringLiteral("Papers"));
        QCOMPARE(window.folder.value("type").toString(), QStringLiteral("sendreceive"));
        QVERIFY(!window.folder.contains("versioning"));

        // The post is waited for before it is inspected. The checks above need no waiting, since
        // the window's map is complete as soon as the click returns.
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        const QJsonObject posted = PostedFolder(mEnv->posts()[0], "docs");
        QCOMPARE(posted.value("label").toString(), QStringLiteral("Papers"));
        QCOMPARE(posted.value("type").toString(), QStringLiteral("sendreceive"));
        QCOMPARE(posted.value("order").toString(), QStringLiteral("largestFirst"));
        QCOMPARE(posted.value("maxConflicts").toInt(), 7);
        // The fallback is true on purpose: if the key were absent, the comparison with false would
        // fail instead of passing by accident.
        QCOMPARE(posted.value("paused").toBool(true), false);
        QVERIFY(posted.value("versioning").toObject().value("type").toString().isEmpty());
        // The devices stay in their order and keep their introducer; the new one follows.
        const QJsonArray devices = posted.value("devices").toArray();
        // The order is own device, Laptop, Phone: the two loaded ones keep their places and the
        // ticked one is appended.
        QCOMPARE(IDsOf(devices, "deviceID"), QStringList({mEnv->fixture.daemon.myID(), mLaptop, mPhone}));
        QCOMPARE(devices[1].toObject().value("introducedBy").toString(), mPhone);
        // What the records do not model goes back as the daemon gave it.
        QCOMPARE(posted.value("fsWatcherEnabled"), QJsonValue(false));
        QCOMPARE(posted.value("markerName").toString(), QStringLiteral(".custom-marker"));
        QCOMPARE(devices[1].toObject().value("encryptionPassword").toString(), QStringLiteral("pw"));
    }

    // Return presses the button that has the focus, also under a platform theme whose Return
    // presses the focused button: Save from the label field, Cancel and Remove Folder with the focus
    // on them. The default follows the focus, so the button Return presses is the one drawn so.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("focusedButtonTheme");
        QTest::addColumn<QString>("pressed");
        // Three focus targets under two looks give six rows. The look is part of the row name, so
        // a failure tells which theme it happened under.
        for (const bool theme : {false, true}) {
            const QString look = theme ? QStringLiteral("gtk3-like, ") : QStringLiteral("Fusion, ");
            QTest::newRow(qPrintable(look + "the label field")) << "field" << theme << "Save";
            QTest::newRow(qPrintable(look + "Cancel")) << "Cancel" << theme << "Cancel";
            QTest::newRow(qPrintable(look + "Remove Folder")) << "Remove Folder" << theme << "Remove Folder";
        }
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, focus);
        QFETCH(bool, focusedButtonTheme);
        QFETCH(QString, pressed);
        // The removal question is answered No.
        ScriptedAnswerer user;
        // The answer is queued for every row, though only the Remove Folder row opens a dialog. In
        // the others it stays unused, and the dialog count below checks that.
        user.Queue(ScriptedAnswerer::Click(kCancelLS()));
        EditFolderWindow window(Entry("docs"));
        window.show();
        // Focus and default button depend on the window being active, so the test waits for
        // activation and not merely for exposure.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (focusedButtonTheme)
            new FocusedButtonTheme(&window);
        // All three signals are watched in every row: the test must show that the expected button
        // was pressed and also that the other two were not.
        QSignalSpy saves(window.AddFolderOKCancelButton, &OKCancelButton::Action);
        QSignalSpy cancels(window.AddFolderOKCancelButton, &OKCancelButton::CancelAction);
        QSignalSpy removals(window.RemoveFolderButton, &QPushButton::clicked);
        // The casts give the branches of the conditional a common type, since the buttons and the
        // line edit are of different classes.
        QWidget* target = focus == "Cancel"          ? static_cast<QWidget*>(window.AddFolderOKCancelButton->CancelButton())
                          : focus == "Remove Folder" ? static_cast<QWidget*>(window.RemoveFolderButton)
                                                     : window.SelectFolderContainer->SelectFolderField;
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(window.focusWidget(), target);
        // The cast gives null for the label field, so the check is made only for the two buttons,
        // which must have become the default by taking the focus.
        if (auto* button = qobject_cast<QPushButton*>(target))
            QVERIFY(button->isDefault());
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(saves.size(), pressed == "Save" ? 1 : 0);
        QCOMPARE(cancels.size(), pressed == "Cancel" ? 1 : 0);
        QCOMPARE(removals.size(), pressed == "Remove Folder" ? 1 : 0);
        // Only the removal asks; answered No, nothing is removed.
        QCOMPARE(user.dialogs.size(), pressed == "Remove Folder" ? 1 : 0);
        QVERIFY(mEnv->fixture.config()->GetFolderByID("docs"));
        // Save and Cancel both close the window. The Remove Folder row is left out because its
        // question was declined; removingTheFolder checks that the window then stays open.
        if (pressed != "Remove Folder")
            QVERIFY(!window.isVisible());
        // Save posts even without an edit. Cancel and a declined removal must not post anything.
        if (pressed == "Save")
            QVERIFY(mEnv->settledAfterPost());
        else
            QVERIFY(mEnv->nothingPosted());
    }

    void cancelLeavesEverythingAsItWas()
    {
        // A separate copy taken before the window opens, to compare the whole map with afterwards
        // and not just the two edited fields.
        const QVariantMap entry = Entry("docs");
        EditFolderWindow window(entry);
        window.show();
        window.SelectFolderContainer->SelectFolderField->setText("Changed");
        window.FolderSharingContainer->RescanIntervalField->setText("1");
        window.AddFolderOKCancelButton->CancelButton()->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(window.folder, entry);
        QVERIFY(mEnv->nothingPosted());
        // The configuration client's record is checked as well, since an edit could reach it
        // without going through the window's map or a post.
        QCOMPARE(mEnv->fixture.config()->GetFolderByID("docs")->label, QStringLiteral("Documents"));
    }

    void savesThatAreRefused_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("folder no longer configured") << "gone";
        QTest::newRow("own ID unknown") << "own ID";
        QTest::newRow("keep not a number") << "keep";
        QTest::newRow("free space below 0") << "free space";
    }

    void savesThatAreRefused()
    {
        QFETCH(QString, problem);
        QVariantMap entry = Entry("docs");
        // This text serves the "keep" row; the branches below replace it for the other three
        // problems.
        QString warning = "Please enter a valid number.\n\nField: Keep";
        if (problem == "free space") {
            // The value -5 is a number, so it has a message of its own, different from the one for
            // text that is no number.
            warning = "Please enter a number that is not below 0.\n\nField: Minimum Disk Free";
        } else if (problem == "gone") {
            // Only the window's copy gets the new ID. The folder "docs" is still configured, but
            // Save finds no folder under the ID it was given.
            entry.insert("id", "removed-meanwhile");
            warning = EditFolderWindow::kFolderNotConfiguredLS();
        } else if (problem == "own ID") {
            warning = EditFolderWindow::kOwnDeviceIDUnknownLS();
        }
        EditFolderWindow window(entry);
        window.show();
        // The ID is cleared after the window is shown, so the missing ID is met by Save and not by
        // the constructor.
        if (problem == "own ID")
            mMyID.clear();
        // Nothing is typed into Keep. Choosing Simple for a folder that had a trash can is enough
        // to make the field's present text count, and that text is refused.
        if (problem == "keep")
            window.FolderVersioningContainer->FolderTypePopupMenu->setCurrentIndex(1);
        if (problem == "free space")
            window.FolderSharingContainer->MinimumDiskFreeField->setText("-5");
        // An edit that is valid in itself, made in every row to show that a refused save does not
        // throw away what the user typed.
        window.SelectFolderContainer->SelectFolderField->setText("Edited");

        ScriptedAnswerer user;
        // Return closes the warning. It has to be queued before the click on Save, which opens the
        // dialog.
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        ClickAction(window.AddFolderOKCancelButton);
        QCOMPARE(user.dialogs.size(), 1);
        // On a failure the labels that were really shown are printed, joined with "|", since the
        // bare condition would not tell them.
        QVERIFY2(user.dialogs[0].labels.contains(warning), qPrintable(user.dialogs[0].labels.join("|")));
        QVERIFY(window.isVisible());
        QCOMPARE(window.SelectFolderContainer->SelectFolderField->text(), QStringLiteral("Edited"));
        QVERIFY(mEnv->nothingPosted());
    }

    // A versioning the pane has no row for, or one the user left alone, goes back as it came;
    // touched, the pane's choice is written.
    void untouchedVersioningIsKept_data()
    {
        QTest::addColumn<QJsonObject>("versioning");
        QTest::addColumn<bool>("touch");
        const QJsonObject staggered{{"type", "staggered"},
                                    {"params", QJsonObject{{"cleanInterval", "3600"}, {"maxAge", "864000"},
                                                           {"versionsPath", "/backups/docs"}}}};
        // The window has no row for staggered, so this type can only survive if Save notices that
        // the pane was not touched. The next row starts from the same versioning but touches the
        // pane, and there it must be replaced.
        QTest::newRow("staggered, untouched") << staggered << false;
        QTest::newRow("staggered, None chosen again") << staggered << true;
        QTest::newRow("trash can, untouched")
            << QJsonObject{{"type", "trashcan"}, {"params", QJsonObject{{"cleanoutDays", "30"}}}} << false;
    }

    void untouchedVersioningIsKept()
    {
        QFETCH(QJsonObject, versioning);
        QFETCH(bool, touch);
        QJsonObject docs = ConfiguredFolder("docs", mPath, {mEnv->fixture.daemon.myID()});
        docs.insert("versioning", versioning);
        // The folder loaded by init has a trash can; this load puts the row's own versioning in
        // its place.
        QVERIFY(mEnv->load({docs}));
        // Only requests from here on should count, because the first post below is taken to be the
        // one the save made.
        mEnv->fixture.daemon.clearRequests();

        EditFolderWindow window(Entry("docs"));
        window.show();
        FolderVersioningContainerControl* pane = window.FolderVersioningContainer;
        // Setting a combo box to the row it already shows emits no change signal in Qt, so a
        // choice of None needs the detour through another row.
        if (touch) {
            // Simple chosen and back to None: the user chose None.
            pane->FolderTypePopupMenu->setCurrentIndex(1);
            pane->KeepTextField->setText("5");
            pane->FolderTypePopupMenu->setCurrentIndex(0);
        }
        ClickAction(window.AddFolderOKCancelButton);
        QVERIFY(!window.isVisible());
        QVERIFY(mEnv->settledAfterPost());
        const QJsonObject posted = PostedFolder(mEnv->posts()[0], "docs").value("versioning").toObject();
        // With the pane touched, the staggered type gives way to an empty one, as in the save test
        // above. Otherwise the type is exactly the one that was loaded.
        QCOMPARE(posted.value("type").toString(), touch ? QString() : versioning.value("type").toString());
        // The parameters are compared as a whole, so for staggered the interval, the maximum age
        // and the path must all come back, although no field shows them.
        if (!touch)
            QCOMPARE(posted.value("params").toObject(), versioning.value("params").toObject());
    }

    void removingTheFolder()
    {
        EditFolderWindow window(Entry("docs"));
        window.show();
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Click("Cancel"));
        window.RemoveFolderButton->click();
        QVERIFY(window.isVisible());
        QVERIFY(mEnv->nothingPosted());

        // The second attempt uses the same window, which must still work after the declined
        // question.
        user.Queue(ScriptedAnswerer::Click("OK"));
        window.RemoveFolderButton->click();
        QVERIFY(!window.isVisible());
        QCOMPARE(user.dialogs.size(), 2);
        // The answerer has recorded both questions, so index 1 is the one that was accepted.
        QVERIFY(user.dialogs[1].labels.contains(kRemoveFolderWarningText()));
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        // Removal is a post of a configuration in which "docs" no longer appears.
        QVERIFY(PostedFolder(mEnv->posts()[0], "docs").isEmpty());
    }

    void theEditCommandOpensItWithoutWaiting()
    {
        EditingEnv::InstallHooks();
        // The call has to return while the window is still open. If it waited for the window, the
        // test would stop here, because nothing has been queued to close it.
        MainWindowHooks::Get().editFolder(Entry("docs"));
        EditFolderWindow* window = nullptr;
        // The hook hands back no window to the test, so it is searched among the top-level
        // widgets. Hidden edit windows are passed over.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* edit = qobject_cast<EditFolderWindow*>(widget); edit && edit->isVisible())
                window = edit;
        }
        QVERIFY(window);
        // Modal all the same: the rest of the application is blocked by the window's modality and
        // not by a waiting call.
        QVERIFY(window->isModal());
        // A QPointer turns null when its object is destroyed, so it can be examined after the
        // window is gone, when the plain pointer must not be used.
        QPointer<EditFolderWindow> guard(window);
        window->AddFolderOKCancelButton->CancelButton()->click();
        // Closing must also destroy the window. The retry runs the event loop, which a deferred
        // deletion needs.
        QTRY_VERIFY(!guard);
    }
};

QTEST_MAIN(TestEditFolderWindow)
#include "tst_editfolderwindow.moc"
