#include "base/App.h"
#include "app/MenuCommands.h"
#include "app/ApplicationHooks.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/Pictures.h"
#include "base/WindowHooks.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/Status.h"
#include "config/client/Configuration.h"
#include "config/client/ConfigurationSync.h"
#include "config/records/Gui.h"
#include "config/records/Options.h"
#include "daemonclient/SystemController.h"
#include "support/Clipping.h"
#include "support/DaemonClientTestEnv.h"
#include "support/OutsideNames.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TestPorts.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/preferences/AdvancedContainerControl.h"
#include "ui/preferences/BandwidthContainerControl.h"
#include "ui/preferences/DiskUseContainerControl.h"
#include "ui/preferences/GeneralContainerControl.h"
#include "ui/preferences/IgnoredDeviceListController.h"
#include "ui/preferences/IgnoredFolderListController.h"
#include "ui/preferences/ListenerPortFollower.h"
#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/AdvancedPreferencesToolbar.h"
#include "ui/preferences/RegularPreferencesToolbar.h"
#include "ui/preferences/AdvancedToolbarContainer.h"
#include "ui/preferences/RegularToolbarContainer.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/RelayServersContainerControl.h"
#include "ui/preferences/ServerListbox.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/OKCancelButton.h"
#include "ui/widgets/SelectablePopupMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QtTest>

#include <functional>

using namespace tavrin;

namespace {
const QString kDeviceA = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kDeviceB = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

// Gives the object names in toolbar order, so a comparison checks which buttons exist and where
// they stand.
QStringList Names(const QList<QAction*>& actions)
{
    QStringList names;
    for (const QAction* action : actions)
        names << action->objectName();
    return names;
}

// QIcon has no comparison of its own, so icons are compared as rendered images. Both sides must be
// rendered at the same size, here 32.
QImage Image(const QIcon& icon)
{
    return icon.pixmap(32).toImage();
}

QImage Image(const QPixmap& picture)
{
    // Going through QIcon gives the expected picture the same scaling as the button's icon.
    return Image(QIcon(picture));
}

void ClickOK(PreferencesWindow* window)
{
    // click() does nothing on a disabled button, so this acts as a user's click would, also when
    // OK is off.
    window->SavePreferencesButton->ActionButton()->click();
}
} // namespace

// The preferences window against the stand-in daemon: opened the way the menu opens it, edited
// as a user edits it, and judged by what reaches the daemon.
class TestPreferencesWindow : public QObject {
    Q_OBJECT

    TestHome mHome;
    // One daemon serves the whole class. It is started once in initTestCase and keeps what a test
    // posts to it, so a test that depends on its settings begins with Configure.
    StandinDaemon mDaemon;
    // The daemon was asked to restart during the test (for a changed listener or options).
    bool mRestartAsked = false;

    // Looked up at each use and not kept, because tests reset the instance midway through.
    Configuration* config() { return Configuration::GetInstance(); }

    // Picks the posts out of the log, since the client reads its configuration from the same path
    // with GET.
    QList<StandinDaemon::Request> Posts()
    {
        QList<StandinDaemon::Request> posts;
        for (const StandinDaemon::Request& request : mDaemon.requests(QStringLiteral("/rest/system/config"))) {
            if (request.method == QLatin1String("POST"))
                posts << request;
        }
        return posts;
    }

    // The body of the one configuration post; empty (and failing) when there is not exactly one.
    QJsonObject OnlyPost()
    {
        // Read the log once per look: the restart that follows a post may refuse a second look.
        QList<StandinDaemon::Request> posts;
        (void)QTest::qWaitFor([&] {
            posts = Posts();
            return !posts.isEmpty();
        }, 5000);
        // Zero here means that the wait above ran out after 5 seconds, and more than one that the
        // window posted again. qFail records the failure but doesn't return from the test, so the
        // caller goes on with an empty object.
        if (posts.size() != 1) {
            QTest::qFail(qPrintable(QStringLiteral("%1 configuration posts").arg(posts.size())), __FILE__, __LINE__);
            return {};
        }
        return QJsonDocument::fromJson(posts.at(0).body).object();
    }

