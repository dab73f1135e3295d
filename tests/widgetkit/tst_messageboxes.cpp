/*
 * Opens the message boxes and checks their pictures, sizes, captions, keys, focus and scrolling. A
 * modal box holds up its caller, so a test first queues a function on a ScriptedAnswerer and then
 * opens the box; the queued function acts on the open dialog as a user would and leaves what it
 * saw in local variables, which are checked after the call returns. The answerer also keeps a
 * record of the dialogs shown and the links opened. ShowBox and ShowMessage turn a word from a
 * data table into a box, so one test body serves several kinds. Keys go to the widget that has the
 * focus, so where a box puts its focus is part of most results.
 */
#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "app/AppShell.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "platform/OutsideText.h"
#include "common/Localization.h"
#include "widgetkit/AlertWindow.h"
#include "widgetkit/AskWindow.h"
#include "widgetkit/DefaultButtonKeys.h"
#include "widgetkit/ExceptionWindow.h"
#include "widgetkit/LoginErrorWindow.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"
#include "widgetkit/ScreenFit.h"
#include "widgetkit/ScrollingMessage.h"
#include "widgetkit/WrappingLabel.h"

#include "support/DrawnLines.h"
#include "support/FocusedButtonTheme.h"
#include "support/ScriptedAnswerer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using tavrin::AlertType;

namespace {
// Sends a key to whatever has the focus in the dialog, as a user would.
void press(QDialog& dialog, int key)
{
    // With no focus widget the key goes to the dialog itself, since keyClick needs a widget to
    // send to.
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, Qt::Key(key));
}

// A message of as many lines as a daemon's error output may hold.
QString LinesOfText(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of what the daemon wrote to its error log before it stopped").arg(i);
    // Joined with no newline at the end, so 80 gives 80 lines and no empty one after them. Each
    // may still wrap into several when drawn.
    return lines.join(QLatin1Char('\n'));
}

tavrin::ScrollingMessage* MessageAreaOf(QDialog& dialog)
{
    if (auto* ask = qobject_cast<tavrin::AskWindow*>(&dialog))
        return ask->MessageArea();
    // The cast is unchecked: whatever is not an AskWindow is taken for an AlertWindow, and the
    // login error box comes this way too. Pass no other kind of dialog.
    return static_cast<tavrin::AlertWindow&>(dialog).MessageArea();
}

// Shows the message in a box of this kind ("alert", "question" or "login"); true when the
// question was answered with its action.
bool ShowMessage(const QString& box, const QString& message)
{
    if (box == "question")
        return tavrin::MessageBoxes::ShowQuestion(message, QStringLiteral("Restart"), QString(), AlertType::Warning);
    // Any word other than "question" and "login" ends in the stop alert, not only "alert".
    if (box == "login")
        tavrin::MessageBoxes::ShowLoginErrorAlert(message, true);
    else
        tavrin::MessageBoxes::ShowStop(message);
    // Only a question has an answer to hand back, which is why the rows for the other boxes expect
    // false.
    return false;
}
} // namespace

// ShowBox is declared ahead of the slots section, so QtTest, which runs private slots only, does
// not take it for a test.
class TestMessageBoxes : public QObject {
    Q_OBJECT
    // Shows one of the boxes (and windows) the key tests go through.
    static void ShowBox(const QString& box);

private slots:
    // As the application's start-up does.
    void initTestCase() { tavrin::DefaultButtonKeys::Install(); }
    // Runs before every row of a table, not just once for each test, so each row starts from a
    // reset shell.
    void init() { AppShell::ResetForTests(); }
    void cleanup() { AppShell::ResetForTests(); }

