#include "base/App.h"
#include "app/AppShell.h"
#include "common/WebViewHelperProcess.h"
#include "support/TestFiles.h"
#include "support/PacketSigner.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinServices.h"
#include "support/ZipFixture.h"
#include "update/BinaryInformation.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdateInstaller.h"
#include "update/VersionText.h"
#include "update/window/HelperReleaseNotesView.h"
#include "update/window/ReleaseNotesView.h"
#include "update/window/UpdateWindow.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

using Updater::UpdateChecker;
using Checker = std::shared_ptr<UpdateChecker>;
using Window = QPointer<UpdateWindow>;

namespace {

// Stands for the web engine: records the pages and lets a test click links.
class FakeNotesView : public Updater::ReleaseNotesView {
public:
    // The widget is a child of parentWidget and is deleted with it, while the view object is
    // handed to owner. The two can therefore go at different times.
    FakeNotesView(QWidget* parentWidget, QObject* owner) : ReleaseNotesView(owner), mWidget(new QWidget(parentWidget)) {}
    QWidget* widget() const override { return mWidget; }
    // Asks the navigation rule about the blank page first, so a page is recorded only when the
    // window lets its own notes load. A rule that refused about:blank as well would leave the list
    // empty.
    void setHtml(const QString& html) override
    {
        if (!cancelNavigation(QUrl("about:blank")))
            pages.append(html);
    }
    // A click on a link: true when the viewer went there.
    bool click(const QUrl& url) { return !cancelNavigation(url); }
    // The accepted pages in the order they were shown; tests compare the last one and the count.
    QStringList pages;

private:
    // The parent may delete the widget before the view goes; widget() then gives null and not a
    // dangling pointer.
    QPointer<QWidget> mWidget;
};

// The cast is unchecked, so this may be called only while the fake factory is installed. In
// notesRunInTheHelperProgram the window holds the real viewer and the cast would be wrong.
FakeNotesView* notes(UpdateWindow* window)
{
    return static_cast<FakeNotesView*>(window->hvNotes());
}

// Gives the digest as 32 lowercase hex digits, the form the Hash field of a release carries.
QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The running version is 2.0 (598).
QJsonObject release(const QString& version, const QString& url = "https://127.0.0.1:1/a.zip",
                    const QString& hash = "00", const QString& minimum = {})
{
    // One element of the update feed. The default hash "00" can match no MD5 digest, so it suits
    // tests whose download does not get as far as the comparison. Passing {} for the URL or the
    // hash gives an empty string, not the default.
    QJsonObject element{{"AppName", "tavrin"}, {"Version", version}, {"Security Token", "t0k3n"},
                        {"ReleaseNotes", "<p>notes of " + version + "</p>"},
                        {"LinuxBinary64bit", QJsonObject{{"URL", url}, {"Hash", hash}, {"ExecutableName", "tavrin"}}}};
    // Without a minimum the key is left out altogether, so the entry is one with no required
    // version.
    if (!minimum.isEmpty())
        element.insert("MinimumRequiredVersion", minimum);
    return element;
}

// The feed is a JSON array even for one release. offer signs this text; paidRelease hands it to
// the checker as it is.
QByteArray body(const QList<QJsonObject>& elements)
{
    QJsonArray array;
    for (const QJsonObject& element : elements)
        array.append(element);
    return QJsonDocument(array).toJson();
}



// A release archive made with the zip tool: "tavrin-2.1/" with a program stub and a library.
QByteArray releaseArchive(const QString& record)
{
    // The folder is removed when this function returns, so the archive is read into memory first.
    // It lies in the watched temporary folder and must be gone before leftovers are compared.
    QTemporaryDir folder;
    // The stub writes "new" and then its arguments to the record, one per line, because printf
    // repeats its format for further arguments. Started with two arguments it leaves three lines.
    // ShellQuote keeps a record path with special characters in one piece.
    const QByteArray stub = "#!/bin/bash\nprintf '%s\\n' new \"$@\" > "
                            + Updater::UpdateInstaller::ShellQuote(record).toUtf8() + "\n";
    if (!TestFiles::Write(folder.filePath("tavrin-2.1/tavrin"), stub, true) || !TestFiles::Write(folder.filePath("tavrin-2.1/lib/new.so"), "new"))
        return {};
    QProcess zip;
    zip.setWorkingDirectory(folder.path());
    // zip runs inside the folder, so the names in the archive start with "tavrin-2.1/" and not
    // with the temporary path.
    zip.start("zip", {"-r", "-q", "release.zip", "tavrin-2.1"});
    // waitForFinished also fails when the zip tool could not be started; the caller then sees an
    // empty array.
    if (!zip.waitForFinished(10000) || zip.exitCode() != 0)
        return {};
    return TestFiles::Read(folder.filePath("release.zip"));
}

// A release of the zip fixture: its program can be run.
QByteArray readyArchive()
{
    // 0100755 is the Unix mode of a regular file that may be executed. Tests take the digest from
    // one call and serve the bytes of another, so the fixture has to give the same bytes for the
    // same entries.
    return ZipFixture::Make({{"tavrin-2.1/tavrin", "program", false, false, 0100755}, {"tavrin-2.1/lib/x.so", "x"}});
}

// Its first item is a link to the real release folder beside it, inside the archive.
QByteArray linkedArchive()
{
    // "App" comes first and points to "tavrin-2.1", so whoever takes the first item as the release
    // folder gets a link. The "first item a link" row expects that name in the error.
    return ZipFixture::Make({{"App", "tavrin-2.1", true}, {"tavrin-2.1/tavrin", "program", false, false, 0100755}});
}

// Runs the application's loop until the application quits (0), or 7 should it hang. The guard
// goes with the loop: left pending, it would end whatever loop a later test waits in
// (QCoreApplication::exit leaves every running loop).
int execUntilQuit()
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    return QCoreApplication::exec();
}

