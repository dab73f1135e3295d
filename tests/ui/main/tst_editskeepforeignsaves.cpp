#include "app/ApplicationHooks.h"
#include "app/AppShell.h"
#include "base/App.h"
#include "platform/OutsideText.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "config/client/ConfigurationSync.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/SystemController.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestDeviceIDs.h"
#include "support/TestHome.h"
#include "support/WindowTestEnv.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/activity/Invitations.h"
#include "ui/editing/AddDeviceWindow.h"
#include "ui/editing/EditDeviceWindow.h"
#include "ui/editing/EditFolderWindow.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/main/DeviceListController.h"
#include "ui/main/DevicesContainerControl.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/preferences/GeneralContainerControl.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/widgets/DeviceListItem.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/OKCancelButton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tavrin;

namespace {

// Studio shares both folders from the start, while Phone is a known device that shares neither.
// Phone among f1's shares afterwards can therefore only come from the edit.
const QString kStudio = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kPhone = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

// Returns a copy of the first entry whose key equals id, or an empty object when there is none.
// The checks for removed entries rely on that and call isEmpty() on the result.
QJsonObject EntryIn(const QJsonObject& configuration, const char* list, const char* key, const QString& id)
{
    for (const QJsonValue& entry : configuration.value(QLatin1String(list)).toArray()) {
        if (entry.toObject().value(QLatin1String(key)).toString() == id)
            return entry.toObject();
    }
    return {};
}
QJsonObject FolderIn(const QJsonObject& c, const QString& id) { return EntryIn(c, "folders", "id", id); }
QJsonObject DeviceIn(const QJsonObject& c, const QString& id) { return EntryIn(c, "devices", "deviceID", id); }

// Keeps the order of the folder's own device list; a folder without one gives an empty list.
QStringList SharesOf(const QJsonObject& folder)
{
    QStringList ids;
    for (const QJsonValue& share : folder.value("devices").toArray())
        ids << share.toObject().value("deviceID").toString();
    return ids;
}

// The list is taken by value, so the caller's array stays as it was and the result has to be
// assigned back. An id that is not found returns the list unchanged, without any sign of it.
QJsonArray WithEntry(QJsonArray list, const char* key, const QString& id, const std::function<void(QJsonObject&)>& change)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject entry = list.at(i).toObject();
        if (entry.value(QLatin1String(key)).toString() != id)
            continue;
        // at() and toObject() give a copy, so the change reaches the list only through the replace
        // that follows.
        change(entry);
        list.replace(i, entry);
    }
    return list;
}

} // namespace

// Another client saves a change just before the user's edit, too late for the event poll to
// have told: the edit is posted onto what the daemon holds then, and the daemon keeps both. The
// real main window and its windows drive each edit against the stand-in daemon.
class TestEditsKeepForeignSaves : public QObject {
    Q_OBJECT

    TestHome mHome;
    // Declared after mHome, so it is constructed later and destroyed earlier, while the home
    // object still exists.
    StandinDaemon mDaemon;
    // An ID that Serve does not list; it can enter the daemon's configuration only through the
    // accepted invitation.
    QString mNewDevice;
    // The value SaveElsewhere last posted for restartOnWakeup. It has to be remembered because the
    // save flips whatever the daemon held, so the expected value is not a constant.
    bool mRestartOnWakeupElsewhere = false;

    Configuration* config() { return Configuration::GetInstance(); }
    QString PathOf(const QString& id) const { return QDir(mHome.path()).filePath(id); }
    // Asks the daemon rather than the client's Configuration, so the checks see what was really
    // stored. This puts a GET on the path that Settled watches, which is why Settled looks at the
    // method.
    QJsonObject DaemonConfig() { return mDaemon.get("/rest/system/config").json().object(); }

