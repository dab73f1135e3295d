/*
 * Checks the application's menu bar: its menus and items, their looks, which items are enabled and
 * where a choice goes. GetInstance gives the shared bar, while TestWindow installs a further bar
 * on a window of its own and records the choices that reach it. Handlers are bound by item name,
 * to a window or to the application, and decide both whether a command is enabled and who answers
 * it, so most tests bind first and then read states or trigger items. Captions, handlers and the
 * shared bar are reached through static calls and outlive a single statement or window, so init
 * and cleanup reset the shell around each test.
 */
#include "base/App.h"
#include "app/MenuCommands.h"
#include "app/AppShell.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/Pictures.h"
#include "common/LocalizedConstants.h"
#include "common/RuntimeException.h"
#include "support/Contrast.h"
#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// Gives object names, not captions, so the order is compared without regard to mnemonics or
// changed captions. Separators are actions too and appear in the list under their own names.
QStringList itemNames(QMenu* menu)
{
    QStringList names;
    for (QAction* item : menu->actions())
        names << item->objectName();
    return names;
}

// A window with its own bar and the handlers it binds; counts the choices that reach it.
struct TestWindow {
    // Owns the window. The handlers bound to it capture this TestWindow by pointer, so moving the
    // object would leave them writing to the old one.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    // Set once by the constructor; this struct never deletes it, and it is of use only as long as
    // the window.
    MainMenuBar* bar = nullptr;
    // One entry for each call, in order, added even when the handler then declines the choice.
    QStringList chosen;

    // Binds one handler for each name, all with the same answer; false makes a window that is
    // asked but declines. An empty list gives a window with a bar and no handlers of its own.
    explicit TestWindow(const QStringList& boundNames, bool answer = true)
    {
        bar = MainMenuBar::InstallOn(window.get());
        for (const QString& name : boundNames) {
            MainMenuBar::AddWindowHandler(window.get(), name, [this, name, answer](int) {
                chosen << name;
                return answer;
            });
        }
        // Computes the states once the handlers are in place, also for a window that binds none.
        bar->UpdateEnabledStates();
    }
    // Ask only for names that have an item: Item gives null for others, such as viewActivity, and
    // the pointer is used unchecked.
    bool enabled(const QString& name) const { return bar->Item(name)->isEnabled(); }
};
} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills a table, and its
// namesake then runs once for each row, with init before and cleanup after every run.
class TestMainMenuBar : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHome> mHome;