    // The daemon's configuration, edited, posted to the daemon directly and fetched by the client.
    void Configure(const std::function<void(QJsonObject& configuration)>& edit)
    {
        // The edit starts from the daemon's current configuration, not from a template, so devices
        // and everything else not named below stay as they are.
        QJsonObject configuration = mDaemon.get(QStringLiteral("/rest/system/config")).json().object();
        QJsonObject gui = configuration.value("gui").toObject();
        // The address has to carry the port in use now; any other would send the daemon elsewhere
        // when it takes the configuration.
        gui["address"] = QStringLiteral("127.0.0.1:%1").arg(mDaemon.port());
        configuration["gui"] = gui;
        QJsonObject options = configuration.value("options").toObject();
        options["maxRecvKbps"] = 0;
        options["maxSendKbps"] = 0;
        options["defaultFolderPath"] = QStringLiteral("~");
        options["minHomeDiskFree"] = QJsonObject{{"value", 1}, {"unit", "%"}};
        configuration["options"] = options;
        configuration["ignoredDevices"] = QJsonArray();
        configuration["ignoredFolders"] = QJsonArray();
        // The caller's edit comes after the resets above, so it can override them; before them,
        // its limits and ignored lists would be lost.
        edit(configuration);
        // A failed check here leaves Configure but not the test that called it.
        QCOMPARE(mDaemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(configuration).toJson()).status, 200);
        config()->RequestConfiguration();
        // Waits for the fetch to finish, because a window opened earlier would come up without the
        // daemon's settings.
        QTRY_VERIFY(config()->configLoaded() && config()->state == 0);
        // From here on the log holds only what the test itself causes.
        mDaemon.clearRequests();
    }

    void EditOptions(const QJsonObject& changes)
    {
        // Merges the changes key by key, so options not named keep the values Configure gives
        // them. Replacing the whole options object would drop them.
        Configure([&](QJsonObject& configuration) {
            QJsonObject options = configuration.value("options").toObject();
            for (auto it = changes.begin(); it != changes.end(); ++it)
                options[it.key()] = it.value();
            configuration["options"] = options;
        });
    }

    // Opens the window as the Preferences command does; answer runs while it is open.
    void Open(const std::function<void(PreferencesWindow*)>& answer, ScriptedAnswerer& user)
    {
        // The callback is queued first because it runs while ShowModal is still going on, and
        // ShowModal returns only when the window is closed; each callback therefore has to close
        // the window itself.
        user.Queue([answer](QDialog& dialog) {
            auto* window = qobject_cast<PreferencesWindow*>(&dialog);
            QVERIFY(window);
            QCOMPARE(PreferencesWindow::OpenInstance(), window);
            answer(window);
        });
        PreferencesWindow::ShowModal();
        QVERIFY(!PreferencesWindow::OpenInstance());
    }

