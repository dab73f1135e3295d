/*
 * Runs one data-driven test in which a command is given through the client's own windows and
 * controllers while a StandinDaemon holds the configuration. Serve posts the starting
 * configuration, OpenMainWindow waits until the client lists both folders, the command runs, and
 * Settled waits for the post and the reread. Only then can the daemon's configuration be compared
 * with the snapshot taken before the command. The client side lives in singletons and static lists
 * that outlast a row, so init and cleanup have to reset them around each one.
 */
#include "app/ApplicationHooks.h"
#include "app/AppShell.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "config/client/ConfigurationSync.h"
#include "config/records/Folder.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/SystemController.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/WindowTestEnv.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/activity/Invitations.h"
#include "ui/editing/EditFolderWindow.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/folderstatus/FolderCalls.h"
#include "ui/folderstatus/FolderStatusWindow.h"
#include "ui/folderstatus/PausedCover.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/OKCancelButton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tavrin;

namespace {

// The studio is a configured device that shares both folders. The phone is in no configuration and
// serves only as the sender of the offer in the "ignore" rows.
const QString kStudio = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kPhone = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

// The two folders the daemon keeps apart: their IDs differ only in letter case.
const QStringList kIDs{QStringLiteral("photos"), QStringLiteral("Photos")};
// Used as both label and directory name. The two names differ in more than letter case, so the
// directories stay apart even on a file system that ignores case.
QString FolderName(const QString& id)
{
    return id == QLatin1String("photos") ? QStringLiteral("photos-a") : QStringLiteral("Photos-B");
}

// Works for the two members of kIDs only: whatever is not exactly kIDs[0] is answered with
// kIDs[0].
QString Other(const QString& id)
{
    return id == kIDs[0] ? kIDs[1] : kIDs[0];
}

// QString's == respects letter case, so "photos" does not find "Photos". A folder that is not
// there gives an empty object, which Facts passes on and the "remove" rows expect.
QJsonObject FolderIn(const QJsonObject& configuration, const QString& id)
{
    for (const QJsonValue& folder : configuration.value("folders").toArray()) {
        if (folder.toObject().value("id").toString() == id)
            return folder.toObject();
    }
    return {};
}

// Keeps the daemon's order and any duplicates, so a comparison with kIDs checks the order too.
QStringList IDsIn(const QJsonObject& configuration)
{
    QStringList ids;
    for (const QJsonValue& folder : configuration.value("folders").toArray())
        ids << folder.toObject().value("id").toString();
    return ids;
}

// The order is kept, which makes comparisons of ignored folders sensitive to it. A value that is
// no array, or is absent, gives an empty list.
QStringList Strings(const QJsonValue& list)
{
    QStringList texts;
    for (const QJsonValue& value : list.toArray())
        texts << value.toString();
    return texts;
}

// What a command could change of a folder entry. The client's post also writes its defaults of
// members the daemon left out, which is no change.
QJsonObject Facts(const QJsonObject& folder)
{
    // An absent folder has to stay an empty object. Without this exit an empty "devices" array
    // would still be inserted, and the result would not equal the {} expected after "remove".
    if (folder.isEmpty())
        return {};
    QJsonObject facts;
    for (const char* key : {"id", "label", "path", "type", "paused"})
        facts.insert(key, folder.value(key));
    QJsonArray devices;
    // Only the IDs are kept, in their order: a device lost, added or moved shows up, while other
    // members of a device entry do not count.
    for (const QJsonValue& device : folder.value("devices").toArray())
        devices.append(device.toObject().value("deviceID"));
    facts.insert("devices", devices);
    return facts;
}

// The marker keeps a file that can't be opened apart from an empty one, for which readAll would
// also give no bytes.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Folders whose IDs differ only in letter case, as the daemon may hold them: every command that
// acts on one folder changes that folder alone, in the daemon and on disk.
class TestCaseVariantFolders : public QObject {
    Q_OBJECT

    TestHome mHome;
    // One daemon serves all rows: it is started once in initTestCase and handed to Fresh before
    // each row.
    StandinDaemon mDaemon;

    Configuration* config() { return Configuration::GetInstance(); }

    QString PathOf(const QString& id) const { return QDir(mHome.path()).filePath(FolderName(id)); }
    QString IgnoreFileOf(const QString& id) const { return PathOf(id) + "/.tqignore"; }
    // The ID is part of the text, for example "# the rules of photos", so swapped or overwritten
    // ignore files are noticed.
    static QByteArray IgnoreTextOf(const QString& id) { return ("# the rules of " + id + "\n").toUtf8(); }

