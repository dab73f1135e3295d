/*
 * Checks that windows too large for the screen are shrunk and moved onto it, with their content
 * scrolling instead of being cut off. The placement test feeds plain numbers to ScreenFit::Place;
 * the others show real windows under what Install put in place before them. Tests of boxes queue a
 * function with ScriptedAnswerer, which measures the open box into local variables and then pushes
 * a button, and the checks follow after the box has closed. The main function sets the scale
 * before the application object exists, and several tests confirm that the screen came out small.
 */
#include "widgetkit/ScreenFit.h"
#include "widgetkit/ScrollingContent.h"

#include "platform/OutsideText.h"
#include "widgetkit/AlertWindow.h"
#include "widgetkit/AskWindow.h"
#include "widgetkit/ExceptionWindow.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/WrappingLabel.h"

#include "app/AboutWindow.h"
#include "support/Clipping.h"
#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using tavrin::ScreenFit;
using tavrin::ScrollingContent;

// Runs at twice the scale, so that the test screen is small, as a 1400 by 900 screen at a scale
// of 2 is: windows laid out for an ordinary screen do not fit on it.
class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    // No test below calls ScreenFit on the windows it shows; they are fitted by what this one call
    // sets up for the whole run, so it must come before the first window.
    void initTestCase() { ScreenFit::Install(); }

    void placement_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("fittedMinimum");
        QTest::addColumn<QSize>("fittedSize");
        QTest::addColumn<QPoint>("fittedPosition");
        // Sizes are without the frame and positions are of the frame's corner. The frame takes 2
        // of the width and 23 of the height, so the most a window can have here is 698 by 403, and
        // the area's lower edge lies at 24 + 426 = 450.
        const QRect area(0, 24, 700, 426); // a panel above
        const QMargins frame(1, 22, 1, 1);
        QTest::newRow("fits: unchanged") << area << frame << QSize(300, 200) << QSize(400, 300) << QPoint(50, 60)
                                         << QSize(300, 200) << QSize(400, 300) << QPoint(50, 60);
        // The height drops from 503 to 403, which with the frame fills all 426, so the only
        // possible y is 24. The width needs 654 from x 24, ending at 678, and is left alone. The
        // minimum must drop with the size, since a window cannot be smaller than its minimum.
        QTest::newRow("main window taller than the screen, title bar above it")
            << area << frame << QSize(652, 503) << QSize(652, 503) << QPoint(24, -28) << QSize(652, 403)
            << QSize(652, 403) << QPoint(24, 24);
        // The framed height is 323, so the lowest y that still fits is 450 - 323 = 127. The size
        // already fits and only the position moves.
        QTest::newRow("dialog below the screen's bottom")
            << area << frame << QSize(600, 300) << QSize(600, 300) << QPoint(50, 300) << QSize(600, 300)
            << QSize(600, 300) << QPoint(50, 127);
        // The width is cut to 698, the frame then spans the full 700, and x has to be 0; y stays,
        // as 30 + 323 is short of 450.
        QTest::newRow("wider than the screen, off its right edge")
            << area << frame << QSize(1012, 300) << QSize(1012, 300) << QPoint(400, 30) << QSize(698, 300)
            << QSize(698, 300) << QPoint(0, 30);
        QTest::newRow("no frame known") << area << QMargins() << QSize(100, 500) << QSize(100, 500) << QPoint(0, 0)
                                        << QSize(100, 426) << QSize(100, 426) << QPoint(0, 24);
    }
    void placement()
    {
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        QFETCH(QSize, fittedMinimum);
        QFETCH(QSize, fittedSize);
        QFETCH(QPoint, fittedPosition);
        const ScreenFit::Placement placement = ScreenFit::Place(area, frame, minimum, size, position);
        QCOMPARE(placement.minimum, fittedMinimum);
        QCOMPARE(placement.size, fittedSize);
        QCOMPARE(placement.framePosition, fittedPosition);
    }

    // A window whose minimum is larger than the screen, placed partly above it, opens whole on
    // it; its content scrolls instead.
    void aLargeWindowOpensWholeOnTheScreen()
    {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* scroller = new QScrollArea;
        auto* content = new QLabel(QStringLiteral("content"));
        content->setFixedSize(600, 480);
        scroller->setWidget(content);
        layout->addWidget(scroller);
        dialog.setMinimumSize(652, 503);
        // Puts the title bar and the left edge off the screen, so opening whole takes a move as
        // well as a smaller size.
        dialog.move(-20, -40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        QVERIFY2(area.width() < 652 || area.height() < 503, "the test screen is meant to be small");
        QVERIFY2(area.contains(dialog.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(dialog.frameGeometry().x())
                                .arg(dialog.frameGeometry().y())
                                .arg(dialog.frameGeometry().width())
                                .arg(dialog.frameGeometry().height())));
        // A minimum still at 652 by 503 would not let the window be as small as the screen.
        QVERIFY(dialog.minimumWidth() <= area.width() && dialog.minimumHeight() <= area.height());
        QVERIFY(scroller->verticalScrollBar()->isVisible());
    }

    // A window with a menu bar whose content, placed by pixels, is larger than the screen: the
    // window is capped to the screen and every corner of its content can be scrolled into view.
    void cappedContentScrollsIntoReach()
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("File"));
        auto* content = new QWidget;
        // The two labels lie near the far edges: farRight ends at x 1026 of 1032 and farDown at y
        // 520 of 539, so neither comes fully into view unless the content scrolls almost to its
        // end in that direction.
        content->setMinimumSize(1032, 539);
        auto* farRight = new QLabel(QStringLiteral("%"), content);
        farRight->setObjectName(QStringLiteral("farRight"));
        farRight->setGeometry(990, 10, 36, 20);
        auto* farDown = new QLabel(QStringLiteral("device"), content);
        farDown->setObjectName(QStringLiteral("farDown"));
        farDown->setGeometry(40, 500, 100, 20);
        auto* scroller = new ScrollingContent(content);
        window.setCentralWidget(scroller);
        // ScrollingContent reports its content's minimum as its own, as the next test checks, so
        // the window asks here for more than the screen has and must be capped.
        window.setMinimumSize(window.minimumSizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        QVERIFY(area.contains(window.frameGeometry()));
        QVERIFY(scroller->horizontalScrollBar()->isVisible() && scroller->verticalScrollBar()->isVisible());
        QVERIFY2(UnreachableCorners(&window, {farRight, farDown}).isEmpty(), qPrintable(UnreachableCorners(&window, {farRight, farDown}).join("; ")));
    }

    // Where there is room the content takes the window's whole inside, with no scroll bars.
    void contentThatFitsDoesNotScroll()
    {
        QMainWindow window;
        auto* content = new QWidget;
        content->setMinimumSize(200, 100);
        auto* scroller = new ScrollingContent(content);
        window.setCentralWidget(scroller);
        // The hint is the content's full minimum, not the small one of an ordinary scroll area, so
        // a layout gives the content its room wherever the screen has it.
        QCOMPARE(scroller->minimumSizeHint(), QSize(200, 100));
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!scroller->horizontalScrollBar()->isVisible() && !scroller->verticalScrollBar()->isVisible());
        QCOMPARE(content->size(), scroller->size());
    }

    // A box held to the small screen keeps every button whole and in view, where the user can
    // push it; a message taller than the room left to it scrolls to its last line, wrapped beside
    // the scroll bar, and a short one does not scroll.
    void aBoxHeldToTheScreenKeepsItsButtons_data()
    {
        // The box column picks the call that opens the box, push names the button to press by its
        // text, and scrolls says whether the message is to need its scroll bar.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("push");
        QTest::addColumn<bool>("scrolls");
        QString errorLines;
        for (int line = 0; line < 6; ++line)
            errorLines += QLatin1Char('\n')
                          + tavrin::OutsideText::Line(QStringLiteral("2026-03-01 10:00:0%1 FATAL: cannot open the index "
                                                                     "database /home/user/.local/share/tavrin/Library/"
                                                                     "Application Support/com.tavrin.tavrind/index-v0.14.0.db: "
                                                                     "disk I/O error")
                                                          .arg(line));
        const QString startFailure =
            QStringLiteral("tavrin cannot start tavrind, the sync daemon.\n\ntavrind exits as soon as it starts. Its last "
                           "error lines (/home/user/.local/share/tavrin/Library/Logs/tavrind-error.log):")
            + errorLines;
        QTest::newRow("start-up failure") << "question" << startFailure << "Try Again" << true;
        QTest::newRow("question, short") << "question" << QStringLiteral("Remove the folder?") << "Quit" << false;
        QTest::newRow("alert, long") << "alert" << startFailure << "OK" << true;
        QTest::newRow("sign-in error") << "login" << QStringLiteral("Unable to log in to tavrin.") << "Open Web Portal"
                                       << false;
        // The scrolls value is not used in this row: the test returns for this box before
        // comparing it.
        QTest::newRow("exception report") << "exception" << startFailure << "Send" << false;
    }
    void aBoxHeldToTheScreenKeepsItsButtons()
    {
        QFETCH(QString, box);
        QFETCH(QString, message);
        QFETCH(QString, push);
        QFETCH(bool, scrolls);
        ScriptedAnswerer user;
        // Filled while the box is open and checked only after it has closed, when its widgets can
        // no longer be measured.
        QRect screen;
        QRect frame;
        QStringList buttons;
        QStringList unreachable;
        bool scrolled = false;
        int labelHeight = 0;
        int textHeight = 0;
        user.Queue([&](QDialog& dialog) {
            // What the box's fit to the screen left to the loop: its scroll bar shown or hidden.
            QCoreApplication::sendPostedEvents();
            screen = dialog.screen()->availableGeometry();
            frame = dialog.frameGeometry();
            QList<QWidget*> controls;
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                // A hidden button has no place the user must reach, so it is left out.
                if (button->isVisible()) {
                    buttons << button->text();
                    controls << button;
                }
            }
            if (auto* label = dialog.findChild<tavrin::WrappingLabel*>()) {
                controls << label;
                labelHeight = label->height();
                // The height the text needs at the width the label has now, scroll bar allowed
                // for. A label lower than this would cut off the last lines however far the user
                // scrolls.
                textHeight = label->heightForWidth(label->width());
                const auto* scroller = dialog.findChild<QScrollArea*>();
                scrolled = scroller && scroller->verticalScrollBar()->isVisible();
            }
            unreachable = UnreachableCorners(&dialog, controls);
            ScriptedAnswerer::Click(push)(dialog);
        });
        bool pushed = false;
        if (box == "question") {
            // The buttons are the same in both question rows; the result should be true for Try
            // Again and false for Quit, so the comparison gives true when the pushed button is the
            // one reported.
            pushed = tavrin::MessageBoxes::ShowQuestion(message, QStringLiteral("Try Again"), QStringLiteral("Quit"),
                                                        tavrin::AlertType::Stop)
                     == (push == "Try Again");
        } else if (box == "alert") {
            tavrin::MessageBoxes::ShowStop(message);
            pushed = true;
        } else if (box == "login") {
            tavrin::MessageBoxes::ShowLoginErrorAlert(message, true);
            // The portal button shows its effect as one address opened, which the answerer
            // records.
            pushed = user.urls.size() == 1;
        } else {
            tavrin::ExceptionWindow window(message, QStringLiteral("Send"), QStringLiteral("Cancel"));
            tavrin::ModalSeam::Exec(window);
            pushed = window.UserConfirmed();
        }
        QCOMPARE(user.dialogs.size(), 1);
        // On a larger screen a box might not be held at all, and the checks below would prove
        // nothing.
        QVERIFY2(screen.width() < 520 && screen.height() < 512,
                 qPrintable(QStringLiteral("the test screen is meant to be small: %1x%2").arg(screen.width()).arg(screen.height())));
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        QVERIFY(buttons.contains(push));
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QStringLiteral("; "))));
        QVERIFY(pushed);
        if (box == "exception")
            return;
        QCOMPARE(scrolled, scrolls);
        // Every line of the message is there to scroll to.
        QVERIFY2(labelHeight >= textHeight, qPrintable(QStringLiteral("%1 high, needs %2").arg(labelHeight).arg(textHeight)));
    }

    // The About box, laid out by pixels over its artwork, held to the small screen: it opens
    // whole on it, and its labels and Close scroll into reach.
    void theAboutBoxScrollsToItsClose()
    {
        TestHome home;
        ScriptedAnswerer user;
        QRect screen;
        QRect frame;
        bool scrolls = false;
        QStringList unreachable;
        user.Queue([&](QDialog& dialog) {
            QCoreApplication::sendPostedEvents();
            auto* about = qobject_cast<AboutWindow*>(&dialog);
            QVERIFY(about);
            screen = dialog.screen()->availableGeometry();
            frame = dialog.frameGeometry();
            const auto* scroller = dialog.findChild<QScrollArea*>();
            // One bar is enough, as the screen may be short in one direction only; the size check
            // below allows for the same.
            scrolls = scroller && (scroller->horizontalScrollBar()->isVisible() || scroller->verticalScrollBar()->isVisible());
            unreachable = UnreachableCorners(&dialog, {about->VersionLabel, about->AddressLabel, about->EmailLabel, about->OKButton});
            ScriptedAnswerer::Click(QStringLiteral("Close"))(dialog);
        });
        AboutWindow about;
        QCOMPARE(tavrin::ModalSeam::Exec(about), int(QDialog::Accepted));
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY2(screen.width() < AboutWindow::kWidth || screen.height() < AboutWindow::kHeight,
                 qPrintable(QStringLiteral("the test screen is meant to be small: %1x%2").arg(screen.width()).arg(screen.height())));
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        QVERIFY(scrolls);
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QStringLiteral("; "))));
    }

    // The opposite case to the large windows. In Qt pos() and move() both mean the frame's corner,
    // so the place can be compared directly.
    void aWindowThatFitsKeepsItsPlaceAndSize()
    {
        QDialog dialog;
        dialog.resize(200, 120);
        dialog.move(30, 40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(200, 120));
        QCOMPARE(dialog.pos(), QPoint(30, 40));
    }
};

int main(int argc, char** argv)
{
    // Qt reads both variables while the application object is being made, so they must be set
    // before it. A platform already chosen outside is kept, and otherwise no display is needed.
    qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
