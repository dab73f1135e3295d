/*
 * Runs folder status windows against a test daemon and checks the texts, lists, pictures and
 * requests that follow. A test gives the daemon figures, a scripted answer or an event, then fires
 * a poll by hand and waits for its socket to be idle before it compares what the window shows. The
 * windows share the configuration, the event stream, the statistics timer and the daemon status,
 * which outlive a single test. That is why the set-up resets shared state and reads the
 * configuration anew before a window is opened, and why the clean-up deletes the windows still
 * listed.
 */
#include "support/Clipping.h"
#include "support/Contrast.h"
#include "support/DaemonClientTestEnv.h"
#include "support/OutsideNames.h"
#include "support/PayloadRecorder.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "base/App.h"
#include "ui/folderstatus/FolderCalls.h"
#include "ui/activity/Invitations.h"
#include "app/AppShell.h"
#include "app/ApplicationHooks.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/Pictures.h"
#include "common/ConnectionSettings.h"
#include "common/DateText.h"
#include "common/EventTypes.h"
#include "platform/OutsideText.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/Events.h"
#include "daemonclient/FolderDBNeedSocket.h"
#include "daemonclient/FolderDBNeedTimer.h"
#include "daemonclient/FolderDBStatusSocket.h"
#include "daemonclient/FolderDBStatusTimer.h"
#include "daemonclient/FolderStatsTimer.h"
#include "daemonclient/FolderStatusCheck.h"
#include "daemonclient/Status.h"
#include "daemonclient/SystemController.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/folderstatus/BytesLabel.h"
#include "ui/folderstatus/DeviceProgressListController.h"
#include "ui/folderstatus/FileProgressListController.h"
#include "ui/folderstatus/FolderStatusWindow.h"
#include "ui/folderstatus/PausedCover.h"
#include "ui/folderstatus/ProgressBarPainter.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/DeviceListItem.h"
#include "ui/widgets/ListView.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QUrlQuery>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrin;

namespace {

// Both devices go into the test configuration and share the photos and music folders, so a window
// of either folder has two rows besides the daemon's own device, which gets no row.
const QString kStudio = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QString kPartner = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");

// A canonical device ID with right check characters from 52 characters of its alphabet.
QString MakeDeviceID(const QString& data)
{
    // The 52 characters are taken as four blocks of 13, and each block is followed by the check
    // character computed from it: 4 * (13 + 1) = 56 characters before the canonical form is made.
    // Shorter input is not rejected here, since mid() past the end just gives a shorter block.
    QString raw;
    for (int block = 0; block < 4; ++block) {
        const QString part = data.mid(block * 13, 13);
        raw += part + DeviceIDCheckCharacter(part);
    }
    return tavrin::CanonicalDeviceID(raw);
}

QStringList Rows(const ListView* view)
{
    // One text per row, such as "a 25%": the name from column 0 and the percentage from column 2.
    // Column 1 is left out because it is the painted bar, which has to be checked by its pixels.
    QStringList rows;
    for (int row = 0; row < view->RowCount(); ++row)
        rows << view->CellTextAt(row, 0) + " " + view->CellTextAt(row, 2);
    return rows;
}

QStringList Column0(const ListView* view)
{
    QStringList texts;
    for (int row = 0; row < view->RowCount(); ++row)
        texts << view->CellTextAt(row, 0);
    return texts;
}

QJsonArray Needed(const QStringList& names)
{
    // Sections are dealt out in turn, so the names a, b and c land in "progress", "queued" and
    // "rest", and a fourth would be in "progress" again. A test with three names therefore covers
    // the three parts of a needed-files answer at once.
    const QStringList sections{"progress", "queued", "rest"};
    QJsonArray needed;
    for (int i = 0; i < names.size(); ++i)
        needed.append(QJsonObject{{"name", names[i]}, {"size", 100}, {"section", sections[i % 3]}});
    return needed;
}

QJsonObject Download(const QString& file, qint64 done, qint64 total)
{
    // The payload is nested as folder ID, file, byte counts. The folder is fixed to photos-id, so
    // these events concern the windows of that folder.
    return QJsonObject{{"photos-id", QJsonObject{{file, QJsonObject{{"bytesDone", done}, {"bytesTotal", total}}}}}};
}

} // namespace

// Qt Test runs the private slots in order: initTestCase once, then init and cleanup around each
// test function and around each row of its data. A slot whose name ends in _data supplies the rows
// for the test of the same name. One daemon process serves the whole class, so anything a test
// changes in it lasts until init sets it back.
class TestFolderStatusWindow : public QObject {
    Q_OBJECT
    TestHome mHome;
    // Declared after mHome and so destroyed before it: the folders in the configuration lie below
    // the home directory, which outlives the daemon object.
    StandinDaemon mDaemon;
    // Built once in initTestCase and posted again before each test. A test that needs another
    // folder or another device name changes a copy, so the next test still starts from this one.
    QJsonObject mConfig;

    QVariantMap Entry(const QString& id) const
    {
        // Finds the folder by its exact ID in the configuration the application has read, so it is
        // of use only after init has loaded one. An unknown ID gives an empty map. The map
        // returned is a copy, which tests may alter before they open a window with it.
        for (const QVariant& folder : Configuration::GetInstance()->GetFoldersDict()) {
            if (folder.toMap().value("id") == id)
                return folder.toMap();
        }
        return {};
    }

    FolderStatusWindow* OpenWindow(const QString& id)
    {
        // Opened once its first status answer is in.
        FolderStatusWindow* window = FolderStatusWindow::Open(Entry(id));
        // The check macros return without a value and so cannot stand in a function that returns a
        // pointer. A wait that runs out is therefore only logged, and the window is returned all
        // the same, so the caller's own comparisons are what fail.
        if (window && !QTest::qWaitFor([window] { return window->dbStatusSocket->state() == States::Idle; }))
            qWarning("No status answer for %s", qPrintable(id));
        return window;
    }

    // One tick of a poller, answered.
    static void Tick(PollTimer& timer, const Poller& socket)
    {
        // Calls the timer's action directly, so a test does not wait for the period. When the wait
        // below fails it leaves just this function, and the calling test goes on. Idle also holds
        // when the action sent no request, so a test that needs proof of a request has to look at
        // the daemon's list.
        timer.Event_Action();
        QTRY_COMPARE(socket.state(), States::Idle);
    }

