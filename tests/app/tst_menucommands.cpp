#include "base/App.h"
#include "ui/folderstatus/FolderCalls.h"
#include "app/MenuCommands.h"
#include "app/AppShell.h"
#include "widgetkit/MainMenuBar.h"
#include "base/WindowHooks.h"
#include "common/ConnectionSettings.h"
#include "common/NilObjectException.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/SystemController.h"
#include "platform/SpecialFolders.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "widgetkit/ExternalOpener.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {
// Eight groups of seven characters. The tests only compare it as text: in the mail body, on the
// label and on the clipboard.
const QString kDeviceID = QStringLiteral("ABCDEFG-HIJKLMO-OPQRSTU-VWXYZ27-4567ABC-DEFGHIY-KLMNOPQ-RSTUVQT");

// A folder record that only notes which disk operation ran on it.
class RecordingFolder : public tavrin::Folder {
public:
    // The log belongs to the test and several records may share one, so the order of its entries
    // is the order in which the records were visited.
    RecordingFolder(QString name, QStringList* log, bool failRemoval = false)
        : mName(std::move(name)), mLog(log), mFailRemoval(failRemoval)
    {
    }
    // A const override can still record its call, because the log is reached through a pointer and
    // is no part of the record.
    void writeIgnoredFilesList() const override { *mLog << "ignore " + mName; }
    void SetIconStandard() const override { *mLog << "icon " + mName; }
    void RemoveCustomIcon() const override
    {
        // Thrown before the entry is written, so a failing record leaves no trace and the log
        // names only the removals that went through.
        if (mFailRemoval)
            throw tavrin::RuntimeException(QStringLiteral("icon removal failed"));
        *mLog << "unicon " + mName;
    }

private:
    QString mName;
    QStringList* mLog;
    bool mFailRemoval;
};

// Reads the caption from the live menu by the action's object name. Neither the menu nor the
// action is checked for null, so the menu bar has to be built before this is called.
QString pauseCaption()
{
    return MainMenuBar::ActionsMenu()->findChild<QAction*>("ActionsPause")->text();
}

