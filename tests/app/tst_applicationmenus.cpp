// The real main window's menu bar, with the hooks that main installs, against the stand-in
// daemon: every menu opens (also when the titles do not fit the bar), the shortcuts reach the
// window, each command does what the user expects, and Remove Folder asks before it removes.

#include "base/App.h"
#include "app/AppShell.h"
#include "app/ApplicationHooks.h"
#include "widgetkit/MainMenuBar.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "daemonclient/SystemController.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QtTest>

using namespace tavrin;

namespace {
// Object names by which the test looks the menus up in the bar; a failed check prints the name, so
// it tells which menu is at fault.
const QStringList kMenus = {"FileMenu", "EditMenu", "ActionsMenu", "ViewMenu", "HelpMenu"};
} // namespace

class TestApplicationMenus : public QObject {
    Q_OBJECT

    TestHome mHome;
    // Declared after mHome and therefore destroyed before it.
    StandinDaemon mDaemon;

    // Shows the window and waits until it is active, because key events reach shortcuts only in an
    // active window. QVERIFY cannot be used in a function that returns a value, so a timeout gives
    // nullptr and the callers check it.
    MainWindow* OpenWindow()
    {
        MainWindow* window = MainWindow::GetInstance();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        return window;
    }

    // Gives nullptr when the window's menu bar is of another type.
    MainMenuBar* BarOf(MainWindow* window) { return qobject_cast<MainMenuBar*>(window->menuBar()); }

    // The popup in which the bar keeps the titles that do not fit; nullptr while all fit.
    static QMenu* OverflowPopup(MainMenuBar* bar)
    {
        // The popup is told apart by its empty object name, so a menu made a direct child of the
        // bar must have a name or it would be taken for the popup. Submenus deeper down are not
        // searched.
        for (QMenu* menu : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (menu->objectName().isEmpty())
                return menu;
        }
        return nullptr;
    }

    void PostFolder(const QString& id, const QString& label)
    {
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        const QString path = mHome.path() + "/" + label;
        QDir().mkpath(path);
        config["folders"] = QJsonArray{QJsonObject{{"id", id}, {"label", label}, {"path", path},
                                                   {"type", "sendreceive"}, {"devices", QJsonArray()}}};
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
    }

    // Reading the configuration uses the same path as writing it, so only the POST requests count
    // as changes.
    QList<StandinDaemon::Request> configPosts()
    {
        QList<StandinDaemon::Request> posts;
        for (const auto& request : mDaemon.requests("/rest/system/config"))
            if (request.method == QLatin1String("POST"))
                posts << request;
        return posts;
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        MainWindow::ResetForTests();
        Configuration::ResetForTests();
        MainMenuBar::ResetForTests();
        AppShell::ResetForTests();
        QVERIFY(DaemonClientTestEnv::Fresh(mDaemon));
        MainWindowHooks::ResetForTests();
        // What main does before the event loop starts.
        InstallApplicationHooks();
        // Set again for every test, because the Configuration instance was reset a few lines
        // above.
        App::config = Configuration::GetInstance();
        mMyID = mDaemon.myID();
    }

