/*
 * Opens PartnerSetupWindow, clicks its buttons and checks what the user sees and what OK or Cancel
 * leaves in config.xml and on the Desktop. ScriptedAnswerer answers the dialogs in the user's
 * place: answers are queued before the click that needs them, taken in order, and the requests and
 * messages it met are kept for the checks. The tests start as after a finished sign-in, with the
 * partner's ID, the address and this device's ID set. OK closes the window when the folder has
 * been written; a refusal shows a message and leaves it open.
 */
#include "base/App.h"
#include "app/AppShell.h"
#include "widgetkit/Pictures.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/PartnerSetupWindow.h"
#include "provisioning/PartnerSetup.h"
#include "provisioning/ProvisioningHooks.h"
#include "base/StartupHooks.h"
#include "support/Clipping.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>

using tavrin::PartnerSetupWindow;
using tavrin::PartnerSetup;

namespace {
const QString kPartner = QStringLiteral("GLNTWRK-P4RTN3I-D3VBC3X-7QK2MDH-B5HCCBD-E6F3GA3-K4L7M2N-PDQ5RAD");
// Serves as mMyID and as the one device in kConfig, so the file describes this device alone.
const QString kOwn = QStringLiteral("AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA");

QString configPath()
{
    return QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("config.xml"));
}

// Gives empty bytes when the file cannot be opened, so a comparison with real content then fails.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Needs kOwn defined above it, as constants in one file are initialised in the order they stand.
// Several tests put folders in by replacing the closing root tag, so that tag has to occur exactly
// once.
const QByteArray kConfig = "<configuration version=\"37\">\n    <device id=\"" + kOwn.toUtf8()
    + "\" name=\"me\"/>\n</configuration>\n";

// The path the window offers as long as no configured folder occupies it.
QString defaultFolder()
{
    return QDir(tavrin::platform::SpecialFolders::Desktop()).filePath(QStringLiteral("GlintWerk-Delivery"));
}
// The offered folder as its field shows it: whole where the screen has the room; else (a long
// TMPDIR's home) both its ends around an ellipsis, and the whole path in the field's tip.
bool showsOffered(const QLineEdit* field, const QString& path)
{
    // The offer is a placeholder; the field's real text stays empty until the user picks a folder.
    const QString shown = field->placeholderText();
    if (shown == path)
        return true;
    // U+2026 is the ellipsis character. Without one, cut is -1 and the shortened form is rejected
    // below.
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    // The widest the window lets the field grow (its left edge and three margins of 30), less
    // room for the field's own frame and margins.
    const int widest = qMax(600, field->screen()->availableGeometry().width() - 30) - 162 - 3 * 30;
    // A shortened path passes only if the full one really lacks room. On a screen 1280 wide,
    // widest is 1250 - 162 - 90 = 998, so the path must measure more than 968. The text before the
    // ellipsis has to begin the path, the text after it has to end it, and the tip has to hold the
    // whole path in HTML-escaped form.
    return cut > 0 && path.startsWith(shown.left(cut)) && path.endsWith(shown.mid(cut + 1))
           && field->toolTip().contains(path.toHtmlEscaped()) && field->fontMetrics().horizontalAdvance(path) > widest - 30;
}

} // namespace

// Each test gets a new home in init, so folders created by one test cannot change which name the
// next one is offered.
class TestPartnerSetupWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> mHome;