// Turns the address of an int into a window's identity. With slots taken from one array, a hook
// can cast the pointer back and subtract the array's start to learn which window it was given: the
// address of cells[2] gives 2.
FolderStatusWindow* fakeWindow(int& slot)
{
    // The folder status windows are only passed to the hooks, never used here.
    return reinterpret_cast<FolderStatusWindow*>(&slot);
}
} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row of a _data() function.
class TestMenuCommands : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that each test gets a new home and cleanup() decides when the old one
    // goes.
    std::unique_ptr<TestHome> mHome;

    void resetAll()
    {
        AppShell::ResetForTests();
        tavrin::Configuration::ResetForTests();
        tavrin::SystemController::ResetForTests();
        tavrin::mMyID.clear();
        tavrin::mAPIKey.clear();
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mSSL = false;
    }

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        resetAll();
        // Called for its effect, not its result: the menu has to be there before the handlers are
        // attached to its items.
        MainMenuBar::GetInstance();
        tavrin::MenuCommands::_ApplicationAddMenuHandlers();
    }
    void cleanup()
    {
        // The shared objects are reset while the home still exists; it is taken down last.
        resetAll();
        mHome.reset();
    }

    // One menu item does both jobs: the caption tells which request the next choice will send, and
    // it changes with the choice itself.
    void pauseThenResumeAgainstTheDaemon()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        tavrin::mMyID = daemon.myID();

        QCOMPARE(pauseCaption(), QStringLiteral("Pause"));
        QVERIFY(MainMenuBar::Choose("ActionsPause", nullptr));
        QCOMPARE(pauseCaption(), QStringLiteral("Resume"));
        const auto paused = daemon.waitForRequests("/rest/system/pause", 1);
        QCOMPARE(paused.size(), 1);
        QCOMPARE(paused.first().method, QStringLiteral("POST"));
        QCOMPARE(paused.first().header("X-API-Key"), daemon.apiKey());
        // The first call has to be over before the item is chosen again. A choice made while it is
        // outstanding would turn the caption but send no resume request.
        QTRY_COMPARE(tavrin::SystemController::GetInstance()->state(), tavrin::States::Idle);

        QVERIFY(MainMenuBar::Choose("ActionsPause", nullptr));
        QCOMPARE(pauseCaption(), QStringLiteral("Pause"));
        QCOMPARE(daemon.waitForRequests("/rest/system/resume", 1).size(), 1);
    }

    void aSecondChoiceWhileOutstandingSendsNothing()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        // The late answer keeps the first request outstanding while the second choice is made.
        daemon.script("/rest/system/pause", StandinDaemon::Answer::delayed(800));

        // No device ID known yet: the request still goes and the caption still toggles.
        QVERIFY(MainMenuBar::Choose("ActionsPause", nullptr));
        QVERIFY(MainMenuBar::Choose("ActionsPause", nullptr));
        // Two choices take the caption from Pause to Resume and back, though only one request goes
        // out: it follows the choices, not the answers.
        QCOMPARE(pauseCaption(), QStringLiteral("Pause"));
        QCOMPARE(daemon.waitForRequests("/rest/system/pause", 1).size(), 1);
        // That something was not sent can only be judged once the outstanding call has ended; a
        // request held back until then would show up in the checks below.
        QTRY_COMPARE_WITH_TIMEOUT(tavrin::SystemController::GetInstance()->state(), tavrin::States::Idle, 60000);
        QVERIFY(daemon.requests("/rest/system/resume").isEmpty());
        QCOMPARE(daemon.requests("/rest/system/pause").size(), 1);
    }

    // The command looks up its own menu item to change the caption. It is called directly here, as
    // there is no menu left to choose it from.
    void pauseWithoutTheActionsMenuFails()
    {
        MainMenuBar::ResetForTests();
        tavrin::MenuCommands::_ApplicationAddMenuHandlers();
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, tavrin::MenuCommands::_ActionsPause_Action());
    }

    void restartAsksTheDaemon()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        QVERIFY(MainMenuBar::Choose("ActionsRestart", nullptr));
        // A wait held at the stand-in ends with its restart, so look once it is back.
        QVERIFY(daemon.waitForRestart());
        const auto seen = daemon.requests("/rest/system/restart");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().method, QStringLiteral("POST"));
    }

    void emailOfTheDeviceID_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("known ID") << kDeviceID;
        // Without an ID the mail is still opened, its body ending after the introductory text.
        QTest::newRow("no ID yet") << QString();
    }
    void emailOfTheDeviceID()
    {
        QFETCH(QString, id);
        tavrin::mMyID = id;
        // Stands in for the user and for the programs that open addresses: it notes each address
        // and each box instead of letting them reach the desktop.
        ScriptedAnswerer user;
        QVERIFY(MainMenuBar::Choose("emailDeviceID", nullptr));
        QCOMPARE(user.urls.size(), 1);
        const QUrl url = user.urls.first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        // No recipient is filled in; an address for one would stand in the path of a mailto link.
        QVERIFY(url.path().isEmpty());
        const QUrlQuery query(url);
        // Full decoding turns the percent codes back into blanks and line ends, so the values can
        // be compared with plain text.
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("tavrin Device ID"));
        QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded),
                 QStringLiteral("Please find my Device ID: \n\n") + id);
        // Blanks and line ends travel encoded.
        const QString encoded = url.toString(QUrl::FullyEncoded);
        // The subject, for one, travels as "tavrin%20Device%20ID".
        QVERIFY(!encoded.contains(' '));
        QVERIFY(!encoded.contains('\n'));
        QVERIFY(encoded.startsWith("mailto:?subject="));
    }

    void helpItemsOpenTheirPages()
    {
        ScriptedAnswerer user;
        QVERIFY(MainMenuBar::Choose("HelpFAQ", nullptr, 1));
        QVERIFY(MainMenuBar::Choose("HelpSupport", nullptr));
        QVERIFY(MainMenuBar::Choose("openAdminPortal", nullptr));
        QCOMPARE(user.urls.size(), 3);
        // FAQ and Support lead to the same page, which is why both of their rows in the next test
        // name the support site.
        QCOMPARE(user.urls.at(0), user.urls.at(1));
        QCOMPARE(user.urls.at(0).path(), QStringLiteral("/"));
        QCOMPARE(user.urls.at(2), QUrl(tavrin::kAdminPortalUrl()));
        QVERIFY(user.dialogs.isEmpty());
    }

    // Nothing on the computer takes the address: each command says so in one box that names
    // what could not be opened, instead of doing nothing.
    void openingCommandsWithoutAProgramSaySo_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("named");
        const QString link = tavrin::ExternalOpener::kNoProgramForLinkLS();
        // The box shows the address in its display form, so the expected text is derived in the
        // same way.
        QTest::newRow("FAQ") << "HelpFAQ" << link << QUrl(tavrin::MenuCommands::SupportSiteUrl()).toDisplayString();
        QTest::newRow("Support") << "HelpSupport" << link << QUrl(tavrin::MenuCommands::SupportSiteUrl()).toDisplayString();
        QTest::newRow("portal") << "openAdminPortal" << link << QUrl(tavrin::kAdminPortalUrl()).toDisplayString();
        // The mail command has a sentence of its own, since a mail program is what is lacking
        // here.
        QTest::newRow("e-mail the device ID") << "emailDeviceID" << tavrin::ExternalOpener::kNoMailProgramLS() << "";
    }
    void openingCommandsWithoutAProgramSaySo()
    {
        QFETCH(QString, item);
        QFETCH(QString, said);
        QFETCH(QString, named);
        // Any text contains an empty string, so without this check an empty message would let the
        // comparison below pass.
        QVERIFY(!said.isEmpty());
        ScriptedAnswerer user;
        // Opening now reports failure, yet the address is still noted; the test can tell a failed
        // attempt from none at all.
        user.openUrlResult = false;
        QVERIFY(MainMenuBar::Choose(item, nullptr, 1));
        QCOMPARE(user.urls.size(), 1);
        QCOMPARE(user.dialogs.size(), 1);
        // The labels are joined so that the sentence and the address are found whichever label
        // holds them.
        const QString text = user.dialogs.at(0).labels.join('\n');
        QVERIFY2(text.contains(said), qPrintable(text));
        QVERIFY2(text.contains(named), qPrintable(text));
    }

    void preferencesRecordsTheShiftKeyEachTime()
    {
        bool shift = true;
        QList<bool> seenByWindow;
        // Takes the place of the keyboard. The variable is captured by reference, so changing it
        // between two choices acts like pressing or releasing the key.
        tavrin::MenuCommands::shiftKeyProbeForTests = [&] { return shift; };
        // Notes the flag at the moment the window is asked for, which shows that the command sets
        // it before showing the window. The second entry, false, shows that an earlier Shift does
        // not stick.
        App::Windows().showPreferencesWindow = [&] { seenByWindow << App::advancedPrefsAvailable; };
        QVERIFY(MainMenuBar::Choose("Preferences", nullptr));
        shift = false;
        QVERIFY(MainMenuBar::Choose("Preferences", nullptr));
        QCOMPARE(seenByWindow, (QList<bool>{true, false}));
        QVERIFY(!App::advancedPrefsAvailable);
    }

    // No hook and no event watcher is set here. The commands must pass over what is absent, still
    // report success and trouble the user with nothing.
    void commandsWithoutTheirWindowDoNothingVisible()
    {
        ScriptedAnswerer user;
        QVERIFY(tavrin::MenuCommands::_Preferences_Action());
        QVERIFY(tavrin::MenuCommands::_viewActivity_Action());
        QVERIFY(tavrin::MenuCommands::_ActionsTest_Action());
        QVERIFY(user.dialogs.isEmpty());
        QVERIFY(user.urls.isEmpty());
    }

    void activityOpensOneWindowPerChoice()
    {
        int opened = 0;
        App::Windows().showActivityWindow = [&] { ++opened; };
        for (int i = 0; i < 3; ++i)
            QVERIFY(tavrin::MenuCommands::_viewActivity_Action());
        // The command calls the hook at each choice and keeps no window back for reuse.
        QCOMPARE(opened, 3);
    }

    void testShowsTheEventWatcherWhenThereIsOne()
    {
        // A new widget is hidden, so only the command can have made it visible.
        QWidget watcher;
        tavrin::MenuCommands::eventWatcher = &watcher;
        QVERIFY(tavrin::MenuCommands::_ActionsTest_Action());
        QVERIFY(watcher.isVisible());
    }

    void showDeviceIDShowsAndCopiesTheID()
    {
        tavrin::mMyID = kDeviceID;
        ScriptedAnswerer user;
        QString labelText;
        QStringList clipboard;
        // Runs while Choose() below has the box open. What it finds is kept in the test's own
        // variables, because a check that fails in here leaves only this function, not the test.
        user.Queue([&](QDialog& dialog) {
            labelText = dialog.findChild<QLabel*>("idLabel")->text();
            auto* copy = dialog.findChild<QPushButton*>("PushButton2");
            copy->click();
            clipboard << QGuiApplication::clipboard()->text();
            // Read afresh at each press.
            tavrin::mMyID = QStringLiteral("changed");
            copy->click();
            clipboard << QGuiApplication::clipboard()->text();
            // Copying leaves the box open; Escape is what closes it and lets Choose() return.
            QVERIFY(dialog.isVisible());
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
        });
        QVERIFY(MainMenuBar::Choose("showDeviceID", nullptr));
        QCOMPARE(labelText, kDeviceID);
        QCOMPARE(clipboard, (QStringList{kDeviceID, QStringLiteral("changed")}));
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().title, QStringLiteral("Device ID"));
        QCOMPARE(user.dialogs.first().size, QSize(604, 100));
    }

    void folderCommandsVisitEveryFolderInOrder_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("operation");
        // The second column is the word RecordingFolder writes for the operation, so the expected
        // entries can be put together from it: "ignore a", "ignore b", "ignore c".
        QTest::newRow("ignore files") << "ActionsAddtqignorefiles" << "ignore";
        QTest::newRow("set icons") << "ActionsSetFolderIcon" << "icon";
        QTest::newRow("remove icons") << "ActionsRemoveFolderIcons" << "unicon";
    }
    void folderCommandsVisitEveryFolderInOrder()
    {
        QFETCH(QString, command);
        QFETCH(QString, operation);
        QStringList log;
        // The commands find the folders through App::config and fail without it.
        App::config = tavrin::Configuration::GetInstance();
        App::config->folders = {std::make_shared<RecordingFolder>("a", &log), std::make_shared<RecordingFolder>("b", &log),
                                std::make_shared<RecordingFolder>("c", &log)};
        QVERIFY(MainMenuBar::Choose(command, nullptr));
        QCOMPARE(log, (QStringList{operation + " a", operation + " b", operation + " c"}));

        log.clear();
        // An empty list is no error: the command succeeds and touches nothing.
        App::config->folders.clear();
        QVERIFY(MainMenuBar::Choose(command, nullptr));
        QVERIFY(log.isEmpty());
    }

    void folderCommandsFailOnAMissingClientOrEntry()
    {
        QStringList log;
        // Has to come before App::config is set below, as the missing client is what makes it
        // fail.
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, tavrin::MenuCommands::_ActionsAddtqignorefiles_Action());
        App::config = tavrin::Configuration::GetInstance();
        // The empty entry stands in the middle to show both sides of the failure: "a" has its
        // icon, "c" is never reached.
        App::config->folders = {std::make_shared<RecordingFolder>("a", &log), nullptr,
                                std::make_shared<RecordingFolder>("c", &log)};
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, tavrin::MenuCommands::_ActionsSetFolderIcon_Action());
        // What ran before the failure stays done.
        QCOMPARE(log, QStringList{"icon a"});
    }

    void iconRemovalFailureStopsTheLoop()
    {
        QStringList log;
        App::config = tavrin::Configuration::GetInstance();
        App::config->folders = {std::make_shared<RecordingFolder>("a", &log),
                                std::make_shared<RecordingFolder>("b", &log, true),
                                std::make_shared<RecordingFolder>("c", &log)};
        // The error leaves the command and reaches its caller. "b" throws before it logs and "c"
        // is not visited, so only "a" is on record.
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, tavrin::MenuCommands::_ActionsRemoveFolderIcons_Action());
        QCOMPARE(log, QStringList{"unicon a"});
    }

    void revealOpensOnlyExistingFolders()
    {
        ScriptedAnswerer user;
        QTemporaryDir folder;
        tavrin::FolderCalls::RevealFolderOnDisk(folder.path());
        // A folder that is gone is passed over without a word, so two calls yield one address.
        tavrin::FolderCalls::RevealFolderOnDisk(folder.path() + QStringLiteral("/gone"));
        QCOMPARE(user.urls.size(), 1);
        QCOMPARE(user.urls.first(), QUrl::fromLocalFile(folder.path()));

        // "~" stands for the home folder, as the daemon reads it.
        QVERIFY(QDir(tavrin::platform::SpecialFolders::Home()).mkpath("Sync/Docs"));
        user.urls.clear();
        tavrin::FolderCalls::RevealFolderOnDisk("~/Sync/Docs");
        tavrin::FolderCalls::RevealFolderOnDisk("~/Sync/Missing");
        QCOMPARE(user.urls, QList<QUrl>{QUrl::fromLocalFile(
                                tavrin::platform::SpecialFolders::Home() + QStringLiteral("/Sync/Docs"))});
    }

    void deviceStatusReachesEveryFolderStatusWindow()
    {
        int cells[3] = {};
        QStringList seen;
        App::Windows().updateDeviceStatus = [&](FolderStatusWindow* window, const QString& id, const QString& status) {
            // Gives the window's place in the array, which the entries start with: "1 D online" is
            // the second window.
            const int which = int(reinterpret_cast<int*>(window) - cells);
            seen << QStringLiteral("%1 %2 %3").arg(which).arg(id, status);
            // Throws after the entry is written, so the failing window still appears in the list
            // while the third does not.
            if (which == 1)
                throw tavrin::RuntimeException(QStringLiteral("row gone"));
        };
        // With no window registered the hook is not called at all.
        tavrin::FolderCalls::updateDeviceStatusAppWide("D", "online");
        QVERIFY(seen.isEmpty());
        tavrin::FolderCalls::FolderStatusWindows = {fakeWindow(cells[0]), fakeWindow(cells[1]), fakeWindow(cells[2])};
        // A failure ends the loop quietly.
        tavrin::FolderCalls::updateDeviceStatusAppWide("D", "online");
        QCOMPARE(seen, (QStringList{"0 D online", "1 D online"}));
    }

    void pausingAFolderPostsTheConfigurationToTheDaemon()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        QTemporaryDir folderOnDisk;
        // The daemon takes the configuration as a whole, so the folder is added to what it already
        // holds and everything is posted back.
        QJsonObject config = daemon.get("/rest/system/config").json().object();
        QJsonArray folders = config.value("folders").toArray();
        folders.append(QJsonObject{{"id", "abcde-12345"}, {"label", "Docs"}, {"path", folderOnDisk.path()},
                                   {"type", "sendreceive"}, {"paused", false}, {"devices", QJsonArray()}});
        config.insert("folders", folders);
        QCOMPARE(daemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);

        App::config = tavrin::Configuration::GetInstance();
        App::config->RequestConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(App::config->GetFolderByID("abcde-12345") != nullptr, 60000);
        QTRY_COMPARE(App::config->state, 0);
        // Setting up and loading used the same path as the pause will. Clearing once the client
        // has settled leaves only the pause's own two requests to count.
        daemon.clearRequests();

        QStringList listSeen;
        App::Windows().pauseStatusUpdate = [&](const QString& id, bool paused) {
            listSeen << QStringLiteral("%1 %2").arg(id).arg(paused);
        };
        tavrin::FolderCalls::PauseOrResumeFolder("abcde-12345", true);
        // The folder list hears of the pause at once, before the requests are waited for. The flag
        // is written as a number, so true reads "1".
        QCOMPARE(listSeen, QStringList{"abcde-12345 1"});
        // The configuration is read first, then posted.
        const auto requests = daemon.waitForRequests("/rest/system/config", 2);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QCOMPARE(requests.last().method, QStringLiteral("POST"));
        // Stays false if the folder is missing from the post, so a lost entry fails the test just
        // as an unpaused one does.
        bool pausedInPost = false;
        for (const QJsonValue folder : requests.last().json().object().value("folders").toArray()) {
            if (folder.toObject().value("id") == QLatin1String("abcde-12345"))
                pausedInPost = folder.toObject().value("paused").toBool();
        }
        QVERIFY(pausedInPost);
    }

    void pausingAFolderReachesItsWindowsAndTheFolderList()
    {
        int cells[3] = {};
        QStringList seen;
        App::config = tavrin::Configuration::GetInstance();
        // The middle window shows another folder; the first and the last show "f1" and are the
        // ones a pause of it should reach.
        App::Windows().folderIDOf = [&](FolderStatusWindow* window) {
            return reinterpret_cast<int*>(window) == &cells[1] ? QStringLiteral("other") : QStringLiteral("f1");
        };
        App::Windows().setPausedStatus = [&](FolderStatusWindow* window, bool paused) {
            seen << QStringLiteral("window %1 %2").arg(int(reinterpret_cast<int*>(window) - cells)).arg(paused);
        };
        App::Windows().pauseStatusUpdate = [&](const QString& id, bool paused) {
            seen << QStringLiteral("list %1 %2").arg(id).arg(paused);
        };

        // Before the daemon's settings are read a pause is refused with a word to the user, and no
        // window changes.
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        {
            // This answerer lives only for the refused pause, whose one box it takes.
            ScriptedAnswerer user;
            tavrin::FolderCalls::PauseOrResumeFolder("f1", true);
            QCOMPARE(user.dialogs.size(), 1);
            QVERIFY(seen.isEmpty());
        }
        QTemporaryDir folderOnDisk;
        QJsonObject config = daemon.get("/rest/system/config").json().object();
        // Replaces the whole list, so "f1" is the only folder the daemon has.
        config.insert("folders", QJsonArray{QJsonObject{{"id", "f1"}, {"path", folderOnDisk.path()}}});
        QCOMPARE(daemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        App::config->RequestConfiguration();
        QTRY_VERIFY(App::config->configLoaded());

        tavrin::FolderCalls::PauseOrResumeFolder("f1", true);
        // No window is registered yet, so only the folder list is told.
        QCOMPARE(seen, QStringList{"list f1 1"});

        seen.clear();
        tavrin::FolderCalls::FolderStatusWindows = {fakeWindow(cells[0]), fakeWindow(cells[1]), fakeWindow(cells[2])};
        tavrin::FolderCalls::PauseOrResumeFolder("f1", false);
        // Windows are told first, in their order, and the folder list last. Window 1 is left out
        // because it shows the other folder.
        QCOMPARE(seen, (QStringList{"window 0 0", "window 2 0", "list f1 0"}));

        // A failing window ends that loop; the folder list is still told.
        seen.clear();
        App::Windows().setPausedStatus = [&](FolderStatusWindow*, bool) {
            seen << "throwing window";
            throw tavrin::RuntimeException(QStringLiteral("window gone"));
        };
        tavrin::FolderCalls::PauseOrResumeFolder("f1", true);
        // The first window throws, so the third is not told, but the error stays inside the call
        // and the list still gets its word.
        QCOMPARE(seen, (QStringList{"throwing window", "list f1 1"}));
        QTRY_COMPARE(App::config->state, 0);
    }
};

// Supplies main() with a QApplication, which the menus, boxes and clipboard need.
QTEST_MAIN(TestMenuCommands)
#include "tst_menucommands.moc"
