#include "app/AboutWindow.h"
#include "base/App.h"
#include "app/MenuCommands.h"
#include "app/AppShell.h"
#include "common/ConnectionSettings.h"
#include "platform/SpecialFolders.h"
#include "widgetkit/Pictures.h"
#include "support/Clipping.h"
#include "support/Contrast.h"
#include "support/ScriptedAnswerer.h"
#include "widgetkit/ExternalOpener.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class TestAboutWindow : public QObject {
    Q_OBJECT
private:
    // Made afresh in init() and dropped last in cleanup(), so the shell is reset while the home
    // folder it used is still there.
    std::unique_ptr<TestHome> mHome;

    // The stand-in daemon program where the installer puts the real one.
    bool installDaemon()
    {
        const QString bin = QDir(tavrin::platform::SpecialFolders::ApplicationSupport())
                                .filePath(QStringLiteral("com.tavrin.tavrind/bin"));
        // QFile::copy does not overwrite, so a second call within one home returns false. Call it
        // once per test, before the window opens.
        return QDir().mkpath(bin)
               && QFile::copy(QStringLiteral(TAVRIN_STANDIN_DIR "/tavrind"), bin + QStringLiteral("/tavrind"));
    }

    // Runs the About command and hands the open window to check.
    void runAbout(const std::function<void(AboutWindow&)>& check)
    {
        ScriptedAnswerer user;
        // A QVERIFY or QCOMPARE that fails inside a lambda leaves only that lambda. The flag stays
        // false then, and also when no dialog came up, so the outer test stops as well.
        bool answered = false;
        user.Queue([&](QDialog& dialog) {
            // Another dialog in this place, such as a warning box, gives null here and fails the
            // test instead of being taken for the About window.
            auto* about = qobject_cast<AboutWindow*>(&dialog);
            QVERIFY(about);
            check(*about);
            answered = true;
            // Closing with Return, not with accept(), also checks that the window's default button
            // answers the key. The modal call cannot return before the window is closed.
            QTest::keyClick(&dialog, Qt::Key_Return);
            QVERIFY(!dialog.isVisible());
        });
        QVERIFY(tavrin::MenuCommands::_HelpAbout_Action());
        QVERIFY(answered);
    }

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        AppShell::ResetForTests();
        // The version is a global that outlives the window. A value left by an earlier test would
        // otherwise stand before the daemon is asked.
        tavrin::tavrindVersion.clear();
    }
    void cleanup()
    {
        AppShell::ResetForTests();
        tavrin::tavrindVersion.clear();
        mHome.reset();
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QDate>("built");
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<QString>("expected");
        // An empty daemon version drops the whole second line, not just the number.
        QTest::newRow("no daemon") << "tavrin" << QDate(2021, 10, 10) << "" << "tavrin v2.0.0 (211010)";
        QTest::newRow("daemon") << "tavrin" << QDate(2021, 10, 10) << "1.2.3" << "tavrin v2.0.0 (211010)\ntavrind v1.2.3";
        QTest::newRow("leading zeros kept") << "tavrin" << QDate(2022, 1, 5) << "" << "tavrin v2.0.0 (220105)";
    }
    void versionText()
    {
        QFETCH(QString, program);
        QFETCH(QDate, built);
        QFETCH(QString, daemon);
        QFETCH(QString, expected);
        // One minute before midnight is used so that a shift of the time into the next day would
        // show in the date: 2021-10-10 23:59 must still give 211010.
        QCOMPARE(AboutWindow::VersionText(program, "2.0.0", QDateTime(built, QTime(23, 59)), daemon), expected);
    }

    void programNameLosesExe_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/opt/tavrin/tavrin" << "tavrin";
        QTest::newRow("exe") << "C:/Program Files/tavrin/tavrin.exe" << "tavrin";
        // The folders go first, then each ".exe" in the name, not only the last: "my.exe.tool.exe"
        // becomes "my.tool".
        QTest::newRow("exe inside") << "/x/my.exe.tool.exe" << "my.tool";
    }
    void programNameLosesExe()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(AboutWindow::ProgramName(path), name);
    }

    void withoutADaemonTheVersionIsOneLine()
    {
        runAbout([](AboutWindow& about) {
            QCOMPARE(about.size(), QSize(600, 400));
            // Where the screen has room the artwork shows whole, with nothing to scroll.
            const auto* scroller = about.findChild<QScrollArea*>();
            QVERIFY(scroller);
            // The scroll bars settle once the layout has run, so the check is retried while events
            // are processed.
            QTRY_VERIFY(!scroller->horizontalScrollBar()->isVisible() && !scroller->verticalScrollBar()->isVisible());
            QVERIFY(about.windowTitle().isEmpty());
            // This is the one-line place. Its lower edge is 232 + 20 = 252, which the two-line
            // place keeps.
            QCOMPARE(about.VersionLabel->geometry(), QRect(20, 232, 560, 20));
            QVERIFY(!about.VersionLabel->text().contains('\n'));
            // Only the fixed middle of the text is checked, from the \" v\" to the opening
            // bracket, because the program name and the build date depend on how the test was
            // built.
            QVERIFY(about.VersionLabel->text().contains(QStringLiteral(" v") + App::fullVersionString() + " ("));
            QCOMPARE(about.OKButton->text(), QStringLiteral("Close"));
        });
    }

    // A 1024 by 768 screen at twice the scale leaves 512 by 384 less the window's frame: capped
    // to that, as the screen fitting caps it, the box scrolls its labels and Close into reach.
    void capsToASmallScreenAndScrollsToClose()
    {
        runAbout([](AboutWindow& about) {
            const QSize room(512, 384 - 22);
            // A widget cannot be resized below its minimum size, so the minimum comes down to 512
            // by 362 before resize() asks for that size.
            about.setMinimumSize(room);
            about.resize(room);
            const auto* scroller = about.findChild<QScrollArea*>();
            QVERIFY(scroller);
            QTRY_VERIFY(scroller->verticalScrollBar()->isVisible() && scroller->horizontalScrollBar()->isVisible());
            QCOMPARE(about.size(), room);
            // The version label lies high up and the button is to be reached by scrolling, so the
            // list covers controls in both the shown and the hidden part.
            const QList<QWidget*> controls{about.VersionLabel, about.AddressLabel, about.EmailLabel, about.OKButton};
            QVERIFY2(UnreachableCorners(&about, controls).isEmpty(), qPrintable(UnreachableCorners(&about, controls).join("; ")));
        });
    }

    void aRunningDaemonAddsItsVersionOnASecondLine()
    {
        QVERIFY(installDaemon());
        runAbout([](AboutWindow& about) {
            // The second line adds 16 to the height (20 to 36) and moves the top up by the same 16
            // (232 to 216), so the lower edge stays at 252.
            QCOMPARE(about.VersionLabel->geometry(), QRect(20, 216, 560, 36));
            const QStringList lines = about.VersionLabel->text().split('\n');
            QCOMPARE(lines.size(), 2);
            QVERIFY(lines.at(1).startsWith("tavrind v"));
            QCOMPARE(lines.at(1), QStringLiteral("tavrind v") + tavrin::tavrindVersion);
            // With an empty global the comparison above would still hold for a bare "tavrind v",
            // so the version itself must be there too.
            QVERIFY(!tavrin::tavrindVersion.isEmpty());
        });
        // A second window is built afresh: the shift does not add up.
        runAbout([](AboutWindow& about) { QCOMPARE(about.VersionLabel->geometry(), QRect(20, 216, 560, 36)); });
    }

    void aDaemonThatCannotRunLeavesOneLine()
    {
        const QString bin = QDir(tavrin::platform::SpecialFolders::ApplicationSupport())
                                .filePath(QStringLiteral("com.tavrin.tavrind/bin"));
        QVERIFY(QDir().mkpath(bin));
        // The file exists at the right path but holds no program and is not made executable, so
        // starting it fails.
        QFile broken(bin + QStringLiteral("/tavrind"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a program");
        broken.close();
        // A version left from an earlier successful query must not be shown once the daemon cannot
        // answer. The single line below proves that this one is not.
        tavrin::tavrindVersion = QStringLiteral("9.9.9");
        runAbout([](AboutWindow& about) {
            QCOMPARE(about.VersionLabel->geometry(), QRect(20, 232, 560, 20));
            QVERIFY(!about.VersionLabel->text().contains('\n'));
        });
    }

    // A daemon program another user could have placed or changed (a folder above it open to
    // others, a link on the way, a program of another user) is never asked its version: one box
    // names the item, and the About window opens with one line.
    void aProgramOthersCouldHavePlacedIsNotAskedItsVersion_data()
    {
        QTest::addColumn<QString>("item"); // relative to the home folder
        QTest::addColumn<QString>("reason");
        // Written out relative to the home folder because the data function only supplies rows,
        // while the test joins them to the path of its own home. It has to name the same file as
        // the path built from ApplicationSupport() in the test.
        const QString program = QStringLiteral(".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin/tavrind");
        QTest::newRow("data folder open to others") << ".local/share" << "can be changed by other users";
        QTest::newRow("program a link") << program << "is a link";
        // getpwuid() gives null where the system has no account with this id. The expected text
        // then has an empty owner name.
        const passwd* other = ::getpwuid(65534);
        QTest::newRow("program of another user")
            << program
            << QStringLiteral("belongs to another user (owner %1, user id 65534").arg(other ? QString::fromLocal8Bit(other->pw_name) : QString());
    }
    void aProgramOthersCouldHavePlacedIsNotAskedItsVersion()
    {
        QFETCH(QString, item);
        QFETCH(QString, reason);
        // chown to another user is reserved to root. The check stands before any row is told
        // apart, so without root all three are skipped.
        if (::geteuid() != 0)
            QSKIP("handing items to another user needs root");
        // The planted script creates this file when it runs. Its absence at the end shows that the
        // program was not started, which the missing version line alone would not prove.
        const QString marker = QDir(mHome->path()).filePath(QStringLiteral("ran"));
        const QString program = QDir(tavrin::platform::SpecialFolders::ApplicationSupport())
                                    .filePath(QStringLiteral("com.tavrin.tavrind/bin/tavrind"));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QFile planted(program);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        // The script gives a well-formed answer, so a window with one line cannot be explained by
        // output that could not be read.
        planted.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\necho 'tavrind v9.9.9'\n");
        planted.close();
        // The owner alone gets rights on the program, which leaves the fault of the current row as
        // the one thing to object to.
        QVERIFY(planted.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString target = QDir(mHome->path()).filePath(item);
        const QByteArray name = QFile::encodeName(target);
        if (QTest::currentDataTag() == QLatin1String("data folder open to others")) {
            QVERIFY(::chmod(name.constData(), 0777) == 0);
        } else if (QTest::currentDataTag() == QLatin1String("program a link")) {
            const QString elsewhere = QDir(mHome->path()).filePath(QStringLiteral("elsewhere"));
            // The program moves away intact and the link leads to it. Following the link would
            // work, so the refusal must come from the link itself.
            QVERIFY(QFile::rename(target, elsewhere));
            QVERIFY(QFile::link(elsewhere, target));
        } else {
            QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
        }

        ScriptedAnswerer user;
        // Answers are used in the order they are queued: this one is for the warning box, the next
        // for the About window.
        user.Queue([](QDialog& box) { box.accept(); });
        bool opened = false;
        user.Queue([&](QDialog& dialog) {
            auto* about = qobject_cast<AboutWindow*>(&dialog);
            QVERIFY(about);
            QVERIFY(!about->VersionLabel->text().contains('\n'));
            opened = true;
            dialog.accept();
        });
        QVERIFY(tavrin::MenuCommands::_HelpAbout_Action());
        QVERIFY(opened);
        // Exactly the warning and the About window: a second warning for the same item would make
        // three.
        QCOMPARE(user.dialogs.size(), 2);
        const QString box = user.dialogs.first().labels.join(QLatin1Char(' '));
        // The item's path and the reason must stand side by side, separated by one blank, so the
        // box names the item at fault and not merely the program.
        QVERIFY2(box.contains(QDir::toNativeSeparators(target) + QLatin1Char(' ') + reason), qPrintable(box));
        QVERIFY(!QFileInfo::exists(marker));
        // A refused program must leave no version behind for other users of the global.
        QVERIFY(tavrin::tavrindVersion.isEmpty());
    }

    void theAddressLinkUnderlinesAndOpensAMail()
    {
        ScriptedAnswerer user;
        // Shown directly and not through the modal menu command, so that events can be sent to the
        // label one by one.
        AboutWindow about;
        about.show();
        QLabel* link = about.EmailLabel;
        QVERIFY(!link->font().bold());
        // The underline is hidden by its position: at y 5000 or more it lies far below a window
        // 400 high.
        QVERIFY(about.EmailUnderline->y() >= 5000);

        QEvent enter(QEvent::Enter);
        // sendEvent() delivers the event before it returns, so the effect can be checked on the
        // next line without a real pointer.
        QCoreApplication::sendEvent(link, &enter);
        QVERIFY(link->font().bold());
        QCOMPARE(about.EmailUnderline->geometry().topLeft(), QPoint(230, 345));
        QCOMPARE(about.EmailUnderline->width(), 140);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
        QVERIFY(!link->font().bold());
        QVERIFY(about.EmailUnderline->y() >= 5000);

        // The label is put back into its hover state so that the click has something to undo. The
        // checks after it show that a click ends the highlight without a Leave event.
        QCoreApplication::sendEvent(link, &enter);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(user.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:") + tavrin::MenuCommands::SupportEmailAddress())});
        QVERIFY(!link->font().bold());
        QVERIFY(about.EmailUnderline->y() >= 5000);
        QVERIFY(user.dialogs.isEmpty());

        // No mail program to take it: one box says so, with the address to write to.
        user.openUrlResult = false;
        QTest::mouseClick(link, Qt::LeftButton);
        // The list counts attempts, so the refused one is added to the one before it.
        QCOMPARE(user.urls.size(), 2);
        QCOMPARE(user.dialogs.size(), 1);
        const QString said = user.dialogs.at(0).labels.join('\n');
        QVERIFY2(said.contains(tavrin::ExternalOpener::kNoMailProgramLS()), qPrintable(said));
        QVERIFY2(said.contains(tavrin::MenuCommands::SupportEmailAddress()), qPrintable(said));
    }

    // Every label, in each place it takes, stays legible on the artwork: the contrast between
    // the label's colour and the lightest artwork pixel under it is at least 4.5:1.
    void labelsAreLegibleOnTheArtwork_data()
    {
        QTest::addColumn<bool>("daemon");
        QTest::newRow("one-line version") << false;
        QTest::newRow("two-line version") << true;
    }
    void labelsAreLegibleOnTheArtwork()
    {
        QFETCH(bool, daemon);
        if (daemon)
            QVERIFY(installDaemon());
        // The artwork as the window paints it behind its labels.
        QImage artwork(600, 400, QImage::Format_RGB32);
        // A new QImage has undefined content. The fill gives a known colour to any part the
        // artwork might leave uncovered.
        artwork.fill(Qt::magenta);
        {
            QPainter painter(&artwork);
            // Scaled to 600 by 400, the size of the window, so that a label's geometry can be used
            // as a rectangle in this image.
            painter.drawPixmap(artwork.rect(), aboutpartner());
        }
        runAbout([&](AboutWindow& about) {
            // Confirms that the row really reached its layout. Otherwise the two-line row could
            // measure the one-line place and still pass.
            QCOMPARE(about.VersionLabel->height(), daemon ? 36 : 20);
            for (QLabel* label : {about.VersionLabel, about.AddressLabel, about.EmailLabel}) {
                const QColor text = label->palette().color(QPalette::WindowText);
                QCOMPARE(text, QColor(0xFF, 0xFE, 0xFE));
                const double worst = Contrast::WorstRatio(text, artwork, label->geometry());
                QVERIFY2(worst >= 4.5, qPrintable(label->objectName() + ": " + QString::number(worst)));
            }
        });
    }

    void underlineColourFollowsTheAppearance_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("dark") << true << QColor(Qt::white);
        QTest::newRow("light") << false << QColor(Qt::black);
    }
    void underlineColourFollowsTheAppearance()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, colour);
        // Set before the window is made, which must pick its underline colour from it.
        App::InDarkMode = dark;
        AboutWindow about;
        QCOMPARE(about.EmailUnderline->palette().color(QPalette::Window), colour);
        // The label keeps its near-white colour in both appearances, because it lies on the
        // artwork and not on the palette's background.
        QCOMPARE(about.EmailLabel->palette().color(QPalette::WindowText), QColor(0xFF, 0xFE, 0xFE));
    }
};

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