    // Starts from the daemon's present configuration and replaces only the folders, the devices
    // and the GUI address, so that its other members stay in the document. It must run before
    // OpenMainWindow, which waits for exactly the two folders listed here.
    void Serve()
    {
        QJsonObject configuration = DaemonConfig();
        QJsonObject gui = configuration.value("gui").toObject();
        // The port is known only once the daemon has started, so the address is filled in here for
        // each row.
        gui["address"] = QStringLiteral("127.0.0.1:%1").arg(mDaemon.port());
        configuration["gui"] = gui;
        QJsonArray folders;
        // The label is the ID in capitals, so f1 is shown as "F1"; the check of the message about
        // a removed folder looks for that label.
        for (const QString id : {"f1", "f2"}) {
            QVERIFY(QDir().mkpath(PathOf(id)));
            folders.append(QJsonObject{{"id", id}, {"label", id.toUpper()}, {"path", PathOf(id)}, {"type", "sendreceive"},
                                       {"paused", false}, {"rescanIntervalS", 3600},
                                       {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}},
                                                              QJsonObject{{"deviceID", kStudio}}}}});
        }
        configuration["folders"] = folders;
        configuration["devices"] = QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}, {"name", "This Mac"}},
                                              QJsonObject{{"deviceID", kStudio}, {"name", "Studio"}},
                                              QJsonObject{{"deviceID", kPhone}, {"name", "Phone"}}};
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(configuration).toJson()).status, 200);
        // Forgets the setup's own POST, which Settled could otherwise take for the edit's.
        mDaemon.clearRequests();
    }

    // What another client saves: the Studio renamed, a member of f1 the edits never touch
    // changed, and members this application's records do not model, on f2 and at the top; with
    // removed "folder" f1 or "device" Phone (and its shares) removed too.
    void SaveElsewhere(const QString& removed = QString())
    {
        // Reads the whole configuration, alters it and posts it back whole, so it builds on
        // whatever the daemon holds at that moment.
        QJsonObject configuration = DaemonConfig();
        if (removed == "folder") {
            QJsonArray folders = configuration.value("folders").toArray();
            // Counts down because removeAt shifts the later entries forward; going up, the entry
            // after a removed one would be skipped.
            for (qsizetype i = folders.size() - 1; i >= 0; --i)
                if (folders.at(i).toObject().value("id").toString() == "f1")
                    folders.removeAt(i);
            configuration["folders"] = folders;
        } else if (removed == "device") {
            QJsonArray devices = configuration.value("devices").toArray();
            for (qsizetype i = devices.size() - 1; i >= 0; --i)
                if (devices.at(i).toObject().value("deviceID").toString() == kPhone)
                    devices.removeAt(i);
            configuration["devices"] = devices;
        }
        // Studio's new name also serves as a marker: once the client knows it, the client has read
        // this save.
        configuration["devices"] = WithEntry(configuration.value("devices").toArray(), "deviceID", kStudio,
                                             [](QJsonObject& d) { d["name"] = "Studio renamed elsewhere"; });
        // Both folder changes go through the same array, f1's first and then f2's on its result.
        // Starting the second from the configuration again would drop the 77.
        QJsonArray folders = WithEntry(configuration.value("folders").toArray(), "id", "f1",
                                       [](QJsonObject& f) { f["rescanIntervalS"] = 77; });
        configuration["folders"] = WithEntry(folders, "id", "f2", [](QJsonObject& f) { f["savedElsewhere"] = "kept"; });
        configuration["fromElsewhere"] = QJsonObject{{"note", "kept too"}};
        QJsonObject options = configuration.value("options").toObject();
        // Flipped rather than set, so the value differs from the earlier one whichever that was. A
        // missing member reads as false and so becomes true.
        options["restartOnWakeup"] = !options.value("restartOnWakeup").toBool();
        mRestartOnWakeupElsewhere = options.value("restartOnWakeup").toBool();
        configuration["options"] = options;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(configuration).toJson()).status, 200);
        // From here on, a POST in the log comes from the client.
        mDaemon.clearRequests();
    }

    // Waits for the configuration and for both of Serve's folders to be listed. It returns a
    // pointer, so it cannot use QVERIFY, which expands to a plain return; a timeout gives a
    // warning and the checks that follow have to fail.
    MainWindow* OpenMainWindow()
    {
        MainWindow* window = MainWindow::GetInstance();
        if (!QTest::qWaitFor([&] { return config()->configLoaded() && window->FoldersListbox->RowCount() == 2; }, 5000))
            qWarning("The folders were not listed");
        return window;
    }

    // Serves both kinds of list by trying each item type on the row's tag. The result is -1 when
    // no row matches, which lets the test poll until a device appears.
    static int RowOf(ListView* list, const QString& id)
    {
        for (int row = 0; row < list->RowCount(); ++row) {
            const auto tag = list->RowTagAt(row);
            if (const auto folder = std::dynamic_pointer_cast<FolderListItem>(tag); folder && folder->id == id)
                return row;
            if (const auto device = std::dynamic_pointer_cast<DeviceListItem>(tag); device && device->id == id)
                return row;
        }
        return -1;
    }

    // Calls the controller's handler directly with an action bearing the caption, without opening
    // a menu. The action lives on the stack and is gone when this returns.
    static void Choose(ListController* controller, const QString& caption, int row)
    {
        QAction action(caption);
        controller->HandleContextMenuSelection(&action, row, 0);
    }

    // Waits in two stages of up to five seconds each. The POST has to come first: straight after
    // an edit the client may still look idle, and the second condition alone could pass before
    // anything was sent.
    bool Settled()
    {
        const bool posted = QTest::qWaitFor([&] {
            for (const StandinDaemon::Request& request : mDaemon.requests("/rest/system/config"))
                if (request.method == QLatin1String("POST"))
                    return true;
            return false;
        }, 5000);
        // The client is at rest only when all of these hold together; a read or retry still under
        // way could change what the checks compare.
        return posted && QTest::qWaitFor([&] {
            return config()->state == 0 && !config()->Stale() && ConfigurationSync::GetInstance()->state == 0
                   && !config()->InSyncRetryScheduled() && SystemController::GetInstance()->state() == States::Idle;
        }, 5000);
    }

    // Has the daemon report a rejected folder or device and the client fetch it, then waits for
    // the invitation in the matching list. Exactly one row is expected, so the invitation lists
    // must be empty beforehand, which cleanup sees to.
    void OfferFromThePhone(MainWindow* window, const char* type, const QJsonObject& data)
    {
        // The result is unused; the call makes sure the tracker exists before the rejected event
        // is read.
        ActivityTracker::GetInstance();
        mDaemon.appendRejected(type, data);
        RejectedEvents* rejected = RejectedEvents::GetInstance();
        rejected->Check();
        QTRY_COMPARE(rejected->state(), States::Idle);
        ListView* list = QString(type) == "FolderRejected" ? window->FolderInvitesListbox : window->DeviceInvitesListbox;
        QTRY_COMPARE(list->RowCount(), 1);
        mDaemon.clearRequests();
    }