// Hidden names are listed too, so a dot file left behind is seen. A folder that does not exist
// also gives an empty list.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The server, the key pair and the temporary root serve the whole run, while init makes new
// preference and install folders for each test. The helpers above the slots build on these
// members, so they work only after initTestCase and init.
class TestUpdateWindow : public QObject {
    Q_OBJECT
private:
    StandinServices mServices;
    // Signs the packets that offer posts; makeChecker gives the public half to the checker that
    // reads them.
    std::unique_ptr<PacketSigner> mSigner;
    // New for each test, so versions skipped in one test are not ignored in the next.
    std::unique_ptr<QTemporaryDir> mPrefs;
    std::unique_ptr<QTemporaryDir> mInstall;
    // The folder TMPDIR names during the run. cleanup empties it, so leftovers found in a test
    // come from that test.
    std::unique_ptr<QTemporaryDir> mTemp;
    std::unique_ptr<QTemporaryDir> mRoot;
    QByteArray mSavedTemp;

    // The public key must be that of mSigner, since the packets are signed with it. The
    // preferences file lies in mPrefs under the name given here, and skipVersion reads it back
    // from there.
    Checker makeChecker()
    {
        Checker checker = UpdateChecker::Create(mPrefs->path(), "Vanu_Preferences");
        checker->ServerPublicRSAKey = mSigner->publicKeyPem();
        return checker;
    }

    // A real check against the stand-in opens the window with what it found.
    Window offer(const QList<QJsonObject>& entries, Checker* keep = nullptr)
    {
        // The counter gives each call a packet name of its own, so a check cannot be answered with
        // the packet of an earlier test.
        static int packets = 0;
        const QString name = QString::number(++packets);
        if (!mServices.postPacket(name, mSigner->packet(body(entries)))) {
            qWarning("offer: the packet could not be posted");
            return {};
        }
        Checker checker = makeChecker();
        checker->UpdateURL = mServices.url("/updates/packet/" + name);
        // The spy is connected before the check starts, so its completion cannot be missed. The
        // wait below counts only a signal that arrives while it runs, so the check has to complete
        // from the event loop.
        QSignalSpy complete(checker.get(), &UpdateChecker::ExecuteAsyncComplete);
        checker->ExecuteAsync();
        if (!complete.wait(30000)) {
            qWarning("offer: no check completed");
            return {};
        }
        // A test that changes the checker after the window has opened asks for it here, as
        // cancelOnARequiredReleaseQuits does with QuitOnCancelIfRequired.
        if (keep)
            *keep = checker;
        if (!UpdateWindow::GetInstance())
            qWarning("offer: no window; the check's result %d, its error: %s", int(checker->Result()),
                     checker->LastError() ? qPrintable(checker->LastError()->message) : "none");
        return UpdateWindow::GetInstance();
    }

    // The archive served at /updates/packet/NAME, with its digest.
    QString serve(const QString& name, const QByteArray& bytes)
    {
        // Returns just the URL, or an empty string when posting failed; the caller works out the
        // digest from the same bytes.
        return mServices.postPacket(name, bytes) ? mServices.url("/updates/packet/" + name) : QString();
    }

    int requestsTo(const QString& path)
    {
        int count = 0;
        for (const auto& request : mServices.updateRequests())
            count += request.toObject().value("path").toString() == path ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        // The server comes first because the tests take their URLs from it.
        QVERIFY2(mServices.start(), qPrintable(mServices.errorString()));
        mSigner = std::make_unique<PacketSigner>(2048);
        QVERIFY(mSigner->isValid());
        // Every temporary file of the window lands here, so a test sees what is left behind.
        mTemp = std::make_unique<QTemporaryDir>();
        // Made before TMPDIR is changed, so the root and the folders below it lie outside mTemp.
        // Made later, it would itself show up among the leftovers.
        mRoot = std::make_unique<QTemporaryDir>();
        mSavedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", mTemp->path().toLocal8Bit());
        UpdateWindow::SetNotesViewFactoryForTests(
            [](QWidget* parent, QObject* owner) -> Updater::ReleaseNotesView* { return new FakeNotesView(parent, owner); });
        // Shortened so that the "stall" row can time out well within the 10 seconds
        // downloadOutcomes waits for an outcome.
        UpdateWindow::SetStallPeriodForTests(400);
    }
    // Undoes the settings that belong to the process and not to this object: the environment
    // variable and the viewer factory. A null factory means the real viewer again.
    void cleanupTestCase()
    {
        qputenv("TMPDIR", mSavedTemp);
        UpdateWindow::SetNotesViewFactoryForTests(nullptr);
    }
    void init()
    {
        AppShell::ResetForTests();
        UpdateChecker::ResetForTests();
        // A finished check hands its candidates to the window through this hook; offer and
        // paidRelease depend on it.
        UpdateChecker::ChooseUpdateHook() = &UpdateWindow::ShowOffer;
        // QTemporaryDir replaces the XXXXXX with random letters, and assigning the new object
        // removes the folder of the test before.
        mPrefs = std::make_unique<QTemporaryDir>(mRoot->filePath("prefs-XXXXXX"));
        mInstall = std::make_unique<QTemporaryDir>(mRoot->filePath("install-XXXXXX"));
        QVERIFY(QDir().mkpath(mInstall->filePath("tavrin")));
        UpdateChecker::SetInstallFolderForTests(mInstall->filePath("tavrin"));
    }
    void cleanup()
    {
        // A failed test can leave its window open. It is deleted before the temporary folder is
        // emptied, because a window still removes its own files as it goes.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<UpdateWindow*>(window))
                delete window;
        AppShell::ResetForTests();
        UpdateChecker::ResetForTests();
        Updater::UpdateInstaller::SetRunningExecutableForTests({});
        Updater::UpdateInstaller::SetRunningPidForTests(0);
        // The folder is removed whole and made again under the same path, since TMPDIR goes on
        // naming it.
        QVERIFY(QDir(mTemp->path()).removeRecursively());
        QVERIFY(QDir().mkpath(mTemp->path()));
    }