    // The window goes first, ahead of the configuration, client and hooks it was opened with.
    void cleanup()
    {
        MainWindow::ResetForTests();
        Configuration::ResetForTests();
        DaemonClientTestEnv::ResetAll();
        MainMenuBar::ResetForTests();
        MainWindowHooks::ResetForTests();
        AppShell::ResetForTests();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    // Titles that do not fit go to the bar's overflow popup; they stay enabled there, so every
    // menu opens and the shortcuts of their items work.
    void everyMenuOpensWhenTheTitlesDoNotFit()
    {
        MainWindow* window = OpenWindow();
        QVERIFY(window);
        MainMenuBar* bar = BarOf(window);
        QVERIFY(bar);
        QFont large = bar->font();
        // At 48 points the titles need more width than the bar has, which makes the bar move some
        // of them to the popup.
        large.setPointSize(48);
        bar->setFont(large);
        // The bar is laid out again only when events are processed, so the popup is waited for.
        QTRY_VERIFY(OverflowPopup(bar) && !OverflowPopup(bar)->actions().isEmpty());
        // Run once the popup is filled, so that the states checked below are those given to titles
        // that already sit in it.
        bar->UpdateEnabledStates();

        QMenu* overflow = OverflowPopup(bar);
        for (QAction* title : overflow->actions())
            QVERIFY2(title->isEnabled(), qPrintable(title->objectName()));
        for (const QString& name : kMenus) {
            QMenu* menu = bar->Menu(name);
            QVERIFY2(menu && menu->menuAction()->isEnabled(), qPrintable(name));
            // popup() returns at once, where exec() would block the loop until the menu closed.
            menu->popup(window->mapToGlobal(QPoint(10, 10)));
            QTRY_VERIFY2(menu->isVisible(), qPrintable(name));
            menu->hide();
        }

        // View > Devices and View > Folders by their shortcuts.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(window->CurrentPage(), int(MainWindow::DevicesPage));
        // Comes after the devices page is confirmed, so the folders page can only be the result of
        // this shortcut.
        QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(window->CurrentPage(), int(MainWindow::FoldersPage));
    }

    // Each command of the real bar, chosen as the user does, through the handlers and hooks that
    // start-up installs.
    void eachCommandOfTheBar_data()
    {
        // An outcome is a kind, a space and what is expected: "request /rest/system/pause" splits
        // into "request" and the path to wait for.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("Show Device ID") << "showDeviceID" << "dialog tavrin::DeviceIDWindow";
        QTest::newRow("Email Device ID") << "emailDeviceID" << "url mailto";
        QTest::newRow("Pause") << "ActionsPause" << "request /rest/system/pause";
        QTest::newRow("Devices") << "viewDevices" << "page 0";
        QTest::newRow("Folders") << "viewFolders" << "page 1";
        QTest::newRow("About") << "HelpAbout" << "dialog tavrin::AboutWindow";
        QTest::newRow("FAQ") << "HelpFAQ" << "url https";
        QTest::newRow("Support") << "HelpSupport" << "url https";
        QTest::newRow("Admin portal") << "openAdminPortal" << "url https";
    }
    void eachCommandOfTheBar()
    {
        QFETCH(QString, item);
        QFETCH(QString, outcome);
        MainWindow* window = OpenWindow();
        QVERIFY(window);
        MainMenuBar* bar = BarOf(window);
        QAction* action = bar->Item(item);
        QVERIFY(action);
        // Starts from the devices page, so that page 1 proves the command switched pages.
        if (item == QLatin1String("viewFolders"))
            window->_viewDevices_Action();
        bar->UpdateEnabledStates();
        QVERIFY2(action->isEnabled(), qPrintable(item));

        // Must exist before the trigger, since it records the dialogs and URLs that the command
        // opens.
        ScriptedAnswerer user;
        action->trigger();
        const QString kind = outcome.section(' ', 0, 0);
        const QString what = outcome.section(' ', 1);
        if (kind == QLatin1String("dialog")) {
            QCOMPARE(user.dialogs.size(), 1);
            // Only the class name is compared: "tavrin::AboutWindow" gives "AboutWindow", which
            // the recorded name must end with.
            QVERIFY2(user.dialogs.first().className.endsWith(what.section("::", 1)), qPrintable(user.dialogs.first().className));
        } else if (kind == QLatin1String("url")) {
            QCOMPARE(user.urls.size(), 1);
            QCOMPARE(user.urls.first().scheme(), what);
        } else if (kind == QLatin1String("request")) {
            // The request may reach the daemon after trigger() has returned, so it is waited for.
            QCOMPARE(mDaemon.waitForRequests(what, 1).size(), 1);
        } else {
            QCOMPARE(window->CurrentPage(), what.toInt());
        }
    }

    // Remove Folder in the folder list's menu asks; Cancel keeps the folder, Yes takes it out of
    // the daemon's configuration.
    void removeFolderAsksAndRemovesOnYes()
    {
        // Posted before the window opens, so that the first list it shows already comes from a
        // configuration with this folder.
        PostFolder("photos-id", "Photos");
        MainWindow* window = OpenWindow();
        QVERIFY(window);
        ListView* list = window->FoldersListbox;
        QTRY_COMPARE(list->RowCount(), 1);
        // Forgets the post made by PostFolder; otherwise the check that Cancel posts nothing would
        // find it.
        mDaemon.clearRequests();

        // Goes the user's way: a right click on the first row, then the entry found by its text. A
        // failed check in here leaves only the lambda, not the test.
        auto chooseRemove = [&] {
            list->selectRow(0);
            const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
            // The event carries the position twice, in the viewport's coordinates and in the
            // screen's.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
            QMenu* menu = list->ContextMenu();
            QVERIFY(menu);
            QAction* remove = nullptr;
            for (QAction* entry : menu->actions())
                if (entry->text() == QLatin1String("Remove Folder"))
                    remove = entry;
            QVERIFY(remove);
            menu->setActiveAction(remove);
            remove->trigger();
            menu->hide();
        };

        ScriptedAnswerer user;
        // The answer is queued before the command, so it is ready when the dialog asks.
        user.Queue(ScriptedAnswerer::Click(kCancelLS()));
        chooseRemove();
        QTRY_COMPARE(user.dialogs.size(), 1);
        QVERIFY(user.dialogs.first().labels.join(' ').contains(kRemoveFolderWarningText()));
        QVERIFY(configPosts().isEmpty());

        user.Queue(ScriptedAnswerer::Click(kOk()));
        chooseRemove();
        // The recorder keeps the first dialog, so the second question makes two.
        QTRY_COMPARE(user.dialogs.size(), 2);
        QTRY_COMPARE(configPosts().size(), 1);
        const auto posts = configPosts();
        // Photos was the only folder, so the configuration sent to the daemon must hold an empty
        // list.
        QVERIFY(posts.first().json().object().value("folders").toArray().isEmpty());
        QTRY_COMPARE(list->RowCount(), 0);
    }
};

QTEST_MAIN(TestApplicationMenus)
#include "tst_applicationmenus.moc"