private slots:
    void init()
    {
        // Comes first, because the support folder and the Desktop are then looked up inside this
        // home.
        mHome = std::make_unique<TestHome>();
        // QFile creates no folders, so the support folder has to be there before config.xml is
        // opened.
        QDir().mkpath(tavrin::DaemonInstaller::SupportFolderPath());
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kConfig);
        // Flushes the text to disk, where the window is going to read it.
        file.close();
        App::PartnerDeviceID = kPartner;
        App::emailAddress = QStringLiteral("ana@example.com");
        App::config = tavrin::Configuration::GetInstance();
        tavrin::mMyID = kOwn;
    }
    void cleanup()
    {
        App::PartnerDeviceID.clear();
        App::emailAddress.clear();
        App::config = nullptr;
        // The logo test changes this flag, and the other tests expect the normal appearance.
        App::InDarkMode = false;
        tavrin::mMyID.clear();
        // One test loads a configuration from a daemon; without the reset the next test would
        // begin with that model.
        tavrin::Configuration::ResetForTests();
        mHome.reset();
    }

    // Pins down texts, positions and sizes. The field's width, and with it the window's, is the
    // one thing allowed to grow, as it depends on the length of the path.
    void looksAsDesigned()
    {
        PartnerSetupWindow window;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("GlintWerk Setup"));
        // As designed, wider only as far as the folder field needs for the path it shows (the
        // test home's name varies from run to run).
        QCOMPARE(window.size(), QSize(qMax(600, window.FolderField()->geometry().right() + 1 + 30), 378));
        // Without a close button the user leaves by OK, Cancel or the Escape key.
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(window.IntroLabel()->text(), PartnerSetupWindow::IntroText());
        QVERIFY(window.IntroLabel()->text().startsWith(
            QStringLiteral("You are about to share a folder and its entire contents with GlintWerk. By default, a new "
                           "folder called \"GlintWerk-Delivery\" will be created on your desktop.")));
        QVERIFY(window.ConfirmationLabel()->text().endsWith(QStringLiteral("will automatically transfer directly to GlintWerk.")));
        QVERIFY(window.CautionLabel()->text().startsWith(QStringLiteral("(Please do not move or rename")));
        QCOMPARE(window.selectFolderButton()->text(), QStringLiteral("Select Folder"));
        QCOMPARE(window.selectFolderButton()->geometry(), QRect(30, 182, 120, 20));
        // As wide as the path needs, at least as designed.
        QCOMPARE(window.FolderField()->pos(), QPoint(162, 181));
        QCOMPARE(window.FolderField()->height(), 22);
        QVERIFY(window.FolderField()->width() >= 380);
        // The right edge is at 358 + 212 = 570, which leaves the same margin of 30 in a window 600
        // wide.
        QCOMPARE(window.OKCancelButtons()->geometry(), QRect(358, 324, 212, 52));
        QVERIFY(window.FolderField()->isReadOnly());
        // Empty text with a placeholder means that nothing has been picked and the offered folder
        // applies.
        QCOMPARE(window.FolderField()->text(), QString());
        QVERIFY2(showsOffered(window.FolderField(), defaultFolder()), qPrintable(window.FolderField()->placeholderText()));
        QCOMPARE(window.OKCancelButtons()->ActionButton()->text(), QStringLiteral("OK"));
        QCOMPARE(window.OKCancelButtons()->CancelButton()->text(), QStringLiteral("Cancel"));
    }

    void logoFollowsTheAppearanceAtOpening_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The picture is chosen for the appearance at opening and is kept, even if the appearance
    // changes and the window is hidden and shown again.
    void logoFollowsTheAppearanceAtOpening()
    {
        QFETCH(bool, dark);
        App::InDarkMode = dark;
        PartnerSetupWindow window;
        window.show();
        const QPixmap expected = dark ? mainwindowpartnerdk() : mainwindowpartnerlt();
        // Copies of a pixmap share their cacheKey, so equal keys show that the very same picture
        // is set, without comparing pixels.
        QCOMPARE(window.LogoCanvas()->pixmap().cacheKey(), expected.cacheKey());
        // Switched while the window exists, so a logo chosen anew at each show would now differ.
        App::InDarkMode = !dark;
        window.hide();
        window.show();
        QCOMPARE(window.LogoCanvas()->pixmap().cacheKey(), expected.cacheKey());
    }

    // Confirms the window without a pick while a model is loaded. The folder must land on disk and
    // in config.xml, while the model is marked as stale and nothing is sent to the daemon.
    void okWithoutAPickUsesTheDesktopFolder()
    {
        // The main window has read the daemon's configuration before this window opens.
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        // Host, port and key have to be set before the request, which goes to the address they
        // give.
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        tavrin::Configuration::GetInstance()->RequestConfiguration();
        // The answer arrives through the event loop, so this keeps processing events until the
        // model is loaded or the time runs out.
        QTRY_VERIFY(tavrin::Configuration::GetInstance()->configLoaded());
        // Forgets the loading requests, so that what is found at the end can only come from the
        // set-up.
        daemon.clearRequests();
        ScriptedAnswerer answerer;
        PartnerSetupWindow window;
        // Queued before Exec, because Exec does not return until the dialog has closed; the click
        // therefore has to come from inside it.
        answerer.Queue([](QDialog& dialog) {
            QTest::mouseClick(static_cast<PartnerSetupWindow&>(dialog).OKCancelButtons()->ActionButton(), Qt::LeftButton);
        });
        QCOMPARE(tavrin::ModalSeam::Exec(window), int(QDialog::Accepted));
        QVERIFY(QFileInfo(defaultFolder()).isDir());
        const QByteArray saved = readBytes(configPath());
        QVERIFY(saved.contains("label=\"ana@example.com\" path=\"" + defaultFolder().toUtf8() + "\""));
        // The model does not take the set-up's own record: the daemon's comes with the read that
        // follows its restart. Nothing is posted meanwhile.
        const auto model = tavrin::Configuration::GetInstance()->GetFolderByID(
            QString::fromUtf8(readBytes(QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("regfolderid")))));
        // Looked up by the ID that AcceptFolder stored in regfolderid. The same folder is in
        // config.xml by now, but not in the model.
        QVERIFY(!model);
        QVERIFY(tavrin::Configuration::GetInstance()->Stale());
        // Gives a delayed request time to arrive before the list is checked for being empty.
        QTest::qWait(50);
        QVERIFY(daemon.requests(QStringLiteral("/rest/system/config")).isEmpty());
    }

    // Three clicks get three answers: a real folder, one that does not exist, and a cancelled
    // dialog. Neither of the last two may replace the first pick.
    void aLaterCancelledPickKeepsTheFirst()
    {
        ScriptedAnswerer answerer;
        const QString first = QDir(mHome->path()).filePath(QStringLiteral("first pick"));
        QDir().mkpath(first);
        answerer.QueueFolder(first);
        // This folder is deliberately not created, unlike the first.
        answerer.QueueFolder(QDir(mHome->path()).filePath(QStringLiteral("does not exist")));
        answerer.QueueFolder(QString()); // cancelled
        PartnerSetupWindow window;
        window.show();
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(window.selectFolderButton(), Qt::LeftButton);
        // One caption per click: the failed pick did not open the dialog a second time by itself.
        QCOMPARE(answerer.folderCaptions.size(), 3);
        QCOMPARE(answerer.folderCaptions.first(), QStringLiteral("Select or create GlintWerk folder"));
        // The dialog is asked for the action caption, the prompt and the suggested name too.
        QCOMPARE(answerer.folderRequests.size(), 3);
        const tavrin::FolderRequest request = answerer.folderRequests.first();
        QCOMPARE(request.actionCaption, QStringLiteral("Select"));
        QCOMPARE(request.prompt, QStringLiteral("Select or create GlintWerk folder"));
        QCOMPARE(request.suggestedName, QStringLiteral("GlintWerk-Delivery"));
        // The dialog starts on the Desktop even when an earlier pick lies elsewhere.
        QCOMPARE(request.startFolder, tavrin::platform::SpecialFolders::Desktop());
        QCOMPARE(window.FolderField()->text(), first);
        QVERIFY(window.userChoseFolder);

        QTest::mouseClick(window.OKCancelButtons()->ActionButton(), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(readBytes(configPath()).contains("path=\"" + first.toUtf8() + "\""));
        // With another folder picked, the suggested one must not be left behind on the Desktop.
        QVERIFY(!QFileInfo::exists(defaultFolder()));
    }

    // The dialog can select only folders that exist: the suggested one is there while it is
    // open, can be chosen, and goes again when the set-up is cancelled.
    void theSuggestedFolderCanBeChosen()
    {
        ScriptedAnswerer answerer;
        // The test does not create this folder. The window has to do so before the dialog opens,
        // or the choice would be of a folder that does not exist.
        answerer.QueueFolder(defaultFolder());
        PartnerSetupWindow window;
        window.show();
        QTest::mouseClick(window.selectFolderButton(), Qt::LeftButton);
        QVERIFY(window.userChoseFolder);
        QCOMPARE(window.FolderField()->text(), defaultFolder());
        QVERIFY(QFileInfo(defaultFolder()).isDir());
        // The folder is new and belongs to no configured entry, so no message may appear.
        QVERIFY(answerer.dialogs.isEmpty());
        QTest::mouseClick(window.OKCancelButtons()->CancelButton(), Qt::LeftButton);
        // The window created the folder for the dialog, so cancelling takes it away again,
        // although it had been picked.
        QVERIFY(!QFileInfo::exists(defaultFolder()));
        QCOMPARE(readBytes(configPath()), kConfig);
    }

    void theDesktopAndHomeAreRefused_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("the Desktop") << QStringLiteral("desktop");
        QTest::newRow("the home folder") << QStringLiteral("home");
    }
    // These folders are refused as soon as they are picked, without waiting for OK: a message
    // appears and the field stays empty.
    void theDesktopAndHomeAreRefused()
    {
        QFETCH(QString, which);
        const QString picked = which == QLatin1String("home") ? mHome->path() : tavrin::platform::SpecialFolders::Desktop();
        // The Desktop may not exist yet in a new home, and the answer has to name a real folder.
        QDir().mkpath(picked);
        ScriptedAnswerer answerer;
        answerer.QueueFolder(picked);
        PartnerSetupWindow window;
        window.show();
        QTest::mouseClick(window.selectFolderButton(), Qt::LeftButton);
        // Still false, so a later OK would use the offered folder and not the refused one.
        QVERIFY(!window.userChoseFolder);
        QCOMPARE(window.FolderField()->text(), QString());
        QCOMPARE(answerer.dialogs.size(), 1);
        QVERIFY2(answerer.dialogs.first().labels.join(' ').contains(QStringLiteral("cannot be the GlintWerk folder")),
                 qPrintable(answerer.dialogs.first().labels.join(' ')));
        // The folder made for the dialog is not left on the Desktop.
        QVERIFY(!QFileInfo::exists(defaultFolder()));
    }

    // Another address's delivery folder is on the usual path: the window offers the next free
    // name, and OK takes what it offered.
    void theOfferedFolderIsFree_data()
    {
        QTest::addColumn<QStringList>("configured"); // folder names on the desktop in config.xml
        QTest::addColumn<QString>("offered");
        QTest::newRow("none") << QStringList() << QStringLiteral("GlintWerk-Delivery");
        // The slash at the end belongs to the test: the configured path must still count as the
        // usual folder.
        QTest::newRow("the usual one") << QStringList{QStringLiteral("GlintWerk-Delivery/")}
                                       << QStringLiteral("GlintWerk-Delivery 2");
        QTest::newRow("the usual one and the second")
            << QStringList{QStringLiteral("GlintWerk-Delivery"), QStringLiteral("GlintWerk-Delivery 2")}
            << QStringLiteral("GlintWerk-Delivery 3");
        // The numbers are not simply counted on from the highest: the usual name is free here, so
        // it is offered although a second one is taken.
        QTest::newRow("another name only") << QStringList{QStringLiteral("GlintWerk-Delivery 2")}
                                           << QStringLiteral("GlintWerk-Delivery");
    }
    // The free name has to be the same in the field, in the folder dialog's suggestion, on disk
    // and in config.xml.
    void theOfferedFolderIsFree()
    {
        QFETCH(QStringList, configured);
        QFETCH(QString, offered);
        QByteArray config = kConfig;
        // Each replacement puts the closing tag back after the new folder, so the next name finds
        // it again.
        for (const QString& name : configured)
            config.replace("</configuration>", "    <folder id=\"x-" + name.toUtf8() + "\" label=\"bo@example.com\" path=\""
                                                   + tavrin::platform::SpecialFolders::Desktop().toUtf8() + "/"
                                                   + name.toUtf8() + "\"></folder>\n</configuration>");
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
        file.close();
        const QString offeredPath = QDir(tavrin::platform::SpecialFolders::Desktop()).filePath(offered);
        ScriptedAnswerer answerer;
        // Cancelling leaves nothing picked, so the OK below has to use the offer.
        answerer.QueueFolder(QString()); // the dialog suggests the same name, and is cancelled
        PartnerSetupWindow window;
        window.show();
        QVERIFY2(showsOffered(window.FolderField(), offeredPath), qPrintable(window.FolderField()->placeholderText()));
        QTest::mouseClick(window.selectFolderButton(), Qt::LeftButton);
        QCOMPARE(answerer.folderRequests.size(), 1);
        QCOMPARE(answerer.folderRequests.first().suggestedName, offered);
        QTest::mouseClick(window.OKCancelButtons()->ActionButton(), Qt::LeftButton);
        // The message may be built even when the check passes, so it must not call first() on an
        // empty list.
        QVERIFY2(answerer.dialogs.isEmpty(), qPrintable(answerer.dialogs.isEmpty() ? QString() : answerer.dialogs.first().labels.join(' ')));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(offeredPath).isDir());
        QVERIFY(readBytes(configPath()).contains("label=\"ana@example.com\" path=\"" + offeredPath.toUtf8() + "\""));
    }

    // The field shows the whole path the window will create, its " 2" included, and a picked
    // folder's whole path, and every text shows all its lines, under every style and at larger
    // fonts; a path that fits keeps the field and the window at their designed sizes.
    void fieldAndTextsShowWholeUnderEveryLook_data() { AddLookRows(); }
    // The usual folder is configured here, so the offer ends in " 2". The test measures texts in
    // the font in use, as fixed widths would not hold for other styles and sizes.
    void fieldAndTextsShowWholeUnderEveryLook()
    {
        QFETCH(QString, style);
        QFETCH(qreal, points);
        // Has to exist before the window is built and to live until the end of the test, hence the
        // named variable.
        const AppliedLook look(style, points);
        QByteArray config = kConfig;
        config.replace("</configuration>", "    <folder id=\"x\" label=\"bo@example.com\" path=\"" + defaultFolder().toUtf8()
                                               + "\"></folder>\n</configuration>");
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
        file.close();
        const QString offered = defaultFolder() + QStringLiteral(" 2");
        // Long enough that the field may not be able to show it whole, which leads to the branch
        // with the tip below.
        const QString picked = QDir(tavrin::platform::SpecialFolders::Desktop())
                                   .filePath(QStringLiteral("Customer deliveries for the quarter, final versions"));
        QVERIFY(QDir().mkpath(picked));
        ScriptedAnswerer answerer;
        answerer.QueueFolder(picked);
        PartnerSetupWindow window;
        window.show();
        // Sizes are final only once the window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLineEdit* field = window.FolderField();
        const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
        // What is left for text after the frame on both sides and 4 pixels of inner margin. With a
        // field 380 wide and a frame of 2 that is 380 - 4 - 4 = 372, the limit used further down.
        const int room = field->width() - 2 * frame - 4;
        const int screenWidth = window.screen()->availableGeometry().width();
        QVERIFY(window.width() < screenWidth);
        QVERIFY(window.rect().contains(field->geometry()));
        // Every text shows all its lines, and no text runs into the next one.
        QVERIFY2(ClippedLabels(&window).isEmpty(), qPrintable(ClippedLabels(&window).join("; ")));
        // From top to bottom. The folder field is missing because it stands beside the Select
        // Folder button, not below it.
        const QList<QWidget*> order{window.IntroLabel(), window.selectFolderButton(), window.ConfirmationLabel(),
                                    window.CautionLabel(), window.OKCancelButtons()};
        // For a label, the end is computed from the height its text needs at its width. Its
        // geometry would hide the problem if the label were too short for its lines.
        for (int i = 0; i + 1 < order.size(); ++i) {
            const auto* label = qobject_cast<QLabel*>(order[i]);
            const int end = order[i]->y() + (label ? label->heightForWidth(label->width()) : order[i]->height());
            QVERIFY2(end <= order[i + 1]->y(), qPrintable(order[i]->objectName() + " runs into " + order[i + 1]->objectName()));
        }
        QVERIFY(window.rect().contains(window.OKCancelButtons()->geometry()));
        // The designed position holds for the normal font size alone; larger fonts may push the
        // text down.
        if (points == 9.0)
            QCOMPARE(window.CautionLabel()->geometry(), QRect(30, 278, 527, 34));
        // Whole where the screen has the room; else both ends, the whole path in the field's tip.
        const int offeredWidth = field->fontMetrics().horizontalAdvance(field->placeholderText());
        QVERIFY2(offeredWidth <= room, qPrintable(QString("%1 wide in %2").arg(offeredWidth).arg(room)));
        // A shortened path must keep its end, since the " 2" is what tells the new folder from the
        // one already in use.
        if (field->placeholderText() != offered) {
            QVERIFY2(field->placeholderText().endsWith(QStringLiteral("/GlintWerk-Delivery 2")),
                     qPrintable(field->placeholderText()));
            QVERIFY(field->toolTip().contains(offered));
        } else if (offeredWidth < 372) {
            // A path that fits into the designed field gives no reason to grow, so the window has
            // exactly its designed size.
            QCOMPARE(window.size(), QSize(600, 378));
        }

        QTest::mouseClick(window.selectFolderButton(), Qt::LeftButton);
        QCOMPARE(field->text(), picked);
        const int pickedWidth = field->fontMetrics().horizontalAdvance(picked);
        // When the picked path is too wide, the cursor at its end scrolls the field so that the
        // folder's name shows; the tip carries the full path.
        if (pickedWidth > field->width() - 2 * frame - 4) {
            // Its end, the folder's own name, is in view.
            QCOMPARE(field->cursorPosition(), int(picked.size()));
            QVERIFY(field->toolTip().contains(picked.toHtmlEscaped()));
        }
        QVERIFY(window.width() < screenWidth);
        QVERIFY(window.rect().contains(field->geometry()));
        // Leaves by Cancel, as this test is about the look and not about writing.
        QTest::mouseClick(window.OKCancelButtons()->CancelButton(), Qt::LeftButton);
    }

    // A picked folder already configured: said, and the folder dialog offered at once.
    void aConfiguredPathOffersTheChooser()
    {
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray config = kConfig;
        // The configured path ends in a slash while the picked one does not, so the comparison has
        // to see past that.
        config.replace("</configuration>", "    <folder id=\"x-1\" label=\"bo@example.com\" path=\""
                                               + defaultFolder().toUtf8() + "/\"></folder>\n</configuration>");
        file.write(config);
        file.close();
        QDir().mkpath(defaultFolder());
        ScriptedAnswerer answerer;
        const QString other = QDir(mHome->path()).filePath(QStringLiteral("Deliveries"));
        QDir().mkpath(other);
        // The first answer is for the click on Select Folder, the second for the dialog that the
        // refusal opens by itself.
        answerer.QueueFolder(defaultFolder());
        answerer.QueueFolder(other);
        PartnerSetupWindow window;
        window.show();
        QTest::mouseClick(window.selectFolderButton(), Qt::LeftButton);
        QCOMPARE(window.FolderField()->text(), defaultFolder());
        // AcceptFolder refuses the path and asks for another choice, so the window shows the
        // message and then the folder dialog within this one click.
        QTest::mouseClick(window.OKCancelButtons()->ActionButton(), Qt::LeftButton);
        QVERIFY(window.isVisible());
        QCOMPARE(answerer.dialogs.size(), 1);
        QVERIFY(answerer.dialogs.first().labels.join(' ').contains(QStringLiteral("is already shared as \"\u2068bo@example.com\u2069\"")));
        // Two requests for a single click on Select Folder show that the second dialog came from
        // the refusal.
        QCOMPARE(answerer.folderRequests.size(), 2);
        QCOMPARE(window.FolderField()->text(), other);
        QCOMPARE(readBytes(configPath()), config);
        // The new pick just fills the field; it takes another OK to write it.
        QTest::mouseClick(window.OKCancelButtons()->ActionButton(), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(readBytes(configPath()).contains("path=\"" + other.toUtf8() + "\""));
    }

    // Escape counts as Cancel: no entry in config.xml, no folder on the Desktop and no stored
    // folder ID.
    void cancelWritesNothing()
    {
        ScriptedAnswerer answerer;
        PartnerSetupWindow window;
        answerer.Queue(ScriptedAnswerer::Key(Qt::Key_Escape));
        QCOMPARE(tavrin::ModalSeam::Exec(window), int(QDialog::Rejected));
        QCOMPARE(readBytes(configPath()), kConfig);
        QVERIFY(!QFileInfo::exists(defaultFolder()));
        // The ID is made when a folder is accepted, so opening the window must not leave one
        // behind.
        QVERIFY(!QFileInfo::exists(QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("regfolderid"))));
    }

    // The application's own entry to the window: shown modally, and no restart asked for.
    void setUpCommandShowsTheWindowWithoutARestart()
    {
        // Installed before the restart hook is replaced, so that the test's counter is the one in
        // force.
        tavrin::InstallProvisioningHooks(App::Hooks());
        int restarts = 0;
        App::Hooks().requestRestart = [&restarts] { ++restarts; };
        ScriptedAnswerer answerer;
        answerer.Queue([](QDialog& dialog) {
            // Confirms that the command opened this window and no other dialog. A failed QVERIFY
            // leaves just the lambda, not the test.
            auto* window = qobject_cast<PartnerSetupWindow*>(&dialog);
            QVERIFY(window);
            QTest::mouseClick(window->OKCancelButtons()->ActionButton(), Qt::LeftButton);
        });
        AppShell::SetUpPartnerFolder();
        // The window itself is counted here, since it was opened as a modal dialog; no message
        // came on top of it.
        QCOMPARE(answerer.dialogs.size(), 1);
        QVERIFY(QFileInfo(defaultFolder()).isDir());
        QCOMPARE(restarts, 0);
        // Puts the default hooks back, as the replaced one refers to the local restarts.
        App::Hooks() = tavrin::StartupHooks();
    }

    // What cannot be done is said, and the window stays for another try.
    void aProblemKeepsTheWindowOpen_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("myID");
        QTest::newRow("device ID not known") << kConfig << QString();
        QTest::newRow("config.xml broken") << QByteArray("<configuration>") << kOwn;
    }
    // OK with an unknown device ID or a cut config.xml shows one message, keeps the window open
    // and leaves the file as it was.
    void aProblemKeepsTheWindowOpen()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, myID);
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
        file.close();
        tavrin::mMyID = myID;

        ScriptedAnswerer answerer;
        PartnerSetupWindow window;
        window.show();
        QTest::mouseClick(window.OKCancelButtons()->ActionButton(), Qt::LeftButton);
        QVERIFY(window.isVisible());
        QCOMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(readBytes(configPath()), config);

        // Once the daemon has told its ID, OK goes through.
        tavrin::mMyID = kOwn;
        // The other row ends here: its config.xml is still cut, so a second OK could not succeed.
        if (config == kConfig) {
            QTest::mouseClick(window.OKCancelButtons()->ActionButton(), Qt::LeftButton);
            QVERIFY(!window.isVisible());
            QCOMPARE(window.result(), int(QDialog::Accepted));
        }
    }
};

// Widgets need a full QApplication, unlike the tests of PartnerSetup itself, which run without
// one.
QTEST_MAIN(TestPartnerSetupWindow)
#include "tst_partnersetupwindow.moc"