private slots:
    void init()
    {
        // The home comes first, so it is in place when the shell is reset and for all that the
        // test does afterwards.
        mHome = std::make_unique<TestHome>();
        AppShell::ResetForTests();
    }
    void cleanup()
    {
        // The reverse of init: the shell is reset while the home still exists, and only then is
        // the home let go.
        AppShell::ResetForTests();
        mHome.reset();
    }

    // Reads titles and object names in one pass, so a menu that is moved, added or renamed shows
    // in one list or the other. The mnemonic marks count as part of the title: Actions and View
    // have none.
    void menusInBarOrder()
    {
        MainMenuBar* bar = MainMenuBar::GetInstance();
        QStringList titles;
        QStringList names;
        for (QAction* menu : bar->actions()) {
            titles << menu->text();
            names << menu->objectName();
            QVERIFY(menu->shortcut().isEmpty());
            QVERIFY(menu->icon().isNull());
        }
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "Actions", "View", "&Help"}));
        QCOMPARE(names, (QStringList{"FileMenu", "EditMenu", "ActionsMenu", "ViewMenu", "HelpMenu"}));
    }

    // These object names are also the keys for Item and for binding handlers, so renaming one here
    // means renaming it wherever a handler is bound.
    void itemsInMenuOrder_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("File") << "FileMenu" << QStringList{"Preferences", "FileClose", "FileQuit"};
        QTest::newRow("Edit") << "EditMenu"
                              << QStringList{"EditUndo", "EditSeparator1", "EditCut", "EditCopy", "EditPaste",
                                             "EditClear", "EditSeparator2", "EditSelectAll"};
        QTest::newRow("Actions") << "ActionsMenu"
                                 << QStringList{"showDeviceID", "emailDeviceID", "UntitledSeparator1", "ActionsPause",
                                                "ActionsRestart"};
        QTest::newRow("View") << "ViewMenu" << QStringList{"viewDevices", "viewFolders"};
        // The Help menu ends with its separator.
        QTest::newRow("Help") << "HelpMenu"
                              << QStringList{"HelpAbout", "HelpFAQ", "HelpSupport", "openAdminPortal",
                                             "UntitledSeparator"};
    }
    void itemsInMenuOrder()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        QMenu* found = MainMenuBar::GetInstance()->Menu(menu);
        // Comes before the comparison because itemNames uses the pointer unchecked: a null menu
        // fails this row instead of crashing the run.
        QVERIFY(found);
        QCOMPARE(itemNames(found), items);
    }

    // Of the four separators only EditSeparator1 has a row here, with an empty caption;
    // separatorsHaveNoText goes through all of them.
    void itemProperties_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<int>("role");
        using K = QKeySequence;
        // On macOS Qt's default role guesses from the caption whether to move an item to the
        // application menu. NoRole rules that out, so only Preferences, Quit and About may move.
        const int plain = QAction::NoRole;
        QTest::newRow("Preferences") << "Preferences" << "Preferences" << K(Qt::CTRL | Qt::Key_Comma) << false << false << int(QAction::PreferencesRole);
        QTest::newRow("Close") << "FileClose" << "Close" << K(Qt::CTRL | Qt::Key_W) << false << false << plain;
        QTest::newRow("Quit") << "FileQuit" << "&Quit" << K(Qt::CTRL | Qt::Key_Q) << false << false << int(QAction::QuitRole);
        QTest::newRow("Undo") << "EditUndo" << "&Undo" << K(Qt::CTRL | Qt::Key_Z) << false << false << plain;
        QTest::newRow("separator 1") << "EditSeparator1" << "" << K() << true << false << plain;
        QTest::newRow("Cut") << "EditCut" << "Cu&t" << K(Qt::CTRL | Qt::Key_X) << false << false << plain;
        QTest::newRow("Copy") << "EditCopy" << "&Copy" << K(Qt::CTRL | Qt::Key_C) << false << false << plain;
        QTest::newRow("Paste") << "EditPaste" << "&Paste" << K(Qt::CTRL | Qt::Key_V) << false << false << plain;
        QTest::newRow("Delete has no shortcut") << "EditClear" << "&Delete" << K() << false << false << plain;
        QTest::newRow("Select All") << "EditSelectAll" << "Select &All" << K(Qt::CTRL | Qt::Key_A) << false << false << plain;
        QTest::newRow("Show Device ID") << "showDeviceID" << "Show Device ID" << K() << false << true << plain;
        QTest::newRow("Email Device ID") << "emailDeviceID" << "Email Device ID" << K() << false << true << plain;
        QTest::newRow("Pause") << "ActionsPause" << "Pause" << K() << false << true << plain;
        QTest::newRow("Restart") << "ActionsRestart" << "Restart" << K() << false << true << plain;
        QTest::newRow("Devices") << "viewDevices" << "Devices" << K(Qt::CTRL | Qt::Key_1) << false << true << plain;
        QTest::newRow("Folders") << "viewFolders" << "Folders" << K(Qt::CTRL | Qt::Key_2) << false << true << plain;
        QTest::newRow("About") << "HelpAbout" << "&About tavrin" << K() << false << false << int(QAction::AboutRole);
        QTest::newRow("FAQ") << "HelpFAQ" << "FAQ/Tutorials" << K() << false << false << plain;
        QTest::newRow("Support") << "HelpSupport" << QString::fromUtf8("Support\xE2\x80\xA6") << K() << false << false << plain;
        QTest::newRow("Portal") << "openAdminPortal" << QString::fromUtf8("Open Web Portal\xE2\x80\xA6") << K() << false << false << plain;
    }
    void itemProperties()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        QFETCH(bool, separator);
        QFETCH(bool, hasIcon);
        QFETCH(int, role);
        QAction* item = MainMenuBar::GetInstance()->Item(name);
        QVERIFY(item);
        QCOMPARE(item->text(), caption);
        QCOMPARE(item->shortcut(), shortcut);
        QCOMPARE(item->isSeparator(), separator);
        QCOMPARE(!item->icon().isNull(), hasIcon);
        QCOMPARE(int(item->menuRole()), role);
        QVERIFY(item->isVisible());
        // An action without this property yields an invalid QVariant, whose toInt is 0, so the 0
        // expected here covers both "unset" and "set to 0". Only HelpFAQ carries 1, the number its
        // handler is later given.
        QCOMPARE(item->property("index").toInt(), name == QLatin1String("HelpFAQ") ? 1 : 0);
    }

    // A separator is bare: a caption would be drawn beside its line ("-" showed in Edit and Actions).
    void separatorsHaveNoText()
    {
        // Two bars are gone through, the shared one and one installed on a window, since each
        // holds its own actions.
        TestWindow window({});
        for (MainMenuBar* bar : {MainMenuBar::GetInstance(), window.bar}) {
            int separators = 0;
            for (const MainMenuBar::ItemDefinition& def : MainMenuBar::Definition()) {
                // The definition marks a separator by the caption "-"; the action made from it
                // must not carry that caption over.
                if (def.caption != QLatin1String("-"))
                    continue;
                QAction* item = bar->Item(def.name);
                QVERIFY2(item && item->isSeparator(), qPrintable(def.name));
                QVERIFY2(item->text().isEmpty(), qPrintable(def.name + ": " + item->text()));
                ++separators;
            }
            // The count keeps the loop from passing with nothing checked: two separators in Edit,
            // one in Actions and one in Help make four.
            QCOMPARE(separators, 4);
        }
    }

    // Every menu icon stands out from the menu it is shown in, in the light and the dark
    // appearance, on the bar built at start and on bars built later; a change of appearance
    // reaches the bars that exist.
    void iconsStandOutFromTheMenu_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light appearance") << false;
        QTest::newRow("dark appearance") << true;
    }
    void iconsStandOutFromTheMenu()
    {
        QFETCH(bool, dark);
        // The palette belongs to the whole application, so it is put back at the end. A failing
        // check returns only from the lambda below, which leaves that last step to run.
        const QPalette saved = QApplication::palette();
        QPalette palette = saved;
        palette.setColor(QPalette::Window, dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(0xEF, 0xEF, 0xEF));
        palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xFF, 0xFF, 0xFF));
        QApplication::setPalette(palette);
        // Set together with the palette and before either bar is asked for, so both are built for
        // the row's appearance.
        App::InDarkMode = dark;

        // The menus' background is the palette's window colour.
        auto check = [&palette](MainMenuBar* bar) {
            int icons = 0;
            const QColor background = palette.color(QPalette::Window);
            for (const MainMenuBar::ItemDefinition& def : MainMenuBar::Definition()) {
                if (def.icon.isEmpty())
                    continue;
                QAction* item = bar->Item(def.name);
                // Measures the icon as rendered at 20 pixels, so what counts is the colour drawn
                // and not which picture was picked. An invalid colour fails before it can enter
                // the ratio.
                const QColor ink = Contrast::Ink(item->icon().pixmap(20).toImage());
                QVERIFY2(ink.isValid(), qPrintable(def.name));
                const double ratio = Contrast::Ratio(ink, background);
                QVERIFY2(ratio >= 3.0, qPrintable(def.name + QStringLiteral(": contrast ") + QString::number(ratio)));
                ++icons;
            }
            // Four icons in Actions and two in View make six; a smaller count means that items
            // were skipped unchecked.
            QCOMPARE(icons, 6);
        };
        check(MainMenuBar::GetInstance());
        TestWindow later({});
        check(later.bar);

        // The other appearance: every bar follows.
        palette.setColor(QPalette::Window, dark ? QColor(0xEF, 0xEF, 0xEF) : QColor(0x2D, 0x2D, 0x2D));
        QApplication::setPalette(palette);
        // The new appearance is passed as the argument while App::InDarkMode keeps the row's
        // value. The bars checked next are the ones already built, so their icons must have been
        // replaced in place.
        MainMenuBar::SetIconsForAppearance(!dark);
        check(MainMenuBar::GetInstance());
        check(later.bar);
        QApplication::setPalette(saved);
    }

    void commandItemsAreEnabledOnlyWithTheirHandlers()
    {
        MainMenuBar* bar = MainMenuBar::GetInstance();
        bar->UpdateEnabledStates();
        QVERIFY(!bar->Item("ActionsPause")->isEnabled());
        QVERIFY(!bar->Item("HelpAbout")->isEnabled());
        // Enabled although this test has bound no handler yet, unlike the two commands above.
        QVERIFY(bar->Item("FileQuit")->isEnabled());

        // The states are read straight after this call, with no UpdateEnabledStates in between:
        // binding the commands has to bring the shared bar up to date by itself.
        tavrin::MenuCommands::_ApplicationAddMenuHandlers();
        for (const char* name : {"Preferences", "showDeviceID", "emailDeviceID", "ActionsPause", "ActionsRestart",
                                 "HelpAbout", "HelpFAQ", "HelpSupport", "openAdminPortal"})
            QVERIFY2(bar->Item(name)->isEnabled(), name);
        // Five bound names have no item; binding them shows nothing.
        for (const char* name : {"ActionsAddtqignorefiles", "ActionsRemoveFolderIcons", "ActionsSetFolderIcon",
                                 "ActionsTest", "viewActivity"}) {
            // A handler may be bound to a name with no item: the binding is kept, and Item still
            // gives null instead of making an action.
            QVERIFY(MainMenuBar::HasApplicationHandler(name));
            QVERIFY(!bar->Item(name));
        }
    }

    void closeAndViewItemsFollowTheFrontWindow()
    {
        // The application's handlers are bound before the windows are made, so each window's bar
        // already counts them when its constructor computes the states. No window is shown: a bar
        // answers for the window it is installed on.
        tavrin::MenuCommands::_ApplicationAddMenuHandlers();
        TestWindow main({"FileClose", "viewDevices", "viewFolders", "viewInvites"});
        TestWindow activity({"FileClose"});
        TestWindow bare({});

        QVERIFY(main.enabled("FileClose"));
        QVERIFY(main.enabled("viewDevices"));
        QVERIFY(main.enabled("viewFolders"));

        // Only its own bindings count: the view items stay off here although main binds them.
        QVERIFY(activity.enabled("FileClose"));
        QVERIFY(!activity.enabled("viewDevices"));
        QVERIFY(!activity.enabled("viewFolders"));

        QVERIFY(!bare.enabled("FileClose"));
        QVERIFY(!bare.enabled("viewDevices"));
        // The application's commands are in reach from every window.
        QVERIFY(bare.enabled("ActionsPause"));
        QVERIFY(activity.enabled("HelpAbout"));
    }

    void aChoiceReachesTheFrontWindowFirst()
    {
        // The handler below refers to this local list, so it must not be triggered once the test
        // has returned.
        QStringList appChosen;
        MainMenuBar::AddApplicationHandler("HelpSupport", [&](int) {
            appChosen << "HelpSupport";
            return true;
        });
        TestWindow main({"FileClose", "viewDevices"});
        TestWindow activity({"FileClose"});

        // Triggering the action takes the whole way from the bar to the handler. Both windows bind
        // FileClose, so the next choice must land in activity's list and leave main's alone.
        main.bar->Item("viewDevices")->trigger();
        activity.bar->Item("FileClose")->trigger();
        QCOMPARE(main.chosen, QStringList{"viewDevices"});
        QCOMPARE(activity.chosen, QStringList{"FileClose"});

        // No window handler: the application's.
        main.bar->Item("HelpSupport")->trigger();
        QCOMPARE(appChosen, QStringList{"HelpSupport"});
        // Choose tells whether a handler took the choice. Neither activity nor the application
        // binds viewDevices, and main's handler must not be borrowed.
        QVERIFY(!MainMenuBar::Choose("viewDevices", activity.window.get()));
    }

    void aWindowHandlerThatDeclinesPassesToTheApplication()
    {
        int appCalls = 0;
        MainMenuBar::AddApplicationHandler("HelpSupport", [&](int) {
            ++appCalls;
            return true;
        });
        // With false, the window's handler records the call and then declines it.
        TestWindow declining({"HelpSupport"}, false);
        // The true comes from the second handler asked: chosen proves that the window was asked,
        // and appCalls that the application was asked exactly once.
        QVERIFY(MainMenuBar::Choose("HelpSupport", declining.window.get()));
        QCOMPARE(declining.chosen, QStringList{"HelpSupport"});
        QCOMPARE(appCalls, 1);
    }

    void theFaqHandlerReceivesTheItemIndex()
    {
        // Starts at -1, which differs from both index values the items carry, 0 and 1, so a
        // handler that is never called cannot pass.
        int seen = -1;
        MainMenuBar::AddApplicationHandler("HelpFAQ", [&](int index) {
            seen = index;
            return true;
        });
        MainMenuBar::GetInstance()->Item("HelpFAQ")->trigger();
        QCOMPARE(seen, 1);
    }

    void handlersOfAClosedWindowGo()
    {
        auto window = std::make_unique<TestWindow>(QStringList{"FileClose"});
        // Proves that the handler counted while the window lived; without this, the last check
        // could pass for the wrong reason.
        QVERIFY(MainMenuBar::IsEnabledFor("FileClose", window->window.get()));
        QPointer<QMainWindow> gone = window->window.get();
        window.reset();
        QVERIFY(!gone);
        // A new window can be given the address of the one that is gone, so a handler left behind
        // under that address would enable FileClose here.
        TestWindow other({});
        QVERIFY(!other.enabled("FileClose"));
    }

    void aFailingCommandBecomesTheReportNotACrash()
    {
        // The report ends the application; here it only has to be reached, not escape the slot.
        MainMenuBar::AddApplicationHandler("HelpSupport", [](int) -> bool {
            throw tavrin::RuntimeException(QStringLiteral("boom"));
        });
        // Has to exist before the item is triggered, because it records the dialog that the report
        // opens.
        ScriptedAnswerer user;
        // The report that the shell hands to the application state at start-up.
        App::SetExceptionReport(&tavrin::MessageBoxes::sendExceptionReport);
        // Cleared first, so the true found afterwards must come from what the trigger sets off.
        App::IsClosing = false;
        // The handler throws inside a slot. Qt does not support exceptions passing through its
        // signal delivery, so it has to be caught before control returns to the action.
        MainMenuBar::GetInstance()->Item("HelpSupport")->trigger();
        QVERIFY(App::IsClosing);
        QVERIFY(!user.dialogs.isEmpty());
    }

    void editItemsFollowTheFocusedTextControl_data()
    {
        // The last column keeps the order in which the test asks for the items, as the two lists
        // are compared in order. EditUndo is in no row: no control has been edited, so there is
        // nothing to undo.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("line, no selection") << "line" << false << false << QStringList{"EditPaste", "EditSelectAll"};
        QTest::newRow("line, selection")
            << "line" << false << true << QStringList{"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
        QTest::newRow("read-only line, selection") << "line" << true << true << QStringList{"EditCopy", "EditSelectAll"};
        // The password can be replaced or cleared but neither cut nor copied, so its text does not
        // reach the clipboard.
        QTest::newRow("password, selection") << "password" << false << true
                                             << QStringList{"EditPaste", "EditClear", "EditSelectAll"};
        QTest::newRow("text area, selection")
            << "text" << false << true << QStringList{"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
        QTest::newRow("no text control") << "none" << false << false << QStringList{};
    }
    void editItemsFollowTheFocusedTextControl()
    {
        QFETCH(QString, control);
        QFETCH(bool, readOnly);
        QFETCH(bool, selection);
        QFETCH(QStringList, enabled);

        TestWindow window({});
        auto* central = new QWidget;
        window.window->setCentralWidget(central);
        QWidget* focus = nullptr;
        if (control == QLatin1String("line") || control == QLatin1String("password")) {
            auto* line = new QLineEdit(QStringLiteral("some text"), central);
            line->setReadOnly(readOnly);
            if (control == QLatin1String("password"))
                line->setEchoMode(QLineEdit::Password);
            if (selection)
                line->selectAll();
            else
                line->deselect();
            focus = line;
        } else if (control == QLatin1String("text")) {
            auto* text = new QPlainTextEdit(QStringLiteral("some text"), central);
            if (selection)
                text->selectAll();
            focus = text;
        } else {
            // A button takes the focus but holds no text to edit, so none of the items may apply.
            focus = new QPushButton(QStringLiteral("x"), central);
        }
        window.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window.get()));
        window.window->activateWindow();
        focus->setFocus();
        // Focus may settle only after the window has become active, hence the wait instead of a
        // single look.
        QTRY_COMPARE(window.window->focusWidget(), focus);
        // The constructor computed the states before the control existed, so they are computed
        // again now that it has the focus.
        window.bar->UpdateEnabledStates();

        QStringList actual;
        for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}) {
            if (window.enabled(name))
                actual << name;
        }
        QCOMPARE(actual, enabled);
    }

    void editItemsWorkOnTheFocusedLine()
    {
        TestWindow window({});
        auto* line = new QLineEdit(QStringLiteral("hello world"));
        window.window->setCentralWidget(line);
        window.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window.get()));
        window.window->activateWindow();
        line->setFocus();
        QTRY_COMPARE(window.window->focusWidget(), line);

        // The steps build on one another: Select All gives Clear its selection, and Undo brings
        // back what Clear removed.
        QVERIFY(MainMenuBar::Choose("EditSelectAll", window.window.get()));
        QCOMPARE(line->selectedText(), QStringLiteral("hello world"));
        QVERIFY(MainMenuBar::Choose("EditClear", window.window.get()));
        QCOMPARE(line->text(), QString());
        QVERIFY(MainMenuBar::Choose("EditUndo", window.window.get()));
        QCOMPARE(line->text(), QStringLiteral("hello world"));
    }

    // Two bars exist when the caption changes and a third is built afterwards, so the new caption
    // must both be applied at once and be kept for later bars.
    void captionChangesReachEveryBarAndLaterOnes()
    {
        MainMenuBar* shared = MainMenuBar::GetInstance();
        TestWindow before({});
        MainMenuBar::SetItemCaption("ActionsPause", "Resume");
        TestWindow after({});
        QCOMPARE(shared->Item("ActionsPause")->text(), QStringLiteral("Resume"));
        QCOMPARE(before.bar->Item("ActionsPause")->text(), QStringLiteral("Resume"));
        QCOMPARE(after.bar->Item("ActionsPause")->text(), QStringLiteral("Resume"));
        // Its icon never changes.
        QVERIFY(!after.bar->Item("ActionsPause")->icon().isNull());
    }

    void actionsMenuIsThatOfTheApplicationBar()
    {
        // Must come before GetInstance: no shared bar has been built since the reset in init, so
        // there is no menu to give yet.
        QVERIFY(!MainMenuBar::ActionsMenu());
        MainMenuBar* bar = MainMenuBar::GetInstance();
        QCOMPARE(MainMenuBar::ActionsMenu(), bar->Menu("ActionsMenu"));
        // findChild searches the tree of QObject children, so the action has to belong to the menu
        // and not merely be shown in it.
        QVERIFY(MainMenuBar::ActionsMenu()->findChild<QAction*>("ActionsPause"));
    }
};

// Makes the QApplication that widgets need and runs the slots. The moc output is included after it
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainMenuBar)
#include "tst_mainmenubar.moc"