    // A picture ending in "dk" goes with the light appearance and one ending in "lt" with the
    // dark. Kinds 7 and -1 lie outside the four that have pictures of their own and fall back to
    // the information picture.
    void everyBoxShowsTheKindsPictureForTheAppearance_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("picture");
        QTest::newRow("information, light") << 0 << false << "info64dk";
        QTest::newRow("information, dark") << 0 << true << "info64lt";
        QTest::newRow("question, light") << 1 << false << "question64dk";
        QTest::newRow("warning, dark") << 2 << true << "warn64lt";
        QTest::newRow("warning, light") << 2 << false << "warn64dk";
        QTest::newRow("stop, dark") << 3 << true << "stop64lt";
        QTest::newRow("unknown kind 7") << 7 << false << "info64dk";
        QTest::newRow("negative kind") << -1 << true << "info64lt";
    }
    void everyBoxShowsTheKindsPictureForTheAppearance()
    {
        QFETCH(int, kind);
        QFETCH(bool, dark);
        QFETCH(QString, picture);
        // Set before the three boxes are made, because they are asked for their picture without
        // ever being shown.
        App::InDarkMode = dark;
        tavrin::AlertWindow alert(AlertType(kind), QStringLiteral("m"));
        tavrin::AskWindow ask(QStringLiteral("m"), QString(), QString(), AlertType(kind));
        tavrin::LoginErrorWindow login(AlertType(kind), QStringLiteral("m"), false);
        QCOMPARE(alert.IconName(), picture);
        QCOMPARE(ask.IconName(), picture);
        QCOMPARE(login.IconName(), picture);
        // The name alone would pass even with the picture missing from the resources; a null
        // pixmap reveals that nothing was loaded.
        QVERIFY(!alert.StatusCanvas()->pixmap().isNull());
        QCOMPARE(alert.StatusCanvas()->geometry(), QRect(20, 20, 64, 64));
    }

    void alertWindowClosesOnReturnAndEscapeButNotOnTypedCharacters_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("L") << int(Qt::Key_L) << false;
        QTest::newRow("5") << int(Qt::Key_5) << false;
        QTest::newRow("$") << int(Qt::Key_Dollar) << false;
    }
    void alertWindowClosesOnReturnAndEscapeButNotOnTypedCharacters()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        ScriptedAnswerer user;
        bool closed = false;
        user.Queue([&](QDialog& dialog) {
            auto& alert = static_cast<tavrin::AlertWindow&>(dialog);
            // The button gets the focus so that a typed character arrives at the very widget it
            // could wrongly press.
            alert.OKButton()->setFocus();
            press(dialog, key);
            // Read while the box is still in the queued function's hands: once ShowWarning has
            // returned, the box is gone whichever key was sent.
            closed = !dialog.isVisible();
        });
        // The text looks like markup on purpose: the label recorded below must hold it unchanged,
        // tags and ampersand included.
        tavrin::MessageBoxes::ShowWarning(QStringLiteral("<b>Disk</b> & full"));
        QCOMPARE(closed, closes);
        QCOMPARE(user.dialogs.size(), 1);
        const auto seen = user.dialogs.first();
        QCOMPARE(seen.className, QStringLiteral("tavrin::AlertWindow"));
        QCOMPARE(seen.size, QSize(426, 146));
        QCOMPARE(seen.labels, QStringList({"<b>Disk</b> & full"}));
        QCOMPARE(seen.buttons, QStringList({"OK"}));
        QCOMPARE(seen.title, QString());
    }

    void messagesAreShownAsPlainText()
    {
        tavrin::AlertWindow alert(AlertType::Stop, QStringLiteral("<i>folder</i>"));
        // QLabel's default format guesses, and would take these tags for rich text.
        QCOMPARE(alert.MessageLabel()->textFormat(), Qt::PlainText);
        QVERIFY(alert.MessageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // A window made with no arguments shows a fallback text of its own.
        tavrin::AlertWindow empty;
        QCOMPARE(empty.MessageLabel()->text(), QStringLiteral("Error Message"));
    }

    // A run with no place to break (a long path) is broken at the box's edge, not cut off
    // there: the box draws as many lines as the text needs at its width, and the label still
    // holds the text as it was given, for the user to select and copy.
    void aLongLineWithNoPlaceToBreakWrapsAtTheEdge_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("message");
        // A slash and 300 equal letters: 301 characters with no space or second slash to break at.
        const QString path = QLatin1Char('/') + QString(300, QLatin1Char('q'));
        QTest::newRow("alert, a shortened path") << false << QStringLiteral("Cannot open ") + tavrin::OutsideText::Path(path);
        // More lines than the alert's usual room: the box grows to show them all.
        QTest::newRow("alert, a whole path") << false << QStringLiteral("Cannot open ") + tavrin::OutsideText::Visible(path);
        QTest::newRow("question, a whole path") << true << QStringLiteral("Remove ") + tavrin::OutsideText::Visible(path) + QLatin1Char('?');
    }
    void aLongLineWithNoPlaceToBreakWrapsAtTheEdge()
    {
        QFETCH(bool, question);
        QFETCH(QString, message);
        ScriptedAnswerer user;
        int needed = 0;
        int drawn = 0;
        bool buttonsBelow = false;
        user.Queue([&](QDialog& dialog) {
            // Both casts are unchecked, so the question column has to agree with the box opened
            // below.
            QLabel* label = question ? static_cast<tavrin::AskWindow&>(dialog).MessageLabel()
                                     : static_cast<tavrin::AlertWindow&>(dialog).MessageLabel();
            QWidget* buttons = question ? static_cast<QWidget*>(static_cast<tavrin::AskWindow&>(dialog).OkCancel())
                                        : static_cast<tavrin::AlertWindow&>(dialog).OKButton();
            // Where the message shows in the box.
            const QRect message(label->mapTo(&dialog, QPoint(0, 0)), label->size());
            // The label's place was mapped to the dialog first, so that it can be compared with
            // the buttons' place there. The buttons must lie below the message and wholly inside
            // the box.
            buttonsBelow = buttons->geometry().top() > message.bottom() && dialog.rect().contains(buttons->geometry());
            needed = LinesNeeded(*label);
            drawn = DrawnLines(dialog, message);
        });
        if (question)
            tavrin::MessageBoxes::ShowQuestion(message, QString(), QString(), AlertType::Warning);
        else
            tavrin::MessageBoxes::ShowWarning(message);
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels, QStringList{message});
        // Guards the test itself: a message needing fewer than three lines would not have wrapped
        // enough to prove anything.
        QVERIFY(needed >= 3);
        // Compares the lines painted on the dialog with those the label's text needs, so a label
        // that holds the whole text but is cut off on the screen fails.
        QVERIFY2(drawn >= needed, qPrintable(QStringLiteral("%1 lines drawn, %2 needed").arg(drawn).arg(needed)));
        QVERIFY(buttonsBelow);
    }

    // There are only two heights, and the step lies exactly at 140 characters: 139 still gives the
    // lower box.
    void askWindowIsLowerForMessagesShorterThan140Characters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("outside"); // the middle ten characters are outside text
        QTest::newRow("empty") << 0 << 126 << false;
        QTest::newRow("139") << 139 << 126 << false;
        QTest::newRow("140") << 140 << 176 << false;
        QTest::newRow("300") << 300 << 176 << false;
        // Counted as shown: the marks that set it apart take no room.
        QTest::newRow("139 with outside text") << 139 << 126 << true;
        QTest::newRow("140 with outside text") << 140 << 176 << true;
    }
    void askWindowIsLowerForMessagesShorterThan140Characters()
    {
        QFETCH(int, length);
        QFETCH(int, height);
        QFETCH(bool, outside);
        // Multi-byte characters count once each.
        QString message(length, QChar(0x00E9));
        if (outside) {
            // Narrow characters: the text takes no more lines for the breaks its marks allow.
            message.fill(QLatin1Char('.'));
            // Splits the text round its middle ten characters. For 139, 139 / 2 - 5 is 64, so 64
            // characters stand before the outside text and 65 after it: 64 + 10 + 65 = 139. What
            // Line adds comes on top and must not count.
            message = message.left(length / 2 - 5) + tavrin::OutsideText::Line(message.mid(length / 2 - 5, 10))
                      + message.mid(length / 2 + 5);
        }
        tavrin::AskWindow box(message, QString(), QString(), AlertType::Question);
        box.show();
        QCOMPARE(box.size(), QSize(520, height));
        // The bar keeps one pixel from the right and bottom edges: 307 + 212 is 519 of 520, and in
        // a box 126 high it runs from 73 to 125.
        QCOMPARE(box.OkCancel()->geometry(), QRect(307, height - 53, 212, 52));
        // The message runs from x 96 to 500, leaving 20 at the right. In a box 126 high it is 44
        // high and ends at 64, nine pixels above the bar; the higher box keeps the same gap.
        QCOMPARE(QRect(box.MessageLabel()->mapTo(&box, QPoint(0, 0)), box.MessageLabel()->size()),
                 QRect(96, 20, 404, height - 82));
    }

    // Return and Enter follow the focus, so on the cancel button they decline. Escape declines
    // wherever the focus is, even on the action.
    void questionAnswersByButtonAndKey_data()
    {
        QTest::addColumn<QString>("focus"); // "opened" (where the box puts it), "action" or "cancel"
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Return as the box opens") << "opened" << int(Qt::Key_Return) << true;
        QTest::newRow("Enter as the box opens") << "opened" << int(Qt::Key_Enter) << true;
        QTest::newRow("Return on action") << "action" << int(Qt::Key_Return) << true;
        QTest::newRow("Return on cancel") << "cancel" << int(Qt::Key_Return) << false;
        QTest::newRow("Enter on cancel") << "cancel" << int(Qt::Key_Enter) << false;
        QTest::newRow("Escape on action") << "action" << int(Qt::Key_Escape) << false;
        QTest::newRow("Escape on cancel") << "cancel" << int(Qt::Key_Escape) << false;
    }
    void questionAnswersByButtonAndKey()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        ScriptedAnswerer user;
        int actions = 0, cancels = 0;
        user.Queue([&](QDialog& dialog) {
            auto& ask = static_cast<tavrin::AskWindow&>(dialog);
            // Counts the bar's signals as well as reading the answer: a key handled twice, by the
            // button and again by the dialog, could still give the right answer but would make the
            // sum two.
            connect(ask.OkCancel(), &tavrin::OKCancelButton::Action, [&] { ++actions; });
            connect(ask.OkCancel(), &tavrin::OKCancelButton::CancelAction, [&] { ++cancels; });
            if (focus != "opened")
                (focus == "action" ? ask.OkCancel()->ActionButton() : ask.OkCancel()->CancelButton())->setFocus();
            press(dialog, key);
        });
        QCOMPARE(tavrin::MessageBoxes::ShowQuestion(QStringLiteral("Remove?"), QStringLiteral("Remove"), QString(),
                                   AlertType::Warning),
                 confirmed);
        // One key press pushes one button once.
        QCOMPARE(actions + cancels, 1);
    }

    // Return presses the button that has the focus, under a platform theme whose Return presses
    // the focused button (gtk3) and under one that leaves it to the default button (Fusion): the
    // focus, and with it the default, is where Return acts.
    void returnPressesTheFocusedButtonUnderEveryTheme_data()
    {
        QTest::addColumn<bool>("focusedButtonTheme");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("focus");
        // The quit box is opened with empty captions and so shows the localised texts; the other
        // rows name captions that are given outright.
        const QString ok = tavrin::kOk();
        const QString cancel = tavrin::kCancelLS();
        for (const bool theme : {false, true}) {
            // Fills in the first column itself, so the rows below stream only the box and the
            // caption that gets the focus. Each row is made twice, once for either theme.
            const auto row = [theme](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QString(theme ? "gtk3-like, %1" : "Fusion, %1").arg(name))) << theme;
            };
            row("quit box, focus on Cancel") << "confirm" << cancel;
            row("quit box, focus on OK") << "confirm" << ok;
            row("question, focus on its cancel caption") << "question" << "Keep";
            row("question, focus on its action caption") << "question" << "Remove";
            row("alert, focus on OK") << "alert" << "OK";
            row("login error, focus on the portal button") << "login" << "Open Web Portal";
            row("login error, focus on OK") << "login" << "OK";
            row("exception report, focus on Cancel") << "exception" << "Cancel";
            row("button bar window, focus on Cancel") << "bar" << "Cancel";
            row("button bar window, focus on a button made not auto-default") << "bar" << "Other";
            row("no default button") << "no default" << "Other";
        }
    }
    void returnPressesTheFocusedButtonUnderEveryTheme()
    {
        QFETCH(bool, focusedButtonTheme);
        QFETCH(QString, box);
        QFETCH(QString, focus);
        ScriptedAnswerer user;
        QStringList clicked;
        user.Queue([&](QDialog& dialog) {
            // ShowBox makes the dialog itself, so this is the first point at which the test can
            // reach it to put the theme on.
            if (focusedButtonTheme)
                new FocusedButtonTheme(&dialog);
            QPushButton* focused = nullptr;
            // Hidden buttons are found as well, so a caption alone is not enough to choose by: the
            // button must also be visible to take the focus.
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                connect(button, &QPushButton::clicked, [&clicked, button] { clicked << button->text(); });
                if (button->text() == focus && button->isVisible())
                    focused = button;
            }
            // A failing check here leaves only the queued function, not the test. The clicked list
            // then stays empty and the comparison after ShowBox fails too.
            QVERIFY2(focused, qPrintable(focus));
            focused->setFocus();
            QCOMPARE(dialog.focusWidget(), focused);
            press(dialog, Qt::Key_Return);
        });
        ShowBox(box);
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(clicked, QStringList{focus});
        // Only the portal button opens a link; OK closes the login box without one.
        if (box == "login")
            QCOMPARE(user.urls.size(), focus == "OK" ? 0 : 1);
    }

    // Outside a dialog Qt has no default to follow the focus: there too Return presses the button
    // that has the focus, not the window's default button, under both themes.
    void returnPressesTheFocusedButtonOutsideDialogs_data()
    {
        QTest::addColumn<bool>("focusedButtonTheme");
        QTest::newRow("Fusion") << false;
        QTest::newRow("gtk3-like") << true;
    }
    void returnPressesTheFocusedButtonOutsideDialogs()
    {
        QFETCH(bool, focusedButtonTheme);
        // A window that hands Return to its default button itself, as the update window does.
        struct Window : QWidget {
            // Both buttons are children of the window, which deletes them.
            QPushButton* install = new QPushButton(QStringLiteral("Install"), this);
            QPushButton* skip = new QPushButton(QStringLiteral("Skip"), this);
            Window()
            {
                // Install is the default and neither button is auto-default, so the default does
                // not move with the focus. Return on Skip would pass on to keyPressEvent below and
                // install, unless the focused button takes it first.
                install->setDefault(true);
                install->setAutoDefault(false);
                skip->setAutoDefault(false);
                auto* layout = new QVBoxLayout(this);
                layout->addWidget(skip);
                layout->addWidget(install);
            }
            void keyPressEvent(QKeyEvent* event) override
            {
                // Answers Return but not the keypad's Enter, so the second half of the test, which
                // sends Enter to Install, cannot pass by way of this handler.
                if (event->key() == Qt::Key_Return)
                    install->click();
            }
        } window;
        window.show();
        if (focusedButtonTheme)
            new FocusedButtonTheme(&window);
        QSignalSpy installs(window.install, &QPushButton::clicked);
        QSignalSpy skips(window.skip, &QPushButton::clicked);
        window.skip->setFocus();
        QTest::keyClick(window.skip, Qt::Key_Return);
        // Both counts are checked after each key, so a key that pressed the right button and the
        // other one as well is caught.
        QCOMPARE(skips.size(), 1);
        QCOMPARE(installs.size(), 0);
        window.install->setFocus();
        QTest::keyClick(window.install, Qt::Key_Enter);
        QCOMPARE(installs.size(), 1);
        QCOMPARE(skips.size(), 1);
    }

    // Each box opens with the focus on its default button, so the first Return does what is
    // drawn; Tab takes the focus and the default together to the next button. A window with a
    // field keeps the focus in the field.
    void everyBoxOpensWithTheFocusOnItsDefaultButton_data()
    {
        QTest::addColumn<QString>("box");
        // An empty string, here or in the next column, means that the focus is on something other
        // than a push button, such as the field or the report.
        QTest::addColumn<QString>("opensOn");
        QTest::addColumn<QString>("afterTab");
        QTest::addColumn<QString>("defaultAfterTab");
        QTest::newRow("quit box") << "confirm" << tavrin::kOk() << tavrin::kCancelLS() << tavrin::kCancelLS();
        QTest::newRow("question") << "question" << "Remove" << "Keep" << "Keep";
        // The alert has a single button, so Tab comes round to it again.
        QTest::newRow("alert") << "alert" << "OK" << "OK" << "OK";
        QTest::newRow("login error") << "login" << "OK" << "Open Web Portal" << "Open Web Portal";
        // Tab goes on to the report: the default is the action's again.
        QTest::newRow("exception report") << "exception" << "Send" << "" << "Send";
        QTest::newRow("button bar window") << "bar" << "Add" << "Other" << "Other";
        // Tab follows the order in which widgets are made, not their layout: ShowBox makes Other
        // right after the field and before the bar, so Other comes next although it is drawn last.
        QTest::newRow("button bar window with a field") << "field" << "" << "Other" << "Other";
    }
    void everyBoxOpensWithTheFocusOnItsDefaultButton()
    {
        QFETCH(QString, box);
        QFETCH(QString, opensOn);
        QFETCH(QString, afterTab);
        QFETCH(QString, defaultAfterTab);
        ScriptedAnswerer user;
        QString opened, tabbed, defaultOnOpen, defaultTabbed;
        int defaults = 0;
        user.Queue([&](QDialog& dialog) {
            // Focus and default settle once the window is active; a look taken earlier could find
            // neither in place.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // Reads the focus and the default apart from each other, so a default that lags behind
            // the focus shows up. The count starts afresh on each look, while byDefault keeps its
            // old value if no visible button is the default.
            const auto look = [&dialog, &defaults](QString& focus, QString& byDefault) {
                auto* button = qobject_cast<QPushButton*>(dialog.focusWidget());
                focus = button ? button->text() : QString();
                defaults = 0;
                for (QPushButton* each : dialog.findChildren<QPushButton*>()) {
                    if (each->isDefault() && each->isVisible()) {
                        byDefault = each->text();
                        ++defaults;
                    }
                }
            };
            look(opened, defaultOnOpen);
            QCOMPARE(defaults, 1);
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            look(tabbed, defaultTabbed);
        });
        ShowBox(box);
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(opened, opensOn);
        // In the window with a field the focus is on no button, so there is no caption to hold the
        // default against; there only the number of defaults was checked.
        if (!opensOn.isEmpty())
            QCOMPARE(defaultOnOpen, opensOn);
        QCOMPARE(tabbed, afterTab);
        // The default follows the focus: one button drawn as the default.
        QCOMPARE(defaultTabbed, defaultAfterTab);
        QCOMPARE(defaults, 1);
    }

    // The button that has the focus is marked, under each look and palette: as the box opens,
    // and after Tab, when the mark has left the first button for the next.
    void theFocusedButtonIsMarkedUnderEveryLook_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        // The looks are whatever styles the Qt in use offers, so the number of rows differs from
        // one machine to another.
        for (const QString& style : QStyleFactory::keys()) {
            for (const bool dark : {false, true})
                QTest::newRow(qPrintable(style + (dark ? ", dark" : ", light"))) << style << dark;
        }
    }
    void theFocusedButtonIsMarkedUnderEveryLook()
    {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        // setStyle does not take ownership, so the style is held here, where it outlives the
        // buttons that use it: the box is closed before ShowConfirm returns.
        std::unique_ptr<QStyle> look(QStyleFactory::create(style));
        QVERIFY(look);
        const QPalette original = QGuiApplication::palette();
        // A failed check returns early; the guard puts the application's palette back on that way
        // out too.
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        if (dark) {
            // Starts from the style's own palette and changes six roles, three backgrounds and the
            // three text colours on them. It is set before the box is made, so the box opens dark.
            QPalette palette = look->standardPalette();
            for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
                palette.setColor(role, QColor(0x35, 0x35, 0x35));
            for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(role, QColor(0xee, 0xee, 0xec));
            QApplication::setPalette(palette);
        }
        ScriptedAnswerer user;
        QImage actionOpened, cancelOpened, actionTabbed, cancelTabbed;
        user.Queue([&](QDialog& dialog) {
            auto& ask = static_cast<tavrin::AskWindow&>(dialog);
            QPushButton* action = ask.OkCancel()->ActionButton();
            QPushButton* cancel = ask.OkCancel()->CancelButton();
            for (QPushButton* button : {action, cancel})
                button->setStyle(look.get());
            // Both captions alike, so only the marks tell the buttons apart.
            action->setText(cancel->text());
            // A style may draw the focus mark only in an active window, so pictures taken sooner
            // could come out alike.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QCOMPARE(dialog.focusWidget(), action);
            // Both buttons are pictured at both moments, because each comparison below sets the
            // focused button beside the other one at the same moment.
            actionOpened = action->grab().toImage();
            cancelOpened = cancel->grab().toImage();
            QTest::keyClick(action, Qt::Key_Tab);
            QCOMPARE(dialog.focusWidget(), cancel);
            actionTabbed = action->grab().toImage();
            cancelTabbed = cancel->grab().toImage();
        });
        tavrin::MessageBoxes::ShowConfirm(QStringLiteral("Quit?"), QString(), QString(), AlertType::Information);
        // If a check ended the queued function early, the pictures are null; this tells that case
        // from a mark that is not drawn.
        QVERIFY(!actionOpened.isNull());
        QVERIFY2(actionOpened != cancelOpened, "as the box opens, the focused button looks as the other");
        QVERIFY2(cancelTabbed != actionTabbed, "after Tab, the focused button looks as the other");
    }

    // A message longer than the box shows: the box opens with the keys on it, and the arrows, the
    // page keys, Home and End scroll it; Tab comes round to it again after the buttons. Return
    // still presses the default button and Escape still answers as it does elsewhere.
    void aLongMessageScrollsByKeys_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to"); // where the key takes the message: "line", "page", "end" or "start"
        QTest::addColumn<int>("answerKey");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("alert, Page Down") << "alert" << int(Qt::Key_PageDown) << "page" << int(Qt::Key_Return) << false;
        QTest::newRow("alert, End") << "alert" << int(Qt::Key_End) << "end" << int(Qt::Key_Return) << false;
        QTest::newRow("alert, Down") << "alert" << int(Qt::Key_Down) << "line" << int(Qt::Key_Escape) << false;
        QTest::newRow("alert, Home from the end") << "alert" << int(Qt::Key_Home) << "start" << int(Qt::Key_Return) << false;
        QTest::newRow("login error, End") << "login" << int(Qt::Key_End) << "end" << int(Qt::Key_Return) << false;
        QTest::newRow("question, Page Down, then Return") << "question" << int(Qt::Key_PageDown) << "page" << int(Qt::Key_Return) << true;
        QTest::newRow("question, End, then Escape") << "question" << int(Qt::Key_End) << "end" << int(Qt::Key_Escape) << false;
        QTest::newRow("question, Down, then Enter") << "question" << int(Qt::Key_Down) << "line" << int(Qt::Key_Enter) << true;
        QTest::newRow("question, Up from the end") << "question" << int(Qt::Key_Up) << "end less a line" << int(Qt::Key_Return) << true;
    }
    void aLongMessageScrollsByKeys()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(QString, to);
        QFETCH(int, answerKey);
        QFETCH(bool, confirmed);
        ScriptedAnswerer user;
        QStringList clicked;
        bool closedByKey = false;
        user.Queue([&](QDialog& dialog) {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                connect(button, &QPushButton::clicked, [&clicked, button] { clicked << button->text(); });
            tavrin::ScrollingMessage* area = MessageAreaOf(dialog);
            QScrollBar* bar = area->verticalScrollBar();
            // More than a full page must be out of sight, or Page Down would be stopped by the end
            // and move less than one page step.
            QVERIFY(bar->maximum() > bar->pageStep());
            QCOMPARE(dialog.focusWidget(), area);
            // Round the tab chain: past the buttons and back.
            int tabs = 0;
            // The focus starts on the message, so the first Tab has to come before the test of the
            // loop. The limit of five ends the loop if the chain never leads back.
            do {
                press(dialog, Qt::Key_Tab);
                ++tabs;
            } while (dialog.focusWidget() != area && tabs < 5);
            // A single Tab would mean that the focus never left the message, five that it did not
            // find its way back in time.
            QVERIFY(tabs > 1 && tabs < 5);
            // A box opens at the top, where Home and Up change nothing, so their rows start from
            // the end. The plain "end" rows must not, or the End key would prove nothing.
            if (to == "start" || to.startsWith("end less")) {
                bar->setValue(bar->maximum());
                QCOMPARE(bar->value(), bar->maximum());
            }
            press(dialog, key);
            // Taken from the scroll bar itself, so it holds for any font. With a maximum of 1000
            // and a single step of 20, for instance, the row for Up expects 980.
            const int expected = to == "line"    ? bar->singleStep()
                                 : to == "page"  ? bar->pageStep()
                                 : to == "end"   ? bar->maximum()
                                 : to == "start" ? 0
                                                 : bar->maximum() - bar->singleStep();
            QCOMPARE(bar->value(), expected);
            // The key that scrolled must not have answered the box as well, neither closing it nor
            // pressing a button.
            QVERIFY(dialog.isVisible());
            QVERIFY(clicked.isEmpty());
            press(dialog, answerKey);
            closedByKey = !dialog.isVisible();
        });
        const bool answered = ShowMessage(box, LinesOfText(80));
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(closedByKey);
        // One button pressed, once: the default one on Return, or what Escape presses.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(answered, confirmed);
        // The Tabs above passed over the portal button; with no link opened, passing it did not
        // press it.
        if (box == "login")
            QVERIFY(user.urls.isEmpty());
    }

    // A font change on an open box lays its message out again: the whole text can still be
    // scrolled to, and a text that fitted before and does not now scrolls, with the keys on it.
    void aFontChangeLaysAnOpenMessageOutAgain_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("application"); // the application's font, or the box's own
        QTest::newRow("alert that scrolls, the application's font") << "alert" << 80 << true;
        QTest::newRow("alert that scrolls, its own font") << "alert" << 80 << false;
        QTest::newRow("alert that fits, the application's font") << "alert" << 8 << true;
        QTest::newRow("question that scrolls, its own font") << "question" << 80 << false;
        QTest::newRow("question that fits, the application's font") << "question" << 8 << true;
    }
    void aFontChangeLaysAnOpenMessageOutAgain()
    {
        QFETCH(QString, box);
        QFETCH(int, lines);
        QFETCH(bool, application);
        const QFont original = QApplication::font();
        // Needed after the rows that change the application's font, also when a check fails; after
        // the others it sets the same font again.
        const auto restore = qScopeGuard([&original] { QApplication::setFont(original); });
        ScriptedAnswerer user;
        bool scrolledBefore = true;
        int endBefore = 0;
        user.Queue([&](QDialog& dialog) {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            tavrin::ScrollingMessage* area = MessageAreaOf(dialog);
            QScrollBar* bar = area->verticalScrollBar();
            QLabel* label = area->Label();
            scrolledBefore = bar->maximum() > 0;
            // The bar's end in the old font: 0 where the message fitted, so the later comparison
            // also shows that such a message has begun to scroll.
            endBefore = bar->maximum();
            const QSize boxSize = dialog.size();
            QFont larger = dialog.font();
            // Doubled, so that even the eight lines that fitted need more room than the box has.
            larger.setPointSizeF(larger.pointSizeF() * 2);
            if (application) {
                QApplication::setFont(larger);
                // What QApplication sends each window once its loop runs (a test has no loop of
                // the application's own).
                QEvent changed(QEvent::ApplicationFontChange);
                QCoreApplication::sendEvent(&dialog, &changed);
            } else
                dialog.setFont(larger);
            // The label has to have taken the new font over, or the sizes below would still be
            // measured in the old one.
            QCOMPARE(label->font().pointSizeF(), larger.pointSizeF());
            // The box keeps its size; its message takes the lines the new font needs, all of
            // them within reach of the scroll bar, none of them wider than the view.
            QCOMPARE(dialog.size(), boxSize);
            const int needed = label->heightForWidth(label->width());
            QVERIFY2(label->height() >= needed, qPrintable(QStringLiteral("%1 of %2").arg(label->height()).arg(needed)));
            QVERIFY(label->width() <= area->viewport()->width());
            // The range is just the part of the label that does not fit: a label 900 high in a
            // view of 300 would give 600. A smaller range would put the last lines out of reach, a
            // larger one would scroll past them.
            QCOMPARE(bar->maximum(), label->height() - area->viewport()->height());
            QVERIFY(bar->maximum() > endBefore);
            // StrongFocus lets Tab and the mouse reach the message, which it needs once there is
            // something to scroll by keys.
            QCOMPARE(area->focusPolicy(), Qt::StrongFocus);
            // Where the message fitted at first, the focus may still be on a button, so it is
            // moved before the key is sent.
            area->setFocus();
            press(dialog, Qt::Key_End);
            QCOMPARE(bar->value(), bar->maximum());
            // The message's end shows at the view's bottom.
            QCOMPARE(label->mapTo(area->viewport(), QPoint(0, label->height())).y(), area->viewport()->height());
        });
        ShowMessage(box, LinesOfText(lines));
        QCOMPARE(user.dialogs.size(), 1);
        // Confirms what the row names promise: 80 lines scrolled before the change and 8 did not.
        // The 20 merely lies between the two.
        QCOMPARE(scrolledBefore, lines > 20);
    }

    void questionTypedCharacterAnswersNothing()
    {
        ScriptedAnswerer user;
        user.Queue([](QDialog& dialog) {
            press(dialog, Qt::Key_L);
            QVERIFY(dialog.isVisible());
            // Click gives back a function, which is run on the dialog at once. The true expected
            // from ShowQuestion therefore comes from this click and not from the letter.
            ScriptedAnswerer::Click(QStringLiteral("OK"))(dialog);
        });
        QVERIFY(tavrin::MessageBoxes::ShowQuestion(QStringLiteral("q"), QString(), QString(), AlertType::Question));
    }

    void questionCaptionsFallBackOnlyWhereEmptyAndTheIconFollowsTheType_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<int>("type");
        // Listed as the box records them, the cancel button first and the action last; the test
        // relies on that order to find the action.
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("picture");
        // Empty captions take the localised texts, not the bar's own "OK" and "Cancel".
        QTest::newRow("both empty") << "" << "" << 1 << QStringList({tavrin::kCancelLS(), tavrin::kOk()}) << "question64dk";
        QTest::newRow("action given") << "Quit" << "" << 0 << QStringList({tavrin::kCancelLS(), "Quit"}) << "info64dk";
        QTest::newRow("cancel given") << "" << "Keep" << 2 << QStringList({"Keep", tavrin::kOk()}) << "warn64dk";
    }
    void questionCaptionsFallBackOnlyWhereEmptyAndTheIconFollowsTheType()
    {
        QFETCH(QString, action);
        QFETCH(QString, cancel);
        QFETCH(int, type);
        QFETCH(QStringList, buttons);
        QFETCH(QString, picture);
        ScriptedAnswerer user;
        QString shownPicture;
        user.Queue([&](QDialog& dialog) {
            shownPicture = static_cast<tavrin::AskWindow&>(dialog).IconName();
            // The action's button is last in every row, so this click both finds it under the
            // expected caption and gives the answer true.
            ScriptedAnswerer::Click(buttons.last())(dialog);
        });
        // Goes through ShowConfirm, while emptyQuestionCaptionsComeFromTheTranslationTables asks
        // through ShowQuestion, so the fallback is checked for both calls.
        QVERIFY(tavrin::MessageBoxes::ShowConfirm(QStringLiteral("q"), action, cancel, AlertType(type)));
        QCOMPARE(user.dialogs.first().buttons, buttons);
        QCOMPARE(shownPicture, picture);
    }

    void emptyQuestionCaptionsComeFromTheTranslationTables()
    {
        QTemporaryDir tables;
        QFile table(tables.filePath(QStringLiteral("en.json")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(R"({"tavrin.kOk": "Sure", "tavrin.kCancelLS": "Nope"})");
        // QFile buffers what is written; closing it puts the table on the disk before the
        // localisation is pointed at the folder.
        table.close();
        tavrin::Localization::SetTablesFolderForTests(tables.path());
        tavrin::Localization::SetLanguageForTests(QStringLiteral("en"));
        ScriptedAnswerer user;
        tavrin::MessageBoxes::ShowQuestion(QStringLiteral("q"), QString(), QString(), AlertType::Question);
        // Undone before the comparison, because a failing QCOMPARE returns at once and would leave
        // these tables in force for later tests.
        tavrin::Localization::ResetForTests();
        QCOMPARE(user.dialogs.first().buttons, QStringList({"Nope", "Sure"}));
    }

    void anUnansweredQuestionIsNotConfirmed()
    {
        ScriptedAnswerer user;
        // Nothing is queued, so no button is pressed; the box must still end, and its answer must
        // be false.
        QVERIFY(!tavrin::MessageBoxes::ShowQuestion(QStringLiteral("q"), QString(), QString(), AlertType::Question));
        QCOMPARE(user.dialogs.size(), 1);
    }

    void buttonBarCaptionsAndOpenEvent()
    {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* field = new QLineEdit(&dialog);
        auto* bar = new tavrin::OKCancelButton(&dialog);
        layout->addWidget(field);
        layout->addWidget(bar);
        // The caption is set only when the bar reports Open, so finding "Add" below proves that
        // the signal came before the queued function ran.
        connect(bar, &tavrin::OKCancelButton::Open, [bar] { bar->SetActionButtonText(QStringLiteral("Add")); });
        QSignalSpy actions(bar, &tavrin::OKCancelButton::Action);
        QSignalSpy cancels(bar, &tavrin::OKCancelButton::CancelAction);

        ScriptedAnswerer user;
        user.Queue([&](QDialog& shown) {
            QCOMPARE(bar->RightButton()->text(), QStringLiteral("Add"));
            QCOMPARE(bar->LeftButton()->text(), QStringLiteral("Cancel"));
            QVERIFY(bar->RightButton()->isDefault());
            // Places within the bar, which is 212 wide: the buttons run from 20 to 100 and from
            // 112 to 192, with 12 between them and 20 free on either side.
            QCOMPARE(bar->LeftButton()->geometry(), QRect(20, 14, 80, 20));
            QCOMPARE(bar->RightButton()->geometry(), QRect(112, 14, 80, 20));
            // Return in a single-line field pushes the action once; the bar closes nothing.
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(actions.size(), 1);
            QVERIFY(shown.isVisible());
            // An empty caption set on the bar itself is taken as it is, unlike the empty captions
            // given to ShowQuestion, which fall back to the localised texts.
            bar->SetActionButtonText(QString());
            QCOMPARE(bar->RightButton()->text(), QString());
            // Only the action is switched off; Cancel has to stay usable, or the window could not
            // be left by its buttons.
            bar->DisableAction();
            QVERIFY(!bar->RightButton()->isEnabled());
            QVERIFY(bar->LeftButton()->isEnabled());
            bar->LeftButton()->click();
            QCOMPARE(cancels.size(), 1);
        });
        // Run through ModalSeam and not by the dialog's own exec, because that is how the answerer
        // gets hold of a dialog the test made itself.
        tavrin::ModalSeam::Exec(dialog);
        QCOMPARE(bar->size(), QSize(212, 52));
        // The bar takes no focus of its own, so Tab stops at its buttons and not at the strip
        // round them.
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    }

    void loginErrorBoxShowsThePortalButtonOnlyWhenAsked()
    {
        ScriptedAnswerer user;
        tavrin::MessageBoxes::ShowLoginErrorAlert(QStringLiteral("Unable to log in to tavrin."), false);
        // Two boxes are shown in this test, so last() is read after each call and means the box
        // just closed.
        QCOMPARE(user.dialogs.last().buttons, QStringList({"OK"}));
        QCOMPARE(user.dialogs.last().size, QSize(426, 146));

        user.Queue([](QDialog& dialog) {
            auto& box = static_cast<tavrin::LoginErrorWindow&>(dialog);
            QVERIFY(box.SecondButton()->isEnabled());
            // The portal button stands to the left of OK although the record below names OK first,
            // so that list cannot stand in for this check of their places.
            QVERIFY(box.SecondButton()->x() < box.OKButton()->x());
            QCOMPARE(box.IconName(), QStringLiteral("stop64dk"));
            // One click does both: it closes the box and leads to the single link checked after
            // the call.
            box.SecondButton()->click();
            QVERIFY(!dialog.isVisible());
        });
        tavrin::MessageBoxes::ShowLoginErrorAlert(QStringLiteral("Unable to log in to tavrin."), true);
        QCOMPARE(user.dialogs.last().buttons, QStringList({"OK", "Open Web Portal"}));
        QCOMPARE(user.urls.size(), 1);
        QCOMPARE(user.urls.first(), QUrl(tavrin::kAdminPortalUrl()));
    }

    void loginErrorBoxIgnoresTypedCharacters()
    {
        ScriptedAnswerer user;
        user.Queue([](QDialog& dialog) {
            static_cast<tavrin::LoginErrorWindow&>(dialog).OKButton()->setFocus();
            press(dialog, Qt::Key_Dollar);
            QVERIFY(dialog.isVisible());
            press(dialog, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
        });
        tavrin::MessageBoxes::ShowLoginErrorAlert(QStringLiteral("x"), true);
        // Neither the typed character nor Escape may count as the portal button.
        QVERIFY(user.urls.isEmpty());
    }

    void exceptionWindowLayoutCaptionsAndAnswers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Send on Return") << "Send" << "Cancel" << int(Qt::Key_Return) << QStringList({"Cancel", "Send"}) << true;
        QTest::newRow("Escape cancels") << "Send" << "Cancel" << int(Qt::Key_Escape) << QStringList({"Cancel", "Send"}) << false;
        // Both captions are empty: the window shows "Cancel" and "OK", and Return still confirms.
        QTest::newRow("empty captions") << "" << "" << int(Qt::Key_Return) << QStringList({"Cancel", "OK"}) << true;
    }
    void exceptionWindowLayoutCaptionsAndAnswers()
    {
        QFETCH(QString, action);
        QFETCH(QString, cancel);
        QFETCH(int, key);
        QFETCH(QStringList, buttons);
        QFETCH(bool, confirmed);
        QStringList lines;
        // Two hundred short lines are more than the report area shows at once, which gives the
        // scroll bar the range checked below.
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("frame %1").arg(i);
        // Made here and not inside a helper, so it still exists after it has closed and can be
        // asked for its answer.
        tavrin::ExceptionWindow window(lines.join('\n'), action, cancel);
        ScriptedAnswerer user;
        user.Queue([&](QDialog& dialog) {
            QVERIFY(window.ReportTextArea()->isReadOnly());
            QCOMPARE(window.ReportTextArea()->toPlainText(), lines.join('\n'));
            QVERIFY(window.ReportTextArea()->verticalScrollBar()->maximum() > 0);
            QCOMPARE(window.ReportTextArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            press(dialog, key);
        });
        tavrin::ModalSeam::Exec(window);
        QCOMPARE(window.UserConfirmed(), confirmed);
        const auto seen = user.dialogs.first();
        QCOMPARE(seen.size, QSize(600, 500));
        QCOMPARE(seen.title, QStringLiteral("Exception Report"));
        QCOMPARE(seen.buttons, buttons);
        QVERIFY(seen.labels.contains(QStringLiteral("Please report this exception via email:")));
        QCOMPARE(window.IconName(), QStringLiteral("warn64dk"));
    }

    // A box taller than the screen is held to it as it opens, and a message that fitted the box
    // as it was made scrolls only then: it has the keys all the same.
    void aMessageThatScrollsOnlyInABoxHeldToTheScreenHasTheKeys_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("alert") << "alert";
        QTest::newRow("question") << "question";
    }
    void aMessageThatScrollsOnlyInABoxHeldToTheScreenHasTheKeys()
    {
        QFETCH(QString, box);
        // A screen lower than the box, as the application's fit to the screen holds a window to
        // it when it opens.
        class LowScreen : public QObject {
        public:
            using QObject::QObject;
            int boxHeight = 0;
            bool fittedBefore = false;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                auto* dialog = qobject_cast<QDialog*>(watched);
                // A filter on the application sees the events of every object, so all but the
                // showing of a dialog is passed over. Returning false on each path lets the event
                // go on to its target.
                if (event->type() != QEvent::Show || !dialog)
                    return false;
                // Noted before the resize, since the test compares the height the box ends up with
                // against the one it had chosen.
                boxHeight = dialog->height();
                fittedBefore = !MessageAreaOf(*dialog)->Scrolls();
                // The screen is made from the box's own height, so it is too low whatever the
                // font: a box 300 high, for instance, gets a screen of 220.
                const auto placement = tavrin::ScreenFit::Place(QRect(0, 0, 1000, boxHeight - 80), QMargins(),
                                                                dialog->minimumSize(), dialog->size(), QPoint(0, 0));
                // The minimum goes first, because a widget cannot be resized below its minimum
                // size.
                dialog->setMinimumSize(placement.minimum);
                dialog->resize(placement.size);
                return false;
            }
        };
        LowScreen screen;
        // Must be in place before the box opens, since it acts on the Show event. Qt drops a
        // filter object that has been destroyed, so it ends with this row.
        qApp->installEventFilter(&screen);
        ScriptedAnswerer user;
        bool closed = false;
        user.Queue([&](QDialog& dialog) {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QCOMPARE(dialog.height(), screen.boxHeight - 80);
            tavrin::ScrollingMessage* area = MessageAreaOf(dialog);
            QVERIFY(area->Scrolls());
            QCOMPARE(dialog.focusWidget(), area);
            press(dialog, Qt::Key_End);
            // Without a range above 0, End would seem to work with the bar at 0 of 0.
            QVERIFY(area->verticalScrollBar()->maximum() > 0);
            QCOMPARE(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
            press(dialog, Qt::Key_Return);
            closed = !dialog.isVisible();
        });
        // Lines the box grows to show whole.
        ShowMessage(box, LinesOfText(6));
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(closed);
        // The premise of the test: the message fitted until the box was made lower. Otherwise this
        // would be the case that aLongMessageScrollsByKeys covers already.
        QVERIFY(screen.fittedBefore);
    }
};

// Returns once the box has closed and drops its answer; the tests go by the buttons clicked and
// the focus seen meanwhile. Any word not named here opens the plain window of buttons at the end.
void TestMessageBoxes::ShowBox(const QString& box)
{
    if (box == "confirm") {
        // Both captions are left empty, so the buttons carry the localised texts that the rows for
        // this box name.
        tavrin::MessageBoxes::ShowConfirm(QStringLiteral("Quit?"), QString(), QString(), AlertType::Information);
    } else if (box == "question") {
        tavrin::MessageBoxes::ShowQuestion(QStringLiteral("Remove?"), QStringLiteral("Remove"), QStringLiteral("Keep"),
                                           AlertType::Warning);
    } else if (box == "alert") {
        tavrin::MessageBoxes::ShowWarning(QStringLiteral("Disk full"));
    } else if (box == "login") {
        tavrin::MessageBoxes::ShowLoginErrorAlert(QStringLiteral("x"), true);
    } else if (box == "exception") {
        tavrin::ExceptionWindow window(QStringLiteral("frame"), QStringLiteral("Send"), QStringLiteral("Cancel"));
        tavrin::ModalSeam::Exec(window);
    } else {
        // A window of buttons, one of them made not auto-default by its window: with a bar after
        // it, or only a second such button; with "field", a field first.
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        if (box == "field")
            layout->addWidget(new QLineEdit(&dialog));
        auto* other = new QPushButton(QStringLiteral("Other"), &dialog);
        // By itself Qt makes only an auto-default button the default when it gets the focus. The
        // rows that expect Other to be the default after Tab check that it becomes so all the
        // same.
        other->setAutoDefault(false);
        if (box == "no default") {
            layout->addWidget(other);
            // With two buttons that are neither default nor auto-default, the dialog has no button
            // of its own choice to press, so Return can only act through the focus.
            auto* second = new QPushButton(QStringLiteral("Second"), &dialog);
            second->setAutoDefault(false);
            layout->addWidget(second);
        } else {
            auto* bar = new tavrin::OKCancelButton(&dialog);
            bar->SetActionButtonText(QStringLiteral("Add"));
            layout->addWidget(bar);
            layout->addWidget(other);
        }
        // The dialog and its buttons are gone when this function returns, so the tests copy the
        // captions while it is open and keep no pointers.
        tavrin::ModalSeam::Exec(dialog);
    }
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