    QJsonObject DaemonConfig() { return mDaemon.get("/rest/system/config").json().object(); }

    // The two folders with their own ignore files, both shared with a second device, paused or
    // not, and these ignored folder IDs; fetched by the client and shown by the main window.
    void Serve(bool paused, const QStringList& ignoredFolders)
    {
        // A check that fails in here returns from Serve only and the test function carries on; its
        // comparison of the daemon's folder IDs comes right after.
        QJsonObject configuration = DaemonConfig();
        // value() returns a copy, so the changed object has to be put back. Starting from the
        // daemon's own object keeps the other gui members.
        QJsonObject gui = configuration.value("gui").toObject();
        gui["address"] = QStringLiteral("127.0.0.1:%1").arg(mDaemon.port());
        configuration["gui"] = gui;
        QJsonArray folders;
        // An earlier "remove" row may have deleted an ignore file in the same home. mkpath accepts
        // an existing directory and Truncate replaces old text, so each row starts from the same
        // files.
        for (const QString& id : kIDs) {
            QVERIFY(QDir().mkpath(PathOf(id)));
            QFile ignore(IgnoreFileOf(id));
            QVERIFY(ignore.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ignore.write(IgnoreTextOf(id));
            ignore.close();
            folders.append(QJsonObject{{"id", id}, {"label", FolderName(id)}, {"path", PathOf(id)},
                                       {"type", "sendreceive"}, {"paused", paused},
                                       {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}},
                                                              QJsonObject{{"deviceID", kStudio}}}}});
        }
        configuration["folders"] = folders;
        configuration["devices"] = QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}, {"name", "This Mac"}},
                                              QJsonObject{{"deviceID", kStudio}, {"name", "Studio"}}};
        configuration["ignoredFolders"] = QJsonArray::fromStringList(ignoredFolders);
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(configuration).toJson()).status, 200);
        // Settled takes any recorded POST to this address as the command's, so the record must be
        // empty before the command is given.
        mDaemon.clearRequests();
    }

    MainWindow* OpenMainWindow()
    {
        // The row count is part of the condition because a loaded configuration does not yet mean
        // a filled list. A timeout only warns; the test then stops at its RowOf check, since RowOf
        // gives -1 for a folder that is not listed.
        MainWindow* window = MainWindow::GetInstance();
        if (!QTest::qWaitFor([&] { return config()->configLoaded() && window->FoldersListbox->RowCount() == 2; }, 5000))
            qWarning("The folders were not listed");
        return window;
    }

    // Finds the row by the ID in its tag, with letter case respected, and skips rows whose tag is
    // no FolderListItem. Callers look the row up right before using it, as a refreshed list may be
    // in another order.
    int RowOf(MainWindow* window, const QString& id)
    {
        for (int row = 0; row < window->FoldersListbox->RowCount(); ++row) {
            const auto item = std::dynamic_pointer_cast<FolderListItem>(window->FoldersListbox->RowTagAt(row));
            if (item && item->id == id)
                return row;
        }
        return -1;
    }

    // Hands the controller a menu choice without opening a menu. The action carries nothing but
    // its caption, so the text must be exactly the one the controller knows. It lives on the stack
    // and is gone after the call.
    static void Choose(ListController* controller, const QString& caption, int row)
    {
        QAction action(caption);
        controller->HandleContextMenuSelection(&action, row, 0);
    }

    // Until the post that the command sent and the fresh read that follows it are through.
    bool Settled()
    {
        // Waiting for idleness alone could end too early, since the client may still be idle
        // before it has sent anything. So the post must be seen first, and only then do the state
        // checks mean that the work is over. Each wait has its own 5 seconds.
        const bool posted = QTest::qWaitFor([&] {
            for (const StandinDaemon::Request& request : mDaemon.requests("/rest/system/config"))
                if (request.method == QLatin1String("POST"))
                    return true;
            return false;
        }, 5000);
        return posted && QTest::qWaitFor([&] {
            return config()->state == 0 && ConfigurationSync::GetInstance()->state == 0
                   && !config()->InSyncRetryScheduled()
                   && SystemController::GetInstance()->state() == States::Idle;
        }, 5000);
    }

    // A closed window can remain among the top-level widgets until it is deleted, so only a
    // visible one counts. Gives null when none is open.
    static EditFolderWindow* OpenEditWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* edit = qobject_cast<EditFolderWindow*>(widget); edit && edit->isVisible())
                return edit;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The daemon's home is where the preferences window reads config.xml.
        mDaemon.setHomePath(App::supportFolder());
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
    }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        mDaemon.setInSync(true);
        WindowTestEnv::Fresh();
        // mMyID is not a member of this class and would keep its value into the next row, which is
        // why cleanup clears it.
        mMyID = mDaemon.myID();
    }

    void cleanup()
    {
        // The loop runs over a copy, so it stays valid even if a window leaves the shared list
        // while being deleted.
        const QList<FolderStatusWindow*> open = FolderCalls::FolderStatusWindows;
        for (FolderStatusWindow* window : open)
            delete window;
        // A check that fails halfway through "edit" leaves the window open, and OpenEditWindow
        // could then return it in a later row.
        if (EditFolderWindow* edit = OpenEditWindow())
            delete edit;
        // The "ignore" rows expect exactly one invite and read it at index 0, so none may be left
        // over.
        Invitations::FolderInvites.clear();
        WindowTestEnv::Clear();
        mMyID.clear();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void aCommandChangesTheChosenFolderOnly_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("chosen");
        // Seven commands times two folders make 14 rows, such as "pause Photos". Both folders are
        // needed: a lookup that ignored case and took the first match would be right for "photos",
        // which is listed first, and wrong only for "Photos".
        for (const char* command : {"pause", "resume", "edit", "remove", "status window", "ignore", "unignore"}) {
            for (const QString& id : kIDs)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(command, id))) << QString(command) << id;
        }
    }

    void aCommandChangesTheChosenFolderOnly()
    {
        QFETCH(QString, command);
        QFETCH(QString, chosen);
        const QString other = Other(chosen);
        const bool startPaused = command == "resume";
        // With "photos" chosen, "ignore" starts from ["Photos"] and must end with ["Photos",
        // "photos"], so a duplicate check that ignored case would fail. "unignore" starts from
        // both and must leave ["Photos"].
        QStringList ignored;
        if (command == "ignore")
            ignored = {other};
        else if (command == "unignore")
            ignored = kIDs;
        Serve(startPaused, ignored);
        // Taken before the client does anything. The ID check makes sure that the daemon really
        // holds two folders, without which the later comparisons would prove nothing.
        const QJsonObject before = DaemonConfig();
        QCOMPARE(IDsIn(before), kIDs);
        MainWindow* window = OpenMainWindow();
        QVERIFY(RowOf(window, chosen) >= 0 && RowOf(window, other) >= 0);
        ScriptedAnswerer user;

        if (command == "pause" || command == "resume") {
            Choose(window->FoldersController, startPaused ? "Unpause Folder" : "Pause Folder", RowOf(window, chosen));
        } else if (command == "edit") {
            Choose(window->FoldersController, "Edit Folder", RowOf(window, chosen));
            EditFolderWindow* edit = OpenEditWindow();
            QVERIFY(edit);
            // ID and path together show that the window was opened for the chosen folder, before
            // anything is saved from it.
            QCOMPARE(edit->SelectFolderContainer->FolderIDField->text(), chosen);
            QCOMPARE(edit->folderObject->path, PathOf(chosen));
            edit->SelectFolderContainer->SelectFolderField->setText("Edited");
            edit->AddFolderOKCancelButton->ActionButton()->click();
            QVERIFY(!edit->isVisible());
        } else if (command == "remove") {
            // The answer must be queued before the command, because the dialog has already been
            // answered by the time Choose returns.
            user.Queue(ScriptedAnswerer::Click("OK"));
            Choose(window->FoldersController, "Remove Folder", RowOf(window, chosen));
            QCOMPARE(user.dialogs.size(), 1);
        } else if (command == "status window") {
            // A window of each folder; the chosen one's pause button pauses its folder alone.
            Choose(window->FoldersController, "View Status", RowOf(window, other));
            Choose(window->FoldersController, "View Status", RowOf(window, chosen));
            QCOMPARE(FolderCalls::FolderStatusWindows.size(), 2);
            // The other folder's window was opened first and is at index 0. The ID text and path
            // checked next confirm that index 1 is the chosen one.
            FolderStatusWindow* otherWindow = FolderCalls::FolderStatusWindows.at(0);
            FolderStatusWindow* chosenWindow = FolderCalls::FolderStatusWindows.at(1);
            QCOMPARE(chosenWindow->FolderIDText->text(), chosen);
            QCOMPARE(chosenWindow->folderObject()->path, PathOf(chosen));
            // Figures of the other folder alone are not this window's.
            const QString at = "2026-03-05T14:07:09Z";
            // The update is keyed by the other ID only. A window that looked up its figures
            // without regard to case would now show b.jpg, so the text must stay as it was.
            const QString shown = chosenWindow->LastChange->text();
            chosenWindow->Update({{other, QVariantMap{{"lastFile", QVariantMap{{"at", at}, {"filename", "b.jpg"}}},
                                                      {"lastScan", at}}}});
            QCOMPARE(chosenWindow->LastChange->text(), shown);
            chosenWindow->PauseFolderButton->click();
            QVERIFY(chosenWindow->ListboxPausedCover->isVisible());
            QVERIFY(!otherWindow->ListboxPausedCover->isVisible());
            // Looks at the client's own copy right after the click, before Settled waits for the
            // reread that could replace it.
            QVERIFY(!config()->GetFolderByID(other)->paused);
        } else if (command == "ignore") {
            // An offer of the chosen folder from a third device, over the daemon's rejections.
            ActivityTracker::GetInstance();
            // The other ID is already ignored here, so a filter that disregarded case would drop
            // this offer and no row would appear. The check runs asynchronously, hence the
            // retrying comparisons for its state and for the invite.
            mDaemon.appendRejected("FolderRejected", QJsonObject{{"folder", chosen}, {"folderLabel", "Offered " + chosen},
                                                                 {"device", kPhone}, {"deviceName", "Phone"}});
            RejectedEvents* rejected = RejectedEvents::GetInstance();
            rejected->Check();
            QTRY_COMPARE(rejected->state(), States::Idle);
            QTRY_COMPARE(window->FolderInvitesListbox->RowCount(), 1);
            QCOMPARE(Invitations::FolderInvites.at(0)->id, chosen);
            Choose(window->FolderInvitesController, "Ignore Invite", 0);
        } else if (command == "unignore") {
            // Runs while ShowModal is waiting, so it has to be queued first. The reference to
            // chosen stays valid because ShowModal returns within the same block.
            user.Queue([&chosen](QDialog& dialog) {
                auto* preferences = qobject_cast<PreferencesWindow*>(&dialog);
                QVERIFY(preferences);
                ListView* list = preferences->ChooseFoldersContainer->FolderListbox;
                QCOMPARE(list->RowCount(), 2);
                // Both IDs are listed, and only the row whose text is exactly the chosen ID gets
                // the action; a match without regard to case would act on both.
                for (int row = 0; row < list->RowCount(); ++row) {
                    if (list->CellTextAt(row, 1) == chosen)
                        list->controller->HandleRowActionRequest(row);
                }
                preferences->SavePreferencesButton->ActionButton()->click();
            });
            PreferencesWindow::ShowModal();
        }
        QVERIFY(Settled());

        // The daemon: the chosen folder changed as asked, the other one is as it was.
        const QJsonObject after = DaemonConfig();
        QCOMPARE(Facts(FolderIn(after, other)), Facts(FolderIn(before, other)));
        // Starts from the old facts and changes one member, so an unasked change fails as well.
        // After "edit" of "photos", only the label may differ: "Edited" for "photos-a".
        QJsonObject expected = Facts(FolderIn(before, chosen));
        QStringList expectedIgnored = ignored;
        if (command == "pause" || command == "status window")
            expected["paused"] = true;
        else if (command == "resume")
            expected["paused"] = false;
        else if (command == "edit")
            expected["label"] = "Edited";
        else if (command == "remove")
            expected = {};
        else if (command == "ignore")
            expectedIgnored << chosen;
        else if (command == "unignore")
            expectedIgnored.removeOne(chosen);
        QCOMPARE(Facts(FolderIn(after, chosen)), expected);
        // FolderIn stops at the first match, so a doubled or additional entry would go unnoticed
        // without this count.
        QCOMPARE(IDsIn(after).size(), command == "remove" ? 1 : 2);
        QCOMPARE(Strings(after.value("ignoredFolders")), expectedIgnored);

        // The client read it back the same way; the list still shows the other folder.
        QVERIFY(config()->GetFolderByID(other));
        QCOMPARE(config()->GetFolderByID(other)->path, PathOf(other));
        QCOMPARE(bool(config()->GetFolderByID(chosen)), command != "remove");
        // The list may be refilled a little after the configuration has been read, so this check
        // retries.
        QTRY_VERIFY(RowOf(window, other) >= 0);

        // On disk: only a removed folder loses its ignore file.
        QCOMPARE(Read(IgnoreFileOf(other)), IgnoreTextOf(other));
        QCOMPARE(Read(IgnoreFileOf(chosen)), command == "remove" ? QByteArray("<missing>") : IgnoreTextOf(chosen));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it; linking would fail without it.
QTEST_MAIN(TestCaseVariantFolders)
#include "tst_casevariantfolders.moc"