    // Checks the window before it has an offer: placeholder texts, the row of buttons, and what
    // stays hidden.
    void newWindow()
    {
        Window window = UpdateWindow::GetInstance();
        // A second call must give the window that is already open, not another one.
        QCOMPARE(UpdateWindow::GetInstance(), window.data());
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(732, 124));
        QCOMPARE(window->windowTitle(), QStringLiteral("Update Available"));
        QVERIFY(!(window->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                                           | Qt::WindowMaximizeButtonHint)));
        // Equal limits mean that the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->lblMain()->text(), QStringLiteral("Untitled"));
        QCOMPARE(window->lblSecondary()->text(), QStringLiteral("Untitled"));
        const QList<QPushButton*> row{window->btnSkipVersion(), window->btnCancel(), window->btnOK()};
        QStringList captions;
        for (int i = 0; i < row.size(); ++i) {
            captions << row[i]->text();
            // One common height and rising x positions prove that the buttons stand in a single
            // row in the order of the captions below.
            QCOMPARE(row[i]->y(), 81);
            QVERIFY(row[i]->isVisible());
            if (i > 0)
                QVERIFY(row[i - 1]->x() < row[i]->x());
        }
        QCOMPARE(captions, QStringList({"Skip Version", "Remind Me Later", "Install Update"}));
        QVERIFY(!window->LogoCanvas()->pixmap().isNull());
        for (QWidget* hidden : {static_cast<QWidget*>(window->lblInstallMessage()), static_cast<QWidget*>(window->pbProgress()),
                                static_cast<QWidget*>(window->ReleaseNotesLabel()), static_cast<QWidget*>(window->lblVersions()),
                                static_cast<QWidget*>(window->pumUpdates()), window->hvNotes()->widget(),
                                window->hvNewWindow()->widget()})
            QVERIFY(!hidden->isVisible());
        QVERIFY(!window->tmrTimeout()->isActive());
        QCOMPARE(window->CurrentStage(), UpdateWindow::StageChoosing);
        QCOMPARE(window->AppName(), QStringLiteral("this application"));
        QVERIFY(window->DeleteOnCancel().isEmpty());
        // The notes' base file, made at opening and removed at close.
        QCOMPARE(window->DeleteOnClose().size(), 1);
        // The name is copied now because the window and its list are gone when the file is checked
        // again.
        const QString notesBase = window->DeleteOnClose().first();
        QVERIFY(QFileInfo::exists(notesBase));
        // Escape is Cancel: with nothing required, only the window closes.
        QTest::keyClick(window, Qt::Key_Escape);
        // Deletion may come a few turns of the event loop after the key, so this waits until the
        // pointer is null.
        QTRY_VERIFY(!window);
        QVERIFY(!QFileInfo::exists(notesBase));
        QVERIFY(!App::IsClosing);
    }

    void offerIsNewestFirst_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("secondary");
        const QString running = Updater::AppVersionString();
        // The versions are given out of order: 2.1, 2.3, 2.2 must come out as 2.3, 2.2, 2.1. The
        // sentence also differs between several updates and one.
        QTest::newRow("three") << QStringList{"2.1", "2.3", "2.2"} << QStringList{"2.3", "2.2", "2.1"}
                               << "You have version " + running + " and there are multiple updates available. Install one?";
        QTest::newRow("one") << QStringList{"2.1b4"} << QStringList{"2.1b4"}
                             << "You have version " + running + ". Would you like to install version 2.1b4?";
    }
    void offerIsNewestFirst()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, rows);
        QFETCH(QString, secondary);
        UpdateChecker::Candidates entries;
        for (const QString& version : given)
            entries << std::make_shared<Updater::UpdateInformation>(release(version));
        // Clears the name of the first entry given, before sorting. In row "one" that is the only
        // entry, so the heading falls back to "this application". In row "three" it is 2.1, which
        // sorts last, and the heading takes "tavrin" from 2.3.
        entries.first()->AppName.clear();
        Window window = UpdateWindow::GetInstance();
        window->ChooseUpdate(makeChecker(), entries);
        QStringList shown;
        for (int i = 0; i < window->pumUpdates()->count(); ++i)
            shown << window->pumUpdates()->itemText(i);
        QCOMPARE(shown, rows);
        QStringList order;
        // ChooseUpdate sorts the caller's own list, not just the rows it shows; the later use of
        // entries.first() as the newest one rests on that.
        for (const auto& entry : entries)
            order << entry->Version;
        QCOMPARE(order, rows);
        QCOMPARE(window->pumUpdates()->currentIndex(), 0);
        QCOMPARE(window->CurrentUpdate(), entries.first());
        QCOMPARE(window->lblSecondary()->text(), secondary);
        QCOMPARE(notes(window)->pages.last(), "<p>notes of " + rows.first() + "</p>");
        const bool one = rows.size() == 1;
        QCOMPARE(window->lblMain()->text(), one ? QStringLiteral("A new version of this application is available!")
                                                : QStringLiteral("A new version of tavrin is available!"));
        // The list is filled but stays hidden at this point, even with three rows.
        QVERIFY(!window->pumUpdates()->isVisible());
    }

    // Skipping shortens the offer; skipping the last row ends it. Below the minimum it is refused.
    void skipVersion()
    {
        ScriptedAnswerer user;
        Checker checker = makeChecker();
        // Sorted, the rows are 2.3, 2.2, 2.1. The running 2.0 is below the minimum of 2.3, equal
        // to that of 2.2, and 2.1 has none, so a skip is refused for the first and allowed for the
        // other two.
        UpdateChecker::Candidates entries{std::make_shared<Updater::UpdateInformation>(release("2.1")),
                                          std::make_shared<Updater::UpdateInformation>(release("2.2", {}, {}, "2.0")),
                                          std::make_shared<Updater::UpdateInformation>(release("2.3", {}, {}, "2.1"))};
        Window window = UpdateWindow::GetInstance();
        window->ChooseUpdate(checker, entries);
        window->btnSkipVersion()->click();
        QCOMPARE(user.dialogs.size(), 1);
        // The characters U+2068 and U+2069 isolate the version from the writing direction of the
        // text around it. They are part of the message and have to match.
        QCOMPARE(user.dialogs.first().labels,
                 QStringList({"You cannot skip versions until you have updated to version \u20682.1\u2069 or beyond."}));
        QCOMPARE(window->pumUpdates()->count(), 3);
        QVERIFY(checker->IgnoredVersions().isEmpty());

        // Step to 2.2, whose minimum is the running version: allowed.
        window->pumUpdates()->setCurrentIndex(1);
        // QComboBox sends activated only when a user picks a row, not for setCurrentIndex, so the
        // test sends it by hand.
        emit window->pumUpdates()->activated(1);
        QCOMPARE(window->CurrentUpdate()->Version, QStringLiteral("2.2"));
        window->btnSkipVersion()->click();
        QCOMPARE(checker->IgnoredVersions(), QStringList({"2.2"}));
        // With 2.2 gone the rows are 2.3 and 2.1, and the selection goes back to the newest.
        QCOMPARE(window->pumUpdates()->count(), 2);
        QCOMPARE(window->CurrentUpdate()->Version, QStringLiteral("2.3"));
        QVERIFY(window->lblSecondary()->text().contains("multiple"));

        window->pumUpdates()->setCurrentIndex(1);
        emit window->pumUpdates()->activated(1);
        window->btnSkipVersion()->click();
        QCOMPARE(window->pumUpdates()->count(), 1);
        QVERIFY(window->lblSecondary()->text().endsWith("install version 2.3?"));
        // White space is stripped, so only the content counts, not the layout of the file. The
        // versions stand in the order they were skipped: 2.2, then 2.1.
        QCOMPARE(TestFiles::Read(mPrefs->filePath("Vanu_Preferences")).simplified().replace(" ", ""),
                 QByteArray("{\"IgnoreVersionsPref\":[\"2.2\",\"2.1\"]}"));

        // The last row: refused below its minimum, closes the window otherwise.
        window->btnSkipVersion()->click();
        // 2.3 is now the sole row, but its minimum 2.1 is still above the running 2.0: a second
        // dialog appears and the window stays.
        QCOMPARE(user.dialogs.size(), 2);
        QVERIFY(window);
        // The same window takes a new offer. 2.4 has no minimum, so skipping it ends the offer.
        entries = {std::make_shared<Updater::UpdateInformation>(release("2.4"))};
        window->ChooseUpdate(checker, entries);
        // The test keeps its own hold on the installer to see afterwards that the skip both
        // cleared App::UpdateInstaller and emptied the folder this object names.
        auto prepared = std::make_shared<Updater::UpdateInstaller>();
        App::UpdateInstaller = prepared;
        window->btnSkipVersion()->click();
        QTRY_VERIFY(!window);
        QVERIFY(!App::UpdateInstaller);
        QVERIFY(prepared->ReplacementAppFolder.isEmpty());
        QVERIFY(checker->IgnoredVersions().contains("2.4"));
    }

    void notesViewerRules()
    {
        // Collects the addresses meant for the browser in user.urls, where the checks below read
        // them.
        ScriptedAnswerer user;
        UpdateChecker::Candidates entries{std::make_shared<Updater::UpdateInformation>(release("2.1"))};
        Window window = UpdateWindow::GetInstance();
        window->ChooseUpdate(makeChecker(), entries);
        QCOMPARE(notes(window)->pages.size(), 1);
        // Inside the notes nothing opens.
        QVERIFY(!notes(window)->click(QUrl("https://example.com/more")));
        QVERIFY(user.urls.isEmpty());
        // A link for a new window goes to the browser, and only a web page does.
        for (const char* link : {"https://example.com/new", "javascript:alert(1)", "file:///etc/passwd", "http://example.com/x"})
            emit window->hvNotes()->newWindowRequested(QUrl(link));
        // Of the four links the https and http ones pass, in the order they were sent; the
        // javascript and file links are dropped.
        QCOMPARE(user.urls, QList<QUrl>({QUrl("https://example.com/new"), QUrl("http://example.com/x")}));
        // Fetched notes of the shown entry show again; a viewer error changes nothing.
        emit entries.first()->ReleaseNotesReceived();
        QCOMPARE(notes(window)->pages.size(), 2);
        emit window->hvNotes()->loadError(-2, "failed");
        QCOMPARE(window->CurrentStage(), UpdateWindow::StageChoosing);
    }

    void notesRunInTheHelperProgram()
    {
        // The real viewer: the notes page runs in the web-view helper, which goes with the window.
        UpdateWindow::SetNotesViewFactoryForTests(nullptr);
        // The path of the helper comes from a macro set by the build. It is set before the window
        // opens, as is the null factory, because the window already has its viewer when it is
        // returned.
        tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM));
        ScriptedAnswerer user;
        UpdateChecker::Candidates entries{std::make_shared<Updater::UpdateInformation>(release("2.1"))};
        Window window = UpdateWindow::GetInstance();
        auto* viewer = qobject_cast<Updater::HelperReleaseNotesView*>(window->hvNotes());
        QVERIFY(viewer);
        // No helper runs until there are notes to show; ChooseUpdate starts it.
        QCOMPARE(viewer->helperProcessID(), 0);
        window->ChooseUpdate(makeChecker(), entries);
        // The number is kept in a local because the viewer goes with the window, and the check for
        // the process comes after that.
        const qint64 helper = viewer->helperProcessID();
        QVERIFY(helper > 0);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window);
        // Signal 0 is not delivered; kill just reports whether the process exists. It fails once
        // the helper has ended and been reaped, which may take a moment after the window is gone.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(helper), 0) != 0, 10000);
        // The factory is shared by the whole run, so later tests need the fake one back.
        UpdateWindow::SetNotesViewFactoryForTests(
            [](QWidget* parent, QObject* owner) -> Updater::ReleaseNotesView* { return new FakeNotesView(parent, owner); });
    }

    void backgroundPicture_data()
    {
        QTest::addColumn<bool>("ownPicture");
        QTest::addColumn<bool>("transparency");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QRgb>("colour");
        // An alpha of 128 is half of 255, rounded. In the third row the entry has no picture of
        // its own, and the red one of the checker must appear.
        QTest::newRow("half opacity") << true << true << 128 << qRgb(40, 110, 200);
        QTest::newRow("full opacity") << true << false << 255 << qRgb(40, 110, 200);
        QTest::newRow("checker's picture") << false << true << 128 << qRgb(250, 0, 0);
    }
    void backgroundPicture()
    {
        QFETCH(bool, ownPicture);
        QFETCH(bool, transparency);
        QFETCH(int, alpha);
        QFETCH(QRgb, colour);
        QJsonObject element = release("2.1");
        if (ownPicture)
            element.insert("ImageURL", mServices.url("/updates/picture.png?w=20&h=10"));
        // The entry states its transparency in each row, and this must win over the checker's
        // default of true: "full opacity" expects an alpha of 255.
        element.insert("UseTransparency", transparency);
        auto entry = std::make_shared<Updater::UpdateInformation>(element);
        Checker checker = makeChecker();
        checker->DefaultImage = QImage(4, 4, QImage::Format_ARGB32);
        checker->DefaultImage.fill(QColor(250, 0, 0));
        checker->DefaultUseTransparency = true;
        UpdateChecker::Candidates entries{entry};
        Window window = UpdateWindow::GetInstance();
        window->ChooseUpdate(checker, entries);
        // Any picture ends this wait, including the checker's 4 by 4 one. The size compared next
        // shows that the fetched picture has arrived.
        QTRY_VERIFY(!window->BackgroundImage().isNull());
        if (ownPicture)
            QTRY_COMPARE(window->BackgroundImage().size(), QSize(20, 10));
        const QColor pixel = window->BackgroundImage().pixelColor(1, 1);
        QVERIFY2(qAbs(pixel.alpha() - alpha) <= 1, qPrintable(QString::number(pixel.alpha())));
        const QColor expected = QColor::fromRgb(colour);
        // The tolerance allows for rounding when a half transparent picture is stored with its
        // alpha multiplied in: 200 at alpha 128 becomes 100 and reads back as 199.
        QVERIFY2(qAbs(pixel.red() - expected.red()) <= 2 && qAbs(pixel.green() - expected.green()) <= 2
                     && qAbs(pixel.blue() - expected.blue()) <= 2,
                 qPrintable(pixel.name()));
        // A picture of an entry that is no longer shown changes nothing.
        const QImage before = window->BackgroundImage();
        // This entry was not part of the offer, so its signal must leave the shown picture as it
        // was.
        auto other = std::make_shared<Updater::UpdateInformation>(release("2.2"));
        emit other->ImageReceived();
        QCOMPARE(window->BackgroundImage(), before);
    }

    void progressIsScaled_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        // Large totals are scaled to a bar of 1000, so half of 5,000,000 gives 500, while a total
        // of 1500 is kept as it is.
        QTest::newRow("5,000,000") << qint64(2500000) << qint64(5000000) << 1000 << 500;
        QTest::newRow("1500") << qint64(750) << qint64(1500) << 1500 << 750;
        QTest::newRow("1000") << qint64(400) << qint64(1000) << 1000 << 400;
        // 8,000,000,000 does not fit into an int, which is what QProgressBar takes; scaled, 6 of 8
        // gives 750. Starting with qint64 keeps the multiplication itself from overflowing.
        QTest::newRow("8 GB") << qint64(6) * 1000 * 1000 * 1000 << qint64(8) * 1000 * 1000 * 1000 << 1000 << 750;
        // The network layer reports -1 when the size is unknown. A maximum of 0 turns the bar into
        // a busy indicator, so no value is compared for this row.
        QTest::newRow("unknown size") << qint64(5000) << qint64(-1) << 0 << 0;
    }
    void progressIsScaled()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, maximum);
        QFETCH(int, value);
        Window window = UpdateWindow::GetInstance();
        // The signal is sent by hand on the window's own socket; no download is running.
        emit window->hsSocket()->ReceiveProgress(received, total);
        QCOMPARE(window->pbProgress()->maximum(), maximum);
        if (maximum > 0)
            QCOMPARE(window->pbProgress()->value(), value);
        // Each progress restarts the stall countdown.
        QVERIFY(window->tmrTimeout()->isActive());
        QVERIFY(window->tmrTimeout()->isSingleShot());
        window->tmrTimeout()->stop();
    }

    // Each way a download can end, over HTTP against the stand-in, then Cancel: nothing stays.
    void downloadOutcomes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("stage");
        // The digests are taken here while the body of the test posts the archives anew, so the
        // entries in both places must stay the same.
        const QByteArray archive = readyArchive();
        const QByteArray hidden = ZipFixture::Make({{"_MACOSX/x", "x"}, {".hidden", "y"}});
        QTest::newRow("404") << "status/404" << "00" << "An error has occurred." << int(UpdateWindow::StageShowingError);
        // The digest belongs to the archive with one more byte, so the download itself succeeds
        // and the comparison fails.
        QTest::newRow("wrong digest") << "archive" << QString(md5(archive + "x")) << "The downloaded file appears to be corrupted."
                                      << int(UpdateWindow::StageShowingError);
        QTest::newRow("stall") << "stall" << "00" << "The operation has timed out." << int(UpdateWindow::StageShowingError);
        // The archive holds nothing but "_MACOSX" and a dot file, neither of which counts as a
        // release.
        QTest::newRow("nothing usable") << "hidden" << QString(md5(hidden)) << "An error has occurred."
                                        << int(UpdateWindow::StageShowingError);
        // The digest is right but the entry name climbs out of the target folder, so the failure
        // comes from unpacking.
        QTest::newRow("unsafe archive") << "unsafe" << QString(md5(ZipFixture::Make({{"../x", "x"}})))
                                        << "An error has occurred." << int(UpdateWindow::StageShowingError);
        QTest::newRow("transfer cut short") << "cut/x.zip?announce=100000&send=110" << "00"
                                            << QStringLiteral("*  (%1)").arg(int(QNetworkReply::RemoteHostClosedError))
                                            << int(UpdateWindow::StageShowingError);
        QTest::newRow("first item a link") << "linked" << QString(md5(linkedArchive()))
                                           << "An error has occurred. The new application is not a folder: App"
                                           << int(UpdateWindow::StageShowingError);
        // The digest is given in capitals and must still match, so the comparison ignores case.
        QTest::newRow("ready") << "archive" << QString(md5(archive)).toUpper() << "Ready to install"
                               << int(UpdateWindow::StageReadyToInstall);
    }
    void downloadOutcomes()
    {
        QFETCH(QString, route);
        QFETCH(QString, hash);
        QFETCH(QString, message);
        QFETCH(int, stage);
        QVERIFY(mServices.postPacket("archive", readyArchive()));
        QVERIFY(mServices.postPacket("linked", linkedArchive()));
        QVERIFY(mServices.postPacket("hidden", ZipFixture::Make({{"_MACOSX/x", "x"}, {".hidden", "y"}})));
        QVERIFY(mServices.postPacket("unsafe", ZipFixture::Make({{"../x", "x"}})));
        const QString url = route.startsWith("status") || route.startsWith("cut") || route == "stall"
                                ? mServices.url("/updates/" + route)
                                                                            : mServices.url("/updates/packet/" + route);
        Window window = offer({release("2.1", url, hash)});
        QVERIFY(window);
        window->btnOK()->click();
        // These checks follow the click without a turn of the event loop, so the window must
        // change its stage and buttons before the download can report anything.
        QCOMPARE(window->CurrentStage(), UpdateWindow::StageDownloading);
        QCOMPARE(window->btnCancel()->text(), QStringLiteral("Stop"));
        QVERIFY(!window->btnOK()->isEnabled());
        QVERIFY(!window->btnSkipVersion()->isVisible());
        // The one entry is the temporary download folder, which Cancel has to remove.
        QCOMPARE(window->DeleteOnCancel().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(window->CurrentStage()), stage, 10000);
        // "*": the cause as the network layer words it, then its number.
        if (message.startsWith('*'))
            QVERIFY2(window->lblInstallMessage()->text().endsWith(message.mid(1)), qPrintable(window->lblInstallMessage()->text()));
        else
            QCOMPARE(window->lblInstallMessage()->text(), message);
        QVERIFY(window->lblInstallMessage()->isVisible());
        QVERIFY(!window->pbProgress()->isVisible());
        if (stage == UpdateWindow::StageShowingError) {
            QCOMPARE(window->btnCancel()->text(), QStringLiteral("Try Later"));
            QVERIFY(!window->btnOK()->isEnabled());
            QVERIFY(!window->Installer());
            // A stall is not followed by the error of our own abort.
            const QString shown = window->lblInstallMessage()->text();
            QTest::qWait(100);
            QCOMPARE(window->lblInstallMessage()->text(), shown);
        } else {
            // In a Qt caption "&&" shows as a single ampersand, while the lone one in "&Cancel"
            // marks the keyboard shortcut.
            QCOMPARE(window->btnOK()->text(), QStringLiteral("Quit && Install"));
            QVERIFY(window->btnOK()->isEnabled());
            QCOMPARE(window->btnCancel()->text(), QStringLiteral("&Cancel"));
            const auto installer = window->Installer();
            QVERIFY(installer);
            QCOMPARE(QFileInfo(installer->ReplacementAppFolder).fileName(), QStringLiteral("tavrin-2.1"));
            QCOMPARE(QFileInfo(installer->ReplacementAppFolder).dir().dirName(), QStringLiteral("decompressed"));
            QCOMPARE(installer->ReplacementExecutableName, QStringLiteral("tavrin"));
            // The archive went as soon as it was unpacked.
            QVERIFY(!QFileInfo::exists(window->DownloadFile()));
        }
        // This copy outlives the window and shows that Cancel emptied the installer's folder. It
        // is null in the rows that end in an error.
        const auto installer = window->Installer();
        window->btnCancel()->click();
        QTRY_VERIFY(!window);
        if (installer)
            QVERIFY(installer->ReplacementAppFolder.isEmpty());
        // Comparing with an empty list and not just asking isEmpty makes a failure print the names
        // left behind.
        QCOMPARE(leftovers(mTemp->path()), QStringList());
        QVERIFY(!App::IsClosing);
    }

    // Cancel while the download runs: the request ends and nothing of it stays.
    void cancelWhileDownloading()
    {
        Window window = offer({release("2.1", mServices.url("/updates/stall"), "00")});
        QVERIFY(window);
        window->btnOK()->click();
        QTRY_VERIFY(requestsTo("/updates/stall") > 0);
        // Proves that there is something to remove; without it the last check could pass on a
        // download that had not made a folder.
        QVERIFY(!leftovers(mTemp->path()).isEmpty());
        QPointer<Updater::HTTPSocketAsync> socket = window->hsSocket();
        window->btnCancel()->click();
        // The request must have ended by the time the click returns, not only when the window is
        // deleted.
        QVERIFY(!socket->IsBusy());
        QTRY_VERIFY(!window);
        QCOMPARE(leftovers(mTemp->path()), QStringList());
    }

    // A window that goes without a close (deleted, or with its parent) removes what it made, as its
    // close does: the notes' base file, and a download under way.
    void goingWithoutACloseLeavesNothing_data()
    {
        QTest::addColumn<bool>("downloading");
        QTest::newRow("the offer") << false;
        QTest::newRow("a download under way") << true;
    }
    void goingWithoutACloseLeavesNothing()
    {
        QFETCH(bool, downloading);
        Window window = offer({release("2.1", mServices.url("/updates/stall"), "00")});
        QVERIFY(window);
        if (downloading) {
            window->btnOK()->click();
            QTRY_VERIFY(requestsTo("/updates/stall") > 0);
        }
        QVERIFY(!leftovers(mTemp->path()).isEmpty());
        // Deletes the window directly, so no close runs first. The leftovers are compared at once,
        // without the event loop, so the destruction itself has to do the removal.
        delete window.data();
        QCOMPARE(leftovers(mTemp->path()), QStringList());
    }

    void clientErrors()
    {
        Window window = offer({release("2.1", "http://127.0.0.1:1/a.zip", "00")});
        QVERIFY(window);
        window->btnOK()->click();
        QTRY_COMPARE(window->CurrentStage(), UpdateWindow::StageShowingError);
        // The port on the local machine refuses the connection, so no HTTP status exists and the
        // message ends with the number of the network error.
        QVERIFY(window->lblInstallMessage()->text().endsWith(QStringLiteral("  (%1)").arg(int(QNetworkReply::ConnectionRefusedError))));
        // An error has to stop the stall countdown, or a timeout could replace the message later.
        QVERIFY(!window->tmrTimeout()->isActive());
        // With no text from the network layer the general sentence takes its place, followed by
        // the number.
        emit window->hsSocket()->Error(QNetworkReply::NetworkError(-1), QString());
        QCOMPARE(window->lblInstallMessage()->text(), QStringLiteral("An error has occurred.  (-1)"));
    }

    void debugBoxesReplaceTheError()
    {
        ScriptedAnswerer user;
        App::updateDebugBoxes = true;
        const QString url = mServices.url("/updates/status/404");
        Window window = offer({release("2.1", url, "00")});
        QVERIFY(window);
        window->btnOK()->click();
        // With debug boxes on, the 404 is told in a dialog. The stage stays at downloading and the
        // button stays "Stop", so the usual error display is not reached.
        QTRY_COMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels.first(),
                 "FileReceived event - httpStatus =404\nurl = " + url + "\nfile = " + window->DownloadFile());
        QCOMPARE(window->CurrentStage(), UpdateWindow::StageDownloading);
        QCOMPARE(window->btnCancel()->text(), QStringLiteral("Stop"));
    }

    void paidRelease_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("stage");
        QTest::newRow("Cancel") << "Cancel" << int(UpdateWindow::StageChoosing);
        QTest::newRow("Proceed") << "Proceed" << int(UpdateWindow::StageDownloading);
    }
    // A dry run: the paid question, then no folder and no request.
    void paidRelease()
    {
        QFETCH(QString, answer);
        QFETCH(int, stage);
        ScriptedAnswerer user;
        // The answer is queued before the click on OK, because the question appears during that
        // click and has to be answered before it returns.
        user.Queue(answer == "Cancel" ? ScriptedAnswerer::Key(Qt::Key_Escape) : ScriptedAnswerer::Click(answer));
        // The minimum 2.1 is above the running 2.0, which makes the release a required one, and
        // RequiresPayment brings up the question.
        QJsonObject element = release("2.1", mServices.url("/updates/file/dry.zip?size=10"), "00", "2.1");
        element.insert("RequiresPayment", true);
        Checker checker = makeChecker();
        // TestUpdate takes the feed text directly, with no signed packet and no server, and starts
        // the dry run. By the time it returns the window is open.
        checker->TestUpdate(body({element}));
        Window window = UpdateWindow::GetInstance();
        window->btnOK()->click();
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels.first(), QStringLiteral("This update is not free and will require payment. Proceed anyway?"));
        QCOMPARE(int(window->CurrentStage()), stage);
        if (stage == UpdateWindow::StageChoosing) {
            // Declining puts the window back to the choice: the selection is cleared and the
            // buttons can be used again.
            QVERIFY(!window->SelectedUpdate);
            QVERIFY(!window->SelectedBinary());
            QVERIFY(window->btnOK()->isEnabled());
            QVERIFY(window->btnSkipVersion()->isVisible());
        } else {
            QCOMPARE(window->lblInstallMessage()->text(), QStringLiteral("(Dry run, not really installing)"));
            QVERIFY(window->pbProgress()->isVisible());
            QCOMPARE(window->btnCancel()->text(), QStringLiteral("Stop"));
        }
        // Gives a request that was started by mistake time to reach the server before zero is
        // compared.
        QTest::qWait(50);
        QCOMPARE(requestsTo("/updates/file/dry.zip"), 0);
        QCOMPARE(window->DeleteOnCancel(), QStringList());
        // Even for a required release, Cancel in a dry run only closes the window.
        window->btnCancel()->click();
        QTRY_VERIFY(!window);
        QVERIFY(!App::IsClosing);
        QCOMPARE(leftovers(mTemp->path()), QStringList());
    }

    void cancelOnARequiredReleaseQuits_data()
    {
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("quitOnCancel");
        QTest::addColumn<bool>("quits");
        // Cancel quits the application only when both hold: the release is required and the
        // checker asks for the quit. The other two rows lack one condition each.
        QTest::newRow("required") << "2.1" << true << true;
        QTest::newRow("required, no quit asked") << "2.1" << false << false;
        QTest::newRow("not required") << "" << true << false;
    }
    void cancelOnARequiredReleaseQuits()
    {
        QFETCH(QString, minimum);
        QFETCH(bool, quitOnCancel);
        QFETCH(bool, quits);
        Checker checker;
        Window window = offer({release("2.1", mServices.url("/updates/stall"), "00", minimum)}, &checker);
        QVERIFY(window);
        QCOMPARE(checker->Result(), minimum.isEmpty() ? UpdateChecker::NewerVersionFound : UpdateChecker::MandatoryVersionFound);
        // Set after the window has opened, so the window must look at the checker when Cancel is
        // clicked and not keep an earlier answer.
        checker->QuitOnCancelIfRequired = quitOnCancel;
        window->btnOK()->click();
        QTRY_VERIFY(requestsTo("/updates/stall") > 0);
        if (!quits) {
            window->btnCancel()->click();
            QTRY_VERIFY(!window);
            QVERIFY(!App::IsClosing);
        } else {
            // The click waits for the event loop, because a quit asked for before exec runs would
            // have no effect and the guard would end the loop with 7. With the window as context
            // the call is dropped if the window goes first.
            QTimer::singleShot(0, window, [window] { window->btnCancel()->click(); });
            QCOMPARE(execUntilQuit(), 0);
            QVERIFY(App::IsClosing);
            QTRY_VERIFY(!window);
        }
        QCOMPARE(leftovers(mTemp->path()), QStringList());
    }

    // The whole route in a temporary fake install: the new version runs afterwards.
    void quitAndInstall()
    {
        // Written by whichever program is started last; its first line tells "old" from "new".
        const QString record = mInstall->filePath("record");
        const QString install = mInstall->filePath("install");
        QVERIFY(TestFiles::Write(install + "/tavrin", "#!/bin/bash\nprintf '%s\\n' old \"$@\" > " + Updater::UpdateInstaller::ShellQuote(record).toUtf8() + "\n", true));
        QVERIFY(TestFiles::Write(install + "/lib/old.so", "old"));
        // The installer takes this path for the running program, so the fake install is replaced
        // and not the folder of this test.
        Updater::UpdateInstaller::SetRunningExecutableForTests(install + "/tavrin");
        // This test program does not end; the script waits for a stand-in that does.
        QProcess quitting;
        // read waits until its input gets a line or is closed, so the process lives exactly as
        // long as the test wants.
        quitting.start("/bin/bash", {"-c", "read -r _"});
        QVERIFY(quitting.waitForStarted());
        Updater::UpdateInstaller::SetRunningPidForTests(quitting.processId());
        const QByteArray archive = releaseArchive(record);
        QVERIFY(!archive.isEmpty());
        Window window = offer({release("2.1", serve("tavrin-2.1.zip", archive), md5(archive))});
        QVERIFY(window);
        // A second visible window, so the quit is tried with more than the update window open.
        QWidget other;
        other.setWindowTitle("other");
        other.show();
        window->btnOK()->click();
        QTRY_COMPARE_WITH_TIMEOUT(window->CurrentStage(), UpdateWindow::StageReadyToInstall, 10000);
        // Read now because the window, and its list with it, is gone once the application quits.
        const QString downloadFolder = window->DeleteOnCancel().first();
        QTimer::singleShot(0, window, [window] { window->btnOK()->click(); });
        QCOMPARE(execUntilQuit(), 0);
        QVERIFY(App::IsClosing);
        QVERIFY(!App::UpdateInstaller);
        // Nothing is swapped while the old program still runs.
        QTest::qWait(600);
        QCOMPARE(TestFiles::Read(install + "/lib/old.so"), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(record));
        quitting.closeWriteChannel();
        QVERIFY(quitting.waitForFinished(60000));
        // The new program must have been started with "--vanu-success" and the version it
        // replaced, here the running version with "_64-bit" added. The script works outside this
        // process, so the result is polled.
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::Read(record), "new\n--vanu-success\n" + (Updater::AppVersionString() + "_64-bit").toUtf8() + "\n", 15000);
        QCOMPARE(TestFiles::Read(install + "/lib/new.so"), QByteArray("new"));
        // The old library is gone, so the folder was replaced as a whole and the new files were
        // not merely copied over it.
        QVERIFY(!QFileInfo::exists(install + "/lib/old.so"));
        // Once the new files are in, the download folder goes too.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(downloadFolder), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(mTemp->path()), QStringList(), 60000);
    }

    // A program name the replacement cannot use is caught before "Quit && Install" is offered.
    void unusableProgramName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        // "lib" exists in the archive but is a folder, and "lib/x.so" below is a real file that is
        // refused because the name holds a path. A check for existence alone would let both
        // through.
        QTest::newRow("a folder") << "lib";
        QTest::newRow("not in the release") << "other";
        QTest::newRow("a path") << "lib/x.so";
    }
    void unusableProgramName()
    {
        QFETCH(QString, name);
        // The digest is right, so the download and the unpacking succeed and the program name is
        // what fails.
        QJsonObject element = release("2.1", serve("named", readyArchive()), md5(readyArchive()));
        // toObject gives a copy, so the changed binary has to be inserted into the element again.
        QJsonObject binary = element.value("LinuxBinary64bit").toObject();
        binary.insert("ExecutableName", name);
        element.insert("LinuxBinary64bit", binary);
        Window window = offer({element});
        QVERIFY(window);
        window->btnOK()->click();
        QTRY_COMPARE_WITH_TIMEOUT(window->CurrentStage(), UpdateWindow::StageShowingError, 10000);
        QVERIFY(window->lblInstallMessage()->text().startsWith("An error has occurred. The new release"));
        QVERIFY(!window->Installer());
        QVERIFY(!window->btnOK()->isEnabled());
        window->btnCancel()->click();
        QTRY_VERIFY(!window);
        QCOMPARE(leftovers(mTemp->path()), QStringList());
    }

    // A quit while the download runs leaves no temporary folder behind.
    void quitWhileDownloading()
    {
        Window window = offer({release("2.1", mServices.url("/updates/stall"), "00")});
        QVERIFY(window);
        window->btnOK()->click();
        QTRY_VERIFY(requestsTo("/updates/stall") > 0);
        QVERIFY(!leftovers(mTemp->path()).isEmpty());
        // The quit comes from the application and not from a button, and it is posted so that it
        // runs inside the loop. The window then has to clean up without a Cancel.
        QTimer::singleShot(0, [] { App::RequestQuit(0); });
        QCOMPARE(execUntilQuit(), 0);
        QTRY_VERIFY(!window);
        QCOMPARE(leftovers(mTemp->path()), QStringList());
    }
};

int main(int argc, char** argv)
{
    // Qt chooses its platform when the application object is built, so this comes first. Offscreen
    // needs no display; a platform set from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppShell app(argc, argv);
    // Otherwise closing the last window would quit the application by itself, and the tests could
    // not tell a quit asked for by the window from a mere close.
    app.setQuitOnLastWindowClosed(false);
    TestUpdateWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatewindow.moc"