private slots:
    void initTestCase()
    {
        // The daemon's home is where the application reads config.xml.
        mDaemon.setHomePath(App::supportFolder());
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
    }

    void init()
    {
        // QtTest calls init before every test and every data row. The resets come before
        // App::config is assigned, so that it points at the new instance and not at the one just
        // dropped.
        QVERIFY(DaemonClientTestEnv::Fresh(mDaemon));
        Configuration::ResetForTests();
        ListenerPortFollower::ResetForTests();
        App::config = config();
        // Off by default, so a test that works with the advanced toolbar has to turn it on before
        // it opens the window.
        App::advancedPrefsAvailable = false;
        tavrin::MenuCommands::shiftKeyProbeForTests = {};
        App::IsClosing = false;
        mMyID = mDaemon.myID();
        mRestartAsked = false;
        // The restart is only noted here; cleanup waits for it to happen.
        connect(SystemController::GetInstance(), &SystemController::RestartAnswered, this, [this] { mRestartAsked = true; });
    }

    void cleanup()
    {
        // QtTest calls cleanup after a failed test too, so global state such as the palette, the
        // menu and the Shift probe is put back here and not at the end of each test.
        MainWindow::ResetForTests();
        MainWindowHooks::ResetForTests();
        MainMenuBar::ResetForTests();
        App::Windows() = WindowHooks();
        tavrin::MenuCommands::shiftKeyProbeForTests = {};
        QApplication::setPalette(QPalette());
        mMyID.clear();
        // Let the in-sync check and any restart of the last post finish before the next test.
        QTRY_VERIFY_WITH_TIMEOUT(config()->state == 0 && !config()->InSyncRetryScheduled()
                                     && ConfigurationSync::GetInstance()->state == 0
                                     && SystemController::GetInstance()->state() == States::Idle
                                     && !SystemController::GetInstance()->restartPending(),
                                 10000);
        // The answer to the restart request comes before the daemon is really back. Going on at
        // once would let the next init meet a daemon that is still restarting.
        if (mRestartAsked)
            QVERIFY(mDaemon.waitForRestart(10000));
    }

    void cleanupTestCase()
    {
        Configuration::ResetForTests();
        DaemonClientTestEnv::ResetAll();
    }

    void fileMenuOpensTheToolbarOfTheShiftKey_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("Shift held") << true
                                    << QStringList{"GeneralButton", "IgnoredButton", "ConnectionsButton", "AdvancedButton"};
        QTest::newRow("Shift not held") << false << QStringList{"GeneralButton", "IgnoredButton"};
    }

    void fileMenuOpensTheToolbarOfTheShiftKey()
    {
        QFETCH(bool, shift);
        QFETCH(QStringList, buttons);
        Configure([](QJsonObject&) {});
        // The hooks main installs, and File > Preferences of the real main window.
        InstallApplicationHooks();
        tavrin::MenuCommands::_ApplicationAddMenuHandlers();
        // Takes the place of the real keyboard, whose state a test can't control.
        tavrin::MenuCommands::shiftKeyProbeForTests = [shift] { return shift; };
        MainWindow* main = MainWindow::GetInstance();
        MainMenuBar* bar = main->findChild<MainMenuBar*>();
        QVERIFY(bar);

        ScriptedAnswerer user;
        QStringList seen;
        QList<int> pages;
        bool generalPushedAtOpen = false;
        // Queued before the menu item is triggered, because trigger() returns only after the
        // window has closed.
        user.Queue([&](QDialog& dialog) {
            auto* window = qobject_cast<PreferencesWindow*>(&dialog);
            QVERIFY(window);
            // Which of the two containers is set tells the toolbar in use: atc for the advanced
            // one, rtc for the regular one.
            QVERIFY(shift ? bool(window->atc) : bool(window->rtc));
            QToolBar* toolbar = shift ? static_cast<QToolBar*>(window->atc->tb()) : window->rtc->tb();
            seen = Names(toolbar->actions());
            generalPushedAtOpen = toolbar->actions().at(0)->isChecked() && window->CurrentPage() == 0;
            for (QAction* button : toolbar->actions()) {
                QVERIFY(button->isEnabled());
                // No tooltip, not even the caption.
                QWidget* widget = toolbar->widgetForAction(button);
                // Sends the event that resting the mouse would cause, as QToolButton otherwise
                // shows the action's text as its tip.
                QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(widget, &help);
                QVERIFY(!QToolTip::isVisible());
                button->trigger();
                pages << window->CurrentPage();
                // The button of the shown page, and only it, shows as pushed.
                for (QAction* other : toolbar->actions())
                    QCOMPARE(other->isChecked(), other == button);
            }
            window->SavePreferencesButton->CancelButton()->click();
        });
        bar->Item(QStringLiteral("Preferences"))->trigger();
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.at(0).title, QStringLiteral("Preferences"));
        QCOMPARE(seen, buttons);
        QVERIFY(generalPushedAtOpen);
        // Page numbers don't follow the button order: Ignored is page 3, although it is the second
        // button in both toolbars.
        QCOMPARE(pages, shift ? (QList<int>{0, 3, 1, 2}) : (QList<int>{0, 3}));
    }

    // Add gives the server list the focus; Return and Enter there act as anywhere in the window:
    // they press OK, which saves the new entry to the daemon.
    void returnInAServerListPressesOk_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void returnInAServerListPressesOk()
    {
        QFETCH(int, key);
        Configure([](QJsonObject&) {});
        App::advancedPrefsAvailable = true;
        const QString added = QStringLiteral("tcp://0.0.0.0:22011");
        ScriptedAnswerer user;
        bool closedByTheKey = false;
        Open([&](PreferencesWindow* window) {
            window->atc->tb()->ConnectionsButton->trigger();
            // Add opens a second dialog from inside the first, so its answer is queued here,
            // before the click. It types the entry and presses Return to accept.
            user.Queue([&](QDialog& add) {
                add.findChild<QLineEdit*>()->setText(added);
                ScriptedAnswerer::Key(Qt::Key_Return)(add);
            });
            window->RelayServersContainer->AddPushButton->click();
            ServerListbox* list = window->RelayServersContainer->RelayServersListbox;
            QCOMPARE(list->Entries().last(), added);
            QCOMPARE(window->focusWidget(), list);
            // The key goes to the list and not to the window, since the point is that the list
            // doesn't swallow it.
            QTest::keyClick(list, Qt::Key(key));
            closedByTheKey = !window->isVisible();
        }, user);
        QVERIFY(closedByTheKey);
        const QJsonObject posted = OnlyPost();
        // The relay server list is stored in the daemon's listenAddresses option, next to the
        // entries already there.
        QVERIFY(posted.value("options").toObject().value("listenAddresses").toArray().contains(added));
    }

    // No group box of any page loses its frame to the panel or page that holds it.
    void everyGroupBoxShowsWhole()
    {
        Configure([](QJsonObject&) {});
        App::advancedPrefsAvailable = true;
        ScriptedAnswerer user;
        // Starts with an entry, so that the final check fails if the callback never ran.
        QStringList clipped{"not looked at"};
        Open([&](PreferencesWindow* window) {
            clipped.clear();
            int boxes = 0;
            for (QAction* page : window->atc->tb()->actions()) {
                page->trigger();
                for (QGroupBox* box : window->findChildren<QGroupBox*>())
                    boxes += box->isVisibleTo(window) ? 1 : 0;
                clipped << ClippedGroupBoxes(window);
            }
            // Guards against an empty pass: if no boxes were found, nothing could be clipped. The
            // count adds up the visible boxes page by page.
            QVERIFY(boxes >= 9);
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
    }

    void toolbarPicturesFollowTheAppearanceAtOpening()
    {
        Configure([](QJsonObject&) {});
        App::advancedPrefsAvailable = true;
        QPalette dark;
        // A black window colour alone has to be enough to pick the lt pictures.
        dark.setColor(QPalette::Window, Qt::black);
        QApplication::setPalette(dark);
        ScriptedAnswerer user;
        Open([](PreferencesWindow* window) {
            AdvancedPreferencesToolbar* toolbar = window->atc->tb();
            QCOMPARE(Image(toolbar->GeneralButton->icon()), Image(cog32lt()));
            QCOMPARE(Image(toolbar->AdvancedButton->icon()), Image(tools32lt()));
            // Later changes of the appearance leave them.
            QApplication::setPalette(QPalette(Qt::white));
            QCOMPARE(Image(toolbar->GeneralButton->icon()), Image(cog32lt()));
            // A click arriving while the window sets the pushed states goes nowhere.
            window->TogglingToolButtons = true;
            // The flag is set by hand to imitate the moment when the window changes the buttons
            // itself; without the guard, each change made by code could switch the page again.
            toolbar->IgnoredButton->trigger();
            QCOMPARE(window->CurrentPage(), 0);
            window->TogglingToolButtons = false;
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
        // The palette set inside the first callback is still in force, so this second opening
        // comes up light.
        Open([](PreferencesWindow* window) {
            QCOMPARE(Image(window->atc->tb()->GeneralButton->icon()), Image(cog32dk()));
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
    }

    void ignoredPageSwitchesBetweenFoldersAndDevices()
    {
        Configure([](QJsonObject& configuration) {
            configuration["ignoredDevices"] = QJsonArray{kDeviceA};
            configuration["ignoredFolders"] = QJsonArray{"abcd-1234"};
        });
        ScriptedAnswerer user;
        Open([](PreferencesWindow* window) {
            QCOMPARE(window->ignoreHelpLabel->text(), QStringLiteral("Uncheck folders to stop ignoring them."));
            QCOMPARE(window->ignoredPanels->currentIndex(), 0);
            QVERIFY(window->ChooseFoldersContainer->SearchTextField->placeholderText().isEmpty());
            QVERIFY(window->ChooseDevicesContainer->SearchTextField->toolTip().isEmpty());
            QCOMPARE(window->ChooseFoldersContainer->FolderListbox->CellTextAt(0, 1), QStringLiteral("abcd-1234"));
            // Takes the tick off row 0; the row stays in the list, and nothing is saved until OK.
            window->ChooseFoldersContainer->FolderListbox->controller->HandleRowActionRequest(0);

            window->Chooser->setCurrentIndex(1);
            QCOMPARE(window->ignoredPanels->currentIndex(), 1);
            QCOMPARE(window->ignoreHelpLabel->text(), QStringLiteral("Uncheck devices to stop ignoring them."));
            QCOMPARE(window->ChooseDevicesContainer->DeviceListbox->CellTextAt(0, 1), kDeviceA);
            window->Chooser->setCurrentIndex(0);
            QCOMPARE(window->ignoreHelpLabel->text(), QStringLiteral("Uncheck folders to stop ignoring them."));
            // The untick survives a switch to the devices panel and back.
            QVERIFY(!window->ChooseFoldersContainer->FolderListbox->CellCheckAt(0, 0));
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
        // Cancel dropped the untick; a new window starts from the configuration.
        QVERIFY(Posts().isEmpty());
        // The untick must not have touched the client's own list either.
        QCOMPARE(config()->ignoredFolders, QStringList{"abcd-1234"});
        Open([](PreferencesWindow* window) {
            QVERIFY(window->ChooseFoldersContainer->FolderListbox->CellCheckAt(0, 0));
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
    }

    // An ignored folder's ID (another device's) and this device's name come from outside: the
    // list draws the ID with what would act or hide in it written out, in its cell and its tip;
    // the name is in a field the user edits, as it is, so OK with nothing touched posts nothing.
    void outsideTextIsWrittenOutOnlyWhereItIsRead_data() { OutsideNames::AddRows(); }
    // Run once for each outside name; name is the raw text and shown is what may be drawn.
    void outsideTextIsWrittenOutOnlyWhereItIsRead()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Configure([&](QJsonObject& configuration) {
            configuration["ignoredFolders"] = QJsonArray{name};
            QJsonArray devices;
            for (const QJsonValue& value : configuration["devices"].toArray()) {
                QJsonObject device = value.toObject();
                // Only this device is renamed; the others are copied as they are, because the
                // array is rebuilt and replaced whole.
                if (device["deviceID"] == mDaemon.myID())
                    device["name"] = name;
                devices.append(device);
            }
            configuration["devices"] = devices;
        });
        ScriptedAnswerer user;
        bool opened = false;
        Open([&](PreferencesWindow* window) {
            ListView* folders = window->ChooseFoldersContainer->FolderListbox;
            QCOMPARE(folders->RowCount(), 1);
            QCOMPARE(OutsideNames::Cell(folders, 0, 1), shown);
            QCOMPARE(OutsideNames::Tip(folders, 0, 1), shown);
            // The field gets the raw name. Showing the written-out form here would make an
            // untouched field differ from the daemon's name, and OK would post it back.
            QCOMPARE(window->GeneralContainer->DeviceNameField->text(), name);
            opened = true;
            ClickOK(window);
        }, user);
        QVERIFY(opened);
        QVERIFY(Posts().isEmpty());
        QCOMPARE(config()->ignoredFolders, QStringList{name});
    }

    void okWithNothingTouchedPostsNothing_data()
    {
        QTest::addColumn<QJsonObject>("options");
        QTest::newRow("defaults") << QJsonObject();
        // 1500 shows as 2 Mbps and 2500 as 3 Mbps. If OK read the fields back, it would post 2000
        // and 3000.
        QTest::newRow("1500 Kbps shown as 2 Mbps") << QJsonObject{{"maxRecvKbps", 1500}, {"maxSendKbps", 2500}};
    }

    void okWithNothingTouchedPostsNothing()
    {
        QFETCH(QJsonObject, options);
        EditOptions(options);
        ScriptedAnswerer user;
        bool advancedAlso = false;
        App::advancedPrefsAvailable = true;
        Open([&](PreferencesWindow* window) {
            // Proves that the Advanced panel was filled as well, so its fields had the chance to
            // cause a post.
            advancedAlso = window->AdvancedContainer->ListenPortField->text() == QString::number(mDaemon.port());
            ClickOK(window);
        }, user);
        QVERIFY(advancedAlso);
        QCOMPARE(config()->state, 0);
        // A post may be waiting without having reached the daemon, so the log alone is not enough.
        QVERIFY(!config()->PostPending());
        QVERIFY(Posts().isEmpty());
        QVERIFY(user.dialogs.size() == 1);
    }

    void renamingKeepsAListenerThatNamesItsHost()
    {
        Configure([&](QJsonObject& configuration) {
            QJsonObject gui = configuration.value("gui").toObject();
            gui["address"] = QStringLiteral("localhost:%1").arg(mDaemon.port());
            configuration["gui"] = gui;
        });
        ScriptedAnswerer user;
        Open([&](PreferencesWindow* window) {
            QCOMPARE(window->AdvancedContainer->ListenAddressField->text(), QString());
            QCOMPARE(window->AdvancedContainer->ListenPortField->text(), QString::number(mDaemon.port()));
            // The port is still loaded from an address whose host the field can't show.
            QCOMPARE(window->listenPort, qint64(mDaemon.port()));
            window->GeneralContainer->DeviceNameField->setText(QStringLiteral("Renamed Mac"));
            ClickOK(window);
        }, user);
        const QJsonObject posted = OnlyPost();
        // The address field was empty at OK. Building the address from the fields would lose
        // localhost, so an untouched listener has to go back exactly as it came.
        QCOMPARE(posted.value("gui").toObject().value("address").toString(), QStringLiteral("localhost:%1").arg(mDaemon.port()));
        QString name;
        for (const QJsonValue& device : posted.value("devices").toArray()) {
            if (device.toObject().value("deviceID").toString() == mDaemon.myID())
                name = device.toObject().value("name").toString();
        }
        QCOMPARE(name, QStringLiteral("Renamed Mac"));
    }

    void untickedIgnoredItemsLeaveTheConfigurationInOnePost()
    {
        Configure([](QJsonObject& configuration) {
            configuration["ignoredDevices"] = QJsonArray{kDeviceA, kDeviceB};
            configuration["ignoredFolders"] = QJsonArray{"abcd-1234", "efgh-5678"};
        });
        ScriptedAnswerer user;
        Open([](PreferencesWindow* window) {
            // Unticks kDeviceA and, in the other list, "efgh-5678"; both changes must end up in
            // the same post.
            window->ChooseDevicesContainer->DeviceListbox->controller->HandleRowActionRequest(0);
            window->ChooseFoldersContainer->FolderListbox->controller->HandleRowActionRequest(1);
            ClickOK(window);
        }, user);
        const QJsonObject posted = OnlyPost();
        QCOMPARE(posted.value("ignoredDevices").toArray(), QJsonArray{kDeviceB});
        QCOMPARE(posted.value("ignoredFolders").toArray(), QJsonArray{"abcd-1234"});
        // The client's own copy must follow the post, without a new fetch being asked for here.
        QCOMPARE(config()->ignoredDevices, QStringList{kDeviceB});
    }

    void freeSpaceIsRoundedAndTheHomeFolderStaysTilde()
    {
        Configure([](QJsonObject&) {});
        ScriptedAnswerer user;
        Open([](PreferencesWindow* window) {
            // The field shows the full path although the daemon holds "~". Saving the shown text
            // would tie the setting to one home folder, so "~" has to be posted again.
            QCOMPARE(window->DiskUseContainer->DefaultPathTextField->text(), QDir::toNativeSeparators(QDir::homePath()));
            window->DiskUseContainer->MinDiskSpaceField->setText(QStringLiteral("10.5"));
            ClickOK(window);
        }, user);
        const QJsonObject options = OnlyPost().value("options").toObject();
        // 10.5 goes out as the whole number 11, with the unit unchanged.
        QCOMPARE(options.value("minHomeDiskFree").toObject(), (QJsonObject{{"value", 11}, {"unit", "%"}}));
        QCOMPARE(options.value("defaultFolderPath").toString(), QStringLiteral("~"));
        // Untouched limits and lists keep what the daemon had.
        QCOMPARE(options.value("maxRecvKbps").toInteger(), 0);
    }

    void serverListsAndLimitsAreWrittenWhenChanged()
    {
        EditOptions({{"maxRecvKbps", 1500}, {"maxSendKbps", 1500}, {"listenAddresses", QJsonArray{"default"}}});
        ScriptedAnswerer user;
        Open([](PreferencesWindow* window) {
            // What a server dialog does: a row, then the mark.
            ServerListbox* relays = window->RelayServersContainer->RelayServersListbox;
            QCOMPARE(relays->RowCount(), 1);
            // The second "default" is a duplicate, and the post must keep both: the list is saved
            // as it stands, without merging equal entries.
            relays->AppendEntry(QStringLiteral("default"));
            MarkPreferencesChanged();
            // Rows alone don't count as a change; this mark is what makes OK write the server
            // lists.
            QVERIFY(window->changed);
            window->BandwidthContainer->MaxUploadField->setText(QStringLiteral("3"));
            ClickOK(window);
        }, user);
        const QJsonObject options = OnlyPost().value("options").toObject();
        QCOMPARE(options.value("listenAddresses").toArray(), (QJsonArray{"default", "default"}));
        // Download was shown as 2 Mbps but not edited, so the exact 1500 stays. Upload was shown
        // in Mbps as well, so the typed 3 becomes 3000.
        QCOMPARE(options.value("maxRecvKbps").toInteger(), 1500);
        QCOMPARE(options.value("maxSendKbps").toInteger(), 3000);
        // With the window gone a mark reaches nothing.
        MarkPreferencesChanged();
    }

    void refusedValuesKeepTheWindowOpenAndPostNothing()
    {
        Configure([](QJsonObject&) {});
        App::advancedPrefsAvailable = true;
        ScriptedAnswerer user;
        bool stayedOpen = false;
        Open([&](PreferencesWindow* window) {
            window->AdvancedContainer->ListenAddressField->setText(QStringLiteral("localhost"));
            ClickOK(window);
            // 0 is the result a QDialog has until it is closed with another one; together with the
            // visible window it shows that OK did not accept.
            stayedOpen = window->isVisible() && window->result() == 0;
            // The Advanced panel's own check refuses the host and shows its page.
            QCOMPARE(window->CurrentPage(), int(PreferencesWindow::AdvancedPage));
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
        QVERIFY(stayedOpen);
        // The preferences window comes first in the list and the alert second.
        QCOMPARE(user.dialogs.size(), 2);
        QCOMPARE(user.dialogs.at(1).className, QStringLiteral("tavrin::AlertWindow"));
        QVERIFY(Posts().isEmpty());
        QCOMPARE(config()->gui->address, QStringLiteral("127.0.0.1:%1").arg(mDaemon.port()));
    }

    // Values the daemon cannot use, typed as a user types them: OK warns with the field's own
    // message, shows its page, gives it the focus, and nothing reaches the daemon.
    void valuesTheDaemonCannotUseAreRefused_data()
    {
        // field and units are object names, looked up with findChild in the open window.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("units");
        QTest::addColumn<int>("unitRow");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("warning");
        QTest::newRow("Max Upload -5 Gbps") << "MaxUploadField" << "MaxUploadPopUp" << 2 << "-5"
                                            << BandwidthContainerControl::kMaxUploadNegativeLS();
        // This is about 1e20, above the 64-bit maximum of about 9.22e18.
        QTest::newRow("Max Upload 20 digits of Kbps") << "MaxUploadField" << "MaxUploadPopUp" << 0 << "99999999999999999999"
                                                      << BandwidthContainerControl::kMaxUploadTooLargeLS();
        QTest::newRow("Max Download letters") << "MaxDownloadField" << "MaxDownloadPopUp" << 1 << "fast"
                                              << BandwidthContainerControl::kMaxDownloadRequiresNumericLS();
        QTest::newRow("Max Download -1 Kbps") << "MaxDownloadField" << "MaxDownloadPopUp" << 0 << "-1"
                                              << BandwidthContainerControl::kMaxDownloadNegativeLS();
        // Row 0 is the percent sign, and a share above 100 can't be kept free.
        QTest::newRow("Min Disk Space 150 %") << "MinDiskSpaceField" << "MinDiskSpaceSystemUnitPopupMenu" << 0 << "150"
                                              << DiskUseContainerControl::kMinDiskFreeOverPercentLS();
        QTest::newRow("Min Disk Space -2 GB") << "MinDiskSpaceField" << "MinDiskSpaceSystemUnitPopupMenu" << 3 << "-2"
                                              << DiskUseContainerControl::kMinDiskFreeNegativeLS();
    }

    void valuesTheDaemonCannotUseAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, units);
        QFETCH(int, unitRow);
        QFETCH(QString, value);
        QFETCH(QString, warning);
        Configure([](QJsonObject&) {});
        ScriptedAnswerer user;
        bool stayedOpen = false;
        Open([&](PreferencesWindow* window) {
            auto* edited = window->findChild<QLineEdit*>(field);
            auto* unit = window->findChild<SelectablePopupMenu*>(units);
            QVERIFY(edited && unit);
            // The unit has to be chosen as well, since the same number can be fine in one unit and
            // refused in another.
            unit->setCurrentIndex(unitRow);
            edited->setText(value);
            ClickOK(window);
            stayedOpen = window->isVisible() && window->result() == 0;
            QCOMPARE(window->CurrentPage(), int(PreferencesWindow::GeneralPage));
            // The focus goes to the refused field and its text stays, so the user can correct it
            // in place.
            QCOMPARE(window->focusWidget(), edited);
            QCOMPARE(edited->text(), value);
            window->SavePreferencesButton->CancelButton()->click();
        }, user);
        QVERIFY(stayedOpen);
        QCOMPARE(user.dialogs.size(), 2);
        QCOMPARE(user.dialogs.at(1).className, QStringLiteral("tavrin::AlertWindow"));
        // Compared whole, so a message for the wrong field or the wrong reason fails.
        QCOMPARE(user.dialogs.at(1).labels.join("|"), warning);
        QVERIFY(Posts().isEmpty());
        QCOMPARE(config()->options->maxSendKbps, 0);
        QCOMPARE(config()->options->maxRecvKbps, 0);
        QCOMPARE(config()->options->minHomeDiskFree->value, 1);
    }

    // The largest rate a member holds goes out as its exact digits, never as a decimal.
    void theLargestRateIsPostedAsAWholeNumber()
    {
        Configure([](QJsonObject&) {});
        ScriptedAnswerer user;
        Open([](PreferencesWindow* window) {
            // Configure leaves the limit at 0, which is shown in Kbps, so the typed number is
            // taken as Kbps without a factor.
            window->BandwidthContainer->MaxUploadField->setText(QStringLiteral("9223372036854775807"));
            ClickOK(window);
        }, user);
        QCOMPARE(user.dialogs.size(), 1);
        // One look at the log: the restart that follows the post may refuse a second one.
        QList<StandinDaemon::Request> posts;
        QVERIFY(QTest::qWaitFor([&] {
            posts = Posts();
            return !posts.isEmpty();
        }, 5000));
        QCOMPARE(posts.size(), 1);
        // The raw bytes are checked, because a number that passed through a double would come out
        // as 9223372036854775808 or in exponent form, and a parsed value could hide that.
        const QByteArray body = posts.at(0).body;
        QVERIFY2(body.contains("\"maxSendKbps\":9223372036854775807"), body.constData());
    }

    // The daemon's settings cannot be read: none read yet, the daemon not answering (its
    // configuration refused alone says nothing of why), or the daemon refusing tavrin, which holds
    // no key (not signed in). The window says which, shows nothing
    // as the daemon's that is not (the panels' layout values "Computer Name" and 10 % are not), and
    // OK cannot pass for a save; Cancel closes.
    void withoutTheDaemonsSettingsNothingShowsAndOkIsOff_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("said");
        QTest::newRow("none read yet") << "" << PreferencesWindow::kSettingsCannotBeReadLS();
        QTest::newRow("the configuration refused") << "configuration" << PreferencesWindow::kSettingsCannotBeReadLS();
        QTest::newRow("the daemon refusing tavrin: not signed in") << "no key" << PreferencesWindow::kSettingsRefusedLS(false);
    }
    void withoutTheDaemonsSettingsNothingShowsAndOkIsOff()
    {
        QFETCH(QString, refused);
        QFETCH(QString, said);
        const QString key = tavrin::mAPIKey;
        // The guard puts the key back however the test ends, including an early return from a
        // failed check.
        const auto keepKey = qScopeGuard([key] { tavrin::mAPIKey = key; });
        // The first row skips all this: init has just reset the client and nothing has been
        // fetched.
        if (!refused.isEmpty()) {
            Configure([](QJsonObject&) {});
            // Configure has loaded the settings into the client. They are dropped again here, so
            // the fetch below starts with nothing read.
            Configuration::ResetForTests();
            App::config = config();
            if (refused == "configuration") {
                StandinDaemon::Answer refusal = StandinDaemon::Answer::withStatus(403, "Forbidden: missing or wrong API key");
                refusal.method = QStringLiteral("GET");
                // High enough that repeated reads are refused as well; only GET is affected.
                refusal.times = 1000;
                mDaemon.script(QStringLiteral("/rest/system/config"), refusal);
            } else {
                // Every request refused by the daemon itself, as before a sign-in.
                tavrin::mAPIKey.clear();
                Status::GetInstance()->Check();
                QTRY_VERIFY(Status::GetInstance()->IsRefusing());
                // Answering and refusing at once is what tells a missing sign-in from a daemon
                // that is down.
                QVERIFY(Status::GetInstance()->IsAnswering());
            }
            config()->RequestConfiguration();
            // Waits for the request to arrive before waiting for state 0, because the state could
            // still be 0 before the request goes out.
            QVERIFY(!mDaemon.waitForRequests(QStringLiteral("/rest/system/config"), 1).isEmpty());
            QTRY_COMPARE(config()->state, 0);
        }
        QVERIFY(!config()->configLoaded());
        ScriptedAnswerer user;
        App::advancedPrefsAvailable = true;
        bool seen = false;
        Open([&](PreferencesWindow* window) {
            seen = true;
            QVERIFY(!window->configurationLoaded);
            QVERIFY(window->SettingsNotReadLabel->isVisible());
            QCOMPARE(window->SettingsNotReadLabel->text(), said);
            // As plain text, nothing in the message can be taken for markup.
            QCOMPARE(window->SettingsNotReadLabel->textFormat(), Qt::PlainText);
            // Whole, once the window is laid out.
            QTRY_VERIFY2(ClippedLabels(window).filter("SettingsNotReadLabel").isEmpty(),
                         qPrintable(ClippedLabels(window).join("; ")));
            // No value that is not the daemon's, and nothing to edit.
            QCOMPARE(window->GeneralContainer->DeviceNameField->text(), QString());
            QVERIFY(!window->GeneralContainer->RestartOnWakeCheckBox->isChecked());
            QCOMPARE(window->DiskUseContainer->MinDiskSpaceField->text(), QString());
            // An empty current text means that no unit is selected, so not even a default unit
            // passes for the daemon's.
            QCOMPARE(window->DiskUseContainer->MinDiskSpaceSystemUnitPopupMenu->currentText(), QString());
            QCOMPARE(window->DiskUseContainer->DefaultPathTextField->text(), QString());
            QCOMPARE(window->BandwidthContainer->MaxDownloadField->text(), QString());
            QCOMPARE(window->BandwidthContainer->MaxUploadPopUp->currentText(), QString());
            QCOMPARE(window->AdvancedContainer->ListenAddressField->text(), QString());
            QCOMPARE(window->AdvancedContainer->ListenPortField->text(), QString());
            QVERIFY(!window->GeneralContainer->DeviceNameField->isEnabled());
            QVERIFY(!window->DiskUseContainer->MinDiskSpaceField->isEnabled());
            QVERIFY(!window->AdvancedContainer->ListenPortField->isEnabled());
            // The pages can still be looked at.
            QAction* advanced = window->findChild<QAction*>(QStringLiteral("AdvancedButton"));
            QVERIFY(advanced);
            // The page switch has to work while the panels are disabled, and the label must stay
            // visible on another page too.
            advanced->trigger();
            QCOMPARE(window->CurrentPage(), int(PreferencesWindow::AdvancedPage));
            QVERIFY(window->SettingsNotReadLabel->isVisible());
            // OK is off, whether clicked or pressed by Return; the window stays open.
            QVERIFY(!window->SavePreferencesButton->ActionButton()->isEnabled());
            ClickOK(window);
            // Return is tried separately, since a key press can reach the dialog's default action
            // without going through a click on the button.
            QTest::keyClick(window, Qt::Key_Return);
            QVERIFY(window->isVisible());
            window->SavePreferencesButton->CancelButton()->click();
            QVERIFY(!window->isVisible());
        }, user);
        QVERIFY(seen);
        QCOMPARE(user.dialogs.size(), 1); // the window alone: no box
        QVERIFY(!config()->configLoaded());
        QVERIFY(Posts().isEmpty());
        // The refusal is scripted for 1000 requests, far more than this test uses, so it is taken
        // out of the daemon again.
        mDaemon.clearScripts();
    }

    // Opened while the daemon's settings could not be read, the window takes them when they
    // arrive: every panel shows the daemon's values, the panels and OK work, and OK saves.
    void settingsArrivingWhileOpenFillThePanels()
    {
        EditOptions({{"maxRecvKbps", 1500}, {"maxSendKbps", 0}, {"minHomeDiskFree", QJsonObject{{"value", 1}, {"unit", "%"}}}});
        // The expected name is read from the daemon directly, past the client, which is about to
        // be reset.
        const QJsonObject daemonConfig = mDaemon.get(QStringLiteral("/rest/system/config")).json().object();
        QString ownName;
        for (const QJsonValue& device : daemonConfig.value("devices").toArray())
            if (device.toObject().value("deviceID").toString() == mDaemon.myID())
                ownName = device.toObject().value("name").toString();
        // An empty name would make the later comparison pass on a field that was never filled.
        QVERIFY(!ownName.isEmpty());
        Configuration::ResetForTests();
        App::config = config();
        ScriptedAnswerer user;
        bool loadedWhileOpen = false;
        Open([&](PreferencesWindow* window) {
            QVERIFY(!window->configurationLoaded);
            QVERIFY(!window->SavePreferencesButton->ActionButton()->isEnabled());
            // The fetch is started from inside the callback, with the window already open;
            // QTRY_VERIFY keeps the event loop running so that the answer can come in.
            config()->RequestConfiguration();
            QTRY_VERIFY(window->configurationLoaded);
            loadedWhileOpen = true;
            QVERIFY(!window->SettingsNotReadLabel->isVisible());
            QVERIFY(window->SavePreferencesButton->ActionButton()->isEnabled());
            QVERIFY(window->GeneralContainer->DeviceNameField->isEnabled());
            QCOMPARE(window->GeneralContainer->DeviceNameField->text(), ownName);
            QCOMPARE(window->DiskUseContainer->MinDiskSpaceField->text(), QStringLiteral("1"));
            QCOMPARE(window->DiskUseContainer->MinDiskSpaceSystemUnitPopupMenu->currentText(), QStringLiteral("%"));
            QCOMPARE(window->BandwidthContainer->MaxDownloadField->text(), QStringLiteral("2"));
            QCOMPARE(window->BandwidthContainer->MaxDownloadPopUp->currentText(), QStringLiteral("Mbps"));
            QCOMPARE(window->AdvancedContainer->ListenPortField->text(), QString::number(mDaemon.port()));
            QCOMPARE(window->AdvancedContainer->ListenAddressField->text(), QStringLiteral("127.0.0.1"));
            // Untouched, they count as no change; an edit is saved.
            QVERIFY(!window->CheckFieldChanges());
            window->BandwidthContainer->MaxUploadField->setText(QStringLiteral("3"));
            ClickOK(window);
            QVERIFY(!window->isVisible());
        }, user);
        QVERIFY(loadedWhileOpen);
        QVERIFY(user.dialogs.size() == 1);
        const QJsonObject posted = OnlyPost();
        const QJsonObject options = posted.value("options").toObject();
        // The field showed 2 Mbps, yet the exact 1500 must survive a save caused by another field.
        QCOMPARE(options.value("maxRecvKbps").toInteger(), 1500);
        // A typed 3 counts in whatever unit the 0 was shown in, so only a positive limit is
        // checked.
        QVERIFY(options.value("maxSendKbps").toInteger() > 0);
        QCOMPARE(posted.value("gui").toObject().value("address").toString(), QStringLiteral("127.0.0.1:%1").arg(mDaemon.port()));
    }

    // Last: the daemon moves to another port.
    void aNewListenerPortIsFollowedAfterTheRestart()
    {
        // QtTest runs the tests in the order of their declaration, so this one has to stay at the
        // end of the class: it leaves the shared daemon on another port.
        Configure([](QJsonObject&) {});
        const quint16 newPort = TestPorts::Take();

        App::advancedPrefsAvailable = true;
        ScriptedAnswerer user;
        Open([&](PreferencesWindow* window) {
            // Only the port is edited, so the host of the posted address has to be the one that
            // was there before, 127.0.0.1.
            window->AdvancedContainer->ListenPortField->setText(QString::number(newPort));
            ClickOK(window);
        }, user);
        // The post's restart may come before a first look at the daemon's log, which is then
        // read on the new port: the daemon keeps its log through a restart in place.
        QVERIFY(mDaemon.waitForRestart(10000));
        QCOMPARE(OnlyPost().value("gui").toObject().value("address").toString(), QStringLiteral("127.0.0.1:%1").arg(newPort));
        // This restart has been waited for already; left set, the flag would make cleanup wait for
        // a second one.
        mRestartAsked = false;
        // The client takes up the new port some time after the restart, so its port is polled and
        // not checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(mPort, qint64(newPort), 10000);
        // The daemon listens there now.
        QVERIFY(mDaemon.output().contains("READY http://127.0.0.1:" + QByteArray::number(newPort)));
        // Once the move is done, the follower must no longer be armed.
        QVERIFY(!ListenerPortFollower::Armed());
    }
};

// A full QApplication is needed here, because the tests open real widgets.
QTEST_MAIN(TestPreferencesWindow)
#include "tst_preferenceswindow.moc"