    void NextEvents()
    {
        // The first wait lets a poll that is already on its way finish, so that the idle state
        // seen after Check() belongs to the poll started here and the events appended before the
        // call have been read.
        Events* events = Events::GetInstance();
        QTRY_COMPARE(events->state(), States::Idle);
        events->Check();
        QTRY_COMPARE(events->state(), States::Idle);
    }

private slots:
    void initTestCase()
    {
        // The expected texts depend on the locale: "7,000" needs the comma as group separator, and
        // the dates are compared in the default locale's short format.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A restart keeps the daemon away long enough for a read to fail meanwhile.
        mDaemon.setEnvironmentVariable("TAVRIND_RESTART_GAP_MS", "600");
        // A failure here ends the run before the first test, because Qt Test skips the test
        // functions when initTestCase fails.
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        // The daemon's own configuration is the base and is extended, so its other settings and
        // its own device entry stay in what is posted back later.
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        QJsonArray devices = config["devices"].toArray();
        // The angle brackets make this name look like markup. The list tests expect it letter for
        // letter, as in "Studio <Mac> 37%".
        devices.append(QJsonObject{{"deviceID", kStudio}, {"name", "Studio <Mac>"}, {"addresses", QJsonArray{"dynamic"}}});
        devices.append(QJsonObject{{"deviceID", kPartner}, {"name", "Partner box"}, {"addresses", QJsonArray{"dynamic"}}});
        config["devices"] = devices;
        QJsonArray folders;
        // For "photos" this gives the ID photos-id, the label photos and a directory of that name
        // below the test home. Tests find list rows by the label and requests or payloads by the
        // ID, so the two must not be mixed up.
        for (const QString& name : {QStringLiteral("photos"), QStringLiteral("music")}) {
            QDir().mkpath(mHome.path() + "/" + name);
            folders.append(QJsonObject{{"id", name + "-id"}, {"label", name}, {"path", mHome.path() + "/" + name},
                                       {"type", "sendreceive"},
                                       {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}},
                                                              QJsonObject{{"deviceID", kPartner}},
                                                              QJsonObject{{"deviceID", kStudio}}}}});
        }
        config["folders"] = folders;
        mConfig = config;
    }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        // Every test starts from the same configuration, none of its folders paused.
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(mConfig).toJson()).status, 200);
        // These objects live as long as the process, so they are reset before the hooks are
        // installed and the configuration is read. App::config is assigned again because the
        // instance behind it has just been reset.
        Configuration::ResetForTests();
        AppShell::ResetForTests();
        MainWindowHooks::ResetForTests();
        ActivityHooks::ResetForTests();
        InstallApplicationHooks();
        App::config = Configuration::GetInstance();
        App::config->RequestConfiguration();
        // The request is answered later through the event loop. Entry() and GetFolderByID() have
        // nothing to find until the configuration is loaded, so init must not end before that.
        QTRY_VERIFY(App::config->configLoaded());
        mMyID = mDaemon.myID();
        // The ID is given with a line break at its end, and the device list test still expects the
        // partner's row under its fixed name. Code that compares this value has to cope with the
        // white space.
        App::PartnerDeviceID = kPartner + "\n";
        // The daemon keeps figures from one test to the next, and a call changes just the fields
        // it names. The fields are therefore set back one by one: zero totals, nothing needed, and
        // the year 1 as the date of the last file.
        for (const QString& id : {QStringLiteral("photos-id"), QStringLiteral("music-id")})
            mDaemon.setFolderFigures({{"folder", id}, {"globalBytes", 0}, {"localBytes", 0}, {"globalFiles", 0},
                                      {"localFiles", 0}, {"needed", QJsonArray()},
                                      {"lastFile", QJsonObject{{"at", "0001-01-01T00:00:00Z"}, {"filename", ""}}}});
        // Tests count requests, so those made by the set-up itself must not be in the list.
        mDaemon.clearRequests();
    }

    void cleanup()
    {
        // Loops over a copy of the list, because a window may take itself out of the shared list
        // while it is being deleted. The windows go before the shell and the configuration they
        // were built on are reset.
        const QList<FolderStatusWindow*> open = tavrin::FolderCalls::FolderStatusWindows;
        for (FolderStatusWindow* window : open)
            delete window;
        AppShell::ResetForTests();
        Configuration::ResetForTests();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void viewStatusPollsAtOnceAndCloseStopsEveryPoller()
    {
        // The folder list's row action opens the window, through the hooks that start-up installs.
        ListView folders;
        // The controller fills two columns, and the folder's label, which the tests search for, is
        // in the first.
        folders.SetColumnCount(2);
        FolderListController list(&folders);
        list.Update(App::config->GetDict());
        FolderStatusCheck* forced = FolderStatusCheck::GetInstance();
        // Filling the folder list may start status checks of its own. They have to be finished
        // before the requests are cleared, or one of them could be counted as the window's first
        // request.
        QTRY_VERIFY(!forced->requestOutstanding() && forced->FoldersToCheck.isEmpty());
        const int photosRow = Column0(&folders).indexOf("photos");
        QVERIFY(photosRow >= 0);
        // 7000 against 5000 bytes leaves the folder out of sync. That matters for the later steps,
        // since the needed files are not asked for when the totals are equal.
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 7000}, {"localBytes", 5000},
                                  {"needed", Needed({"a"})}});
        mDaemon.clearRequests();
        // Other parts of the application may observe the event stream too, so the test compares
        // with this count: one more while the window is open, and the same again after it has
        // closed.
        const int streamObservers = Events::GetInstance()->ObserverCount();

        QElapsedTimer clock;
        clock.start();
        list.HandleRowActionRequest(photosRow);
        QCOMPARE(tavrin::FolderCalls::FolderStatusWindows.size(), 1);
        // Held weakly because closing the window ends in its deletion; the pointer then turns null
        // instead of dangling, and the test below waits for just that.
        QPointer<FolderStatusWindow> window = tavrin::FolderCalls::FolderStatusWindows.first();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Folder Status"));
        QCOMPARE(window->FolderIDText->text(), QString("photos-id"));
        QCOMPARE(Events::GetInstance()->ObserverCount(), streamObservers + 1);

        // One database status request at once; statistics and needed files wait for their ticks.
        const auto status = mDaemon.waitForRequests("/rest/db/status", 1);
        QCOMPARE(status.size(), 1);
        QCOMPARE(QUrlQuery(status[0].query).queryItemValue("folder"), QString("photos-id"));
        // Looked at as soon as the first status request has arrived, so a statistics or
        // needed-files request sent together with the opening would most likely be in the list
        // already.
        QVERIFY(mDaemon.requests("/rest/stats/folder").isEmpty());
        QVERIFY(mDaemon.requests("/rest/db/need").isEmpty());
        QCOMPARE(mDaemon.waitForRequests("/rest/stats/folder", 1, 4000).size(), 1);
        // The clock was started before the window opened. A statistics request that arrives after
        // less than 1.9 s would have come from the opening and not from a tick of the timer.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(mDaemon.waitForRequests("/rest/db/need", 1, 4000).size(), 1);
        QTRY_COMPARE(Rows(window->ProgressListbox), QStringList{"a 0%"});

        // The context menu's View Status opens a second window of the same folder.
        QAction viewStatus("View Status");
        list.HandleContextMenuSelection(&viewStatus, photosRow, 0);
        QCOMPARE(tavrin::FolderCalls::FolderStatusWindows.size(), 2);
        tavrin::FolderCalls::FolderStatusWindows.last()->close();
        // Closing the second window must leave the first one listed, and the statistics timer,
        // which the windows share, must go on running for it.
        QCOMPARE(tavrin::FolderCalls::FolderStatusWindows.size(), 1);
        QVERIFY(FolderStatsTimer::GetInstance()->isActive());

        // File > Close: the same tear-down as the close button.
        QVERIFY(MainMenuBar::Choose("FileClose", window));
        QVERIFY(tavrin::FolderCalls::FolderStatusWindows.isEmpty());
        QVERIFY(!FolderStatsTimer::GetInstance()->isActive());
        QCOMPARE(Events::GetInstance()->ObserverCount(), streamObservers);
        // The window leaves the list, the timer stops and the observer is gone as soon as the menu
        // action returns. The object itself is deleted later from the event loop, hence the wait.
        QTRY_VERIFY(window.isNull());
        mDaemon.clearRequests();
        // Waits out the whole 3.3 s when the test passes, because it is the absence of requests
        // that counts. That is longer than the roughly two seconds after which the pollers ticked
        // above, so one left running would show up.
        QVERIFY(mDaemon.waitForRequests("/rest/db/status", 1, 3300).isEmpty());
        QVERIFY(mDaemon.requests("/rest/db/need").isEmpty());
        QVERIFY(mDaemon.requests("/rest/stats/folder").isEmpty());
    }

    void figuresAndTheInSyncDecision()
    {
        // Expected differences: 10 - 8 = 2 files and 7000 - 5000 = 2000 bytes.
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 7000}, {"localBytes", 5000},
                                  {"globalFiles", 10}, {"localFiles", 8}, {"needed", Needed({"a", "b"})}});
        FolderStatusWindow* window = OpenWindow("photos-id");
        QCOMPARE(window->FilesGlobalValue->text(), QString("10"));
        QCOMPARE(window->FilesDeviceValue->text(), QString("8"));
        QCOMPARE(window->FilesDifferenceValue->text(), QString("2"));
        QCOMPARE(window->SizeGlobalValue->text(), QString("7,000"));
        QCOMPARE(window->SizeDifferenceValue->text(), QString("2,000"));
        QVERIFY(!window->folderIsSynced);
        // The second good answer turns the size texts from exact bytes into units: the difference
        // of 2000 was "2,000" after the first answer and is "2 KB" now. Tests that compare sizes
        // must therefore know how many answers have come in.
        Tick(*window->dbStatusTimer, *window->dbStatusSocket);
        QCOMPARE(window->SizeDifferenceValue->text(), QString("2 KB"));
        QCOMPARE(window->SizeDeviceValue->text(), QString("5 KB"));
        Tick(*window->dbNeedTimer, *window->dbNeedSocket);
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"a 0%", "b 0%"}));

        // Answers that are no figures change nothing: no toggle, no in-sync, the list stays.
        for (const auto& answer : {StandinDaemon::Answer::withStatus(404, "no such folder"),
                                   StandinDaemon::Answer::withBody("{}", 500), StandinDaemon::Answer::withBody("[1]")}) {
            // The three answers fail in different ways: an error status with plain text, an error
            // status with an object, and an array where an object is expected. If absent totals
            // were taken as zero, both sides would be equal, the folder would count as in sync and
            // the list would be emptied.
            mDaemon.script("/rest/db/status", answer);
            Tick(*window->dbStatusTimer, *window->dbStatusSocket);
            QCOMPARE(window->SizeDifferenceValue->text(), QString("2 KB"));
            QCOMPARE(window->FilesDifferenceValue->text(), QString("2"));
            QVERIFY(!window->folderIsSynced);
            QCOMPARE(window->ProgressListbox->RowCount(), 2);
        }

        // Equal byte totals: in sync whatever the file counts; the list empties and need polling stops.
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"localBytes", 7000}, {"localFiles", 9}});
        // Just the local figures were given, so the global ones are still 7000 bytes and 10 files.
        // The bytes are equal, which decides it, although 10 - 9 = 1 file still differs.
        Tick(*window->dbStatusTimer, *window->dbStatusSocket);
        QVERIFY(window->folderIsSynced);
        QCOMPARE(window->ProgressListbox->RowCount(), 0);
        QCOMPARE(window->FilesDifferenceValue->text(), QString("1"));
        QCOMPARE(window->SizeDifferenceValue->text(), QString("0"));
        mDaemon.clearRequests();
        // The action is fired by hand although the folder is in sync. The socket has to be idle
        // right away, without a wait, because no request may be started.
        window->dbNeedTimer->Event_Action();
        QCOMPARE(window->dbNeedSocket->state(), States::Idle);

        // Out of sync again: the needed files come back.
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"localBytes", 10}});
        Tick(*window->dbStatusTimer, *window->dbStatusSocket);
        QVERIFY(!window->folderIsSynced);
        Tick(*window->dbNeedTimer, *window->dbNeedSocket);
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"a 0%", "b 0%"}));
        // The requests were cleared before the timer was fired in the in-sync state. A count of
        // one belongs to the tick just above and proves that the earlier one sent nothing.
        QCOMPARE(mDaemon.requests("/rest/db/need").size(), 1);
    }

    void receivingListFollowsPagesAndTheEventStream()
    {
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 3000}, {"localBytes", 0},
                                  {"needed", Needed({"a", "b", "c"})}});
        FolderStatusWindow* window = OpenWindow("photos-id");
        // The rows must exist before the first download event, because they come from the
        // needed-files answer and the events then change their percentages.
        Tick(*window->dbNeedTimer, *window->dbNeedSocket);
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"a 0%", "b 0%", "c 0%"}));
        // Column 2 holds the percentage. Its alignment is read from the model, where it arrives as
        // a plain number and has to be turned back into alignment flags.
        const QModelIndex percent = window->ProgressListbox->model()->index(0, 2);
        QVERIFY(Qt::Alignment(percent.data(Qt::TextAlignmentRole).toInt()).testFlag(Qt::AlignRight));
        QVERIFY(!window->ProgressListbox->allowSorting);
        QVERIFY(!window->SendingProgressListbox->allowSorting);

        // 512 of 2048 bytes is 25%. The same file at 2048 of 2048 is complete, and its row is
        // taken out instead of being shown at 100%.
        mDaemon.appendEvent("DownloadProgress", Download("a", 512, 2048));
        NextEvents();
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"a 25%", "b 0%", "c 0%"}));
        mDaemon.appendEvent("DownloadProgress", Download("a", 2048, 2048));
        NextEvents();
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"b 0%", "c 0%"}));
        // The daemon still lists it: the page does not bring it back.
        Tick(*window->dbNeedTimer, *window->dbNeedSocket);
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"b 0%", "c 0%"}));
        // The expected 28 is no slip: 29 / 100 * 100 in double arithmetic comes out just below 29,
        // and cutting off the fraction leaves 28. Rounding instead would break this comparison.
        mDaemon.appendEvent("DownloadProgress", Download("b", 29, 100));
        NextEvents();
        QCOMPARE(Rows(window->ProgressListbox), (QStringList{"b 28%", "c 0%"}));
    }

    void sendingListTakesTheFolderCompletionsOfItsFolder()
    {
        FolderStatusWindow* photos = OpenWindow("photos-id");
        FolderStatusWindow* music = OpenWindow("music-id");
        // Hands the event straight to the application's handler instead of going through the
        // daemon's stream, so its effect can be checked at once without a wait. The type, the data
        // flag and the data have to be set by hand here.
        auto completion = [](const QString& folder, const QVariant& percent) {
            EventItem event;
            event.type = FolderCompletion;
            event.hasData = true;
            event.SetData(QVariantMap{{"folder", folder}, {"device", kStudio}, {"completion", percent}});
            tavrin::Invitations::HandleFolderCompletionEvent(event);
        };
        completion("photos-id", 37);
        QCOMPARE(Rows(photos->SendingProgressListbox), QStringList{"Studio <Mac> 37%"});
        QCOMPARE(music->SendingProgressListbox->RowCount(), 0);
        // 99.6 is shown as 99 because the fraction is cut. Rounded up it would read 100, the value
        // at which a device is finished and its row is removed.
        completion("photos-id", 99.6);
        QCOMPARE(Rows(photos->SendingProgressListbox), QStringList{"Studio <Mac> 99%"});
        completion("photos-id", 100);
        QCOMPARE(photos->SendingProgressListbox->RowCount(), 0);
    }

    void statisticsShowTheLastFileAndTheLastScan()
    {
        const QString at = "2026-03-05T14:07:09.000123+02:00"; // "0001" in the fraction is a real date
        const QString scan = "2026-03-05T15:00:00Z";
        const QString name = "holiday-pictures-from-the-trip.jpg";
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"lastFile", QJsonObject{{"at", at}, {"filename", name}}},
                                  {"lastScan", scan}});
        FolderStatusWindow* window = OpenWindow("photos-id");
        // OpenWindow waits for the status answer, not for statistics, so the label is still empty
        // at this point.
        QCOMPARE(window->LastChange->text(), QString());
        FolderStatsTimer::GetInstance()->Event_Action();
        // The action only starts the request. The last scan is filled from the same answer as the
        // last file, so once it has text the other label can be compared without a further wait.
        QTRY_VERIFY(!window->LastScan->text().isEmpty());

        const QLocale locale;
        const QString shortName = name.left(22);
        // The expected text goes through the same date parser and is turned into local time, so
        // the test holds in any time zone. The first 22 units of the name are
        // "holiday-pictures-from-", and the ellipsis follows.
        QCOMPARE(window->LastChange->text(), locale.toString(DateFromString(at).toDateTime().toLocalTime(), QLocale::ShortFormat)
                                                 + " - " + shortName + QChar(0x2026));
        QCOMPARE(window->LastScan->text(), locale.toString(DateFromString(scan).toDateTime().toLocalTime(), QLocale::ShortFormat));
        const QString tipStart = "Last file synced (received): \n" + shortName + "\n\nDate: \n";
        QVERIFY2(window->lastChangeHelpTag.startsWith(tipStart), qPrintable(window->lastChangeHelpTag));
        // The rest of the tip is the date, which depends on locale and time zone, so the test just
        // checks that something follows the heading.
        QVERIFY(window->lastChangeHelpTag.size() > tipStart.size());

        // Nothing received yet (the year 1): dashes; the help tag keeps the last file.
        mDaemon.setFolderFigures({{"folder", "photos-id"},
                                  {"lastFile", QJsonObject{{"at", "0001-01-01T00:00:00Z"}, {"filename", "x"}}}});
        // Remembered before the next tick, so the comparison below shows that the tip was left
        // alone while the label changed to dashes.
        const QString tip = window->lastChangeHelpTag;
        FolderStatsTimer::GetInstance()->Event_Action();
        QTRY_COMPARE(window->LastChange->text(), QString(" - - - - - "));
        QCOMPARE(window->lastChangeHelpTag, tip);

        // A payload without this folder, or with a date that is none, changes nothing.
        window->Update({{"music-id", QVariantMap{{"lastScan", scan}}}});
        // The date "soon" cannot be parsed. The entry also carries a valid last scan, yet the
        // label for the last file has to keep its dashes.
        window->Update({{"photos-id", QVariantMap{{"lastFile", QVariantMap{{"at", "soon"}}}, {"lastScan", scan}}}});
        QCOMPARE(window->LastChange->text(), QString(" - - - - - "));

        // File names are plain text in the label and the tip.
        window->Update({{"photos-id", QVariantMap{{"lastFile", QVariantMap{{"at", at}, {"filename", "<b>x</b>"}}},
                                                  {"lastScan", scan}}}});
        // A label set to plain text needs no escaping. Qt decides by the content whether a tool
        // tip is rich text, so in the tip the same name has to be escaped, or "<b>" would act as
        // markup.
        QCOMPARE(window->LastChange->textFormat(), Qt::PlainText);
        QVERIFY(window->LastChange->text().contains("<b>x</b>"));
        QVERIFY(window->LastChange->toolTip().contains("&lt;b&gt;x&lt;/b&gt;"));
    }

    // The daemon gives its zero time (the year 1) for what has not happened yet: a folder never
    // scanned (added paused) shows no date for its last scan, as it shows none for its last file;
    // once scanned, the date.
    void aFolderNeverScannedShowsNoScanDate()
    {
        // A copy, so the extra folder ends with this test: the next init posts the unchanged
        // configuration again.
        QJsonObject config = mConfig;
        QJsonArray folders = config["folders"].toArray();
        QDir().mkpath(mHome.path() + "/inbox");
        folders.append(QJsonObject{{"id", "inbox-id"}, {"label", "inbox"}, {"path", mHome.path() + "/inbox"},
                                   {"type", "sendreceive"}, {"paused", true},
                                   {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}}}}});
        config["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        const QString zero = "0001-01-01T00:00:00Z";
        const QJsonObject stats = mDaemon.get("/rest/stats/folder").json().object().value("inbox-id").toObject();
        // Checks the ground the test stands on: the daemon really gives the year 1 for both dates
        // of a folder that has done nothing yet. Otherwise the dashes expected below could have
        // another cause.
        QCOMPARE(stats.value("lastScan").toString(), zero);
        QCOMPARE(stats.value("lastFile").toObject().value("at").toString(), zero);
        App::config->RequestConfiguration();
        // Waits for the read to be over as well as for the folder to be there, because the folder
        // list below is filled from this configuration.
        QTRY_VERIFY(App::config->state == 0 && App::config->GetFolderByID("inbox-id"));

        // Opened from the folder list's menu.
        ListView list;
        list.SetColumnCount(2);
        FolderListController controller(&list);
        controller.Update(App::config->GetDict());
        const int row = Column0(&list).indexOf("inbox");
        QVERIFY(row >= 0);
        QAction viewStatus("View Status");
        controller.HandleContextMenuSelection(&viewStatus, row, 0);
        QCOMPARE(tavrin::FolderCalls::FolderStatusWindows.size(), 1);
        FolderStatusWindow* window = tavrin::FolderCalls::FolderStatusWindows.first();
        FolderStatsTimer::GetInstance()->Event_Action();
        // Statistics arrive later, so this one is waited for. The last file is part of the same
        // answer and can be compared directly afterwards.
        QTRY_COMPARE(window->LastScan->text(), QString(" - - - - - "));
        QCOMPARE(window->LastChange->text(), QString(" - - - - - "));

        const QString scan = "2026-03-05T15:00:00Z";
        // Just the last scan gets a date, while the last file keeps the year 1. The two labels are
        // thus shown to decide on their dates separately.
        mDaemon.setFolderFigures({{"folder", "inbox-id"}, {"lastScan", scan}});
        FolderStatsTimer::GetInstance()->Event_Action();
        QTRY_COMPARE(window->LastScan->text(),
                     QLocale().toString(DateFromString(scan).toDateTime().toLocalTime(), QLocale::ShortFormat));
        QCOMPARE(window->LastChange->text(), QString(" - - - - - "));
    }

    // The last file's name is cut at 22 units, never inside a character.
    void theLastFileNameIsCutBetweenCharacters_data()
    {
        // The second column is the text expected before the ellipsis. The test appends the
        // ellipsis in each case, also for a name short enough to stay whole.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString twentyOne = "holiday-pictures-from"; // 21 units
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"); // two characters drawn as one
        QTest::newRow("plain") << twentyOne + "-the-trip.jpg" << twentyOne + "-";
        // 21 units and an emoji of two units make 23. A cut at 22 would fall between its two
        // halves and leave an invalid one behind, so the emoji is dropped and 21 units remain.
        QTest::newRow("emoji across the cut") << twentyOne + emoji + ".jpg" << twentyOne;
        // 20 units and the emoji's two make exactly 22, so the emoji still fits and is kept whole.
        QTest::newRow("emoji before the cut") << "holiday-pictures-fro" + emoji + "m.jpg" << "holiday-pictures-fro" + emoji;
        // The letter e is unit 22 and its combining accent unit 23. Cutting between them would
        // show a bare e, so the letter goes together with its accent.
        QTest::newRow("accent across the cut") << twentyOne + "e\u0301.jpg" << twentyOne;
        // The flag is two characters of two units each, at units 21 to 24. A cut at 22 would be
        // valid for the encoding but would leave half a flag, so both characters go and 20 units
        // remain.
        QTest::newRow("flag across the cut") << "holiday-pictures-fro" + flag + ".jpg" << "holiday-pictures-fro";
        QTest::newRow("short") << "a" + emoji << "a" + emoji;
    }

    void theLastFileNameIsCutBetweenCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        FolderStatusWindow* window = OpenWindow("photos-id");
        const QString at = "2026-03-05T14:07:09Z";
        // Given to the window directly as statistics for its folder ID, so no request is needed
        // and the label can be read at once.
        window->Update({{"photos-id", QVariantMap{{"lastFile", QVariantMap{{"at", at}, {"filename", name}}},
                                                  {"lastScan", at}}}});
        QVERIFY2(window->LastChange->text().endsWith(" - " + shown + QChar(0x2026)), qPrintable(window->LastChange->text()));
        QVERIFY(window->lastChangeHelpTag.contains("\n" + shown + "\n"));
    }

    // The folder's name and path, the names of the devices it is shared with and of its files come
    // from outside: drawn with what would act or hide in them written out, in the labels, the
    // lists and the tips; the lists keep them as they are.
    void outsideNamesAreDrawnWrittenOut_data() { OutsideNames::AddRows(); }
    void outsideNamesAreDrawnWrittenOut()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // The same name serves as directory, folder label, device name, file name and last file,
        // so that one row of data covers the different places where a window draws it.
        const QString path = mHome.path() + "/" + name;
        QVERIFY(QDir().mkpath(path));
        QJsonObject config = mConfig;
        QJsonArray devices;
        for (const QJsonValue& value : config["devices"].toArray()) {
            QJsonObject device = value.toObject();
            // Just the Studio's name is replaced. The new folder is shared with this device and
            // the daemon's own, which is left out of the list, so one row is expected below.
            if (device["deviceID"] == kStudio)
                device["name"] = name;
            devices.append(device);
        }
        config["devices"] = devices;
        QJsonArray folders = config["folders"].toArray();
        folders.append(QJsonObject{{"id", "outside-id"}, {"label", name}, {"path", path}, {"type", "sendreceive"},
                                   {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}},
                                                          QJsonObject{{"deviceID", kStudio}}}}});
        config["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        App::config->RequestConfiguration();
        QTRY_VERIFY(App::config->GetFolderByID("outside-id"));
        // 100 bytes against 0 keeps the folder out of sync; without that the needed file would not
        // be asked for and the Receiving list would stay empty.
        mDaemon.setFolderFigures({{"folder", "outside-id"}, {"globalBytes", 100}, {"localBytes", 0},
                                  {"needed", QJsonArray{QJsonObject{{"name", name + ".txt"}, {"size", 100}, {"section", "queued"}}}},
                                  {"lastFile", QJsonObject{{"at", "2026-03-05T14:07:09Z"}, {"filename", name}}}});

        FolderStatusWindow* window = OpenWindow("outside-id");
        QVERIFY(window);
        QCOMPARE(window->FolderName->text(), shown);
        QCOMPARE(OutsideNames::Read(window->Path->toolTip()), mHome.path() + "/" + shown);
        // Whole or shortened by its width, the path shows nothing that acts or hides.
        const QString shownPath = window->Path->text();
        QVERIFY2(shownPath == mHome.path() + "/" + shown || shownPath.contains(QChar(0x2026)), qPrintable(shownPath));
        // Writing out the shown text once more must change nothing. That works for a shortened
        // path too, whose exact text depends on the font and cannot be given here.
        QCOMPARE(OutsideText::OnItsOwn(shownPath), shownPath);

        QCOMPARE(window->DevicesListbox->RowCount(), 1);
        QCOMPARE(window->DevicesListbox->CellTextAt(0, 0), name);
        QCOMPARE(OutsideNames::Cell(window->DevicesListbox, 0, 0), shown);

        Tick(*window->dbNeedTimer, *window->dbNeedSocket);
        QCOMPARE(Column0(window->ProgressListbox), QStringList{name + ".txt"});
        QCOMPARE(OutsideNames::Cell(window->ProgressListbox, 0, 0), shown + ".txt");

        FolderStatsTimer::GetInstance()->Event_Action();
        QTRY_VERIFY(!window->LastChange->text().isEmpty());
        // The whole written-out name is expected in front of the ellipsis, so a row added in
        // OutsideNames has to be short enough not to be cut.
        QVERIFY2(window->LastChange->text().endsWith(" - " + shown + QChar(0x2026)), qPrintable(window->LastChange->text()));
        QVERIFY(OutsideNames::Read(window->LastChange->toolTip()).contains("\n" + shown + "\n"));
    }

    // Folder IDs match exactly, as the daemon keeps them: another letter case names another folder.
    void folderIDsMatchExactly()
    {
        FolderStatusWindow* photos = OpenWindow("photos-id");
        FolderStatusWindow* music = OpenWindow("music-id");

        const QString at = "2026-03-05T14:07:09Z";
        // The text is kept so that the payload with the other letter case can be shown to change
        // nothing. The same payload under the right ID follows and must be taken, which rules out
        // that it was ignored for some other reason.
        const QString shown = photos->LastChange->text();
        photos->Update({{"PHOTOS-ID", QVariantMap{{"lastFile", QVariantMap{{"at", at}, {"filename", "a.jpg"}}},
                                                  {"lastScan", at}}}});
        QCOMPARE(photos->LastChange->text(), shown);
        photos->Update({{"photos-id", QVariantMap{{"lastFile", QVariantMap{{"at", at}, {"filename", "a.jpg"}}},
                                                  {"lastScan", at}}}});
        QVERIFY2(photos->LastChange->text().contains("a.jpg"), qPrintable(photos->LastChange->text()));

        EventItem event;
        event.type = FolderCompletion;
        event.hasData = true;
        event.SetData(QVariantMap{{"folder", "Photos-ID"}, {"device", kStudio}, {"completion", 37}});
        tavrin::Invitations::HandleFolderCompletionEvent(event);
        QCOMPARE(photos->SendingProgressListbox->RowCount(), 0);
        event.SetData(QVariantMap{{"folder", "photos-id"}, {"device", kStudio}, {"completion", 37}});
        tavrin::Invitations::HandleFolderCompletionEvent(event);
        QCOMPARE(Rows(photos->SendingProgressListbox), QStringList{"Studio <Mac> 37%"});
        QCOMPARE(music->SendingProgressListbox->RowCount(), 0);

        // No folder "PHOTOS-ID": nothing is paused and nothing is posted.
        tavrin::FolderCalls::PauseOrResumeFolder("PHOTOS-ID", true);
        QVERIFY(!photos->ListboxPausedCover->isVisible());
        QVERIFY(!App::config->GetFolderByID("photos-id")->paused);
        tavrin::FolderCalls::PauseOrResumeFolder("photos-id", true);
        // Checked without a wait: the cover and the paused flag change as soon as the call is
        // made, before the daemon has answered.
        QVERIFY(photos->ListboxPausedCover->isVisible());
        QVERIFY(!music->ListboxPausedCover->isVisible());
        QVERIFY(App::config->GetFolderByID("photos-id")->paused);
        // Waits until the change has reached the daemon. At least one request is asked for, since
        // the read and the post that follows it may both have arrived by then.
        QVERIFY(mDaemon.waitForRequests("/rest/system/config", 1).size() >= 1);
    }

    void pauseCoversEveryWindowOfTheFolderAndStopsItsPollers()
    {
        FolderStatusWindow* first = OpenWindow("photos-id");
        FolderStatusWindow* second = OpenWindow("photos-id");
        FolderStatusWindow* other = OpenWindow("music-id");
        QCOMPARE(first->PauseFolderButton->text(), QString("Pause Folder"));
        QVERIFY(!first->ListboxPausedCover->isVisible());
        // Cleared just before the click, so that the two requests examined below are those the
        // click causes.
        mDaemon.clearRequests();

        QTest::mouseClick(first->PauseFolderButton, Qt::LeftButton);
        // The configuration is read first, then posted.
        const auto requests = mDaemon.waitForRequests("/rest/system/config", 2);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QString("GET"));
        QCOMPARE(requests[1].method, QString("POST"));
        // The post carries the whole configuration, not just the changed folder. The loop
        // therefore also checks that the music folder is sent unpaused.
        for (const QJsonValue& folder : requests[1].json().object()["folders"].toArray())
            QCOMPARE(folder["paused"].toBool(), folder["id"] == QString("photos-id"));
        for (FolderStatusWindow* window : {first, second}) {
            QVERIFY(window->ListboxPausedCover->isVisible());
            QCOMPARE(window->ListboxPausedCover->Text(), QString("< folder is paused >"));
            // It lies over the Receiving list, the page that is shown.
            const QRect list(window->ProgressListbox->mapTo(window->centralWidget(), QPoint(0, 0)),
                             window->ProgressListbox->size());
            // The list is nested in a tab page, so its own position is relative to that page. It
            // is mapped to the central widget first, to be compared with the cover's rectangle in
            // like coordinates.
            QVERIFY(window->ListboxPausedCover->geometry().contains(list));
            QCOMPARE(window->PauseFolderButton->text(), QString("Unpause Folder"));
            QVERIFY(!window->dbStatusTimer->isActive());
            QVERIFY(!window->dbNeedTimer->isActive());
        }
        QVERIFY(!other->ListboxPausedCover->isVisible());
        QVERIFY(other->dbStatusTimer->isActive());

        // A window opened on the paused folder shows it paused from the start.
        FolderStatusWindow* late = OpenWindow("photos-id");
        QVERIFY(late->ListboxPausedCover->isVisible());
        QCOMPARE(late->PauseFolderButton->text(), QString("Unpause Folder"));

        // Its button resumes the folder in every window.
        late->PauseFolderButton->click();
        for (FolderStatusWindow* window : {first, second, late}) {
            QVERIFY(!window->ListboxPausedCover->isVisible());
            // Hidden is not enough here: the cover is also expected to shrink to nothing when the
            // folder resumes.
            QCOMPARE(window->ListboxPausedCover->size(), QSize(0, 0));
            QCOMPARE(window->PauseFolderButton->text(), QString("Pause Folder"));
            QVERIFY(window->dbStatusTimer->isActive() && window->dbNeedTimer->isActive());
        }
        QVERIFY(!App::config->GetFolderByID("photos-id")->paused);

        // The main window's folder list pauses through the application too.
        MainWindowHooks::Get().pauseOrResumeFolder("music-id", true);
        QVERIFY(other->ListboxPausedCover->isVisible());
        QVERIFY(!first->ListboxPausedCover->isVisible());
    }

    // A daemon that stops answering (nothing it is asked is answered): an open window keeps its last
    // rows and figures but greys them, its bars lose their green, and a line beside the tabs says that
    // tavrind is not answering (from the start in a window opened during the silence). The daemon's
    // first answer brings them back and reads the folder's status and needed files at once.
    void rowsAreNotShownAsCurrentWhileTheDaemonIsSilent_data()
    {
        // The first row stalls the daemon process. The other two cut requests off without an
        // answer, and the last one opens its window after the silence has been noticed, so that
        // window has no rows or figures to keep.
        QTest::addColumn<QString>("silence");
        QTest::newRow("stalled where it stands") << "frozen";
        QTest::newRow("answering nothing") << "dropped";
        QTest::newRow("window opened during the silence") << "opened during";
    }
    void rowsAreNotShownAsCurrentWhileTheDaemonIsSilent()
    {
        QFETCH(QString, silence);
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 3000}, {"localBytes", 0}, {"globalFiles", 3},
                                  {"needed", Needed({"design/logo.svg"})}});
        Status* status = Status::GetInstance();
        // Makes sure the daemon counts as answering at the start, whatever state the status object
        // had before, so that the later change is caused by this test.
        status->Check();
        QTRY_COMPARE(status->state(), States::Idle);
        QVERIFY(status->IsAnswering());
        FolderStatusWindow* window = nullptr;
        auto openWithARowAt55 = [&] {
            // Events of earlier tests are read before the window follows the stream.
            NextEvents();
            window = OpenWindow("photos-id");
            // Only the daemon's answer makes the window read the folder at once.
            window->dbStatusTimer->setPeriodMs(60000);
            window->dbNeedTimer->setPeriodMs(60000);
            // The needed files are read first so that the row exists; the event after it then sets
            // the row to 55%, which gives the bar a filled part to look at.
            window->dbNeedTimer->Event_Action();
            QTRY_COMPARE(window->dbNeedSocket->state(), States::Idle);
            mDaemon.appendEvent("DownloadProgress", Download("design/logo.svg", 55, 100));
            NextEvents();
            QCOMPARE(Rows(window->ProgressListbox), QStringList{"design/logo.svg 55%"});
        };
        // The colour in the middle of the first row's bar.
        auto barColour = [&window] {
            // The window is captured by reference because it is still null when this is written.
            // Column 1 holds the bar, and the point taken is the centre of the bar's rectangle at
            // 55%. The grabbed image is addressed in the widget's coordinates, which assumes one
            // image pixel per unit.
            ListView* list = window->ProgressListbox;
            const QRect cell = list->visualRect(list->model()->index(0, 1));
            const QImage shown = list->viewport()->grab().toImage();
            return QColor(shown.pixel(ProgressBarPainter::BarRect(cell, 55).center().toPoint()));
        };
        const QColor green(0x32, 0xD7, 0x4B);
        // The middle of the Studio's connection dot, as the window paints it.
        auto deviceDot = [&window] {
            // Paints the dot into a transparent image of 50 by 20. A picture of 20 by 20 centred
            // in it begins at x = 15, so pixel (25, 10) is the picture's own pixel (10, 10).
            QImage cell(50, 20, QImage::Format_ARGB32);
            cell.fill(Qt::transparent);
            QPainter painter(&cell);
            window->DevicesListbox_CellTextPaint(painter, window->deviceRowLookupDict.value(kStudio), 1, cell.rect());
            painter.end();
            return cell.pixel(25, 10);
        };
        const QRgb connected = ::circle20green().toImage().pixel(10, 10);
        const QRgb unknown = ::circle20gray().toImage().pixel(10, 10);
        // If both pictures had the same colour at that point, the comparisons with the connected
        // and the unknown dot would prove nothing.
        QVERIFY(connected != unknown);
        if (silence != "opened during") {
            openWithARowAt55();
            // A failed check inside the lambda returns from the lambda alone. Without this test
            // the function would go on with a window that may be null or have no row.
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!window->DaemonSilentLabel->isVisible());
            QCOMPARE(barColour(), green);
            tavrin::FolderCalls::updateDeviceStatusAppWide(kStudio, "online");
            QCOMPARE(deviceDot(), connected);
        }

        // A failed check returns early. The guard then still wakes the daemon and removes the
        // scripts, since the next test uses the same process. Running it after the normal wake-up
        // does no harm to the flow of the test.
        auto wake = qScopeGuard([this] {
            mDaemon.thaw();
            mDaemon.clearScripts();
        });
        mDaemon.clearRequests();
        if (silence == "frozen") {
            QVERIFY(mDaemon.freeze());
        } else {
            // Every request it is asked is cut without an answer.
            auto nothing = StandinDaemon::Answer::dropped();
            // The count just has to be larger than the number of requests made to a path while the
            // silence lasts, or the daemon would begin to answer by itself.
            nothing.times = 1000;
            for (const char* path : {"/rest/system/status", "/rest/events", "/rest/stats/folder", "/rest/db/status", "/rest/db/need"})
                mDaemon.script(QString::fromLatin1(path), nothing);
        }
        // A stalled status request is a sign of its own; requests cut without an answer count
        // once a few polls have passed so.
        for (int tick = 0; tick <= (silence == "frozen" ? 0 : Status::kSilentAfterTicks); ++tick) {
            if (window)
                QVERIFY(!window->DaemonSilentLabel->isVisible());
            status->Check();
            // A check that is cut off comes back to idle, and the next must not start before. With
            // a frozen daemon the request stays open, so waiting for idle would not end in time.
            if (silence != "frozen")
                QTRY_COMPARE(status->state(), States::Idle);
        }
        // Given more time than the default wait, since a stalled request has to be out for a while
        // before it counts as silence.
        QTRY_VERIFY_WITH_TIMEOUT(!status->IsAnswering(), 10000);
        // Opened now, the window has read nothing: whatever it is told, it shows nothing as current.
        if (silence == "opened during") {
            // Opened directly and not through OpenWindow, because there is no first status answer
            // to wait for.
            window = FolderStatusWindow::Open(Entry("photos-id"));
            QVERIFY(window);
            // The window is told that the device is online, yet the dot must be the grey one: the
            // daemon's silence takes precedence over the state handed in.
            tavrin::FolderCalls::updateDeviceStatusAppWide(kStudio, "online");
        }
        // The last connection read is not shown as current either.
        QCOMPARE(deviceDot(), unknown);

        // What was read stays, greyed; the line beside the tabs says why.
        QVERIFY(window->DaemonSilentLabel->isVisible());
        QCOMPARE(window->DaemonSilentLabel->text(), QString("tavrind is not answering."));
        QVERIFY(window->DaemonSilentLabel->width() >= window->DaemonSilentLabel->sizeHint().width());
        // The label's rectangle is expressed in the tab widget's coordinates, the same that the
        // tab bar's geometry uses. It has to lie inside the panel without touching the tabs.
        const QRect line(window->DaemonSilentLabel->mapTo(window->ProgressTabs, QPoint(0, 0)),
                         window->DaemonSilentLabel->size());
        QVERIFY(window->ProgressTabs->rect().contains(line));
        QVERIFY(!line.intersects(window->ProgressTabs->tabBar()->geometry()));
        for (QWidget* shown : std::initializer_list<QWidget*>{window->ProgressListbox, window->SendingProgressListbox,
                                                             window->FilesGlobalValue, window->SizeGlobalValue})
            QVERIFY2(!shown->isEnabled(), qPrintable(shown->objectName()));
        // A window opened during the silence has read no rows, so there is no cell whose bar
        // colour or text could be checked.
        const bool rowRead = silence != "opened during";
        if (rowRead) {
            QCOMPARE(Rows(window->ProgressListbox), QStringList{"design/logo.svg 55%"});
            QCOMPARE(window->FilesGlobalValue->text(), QString("3"));
            const QColor silent = barColour();
            // Saturation runs from 0 to 255, so a value below 30 means almost grey. The exact
            // shade is left open; what matters is that the green is gone.
            QVERIFY2(silent != green && silent.saturation() < 30, qPrintable(silent.name()));
        }

        if (silence == "frozen") {
            // No new check is started here. The request that was left open can be answered once
            // the process runs again, and that answer alone has to bring the window back.
            QVERIFY(mDaemon.thaw());
        } else {
            // Cleared before the daemon answers again, so that the requests looked for at the end
            // were made after its return and not during the silence.
            mDaemon.clearRequests();
            mDaemon.clearScripts();
            status->Check();
        }
        QTRY_VERIFY(status->IsAnswering());
        QVERIFY(!window->DaemonSilentLabel->isVisible());
        for (QWidget* shown : std::initializer_list<QWidget*>{window->ProgressListbox, window->SendingProgressListbox,
                                                             window->FilesGlobalValue, window->SizeGlobalValue})
            QVERIFY2(shown->isEnabled(), qPrintable(shown->objectName()));
        if (rowRead)
            QCOMPARE(barColour(), green);
        QCOMPARE(deviceDot(), connected);
        // In the first two rows the timers were set to 60 s, so requests within one second cannot
        // be regular ticks. They come from the window's reaction to the daemon's return.
        QVERIFY(!mDaemon.waitForRequests("/rest/db/status", 1, 1000).isEmpty());
        QVERIFY(!mDaemon.waitForRequests("/rest/db/need", 1, 1000).isEmpty());
    }

    void devicesAreSortedAndFollowTheMainWindowsStates()
    {
        // 26 letters, six digits and 20 letters make the 52 characters that MakeDeviceID needs.
        // The ID is valid but belongs to no device in the configuration.
        const QString nameless = MakeDeviceID("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567ABCDEFGHIJKLMNOPQRST");
        QVERIFY(HasValidDeviceIDChecks(nameless));
        QVariantMap entry = Entry("photos-id");
        QVariantList devices = entry["devices"].toList();
        devices.append(QVariantMap{{"deviceID", nameless}});
        // An entry that is not a map has to be passed over. Of the five entries, this one and the
        // daemon's own device get no row, which leaves three.
        devices.append(QString("not an entry"));
        entry["devices"] = devices;
        FolderStatusWindow* window = FolderStatusWindow::Open(entry);

        // Own device left out; the partner under its fixed name; the unknown device under its ID.
        QCOMPARE(Column0(window->DevicesListbox), (QStringList{"", "GlintWerk", "Studio <Mac>"}));
        // Goes from the device ID to its row and from there to the item stored with the row. The
        // lookup gives a default value and no error for an ID it lacks, so use this just for
        // devices that have a row.
        auto state = [window](const QString& id) {
            return std::dynamic_pointer_cast<DeviceListItem>(
                       window->DevicesListbox->RowTagAt(window->deviceRowLookupDict.value(id)))
                ->State;
        };
        QCOMPARE(state(nameless), QString("unknown"));

        // The main window's device list hands its states on to every window.
        MainWindowHooks::Get().updateDeviceStatusAppWide(kStudio, "paused");
        QCOMPARE(state(kStudio), QString("paused"));
        tavrin::FolderCalls::updateDeviceStatusAppWide(kPartner, "online");
        QCOMPARE(state(kPartner), QString("online"));
        // The daemon's own device has no row in the window. A state reported for it must neither
        // add one nor disturb the three that are there.
        tavrin::FolderCalls::updateDeviceStatusAppWide(mMyID, "online");
        QCOMPARE(window->DevicesListbox->RowCount(), 3);

        QImage cell(50, 20, QImage::Format_ARGB32);
        cell.fill(Qt::transparent);
        QPainter painter(&cell);
        // The Studio was set to paused above, so the orange picture is expected. The painter has
        // to end before the pixels of the image are read.
        QVERIFY(!window->DevicesListbox_CellTextPaint(painter, window->deviceRowLookupDict.value(kStudio), 1, cell.rect()));
        painter.end();
        QCOMPARE(cell.pixel(25, 10), ::circle20orange().toImage().pixel(10, 10));
        // The picture is 20 wide in a cell of 50, so (50 - 20) / 2 = 15 is its first column. Pixel
        // 14 lies just outside and must be untouched.
        QCOMPARE(cell.pixel(14, 10), qRgba(0, 0, 0, 0)); // 15..34: centred

        // A folder without devices lists none.
        QVariantMap bare = Entry("music-id");
        bare.remove("devices");
        QCOMPARE(FolderStatusWindow::Open(bare)->DevicesListbox->RowCount(), 0);
    }

    void pageSwitchingFollowsActivity_data()
    {
        // Page 0 is Receiving and page 1 is Sending; "shown" is the page before the action and
        // "expected" the one after it. Where a switch is expected the test starts on the other
        // page. The paused and the removed folder have activity that would cause a switch, and
        // must stay where they are.
        QTest::addColumn<bool>("receiving");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("expected");
        QTest::newRow("receiving only") << true << false << 1 << "photos-id" << 0;
        QTest::newRow("sending only") << false << true << 0 << "photos-id" << 1;
        QTest::newRow("both") << true << true << 1 << "photos-id" << 1;
        QTest::newRow("neither") << false << false << 1 << "photos-id" << 1;
        QTest::newRow("paused") << false << true << 0 << "paused" << 0;
        QTest::newRow("folder gone") << true << false << 1 << "gone-id" << 1;
    }

    void pageSwitchingFollowsActivity()
    {
        QFETCH(bool, receiving);
        QFETCH(bool, sending);
        QFETCH(int, shown);
        QFETCH(QString, folder);
        QFETCH(int, expected);
        QVariantMap entry = Entry("photos-id");
        // The window is opened under an ID that the configuration does not hold, which is how it
        // looks once a folder has been removed.
        if (folder == "gone-id")
            entry["id"] = folder;
        FolderStatusWindow* window = FolderStatusWindow::Open(entry);
        QCOMPARE(window->SetTabPanelOnActivity.interval(), 2000);
        QVERIFY(window->SetTabPanelOnActivity.isActive());
        if (folder == "paused")
            App::config->GetFolderByID("photos-id")->paused = true;
        // The rows are fed straight into the two list controllers, so activity exists without the
        // daemon or an event. One row on a side is enough to count as activity there.
        if (receiving)
            window->progressListController->HandleDBNeedUpdate({{"rest", QVariantList{QVariantMap{{"name", "a"}}}}});
        if (sending)
            window->deviceProgressController->UpdateFolderCompletion({{"device", kStudio}, {"completion", 5}});
        window->ProgressTabs->setCurrentIndex(shown);
        // The timer's action is called by hand. Its interval and its running state were checked
        // above, so the two-second wait can be spared.
        window->SetTabPanelOnActivity_Action();
        QCOMPARE(window->ProgressTabs->currentIndex(), expected);
    }

    void closingRemovesExactlyThatWindowAndDropsLateAnswers()
    {
        FolderStatusWindow* first = OpenWindow("photos-id");
        FolderStatusWindow* middle = OpenWindow("music-id");
        FolderStatusWindow* last = OpenWindow("photos-id");
        middle->close();
        // The first and the last window show the same folder, so this holds only if a window is
        // removed by its identity and not by its folder. The order of the others is kept.
        QVERIFY(tavrin::FolderCalls::FolderStatusWindows == (QList<FolderStatusWindow*>{first, last}));
        QVERIFY(FolderStatsTimer::GetInstance()->isActive());

        // An answer still on its way when the window closes reaches nothing.
        StandinDaemon::Answer slow = StandinDaemon::Answer::withBody(R"({"globalBytes":5,"localBytes":1})");
        slow.delayMs = 300;
        mDaemon.script("/rest/db/status", slow);
        // Not opened through OpenWindow, which would wait for the answer that is meant to be still
        // on its way when the window closes.
        QPointer<FolderStatusWindow> late = FolderStatusWindow::Open(Entry("photos-id"));
        late->close();
        QTRY_VERIFY(late.isNull());
        first->close();
        last->close();
        QVERIFY(tavrin::FolderCalls::FolderStatusWindows.isEmpty());
        QVERIFY(!FolderStatsTimer::GetInstance()->isActive());
    }

    // A folder removed from the daemon's configuration takes its open windows with it; the
    // windows of other folders stay.
    void theWindowsOfAFolderCloseWhenItLeavesTheConfiguration()
    {
        // Held weakly, since the windows are deleted by the application during the test and a
        // plain pointer would dangle.
        QPointer<FolderStatusWindow> photos = OpenWindow("photos-id");
        QPointer<FolderStatusWindow> photosAgain = OpenWindow("photos-id");
        QPointer<FolderStatusWindow> music = OpenWindow("music-id");

        // A publication that still holds the folder changes nothing.
        App::config->ForceNotifyObservers();
        // Closing is put off to a later event. Handling the posted events first makes sure that a
        // window wrongly told to close would be gone before the check.
        QCoreApplication::sendPostedEvents();
        QVERIFY(photos && photos->isVisible() && !photos->IsTornDown());

        // The folder is removed at the daemon, behind the application's back. The windows can
        // learn of it just from the read requested below.
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        QJsonArray folders;
        for (const QJsonValue& folder : config["folders"].toArray()) {
            if (folder.toObject()["id"].toString() != "photos-id")
                folders.append(folder);
        }
        config["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        App::config->RequestConfiguration();
        QTRY_VERIFY(photos.isNull());
        QTRY_VERIFY(photosAgain.isNull());
        QVERIFY(music && music->isVisible() && !music->IsTornDown());
        QCOMPARE(tavrin::FolderCalls::FolderStatusWindows, QList<FolderStatusWindow*>{music.data()});
        // The closed windows poll nothing any more; the open one goes on.
        mDaemon.clearRequests();
        const auto polls = mDaemon.waitForRequests("/rest/db/status", 1, 4000);
        // Without at least one poll the loop below would pass on an empty list and say nothing
        // about which windows still ask.
        QVERIFY(!polls.isEmpty());
        for (const auto& request : mDaemon.requests("/rest/db/status"))
            QCOMPARE(QUrlQuery(request.query).queryItemValue("folder"), QString("music-id"));
    }

    // Only a configuration that was read and lacks the folder closes its windows. The error payload
    // of a read or post that fails (the daemon down or restarting) lists no folders: the window
    // stays through it and through the daemon's return, and closes once a read shows the folder gone.
    void theWindowStaysThroughFailedReadsAndARestart_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("a read while the daemon is down") << "read down";
        QTest::newRow("a pause posted while the daemon is down") << "post down";
        QTest::newRow("a read cut off without an answer") << "read cut";
        QTest::newRow("pause, the daemon restarts, unpause") << "restart";
    }
    void theWindowStaysThroughFailedReadsAndARestart()
    {
        QFETCH(QString, failure);
        // Takes the dialogs the application would open and keeps a list of them. It exists before
        // the daemon is stopped, so the message about the lost change is caught.
        ScriptedAnswerer answerer;
        // Short delays let the retry after a failed read take place within the time the waits
        // below allow.
        Configuration::SetFetchRetryDelaysForTests(100, 300);
        QPointer<FolderStatusWindow> photos = OpenWindow("photos-id");
        PayloadRecorder published;
        App::config->RegisterObserver(&published);
        auto alive = [&photos] {
            // Closing waits for the publisher's pass to end.
            QCoreApplication::sendPostedEvents();
            return photos && photos->isVisible() && !photos->IsTornDown();
        };
        // Counts the published payloads that carry an error. Waiting for the first one proves that
        // the window was really shown a failure before it is checked to be still open.
        auto errors = [&published] {
            return std::count_if(published.payloads.cbegin(), published.payloads.cend(),
                                 [](const QVariantMap& payload) { return payload.contains("error"); });
        };

        if (failure == "read down" || failure == "post down") {
            // Stopped before the request is made, so the read or the post fails for certain and
            // does not depend on timing.
            mDaemon.stop();
            if (failure == "read down")
                App::config->RequestConfiguration();
            else
                FolderCalls::PauseOrResumeFolder("photos-id", true);
        } else if (failure == "read cut") {
            mDaemon.script("/rest/system/config", StandinDaemon::Answer::dropped());
            App::config->RequestConfiguration();
        } else {
            // One restart, the one asked for here: neither edit needs one.
            auto inSync = StandinDaemon::Answer::withBody(R"({"configInSync":true})");
            // The scripted answer reports the configuration as in sync for the next five
            // questions.
            inSync.times = 5;
            mDaemon.script("/rest/system/config/insync", inSync);
            FolderCalls::PauseOrResumeFolder("photos-id", true);
            QCOMPARE(mDaemon.waitForRequests("/rest/system/config/insync", 1).size(), 1);
            // The pause has to be complete before the restart is asked for, so that the failure
            // seen later belongs to the unpause.
            QTRY_VERIFY(App::config->state == 0 && !App::config->Stale());
            SystemController::GetInstance()->RequestRestart();
            // The unpause once the daemon has gone (its answer to the restart may not have left).
            QTRY_VERIFY(mDaemon.output().contains("RESTARTING"));
            FolderCalls::PauseOrResumeFolder("photos-id", false);
        }
        QTRY_VERIFY(errors() > 0);
        QVERIFY(alive());

        // The daemon back: its configuration still holds the folder.
        if (failure == "restart")
            QVERIFY(mDaemon.waitForRestart());
        else if (!mDaemon.isRunning())
            QVERIFY(mDaemon.start());
        // A retry that is already scheduled is left to do the read, so the application's own
        // recovery is what gets tested. A read is asked for by hand only when none is due.
        if (!App::config->FetchRetryScheduled())
            App::config->RequestConfiguration();
        // Waits for a finished read, fresh data and no post left over. Only then do the
        // application and the daemon have to agree on the paused flag compared below.
        QTRY_VERIFY(App::config->state == 0 && !App::config->Stale() && !App::config->PostPending());
        QVERIFY(published.last().contains("folders"));
        QVERIFY(alive());
        if (failure == "post down")
            QTRY_COMPARE(answerer.dialogs.size(), 1); // the change that did not reach the daemon

        // A configuration read without the folder closes the window.
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        for (const QJsonValue& folder : config["folders"].toArray()) {
            if (folder.toObject()["id"].toString() == "photos-id")
                QCOMPARE(App::config->GetFolderByID("photos-id")->paused, folder.toObject()["paused"].toBool());
        }
        QJsonArray folders;
        for (const QJsonValue& folder : config["folders"].toArray()) {
            if (folder.toObject()["id"].toString() != "photos-id")
                folders.append(folder);
        }
        config["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        App::config->RequestConfiguration();
        QTRY_VERIFY(photos.isNull());
    }

    // A path longer than its label keeps its start and its end around an ellipsis, and the
    // label's tip holds the whole path.
    void aLongPathIsShortenedWithTheWholePathInItsTip()
    {
        // 23 characters six times, less the trailing blank, are 137 characters, and the home's
        // path and the last part come on top. That is far wider than the label of 328 checked
        // below.
        const QString longPath = mHome.path() + "/" + QString("Projects of the studio ").repeated(6).trimmed() + "/Final Cut";
        QVERIFY(QDir().mkpath(longPath));
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        QJsonArray folders = config["folders"].toArray();
        folders.append(QJsonObject{{"id", "long-id"}, {"label", "long"}, {"path", longPath}, {"type", "sendreceive"},
                                   {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}}}}});
        config["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        App::config->RequestConfiguration();
        QTRY_VERIFY(App::config->GetFolderByID("long-id"));

        FolderStatusWindow* window = OpenWindow("long-id");
        QLabel* path = window->Path;
        QCOMPARE(path->geometry().width(), 328);
        QVERIFY2(path->text().contains(QChar(0x2026)), qPrintable(path->text()));
        // Measured with the label's own font, since the number of characters that fit differs
        // between systems.
        QVERIFY(path->fontMetrics().horizontalAdvance(path->text()) <= path->width());
        QVERIFY(path->text().startsWith(mHome.path().left(5)));
        QVERIFY(path->text().endsWith("Final Cut"));
        QCOMPARE(path->toolTip(), ListView::PlainTip(longPath));

        // A path that fits is shown whole: one under /tmp, as the home's may be long (a session's
        // TMPDIR).
        QTemporaryDir shortFolder(QStringLiteral("/tmp/fsw-XXXXXX"));
        QVERIFY(shortFolder.isValid());
        const QString shortPath = shortFolder.filePath("music");
        QVERIFY(QDir().mkpath(shortPath));
        // Added to the same array as the long folder, so the configuration posted next still holds
        // both. Leaving the first one out would close its window.
        folders.append(QJsonObject{{"id", "short-id"}, {"label", "short"}, {"path", shortPath}, {"type", "sendreceive"},
                                   {"devices", QJsonArray{QJsonObject{{"deviceID", mDaemon.myID()}}}}});
        config["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status, 200);
        App::config->RequestConfiguration();
        QTRY_VERIFY(App::config->GetFolderByID("short-id"));
        FolderStatusWindow* shortWindow = OpenWindow("short-id");
        // Makes sure that the short path does fit in this font. If it did not, the comparison
        // below would fail for a reason that has nothing to do with shortening.
        QVERIFY(shortWindow->Path->fontMetrics().horizontalAdvance(shortPath) <= shortWindow->Path->width());
        QCOMPARE(shortWindow->Path->text(), shortPath);
    }

    // The user may size the progress lists' columns; the sizes stay when the window is resized.
    void progressColumnsCanBeResizedByTheUser()
    {
        FolderStatusWindow* window = OpenWindow("photos-id");
        for (ListView* list : {window->ProgressListbox, window->SendingProgressListbox}) {
            QHeaderView* header = list->horizontalHeader();
            QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
            QCOMPARE(header->sectionResizeMode(1), QHeaderView::Interactive);
        }
        QHeaderView* header = window->ProgressListbox->horizontalHeader();
        QCOMPARE(header->sectionSize(1), 200);
        QCOMPARE(header->sectionSize(2), 36);
        // Set from code, as a drag of the header would leave it: 120 instead of the 200 the column
        // starts with.
        header->resizeSection(1, 120);
        window->resize(window->width() + 200, window->height() + 50);
        // 468 is the width of the tab panel at the window's own size. Waiting until the list is
        // wider shows that the new layout has been applied; checked earlier, the column would not
        // have been put to the test.
        QTRY_VERIFY(window->ProgressListbox->width() > 468);
        QCOMPARE(header->sectionSize(1), 120);
    }

    // The pictures of the facts stand out from the window in either appearance.
    // Captions, figures and headings show whole under every style and at larger fonts.
    void labelsShowWholeUnderEveryLook_data() { AddLookRows(); }
    void labelsShowWholeUnderEveryLook()
    {
        QFETCH(QString, style);
        QFETCH(qreal, points);
        // Made before the window is opened, so that its labels are laid out with this style and
        // font size, and kept as a named local until the test ends.
        const AppliedLook look(style, points);
        FolderStatusWindow* window = OpenWindow("photos-id");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The figures have to be in before the labels are measured, as an empty label is never
        // clipped.
        QTRY_VERIFY(!window->SizeGlobalValue->text().isEmpty());
        QVERIFY2(ClippedLabels(window).isEmpty(), qPrintable(ClippedLabels(window).join("; ")));
        QVERIFY2(ClippedGroupBoxes(window).isEmpty(), qPrintable(ClippedGroupBoxes(window).join("; ")));
        // The sizes' block still ends inside the group box.
        QVERIFY(window->SizeDeviceValue->geometry().right() <= window->FolderInfoGroupBox->geometry().right());
        // At 9 points the exact places are fixed. At other sizes the labels may move or grow, and
        // only the rules checked above apply.
        if (points == 9.0) {
            QCOMPARE(window->ThisDeviceLabel->geometry(), QRect(72, 245, 76, 20));
            QCOMPARE(window->SizeDeviceValue->geometry(), QRect(378, 245, 142, 20));
        }
    }

    // On a small screen (1400 by 900 at twice the scale) the window is capped to the screen; its
    // content scrolls so that the progress columns, the device list and the figures stay
    // reachable. At its own size it shows everything without scrolling.
    void contentStaysReachableInAWindowCappedToTheScreen()
    {
        FolderStatusWindow* window = OpenWindow("photos-id");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* scroller = qobject_cast<QScrollArea*>(window->centralWidget());
        QVERIFY(scroller);
        // The baseline: at its own size the window needs no scroll bar, so the one awaited after
        // the resize is caused by the smaller size.
        QVERIFY(!scroller->horizontalScrollBar()->isVisible() && !scroller->verticalScrollBar()->isVisible());
        const QList<QWidget*> controls{window->ProgressTabs, window->ProgressListbox, window->DevicesListbox,
                                       window->PauseFolderButton, window->SizeDifferenceValue};
        QVERIFY2(UnreachableCorners(window, controls).isEmpty(), qPrintable(UnreachableCorners(window, controls).join("; ")));

        // As the screen fitting caps it.
        window->setMinimumSize(640, 400);
        window->resize(640, 400);
        QTRY_VERIFY(scroller->horizontalScrollBar()->isVisible());
        QVERIFY2(UnreachableCorners(window, controls).isEmpty(), qPrintable(UnreachableCorners(window, controls).join("; ")));
        // Bigger again, the content follows the window: the page panel grows with it.
        window->resize(1200, 700);
        // The panel is 468 wide when the window has its normal width kWidth, and it takes up the
        // whole of the added width.
        QTRY_COMPARE(window->ProgressTabs->width(), 468 + 1200 - FolderStatusWindow::kWidth);
        QTRY_VERIFY(!scroller->horizontalScrollBar()->isVisible() && !scroller->verticalScrollBar()->isVisible());
    }

    void factIconsStandOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light appearance") << false;
        QTest::newRow("dark appearance") << true;
    }
    void factIconsStandOut()
    {
        QFETCH(bool, dark);
        const QPalette saved = QApplication::palette();
        QPalette palette = saved;
        // The palette and the dark-mode flag are set to match before the window is opened, so that
        // it is built under the appearance being tested.
        palette.setColor(QPalette::Window, dark ? QColor(0x2D, 0x2D, 0x2D) : QColor(0xEF, 0xEF, 0xEF));
        QApplication::setPalette(palette);
        App::InDarkMode = dark;
        FolderStatusWindow* window = OpenWindow("photos-id");
        for (QLabel* canvas : {window->FolderCanvas, window->GlobalFoldersCanvas, window->LocalHddCanvas}) {
            // The ratio is taken between the colour of the picture itself and the window colour
            // behind it. A picture that suits just one appearance fails in the other row.
            const QColor ink = Contrast::Ink(canvas->pixmap().toImage());
            const double ratio = Contrast::Ratio(ink, canvas->palette().color(QPalette::Window));
            QVERIFY2(ratio >= 3.0, qPrintable(canvas->objectName() + ": " + QString::number(ratio)));
        }
        QApplication::setPalette(saved);
    }
};

// Makes the application object that widgets need and runs the slots of the class. The generated
// file is included after it because a class with Q_OBJECT declared in a source file needs its
// meta-object code in the same unit.
QTEST_MAIN(TestFolderStatusWindow)
#include "tst_folderstatuswindow.moc"