private slots:
    // Runs once for all rows. The home path is given before the start, and a failure here makes Qt
    // Test skip the rows.
    void initTestCase()
    {
        mDaemon.setHomePath(App::supportFolder());
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        mNewDevice = TestDeviceIDs::WithChecks(QStringLiteral("QQQQQQQ-QQQQQQQ-QQQQQQQ-QQQQQQQ-QQQQQQQ-QQQQQQQ-QQQQQQQ-QQQQQQQ"));
    }

    // Qt Test calls this before every data row, so no row builds on the configuration or windows
    // of the one before.
    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        mDaemon.setInSync(true);
        WindowTestEnv::Fresh();
        mMyID = mDaemon.myID();
    }

    // Runs after each row, also after a failed one. The invitation lists belong to no object of
    // this test, so an entry left in them would upset the single-row count in OfferFromThePhone.
    void cleanup()
    {
        Invitations::FolderInvites.clear();
        Invitations::DeviceInvites.clear();
        WindowTestEnv::Clear();
        mMyID.clear();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void theDaemonHoldsTheEditAndTheOtherSave_data()
    {
        // The text must match one of the branches in the test exactly. With an unknown one no edit
        // is made, no POST follows and Settled fails after its five seconds.
        QTest::addColumn<QString>("edit");
        // The other save read by the client while the edit's window was open, rather than unseen.
        QTest::addColumn<bool>("readWhileOpen");
        // What the other client removed with its save: the "folder" f1 or the "device" Phone,
        // which the edit changes; that change is not made, and the user is told once.
        QTest::addColumn<QString>("removed");
        // These rows take their name from the edit itself; the ones below need names of their own
        // because they repeat an edit under other conditions.
        for (const char* edit : {"pause folder", "resume folder", "edit folder", "remove folder", "edit device",
                                 "remove device", "share folder from an invitation", "add device from an invitation",
                                 "ignore invitation", "preferences"})
            QTest::newRow(edit) << QString(edit) << false << QString();
        // Only the branches for "edit folder" and "preferences" act on readWhileOpen. Set for
        // another edit, the other save would not be made at all and the checks for it would fail.
        QTest::newRow("edit folder, read while open") << "edit folder" << true << QString();
        QTest::newRow("preferences, read while open") << "preferences" << true << QString();
        QTest::newRow("pause folder removed elsewhere") << "pause folder" << false << "folder";
        QTest::newRow("rename device removed elsewhere") << "edit device" << false << "device";
        QTest::newRow("share folder with a device removed elsewhere")
            << "share folder from an invitation" << false << "device";
    }

    void theDaemonHoldsTheEditAndTheOtherSave()
    {
        QFETCH(QString, edit);
        QFETCH(bool, readWhileOpen);
        QFETCH(QString, removed);
        // Waiting for state 0 alone could be satisfied by the configuration read earlier; Studio's
        // new name shows that the new one has arrived.
        const auto saveElsewhereAndRead = [this, removed] {
            SaveElsewhere(removed);
            config()->RequestConfiguration();
            QTRY_VERIFY(config()->state == 0 && config()->GetDeviceNameForID(kStudio) == "Studio renamed elsewhere");
        };
        Serve();
        // f1 has to be paused before the window opens, so that the client first reads it as
        // paused. This POST stays in the log until SaveElsewhere clears it.
        if (edit == "resume folder") {
            QJsonObject configuration = DaemonConfig();
            configuration["folders"] = WithEntry(configuration.value("folders").toArray(), "id", "f1",
                                                 [](QJsonObject& f) { f["paused"] = true; });
            QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(configuration).toJson()).status, 200);
        }
        MainWindow* window = OpenMainWindow();
        ListView* devices = window->DevicesContainer->DevicesListbox();
        // OpenMainWindow waits for the folders only, so the Phone's row needs a wait of its own
        // before RowOf can be used to choose it.
        QTRY_VERIFY(RowOf(devices, kPhone) >= 0);
        // The invitation has to be listed before the other save is made. Sharing offers f1, which
        // the daemon already has, while ignoring offers an ID it does not know.
        if (edit == "share folder from an invitation")
            OfferFromThePhone(window, "FolderRejected",
                              QJsonObject{{"folder", "f1"}, {"folderLabel", "F1"}, {"device", kPhone}, {"deviceName", "Phone"}});
        else if (edit == "add device from an invitation")
            OfferFromThePhone(window, "DeviceRejected", QJsonObject{{"device", mNewDevice}, {"name", "Tablet"}});
        else if (edit == "ignore invitation")
            OfferFromThePhone(window, "FolderRejected",
                              QJsonObject{{"folder", "offered"}, {"folderLabel", "Offered"}, {"device", kPhone}, {"deviceName", "Phone"}});
        // Taken ahead of the other save and the edit; the last check compares f1's paused state
        // with it.
        const QJsonObject before = DaemonConfig();

        if (!readWhileOpen)
            SaveElsewhere(removed);
        // Records the dialogs shown from here on; their labels are searched later for the message
        // about a removed entry.
        ScriptedAnswerer user;
        if (edit == "pause folder" || edit == "resume folder") {
            Choose(window->FoldersController, edit == "pause folder" ? "Pause Folder" : "Unpause Folder",
                   RowOf(window->FoldersListbox, "f1"));
        } else if (edit == "edit folder") {
            Choose(window->FoldersController, "Edit Folder", RowOf(window->FoldersListbox, "f1"));
            // This editor is looked for once Choose has returned, unlike the device dialogs, which
            // are answered through the queue. Only a visible one counts.
            EditFolderWindow* editor = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<EditFolderWindow*>(widget); found && found->isVisible())
                    editor = found;
            QVERIFY(editor);
            // The editor already holds f1 as it was, so this brings the client's configuration
            // ahead of the open window's.
            if (readWhileOpen)
                saveElsewhereAndRead();
            editor->SelectFolderContainer->SelectFolderField->setText("Edited");
            editor->AddFolderOKCancelButton->ActionButton()->click();
            QVERIFY(!editor->isVisible());
            // OK only hides the window, so the test deletes it itself.
            delete editor;
        } else if (edit == "remove folder" || edit == "remove device") {
            // Queued before the menu choice, so that the answer is ready when the confirmation
            // appears.
            user.Queue(ScriptedAnswerer::Click("OK"));
            if (edit == "remove folder")
                Choose(window->FoldersController, "Remove Folder", RowOf(window->FoldersListbox, "f1"));
            else
                Choose(window->DevicesController, "Remove Device", RowOf(devices, kPhone));
        } else if (edit == "edit device") {
            // A failed QVERIFY in here returns from the lambda alone; the row is still marked as
            // failed.
            user.Queue([](QDialog& dialog) {
                auto* editor = qobject_cast<EditDeviceWindow*>(&dialog);
                QVERIFY(editor);
                editor->AddDeviceNameTextField->setText("Phone renamed here");
                editor->AddDeviceButton->ActionButton()->click();
            });
            Choose(window->DevicesController, "Edit Device", RowOf(devices, kPhone));
        } else if (edit == "share folder from an invitation") {
            user.Queue(ScriptedAnswerer::Click("OK"));
            Choose(window->FolderInvitesController, "Accept Invite", 0);
        } else if (edit == "add device from an invitation") {
            user.Queue([](QDialog& dialog) {
                auto* adder = qobject_cast<AddDeviceWindow*>(&dialog);
                QVERIFY(adder);
                adder->AddDeviceButton->ActionButton()->click();
            });
            Choose(window->DeviceInvitesController, "Accept Invite", 0);
        } else if (edit == "ignore invitation") {
            Choose(window->FolderInvitesController, "Ignore Invite", 0);
        } else if (edit == "preferences") {
            // Captures by reference, which holds because ShowModal is called below while these
            // locals are still alive.
            user.Queue([&](QDialog& dialog) {
                auto* preferences = qobject_cast<PreferencesWindow*>(&dialog);
                QVERIFY(preferences);
                if (readWhileOpen)
                    saveElsewhereAndRead();
                preferences->GeneralContainer->DeviceNameField->setText("Renamed Mac");
                preferences->SavePreferencesButton->ActionButton()->click();
            });
            PreferencesWindow::ShowModal();
        }
        // Needed before reading the daemon, and it holds for the rows with a removed entry too:
        // even there a POST from the client is expected.
        QVERIFY(Settled());

        // The other client's save, whole.
        const QJsonObject after = DaemonConfig();
        QCOMPARE(DeviceIn(after, kStudio).value("name").toString(), QStringLiteral("Studio renamed elsewhere"));
        QCOMPARE(FolderIn(after, "f2").value("savedElsewhere").toString(), QStringLiteral("kept"));
        QCOMPARE(after.value("fromElsewhere").toObject().value("note").toString(), QStringLiteral("kept too"));
        QCOMPARE(after.value("options").toObject().value("restartOnWakeup").toBool(), mRestartOnWakeupElsewhere);
        // f1 began at 3600 and the other save made it 77, so 3600 here would mean the edit had
        // written back its older copy. The rows in which f1 is gone have nothing to compare.
        if (edit != "remove folder" && removed != "folder")
            QCOMPARE(FolderIn(after, "f1").value("rescanIntervalS").toInt(), 77);

        // One box told what was not made, naming it; no other save of the edit's was lost.
        QStringList told;
        // Collects from every dialog, so a message shown twice gives two entries and fails the
        // size check.
        for (const ScriptedAnswerer::SeenDialog& dialog : std::as_const(user.dialogs))
            for (const QString& label : dialog.labels)
                if (label.contains("was removed on another device or by another program"))
                    told << label;
        // The edit must not bring f1 back, neither in the daemon nor in the client's own records.
        // The row ends here because the checks of the edit need f1.
        if (removed == "folder") {
            QVERIFY(FolderIn(after, "f1").isEmpty());
            QVERIFY(!config()->HasFolderWithID("f1"));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains("\u201C" + OutsideText::Line(u"F1") + "\u201D"), qPrintable(told.first()));
            return;
        }
        // Looks at the shares as well as the device list: accepting the invitation would have
        // added Phone to f1, leaving a share with a device that is no longer listed.
        if (removed == "device") {
            QVERIFY(DeviceIn(after, kPhone).isEmpty());
            for (const QJsonValue& folder : after.value("folders").toArray())
                QVERIFY(!SharesOf(folder.toObject()).contains(kPhone));
            QVERIFY(!config()->GetDeviceByID(kPhone));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains("\u201C" + OutsideText::Line(u"Phone") + "\u201D"), qPrintable(told.first()));
            return;
        }
        // With nothing removed elsewhere, the message must not appear at all.
        QVERIFY2(told.isEmpty(), qPrintable(told.join('\n')));

        // The edit.
        const QJsonObject f1 = FolderIn(after, "f1");
        // One comparison serves both edits: true is expected after pausing and false after
        // resuming.
        if (edit == "pause folder" || edit == "resume folder")
            QCOMPARE(f1.value("paused").toBool(), edit == "pause folder");
        else if (edit == "edit folder")
            QCOMPARE(f1.value("label").toString(), QStringLiteral("Edited"));
        else if (edit == "remove folder")
            QVERIFY(f1.isEmpty());
        else if (edit == "edit device")
            QCOMPARE(DeviceIn(after, kPhone).value("name").toString(), QStringLiteral("Phone renamed here"));
        else if (edit == "remove device")
            QVERIFY(DeviceIn(after, kPhone).isEmpty());
        else if (edit == "share folder from an invitation")
            QVERIFY(SharesOf(f1).contains(kPhone));
        else if (edit == "add device from an invitation")
            QCOMPARE(DeviceIn(after, mNewDevice).value("name").toString(), QStringLiteral("Tablet"));
        else if (edit == "ignore invitation")
            QVERIFY(after.value("ignoredFolders").toArray().contains(QJsonValue("offered")));
        else if (edit == "preferences")
            QCOMPARE(DeviceIn(after, mDaemon.myID()).value("name").toString(), QStringLiteral("Renamed Mac"));
        // The other save does not touch paused, so for the remaining edits it must still be what
        // it was before, which is false as Serve set it.
        if (edit != "pause folder" && edit != "resume folder" && edit != "remove folder")
            QCOMPARE(f1.value("paused"), FolderIn(before, "f1").value("paused"));
    }
};

// The test class is defined in this source file, so its moc output has to be included here as
// well, after the class.
QTEST_MAIN(TestEditsKeepForeignSaves)
#include "tst_editskeepforeignsaves.moc"
