#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/records/JsonFields.h"
#include "daemonclient/Connections.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/Errors.h"
#include "daemonclient/Events.h"
#include "daemonclient/FolderStatusCheck.h"
#include "daemonclient/Status.h"
#include "events/EventItem.h"
#include "support/Clipping.h"
#include "support/DaemonClientTestEnv.h"
#include "support/FocusedButtonTheme.h"
#include "support/OutsideNames.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "ui/activity/DeviceInviteListController.h"
#include "ui/activity/FolderInviteListController.h"
#include "ui/main/DeviceListController.h"
#include "ui/main/DevicesContainerControl.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainNav.h"
#include "ui/main/MainWindow.h"
#include "widgetkit/MainMenuBar.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/main/SystemStatusContainerControl.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <time.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimer>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QtTest>

#include <ctime>

using namespace tavrin;

namespace {
QStringList Column0(const ListView* view)
{
    QStringList texts;
    for (int row = 0; row < view->RowCount(); ++row)
        texts << view->CellTextAt(row, 0);
    return texts;
}
} // namespace

// The main window against the stand-in daemon: the real clients, over HTTP.
class TestMainWindow : public QObject {
    Q_OBJECT

    TestHome mHome;
    StandinDaemon mDaemon;
    QString mDeviceID = QStringLiteral("REMOTEB-AAAAAAD-BBBBBBB-CCCCCCE-DDDDDDD-EEEEEE6-FFFFFFF-GGGGGA6");

    void PostConfiguration(const QStringList& folderLabels, const QString& deviceName = QStringLiteral("Studio <Mac>"))
    {
        QJsonObject object = mDaemon.get("/rest/system/config").json().object();
        QJsonArray folders;
        for (const QString& label : folderLabels) {
            const QString path = mHome.path() + "/" + label;
            QDir().mkpath(path);
            folders.append(QJsonObject{{"id", label.toLower() + "-id"}, {"label", label}, {"path", path},
                                       {"type", "sendreceive"}, {"devices", QJsonArray()}});
        }
        object["folders"] = folders;
        QJsonArray devices;
        for (const QJsonValue& device : object["devices"].toArray()) {
            if (device.toObject().value("deviceID") != mDeviceID)
                devices.append(device);
        }
        devices.append(QJsonObject{{"deviceID", mDeviceID}, {"name", deviceName}, {"addresses", QJsonArray{"dynamic"}}});
        object["devices"] = devices;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(object).toJson()).status, 200);
    }

    const QJsonObject mPhotosInSync{{"folder", "photos-id"}, {"globalBytes", 9}, {"inSyncBytes", 9}, {"localBytes", 9},
                                    {"needBytes", 0}, {"state", "idle"}};

    // The window open and current: the folder Photos in sync, the device online, every figure
    // and no line of a silence shown; no folder status or configuration read left to come after
    // a silence. The caller checks QTest::currentTestFailed().
    void OpenCurrentWindow(MainWindow*& window)
    {
        PostConfiguration({"Photos"});
        mDaemon.setFolderFigures(mPhotosInSync);
        window = MainWindow::GetInstance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(Column0(window->FoldersListbox), QStringList{"Photos"});
        QTRY_COMPARE(window->FoldersController->ItemForID("photos-id")->State, QString("idle"));
        QVERIFY(window->DevicesController->ItemForID(mDeviceID));
        Status::GetInstance()->Check();
        QTRY_COMPARE(mMyID, mDaemon.myID());
        mDaemon.setConnection(mDeviceID, true, 1000, 2000);
        for (int poll = 0; poll < 3; ++poll) {
            Connections::GetInstance()->Check();
            QTRY_COMPARE(Connections::GetInstance()->state(), States::Idle);
        }
        QTRY_COMPARE(window->DevicesController->ItemForID(mDeviceID)->State, QString("online"));
        SystemStatusContainerControl* panel = window->SystemStatusContainer;
        for (QLabel* figure : Figures(panel))
            QVERIFY2(figure->text() != ". . .", qPrintable(figure->objectName()));
        QVERIFY(!panel->DaemonSilentLabel->isVisible());
        QTRY_VERIFY(!FolderStatusCheck::GetInstance()->requestOutstanding());
        QTRY_VERIFY(Configuration::GetInstance()->state == 0);
    }

    // Nothing of the daemon's last answers shown as current in the window OpenCurrentWindow made:
    // the dots grey, no figure, the line that says so. The caller checks QTest::currentTestFailed().
    void ShownSilent(MainWindow* window)
    {
        SystemStatusContainerControl* panel = window->SystemStatusContainer;
        QVERIFY(!Status::GetInstance()->IsAnswering());
        QVERIFY(panel->DaemonSilentLabel->isVisible());
        QCOMPARE(panel->DaemonSilentLabel->text(), QString("tavrind is not answering."));
        for (QLabel* figure : Figures(panel))
            QCOMPARE(figure->text(), QString(". . ."));
        window->FoldersListbox->grab();
        QCOMPARE(window->FoldersController->ItemForID("photos-id")->PaintedDot, QString("circle20gray"));
        QCOMPARE(StatusDots::ForDeviceState(window->DevicesController->ItemForID(mDeviceID)->State),
                 QString("circle20gray"));
    }

    static QList<QLabel*> Figures(SystemStatusContainerControl* panel)
    {
        return {panel->UploadRateValue, panel->DownloadRateValue, panel->RamValue, panel->CpuValue,
                panel->RelayServersValue, panel->DiscoveryServersValues};
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        MainWindow::ResetForTests();
        DaemonClientTestEnv::ResetAll();
        DaemonClientTestEnv::Connect(mDaemon);
        Configuration::ResetForTests();
        MainWindowHooks::ResetForTests();
        App::config = Configuration::GetInstance();
        App::IsClosing = false;
        App::InDarkMode = false;
    }

    void cleanup()
    {
        MainWindow::ResetForTests();
        MainWindowHooks::ResetForTests();
        App::config = nullptr;
        App::IsClosing = false;
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void opensRegistersInOrderAndShowsFolders()
    {
        TraceReader::Start();
        MainWindow* window = MainWindow::GetInstance();
        QCOMPARE(MainWindow::GetInstance(), window);
        const QStringList trace = TraceReader::Texts().filter(QRegularExpression("^(MainWindow|   --|exiting Main)"));
        QCOMPARE(trace.mid(0, 14), (QStringList{"MainWindow.Open", "MainWindow.InitListViews", "MainWindow.RegisterForUpdates",
                                                "   -- after config, before events", "   -- after events, before rejectedEvents",
                                                "   -- after rejectedEvents, before errors", "   -- after errors, before connections",
                                                "   -- after connections, before diskstatus", "   -- after diskStatus, before status",
                                                "   -- after status", "   -- loading configuration",
                                                "exiting MainWindow.RegisterForUpdates", "MainWindow.SetMenuIcons",
                                                "exiting MainWindow.Open event\n"}));
        // Devices and Folders on the toolbar (Invites taken off), Folders pushed and shown.
        QCOMPARE(window->MainToolbar->actions(), (QList<QAction*>{window->MainToolbar->DevicesItem, window->MainToolbar->FoldersItem}));
        QVERIFY(window->MainToolbar->FoldersItem->isChecked());
        QVERIFY(!window->MainToolbar->DevicesItem->isChecked());
        QCOMPARE(window->CurrentPage(), int(MainWindow::FoldersPage));
        QVERIFY(!window->ForcedFolderStatusUpdatesTimer->isActive());
        QCOMPARE(window->FoldersListbox->controller.data(), window->FoldersController);
        QCOMPARE(window->DevicesContainer->DevicesListbox()->controller.data(), window->DevicesController);
        // The invitation lists' controllers are made with the window, on their lists, and linked.
        auto* deviceInvites = qobject_cast<DeviceInviteListController*>(window->DeviceInvitesController);
        auto* folderInvites = qobject_cast<FolderInviteListController*>(window->FolderInvitesController);
        QVERIFY(deviceInvites && folderInvites);
        QCOMPARE(window->DeviceInvitesListbox->controller.data(), window->DeviceInvitesController);
        QCOMPARE(window->FolderInvitesListbox->controller.data(), window->FolderInvitesController);
        QCOMPARE(deviceInvites->FolderInvitesController.data(), folderInvites);
        // The status line below the panel: built, hidden, disabled.
        QLabel* status = window->SystemStatusContainer->StatusLabel;
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("Starting Morvane"));
        QCOMPARE(status->geometry(), QRect(74, 452, 242, 20));
        QVERIFY(status->isHidden() && !status->isEnabled());
        QVERIFY(window->SystemStatusContainer->StatusCanvas->isHidden());
        // The list, not the search field, has the keyboard focus when the window opens.
        QCOMPARE(window->focusWidget(), static_cast<QWidget*>(window->FoldersListbox));
        QVERIFY(window->viewDevices->icon().pixmap(20).toImage() == QIcon(devices20dk()).pixmap(20).toImage());

        window->MainToolbar->DevicesItem->trigger();
        QCOMPARE(window->CurrentPage(), int(MainWindow::DevicesPage));
        QVERIFY(window->MainToolbar->DevicesItem->isChecked());
        QVERIFY(!window->MainToolbar->FoldersItem->isChecked());
        window->_viewFolders_Action();
        QCOMPARE(window->CurrentPage(), int(MainWindow::FoldersPage));
        QVERIFY(!window->MainToolbar->DevicesItem->isChecked());
        window->_viewInvites_Action();
        QCOMPARE(window->CurrentPage(), int(MainWindow::InvitationsPage));
        QVERIFY(!window->MainToolbar->DevicesItem->isChecked() && !window->MainToolbar->FoldersItem->isChecked());
    }

    // The menu bar and the toolbar take room inside the window here; at its smallest the window
    // still shows the whole status panel.
    void statusPanelFitsTheSmallestWindow()
    {
        MainWindow* window = MainWindow::GetInstance();
        window->resize(window->minimumSize());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect panel(window->SystemStatusContainer->mapTo(window, QPoint(0, 0)),
                          window->SystemStatusContainer->size());
        QVERIFY2(window->rect().contains(panel), qPrintable(QStringLiteral("panel bottom %1, window height %2")
                                                                 .arg(panel.bottom()).arg(window->height())));
        QVERIFY(window->width() >= 652 && window->height() >= 408);
        window->hide();
    }

    // On a small screen (1400 by 900 at twice the scale) the window is capped to the screen; its
    // content scrolls so that the status panel and the lists stay reachable. At its own size it
    // shows everything without scrolling.
    void contentStaysReachableInAWindowCappedToTheScreen()
    {
        MainWindow* window = MainWindow::GetInstance();
        window->resize(window->minimumSize());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* scroller = qobject_cast<QScrollArea*>(window->centralWidget());
        QVERIFY(scroller);
        QVERIFY(!scroller->horizontalScrollBar()->isVisible() && !scroller->verticalScrollBar()->isVisible());
        const QList<QWidget*> controls{window->SystemStatusContainer, window->FoldersListbox, window->FoldersSearchField};
        QVERIFY2(UnreachableCorners(window, controls).isEmpty(), qPrintable(UnreachableCorners(window, controls).join("; ")));

        // As the screen fitting caps it.
        window->setMinimumSize(640, 400);
        window->resize(640, 400);
        QTRY_VERIFY(scroller->verticalScrollBar()->isVisible());
        QVERIFY2(UnreachableCorners(window, controls).isEmpty(), qPrintable(UnreachableCorners(window, controls).join("; ")));
        window->hide();
        window->setMinimumSize(0, 0);
    }

    void menuBarItemsReachTheWindowsHandlers()
    {
        MainWindow* window = MainWindow::GetInstance();
        QVERIFY(MainMenuBar::IsEnabledFor("viewDevices", window));
        QVERIFY(MainMenuBar::Choose("viewDevices", window));
        QCOMPARE(window->CurrentPage(), int(MainWindow::DevicesPage));
        QVERIFY(MainMenuBar::Choose("viewFolders", window));
        QCOMPARE(window->CurrentPage(), int(MainWindow::FoldersPage));
        QVERIFY(MainMenuBar::IsEnabledFor("FileClose", window));
    }

    void listsFilledLiveFromTheDaemon()
    {
        PostConfiguration({"Photos", "Music"});
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 9}, {"inSyncBytes", 9}, {"localBytes", 9},
                                  {"needBytes", 0}, {"state", "idle"}});
        MainWindow* window = MainWindow::GetInstance();
        QTRY_COMPARE(Column0(window->FoldersListbox), (QStringList{"Photos", "Music"}));
        ListView* devices = window->DevicesContainer->DevicesListbox();
        // The first fill asks for every folder's status: Photos turns green.
        QTRY_COMPARE(window->FoldersController->ItemForID("photos-id")->State, QString("idle"));
        QCOMPARE(StatusDots::ForFolder(*window->FoldersController->ItemForID("photos-id")), QString("circle20green"));

        // The status poller brings the own ID, which leaves the own device out of the list.
        Status::GetInstance()->Check();
        QTRY_COMPARE(mMyID, mDaemon.myID());
        Configuration::GetInstance()->ForceNotifyObservers();
        QTRY_COMPARE(Column0(devices), QStringList{"Studio <Mac>"});
        QCOMPARE(window->SystemStatusContainer->DiscoveryServersValues->text().contains('/'), true);


        // Connection samples: the remote device goes online.
        mDaemon.setConnection(mDeviceID, true, 1000, 2000);
        Connections::GetInstance()->Check();
        QTRY_COMPARE(window->DevicesController->ItemForID(mDeviceID)->State, QString("online"));

        // A "Stopping folder" error from the errors poller marks the folder red.
        mDaemon.appendError("Stopping folder \"Music\" (music-id) - folder path missing");
        Errors::GetInstance()->Check();
        QTRY_COMPARE(window->FoldersController->ItemForID("music-id")->State, QString("error"));

        // A new configuration from the daemon reloads the lists.
        PostConfiguration({"Photos", "Music", "Docs"});
        Configuration::GetInstance()->RequestConfiguration();
        QTRY_COMPARE(Column0(window->FoldersListbox), (QStringList{"Photos", "Music", "Docs"}));
    }

    // A folder label and a device name from outside are drawn in the lists and their tips with
    // what would act or hide in them written out; the rows keep them as they are.
    void outsideNamesAreDrawnWrittenOut_data() { OutsideNames::AddRows(); }
    void outsideNamesAreDrawnWrittenOut()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        PostConfiguration({name}, name);
        MainWindow* window = MainWindow::GetInstance();
        QTRY_COMPARE(Column0(window->FoldersListbox), QStringList{name});
        QCOMPARE(OutsideNames::Cell(window->FoldersListbox, 0, 0), shown);
        const QStringList folderTip = OutsideNames::Tip(window->FoldersListbox, 0, 0).split('\n');
        QCOMPARE(folderTip.size(), 4);
        QCOMPARE(folderTip.first(), "Label: " + shown);
        QCOMPARE(folderTip.at(2), "Path: " + mHome.path() + "/" + shown);

        Status::GetInstance()->Check();
        QTRY_COMPARE(mMyID, mDaemon.myID());
        Configuration::GetInstance()->ForceNotifyObservers();
        ListView* devices = window->DevicesContainer->DevicesListbox();
        QTRY_COMPARE(Column0(devices), QStringList{name});
        QCOMPARE(OutsideNames::Cell(devices, 0, 0), shown);
        // The search still finds the row by the name as given.
        window->FoldersController->Filter(name);
        QCOMPARE(window->FoldersListbox->RowCount(), 1);
    }

    // Events the daemon no longer held, or a new daemon run, may have changed any folder: the
    // configuration read after them rebuilds the rows, which then ask for every folder's status as
    // the first fill does, however recently it was asked.
    void folderStatusesAreAskedAgainAfterLostEvents_data()
    {
        QTest::addColumn<bool>("newRun");
        QTest::newRow("events lost between two polls") << false;
        QTest::newRow("a new daemon run") << true;
    }
    void folderStatusesAreAskedAgainAfterLostEvents()
    {
        QFETCH(bool, newRun);
        PostConfiguration({"Photos", "Music"});
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 9}, {"inSyncBytes", 9}, {"localBytes", 9},
                                  {"needBytes", 0}, {"state", "idle"}});
        MainWindow* window = MainWindow::GetInstance();
        QTRY_COMPARE(Column0(window->FoldersListbox), (QStringList{"Photos", "Music"}));
        QTRY_COMPARE(window->FoldersController->ItemForID("photos-id")->State, QString("idle"));
        Events* events = Events::GetInstance();
        events->Check();
        QTRY_COMPARE(events->state(), States::Idle);
        QTRY_VERIFY(FolderStatusCheck::GetInstance()->FoldersToCheck.isEmpty()
                    && !FolderStatusCheck::GetInstance()->requestOutstanding());

        // Meanwhile the folder went on scanning; no event of it is read.
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 9}, {"inSyncBytes", 4}, {"localBytes", 4},
                                  {"needBytes", 5}, {"state", "scanning"}});
        mDaemon.clearRequests();
        if (newRun) {
            DaemonRun::GetInstance()->NewRunSeen(QStringLiteral("a test says so"));
        } else {
            QJsonArray pings;
            for (int i = 0; i < 1001; ++i)
                pings.append(QJsonObject{{"type", "Ping"}, {"data", QJsonObject{{"n", i}}}});
            mDaemon.appendEvents(pings);
            events->Check();
        }
        QTRY_VERIFY(window->FoldersController->ItemForID("photos-id")
                    && window->FoldersController->ItemForID("photos-id")->State == QString("scanning"));
        QVERIFY(!window->FoldersController->ItemForID("photos-id")->InSync);
        QStringList asked;
        for (const auto& request : mDaemon.waitForRequests("/rest/db/status", 2))
            asked << QUrlQuery(request.query).queryItemValue("folder");
        asked.sort();
        QCOMPARE(asked, (QStringList{"music-id", "photos-id"}));
        QCOMPARE(mDaemon.requests("/rest/system/config").size(), 1);
    }

    // A daemon with far more folders than anyone keeps: the window shows the capped part, says so
    // once in the trace, is never held for long, the folder status queue asks at a bounded pace,
    // and an edit posts the folders beyond the cap back as they came.
    void hugeConfigurationIsCappedAndAskedAtABoundedPace()
    {
        constexpr int kFolders = 20000;
        const QJsonObject original = mDaemon.get("/rest/system/config").json().object();
        auto restore = qScopeGuard([&] {
            MainWindow::ResetForTests();
            mDaemon.post("/rest/system/config", QJsonDocument(original).toJson(), true, 60000);
        });
        QJsonObject object = original;
        QJsonArray folders;
        for (int i = 0; i < kFolders; ++i)
            folders.append(QJsonObject{{"id", QString("big-%1").arg(i)}, {"label", QString("Big %1").arg(i)},
                                       {"path", mHome.path() + QString("/big/%1").arg(i)}, {"type", "sendreceive"},
                                       {"devices", QJsonArray()}});
        object["folders"] = folders;
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(object).toJson(QJsonDocument::Compact), true, 60000).status, 200);
        mDaemon.clearRequests();
        TraceReader::Start();

        // The most processor time this thread spent between two turns of the loop, from the
        // window's open on: other work on a shared machine stretches the wall clock, not this.
        // The bound is generous; bench_hugeconfiguration gives the figures.
        const auto threadMs = [] {
            timespec now {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        };
        qint64 lastTick = threadMs();
        qint64 longestHold = 0;
        QTimer meter;
        meter.setTimerType(Qt::PreciseTimer);
        connect(&meter, &QTimer::timeout, this, [&] {
            const qint64 now = threadMs();
            longestHold = qMax(longestHold, now - lastTick);
            lastTick = now;
        });
        meter.start(10);

        MainWindow* window = MainWindow::GetInstance();
        Configuration* config = Configuration::GetInstance();
        QTRY_COMPARE_WITH_TIMEOUT(window->FoldersListbox->RowCount(), Configuration::kMostFoldersModelled, 30000);
        QCOMPARE(config->folders.size(), Configuration::kMostFoldersModelled);
        QCOMPARE(config->FoldersBeyondCap(), kFolders - Configuration::kMostFoldersModelled);
        // Read again: the same cap, not traced a second time.
        config->RequestConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0, 30000);
        QCOMPARE(window->FoldersListbox->RowCount(), Configuration::kMostFoldersModelled);
        QCOMPARE(TraceReader::Texts().filter("are shown, the others kept as they are").size(), 1);

        // The status queue: never more requests than its pace allows in the time they took, on
        // this side's clock (the stand-in's own times bunch when it is kept waiting). One may have
        // been on its way before the count began, one or two more after its end.
        mDaemon.clearRequests();
        QElapsedTimer pace;
        pace.start();
        mDaemon.waitForRequests("/rest/db/status", 10, 30000);
        const qint64 took = pace.elapsed();
        meter.stop();
        const auto asked = mDaemon.requests("/rest/db/status");
        QVERIFY2(asked.size() >= 10 && asked.size() <= took / FolderStatusCheck::kRequestGapMs + 3,
                 qPrintable(QString("%1 status requests in %2 ms").arg(asked.size()).arg(took)));
        QVERIFY2(longestHold < 4000, qPrintable(QString("the loop was held for %1 ms of processor").arg(longestHold)));

        // An edit on a shown folder: the daemon still has every folder, the edited one paused.
        // The edit's read and post each end within the client's transfer timeout; the daemon's
        // configuration is then read once (each read of it costs the stand-in about what a post
        // does, so reading it over and over would only hold the edit up).
        const int editMs = 2 * Configuration::kTransferTimeoutMs;
        QVERIFY(config->SetFolderPause("big-7", true));
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0 && !config->PostPending(), editMs);
        const QJsonArray held = mDaemon.get("/rest/system/config", true, editMs).json().object()["folders"].toArray();
        QCOMPARE(held.size(), kFolders);
        QVERIFY(held.at(7).toObject()["paused"].toBool());
        QCOMPARE(held.last().toObject()["id"].toString(), QString("big-%1").arg(kFolders - 1));

        // A folder added here stays on show after the next read, thousands of others beside it.
        QDir().mkpath(mHome.path() + "/added");
        QVERIFY(config->AddNewFolder(QJsonObject{{"id", "added"}, {"label", "Added"}, {"path", mHome.path() + "/added"},
                                                 {"type", "sendreceive"}, {"devices", QJsonArray()}}));
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0 && !config->PostPending(), editMs);
        QCOMPARE(mDaemon.get("/rest/system/config", true, editMs).json().object()["folders"].toArray().size(), kFolders + 1);
        config->RequestConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0, Configuration::kTransferTimeoutMs);
        QVERIFY(config->GetFolderByID("added"));
        QCOMPARE(config->folders.size(), Configuration::kMostFoldersModelled);
        QCOMPARE(config->FoldersBeyondCap(), kFolders + 1 - Configuration::kMostFoldersModelled);
    }

    // A folder whose label is longer than any real field's (4 Mi characters): made into no record,
    // so the windows get none of it (the bytes they get are counted) and its row is not laid out;
    // it is traced once, whatever the reads, and an edit of another folder posts it back whole.
    void aFolderWithAFieldBeyondAnyRealOneIsKeptWholeAndNotShown()
    {
        const QJsonObject original = mDaemon.get("/rest/system/config").json().object();
        auto restore = qScopeGuard([&] {
            MainWindow::ResetForTests();
            mDaemon.post("/rest/system/config", QJsonDocument(original).toJson(), true, 60000);
        });
        const QString huge(4 << 20, QLatin1Char('L'));
        QJsonObject object = original;
        QDir().mkpath(mHome.path() + "/plain");
        object["folders"] = QJsonArray{
            QJsonObject{{"id", "huge-id"}, {"label", huge}, {"path", mHome.path() + "/huge"}, {"type", "sendreceive"},
                        {"devices", QJsonArray()}},
            QJsonObject{{"id", "plain-id"}, {"label", "Plain"}, {"path", mHome.path() + "/plain"}, {"type", "sendreceive"},
                        {"devices", QJsonArray()}}};
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(object).toJson(QJsonDocument::Compact), true, 60000).status, 200);
        TraceReader::Start();

        MainWindow* window = MainWindow::GetInstance();
        Configuration* config = Configuration::GetInstance();
        QTRY_COMPARE_WITH_TIMEOUT(Column0(window->FoldersListbox), QStringList{"Plain"}, 30000);
        QCOMPARE(config->folders.size(), 1);
        QCOMPARE(config->FoldersBeyondCap(), 1);
        const qsizetype given = QJsonDocument(QJsonObject::fromVariantMap(config->GetDict())).toJson(QJsonDocument::Compact).size();
        QVERIFY2(given < JsonFields::kMostTextLength, qPrintable(QString::number(given)));
        config->RequestConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0, 30000);
        QCOMPARE(TraceReader::Texts().filter("huge-id").filter("is not shown and is kept as it is").size(), 1);

        // An edit of the other folder: the daemon keeps the long label as it was.
        QVERIFY(config->SetFolderPause("plain-id", true));
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0 && !config->PostPending(), 2 * Configuration::kTransferTimeoutMs);
        const QJsonArray held = mDaemon.get("/rest/system/config", true, 60000).json().object()["folders"].toArray();
        QCOMPARE(held.size(), 2);
        for (const QJsonValue& folder : held) {
            if (folder.toObject()["id"] == "huge-id")
                QVERIFY(folder.toObject()["label"].toString() == huge);
            else
                QVERIFY(folder.toObject()["paused"].toBool());
        }
    }

    // A folder whose ID is 8 million characters: the read that meets it traces it once, with only
    // the ID's ends, and costs the answer's copy and parse, not a pass of the writer over the ID
    // (13 s and 688 MB of it once).
    void aFolderWithAHugeIdIsTracedByItsEnds()
    {
        const QJsonObject original = mDaemon.get("/rest/system/config").json().object();
        auto restore = qScopeGuard([&] {
            MainWindow::ResetForTests();
            mDaemon.post("/rest/system/config", QJsonDocument(original).toJson(), true, 60000);
        });
        MainWindow* window = MainWindow::GetInstance();
        Configuration* config = Configuration::GetInstance();
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0, 30000);
        const QString huge = QStringLiteral("start-") + QString(8'000'000, QLatin1Char('I')) + QStringLiteral("-end");
        QJsonObject object = original;
        QDir().mkpath(mHome.path() + "/plain");
        object["folders"] = QJsonArray{
            QJsonObject{{"id", huge}, {"label", "Huge"}, {"path", mHome.path() + "/huge"}, {"type", "sendreceive"},
                        {"devices", QJsonArray()}},
            QJsonObject{{"id", "plain-id"}, {"label", "Plain"}, {"path", mHome.path() + "/plain"}, {"type", "sendreceive"},
                        {"devices", QJsonArray()}}};
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(object).toJson(QJsonDocument::Compact), true, 60000).status, 200);
        TraceReader::Start();

        const std::clock_t before = std::clock();
        config->RequestConfiguration();
        QTRY_VERIFY_WITH_TIMEOUT(config->state == 0 && config->FoldersBeyondCap() == 1, 30000);
        const double seconds = double(std::clock() - before) / CLOCKS_PER_SEC;
        QTRY_COMPARE_WITH_TIMEOUT(Column0(window->FoldersListbox), QStringList{"Plain"}, 30000);
        const QStringList told = TraceReader::Texts().filter("is not shown and is kept as it is");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().size() < 1000, qPrintable(told.first().left(1000)));
        QVERIFY2(told.first().contains("start-III") && told.first().contains("III-end"), qPrintable(told.first()));
        // Under 0.5 s on a quiet machine; the bound leaves room for a busy one.
        QVERIFY2(seconds < 2.0, qPrintable(QString::number(seconds)));
    }

    // A busy folder's events mostly repeat the state its row shows: the row is repainted only
    // when its dot changes, and then the new dot is drawn.
    void folderDotRepaintsOnlyWhenItChanges()
    {
        PostConfiguration({"Photos"});
        mDaemon.setFolderFigures({{"folder", "photos-id"}, {"globalBytes", 9}, {"inSyncBytes", 9}, {"localBytes", 9},
                                  {"needBytes", 0}, {"state", "idle"}});
        MainWindow* window = MainWindow::GetInstance();
        window->_viewFolders_Action();
        QTRY_COMPARE(Column0(window->FoldersListbox), QStringList{"Photos"});
        const FolderListItemPtr item = window->FoldersController->ItemForID("photos-id");
        QTRY_COMPARE(item->State, QString("idle"));
        window->FoldersListbox->grab();
        QCOMPARE(item->PaintedDot, QString("circle20green"));

        auto stateChanged = [](const QString& from, const QString& to) {
            EventItem event;
            event.type = StateChanged;
            event.SetData(QVariantMap{{"folder", "photos-id"}, {"from", from}, {"to", to}});
            return event;
        };
        QSignalSpy repaints(window->FoldersListbox->model(), &QAbstractItemModel::dataChanged);
        window->FoldersController->HandleEvent(stateChanged("scanning", "idle"));
        window->FoldersController->HandleEvent(stateChanged("scanning", "idle"));
        QCOMPARE(repaints.size(), 0);

        window->FoldersController->HandleEvent(stateChanged("idle", "scanning"));
        QCOMPARE(repaints.size(), 1);
        window->FoldersListbox->grab();
        QCOMPARE(item->PaintedDot, QString("circle20gray"));
        // Back to the state drawn before: a change against what is drawn now, so it repaints.
        window->FoldersController->HandleEvent(stateChanged("scanning", "idle"));
        QCOMPARE(repaints.size(), 2);
        window->FoldersListbox->grab();
        QCOMPARE(item->PaintedDot, QString("circle20green"));
    }

    // A daemon that stops answering: the window shows nothing of its last answers as current
    // (grey folder and device dots, no figures, one line that says so), a moment after its port
    // refuses or its status request stalls, with no poll after; it comes back by itself once the
    // daemon answers.
    void aSilentDaemonIsShownAsUnknownUntilItAnswers_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped, then started again") << true;
        QTest::newRow("stalled, then going on") << false;
    }
    void aSilentDaemonIsShownAsUnknownUntilItAnswers()
    {
        QFETCH(bool, stopped);
        MainWindow* window = nullptr;
        OpenCurrentWindow(window);
        if (QTest::currentTestFailed())
            return;
        Status* status = Status::GetInstance();
        SystemStatusContainerControl* panel = window->SystemStatusContainer;
        const QList<QLabel*> figures = Figures(panel);

        auto wake = qScopeGuard([&] {
            mDaemon.thaw();
            if (!mDaemon.isRunning())
                mDaemon.start();
        });
        mDaemon.clearRequests();
        if (stopped)
            mDaemon.stop();
        else
            QVERIFY(mDaemon.freeze());
        // Until then the window goes on showing the last answers.
        QVERIFY(!panel->DaemonSilentLabel->isVisible());
        status->Check();
        // Refused: a moment later the status asked then is refused too. Stalled: the status
        // request waits for its answer, which is the sign.
        QTRY_VERIFY_WITH_TIMEOUT(panel->DaemonSilentLabel->isVisible(), 10000);
        QVERIFY(!status->IsAnswering());
        if (stopped)
            QTRY_COMPARE(status->state(), States::Idle);
        const FolderListItemPtr folder = window->FoldersController->ItemForID("photos-id");
        const auto device = window->DevicesController->ItemForID(mDeviceID);
        QCOMPARE(folder->State, QString("unknown"));
        window->FoldersListbox->grab();
        QCOMPARE(folder->PaintedDot, QString("circle20gray"));
        QCOMPARE(device->State, QString("unknown"));
        QCOMPARE(StatusDots::ForDeviceState(device->State), QString("circle20gray"));
        for (QLabel* figure : figures)
            QCOMPARE(figure->text(), QString(". . ."));
        QVERIFY(panel->DaemonSilentLabel->isVisible());
        QCOMPARE(panel->DaemonSilentLabel->text(), QString("tavrind is not answering."));
        QVERIFY(panel->DaemonSilentLabel->geometry().bottom() < panel->height());

        if (stopped) {
            QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
            mDaemon.setFolderFigures(mPhotosInSync);
            status->Check();
        } else {
            QVERIFY(mDaemon.thaw());
        }
        QTRY_VERIFY(!panel->DaemonSilentLabel->isVisible());
        QVERIFY(panel->CpuValue->text() != ". . ." && panel->RamValue->text() != ". . .");
        QVERIFY(panel->DiscoveryServersValues->text() != ". . .");
        QCOMPARE(panel->RelayServersValue->text(), QString("1/1"));
        // The folders are asked afresh at once, however recently they were asked; the devices
        // come back with the next connections.
        QVERIFY(!mDaemon.waitForRequests("/rest/db/status", 1, 1500).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(StatusDots::ForFolder(*window->FoldersController->ItemForID("photos-id")),
                                  QString("circle20green"), 1500);
        // A daemon that started again is a new run: the lists are rebuilt from its configuration.
        QTRY_VERIFY(Configuration::GetInstance()->state == 0);
        mDaemon.setConnection(mDeviceID, true, 3000, 4000);
        Connections::GetInstance()->Check();
        QTRY_VERIFY(window->DevicesController->ItemForID(mDeviceID)
                    && window->DevicesController->ItemForID(mDeviceID)->State == QString("online"));
        QTRY_VERIFY(panel->UploadRateValue->text() != ". . .");
        window->hide();
    }

    // The daemon's process ends and its port refuses: whichever client asks next learns it, and
    // once the status asked a moment later is refused too the window says so, its figures and
    // dots with it.
    void aPortThatRefusesIsShownOnceConfirmed_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("status poll") << "status";
        QTest::newRow("connections poll") << "connections";
        QTest::newRow("event stream") << "events";
        QTest::newRow("configuration read") << "configuration";
    }
    void aPortThatRefusesIsShownOnceConfirmed()
    {
        QFETCH(QString, client);
        MainWindow* window = nullptr;
        OpenCurrentWindow(window);
        if (QTest::currentTestFailed())
            return;
        Status* status = Status::GetInstance();
        SystemStatusContainerControl* panel = window->SystemStatusContainer;

        auto restart = qScopeGuard([this] {
            if (!mDaemon.isRunning())
                mDaemon.start();
        });
        mDaemon.stop();
        QVERIFY(status->IsAnswering());
        QVERIFY(!panel->DaemonSilentLabel->isVisible());
        if (client == "status") {
            status->Check();
        } else if (client == "connections") {
            Connections::GetInstance()->Check();
        } else if (client == "events") {
            Events::GetInstance()->Check();
        } else {
            Configuration::GetInstance()->RequestConfiguration();
        }
        QTRY_VERIFY(!status->IsAnswering());
        ShownSilent(window);
        window->hide();
    }

    // A daemon that keeps ending soon after its start: killed, back for a moment, killed again.
    // The first answer of any request ends the silence, before that answer is shown; gone again,
    // the daemon's dots and figures say so for the whole outage, whatever it answered just before.
    void aDaemonBackForAMomentIsShownOnlyWhileItAnswers_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("the event stream answers first") << "events";
        QTest::newRow("the connections poll answers first") << "connections";
        QTest::newRow("a folder's status answers first") << "folders";
    }
    void aDaemonBackForAMomentIsShownOnlyWhileItAnswers()
    {
        QFETCH(QString, first);
        MainWindow* window = nullptr;
        OpenCurrentWindow(window);
        if (QTest::currentTestFailed())
            return;
        Status* status = Status::GetInstance();
        const QList<Poller*> pollers{Events::GetInstance(), Connections::GetInstance(), Errors::GetInstance(), status};
        auto restart = qScopeGuard([this] {
            if (!mDaemon.isRunning())
                mDaemon.start();
        });

        mDaemon.stop();
        Events::GetInstance()->Check();
        QTRY_VERIFY(!status->IsAnswering());
        ShownSilent(window);
        if (QTest::currentTestFailed())
            return;

        // Back, the folder in sync and the device online: the first request it answers ends the
        // silence; its status is not asked.
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        mDaemon.setFolderFigures(mPhotosInSync);
        mDaemon.setConnection(mDeviceID, true, 5000, 6000);
        if (first == "events")
            Events::GetInstance()->Check();
        else if (first == "connections")
            Connections::GetInstance()->Check();
        else
            FolderStatusCheck::GetInstance()->CheckAfresh({"photos-id"}, window->FoldersController);
        QTRY_VERIFY(status->IsAnswering());
        QVERIFY(!window->SystemStatusContainer->DaemonSilentLabel->isVisible());
        // The rows of a new run may be made anew.
        QTRY_COMPARE(StatusDots::ForFolder(*window->FoldersController->ItemForID("photos-id")), QString("circle20green"));
        if (first == "connections")
            QCOMPARE(StatusDots::ForDeviceState(window->DevicesController->ItemForID(mDeviceID)->State),
                     QString("circle20green"));
        QVERIFY(mDaemon.requests("/rest/system/status").isEmpty());

        // Gone again, just after it answered: the window says so, and goes on saying so however
        // often the pollers ask.
        mDaemon.stop();
        Connections::GetInstance()->Check();
        QTRY_VERIFY(!status->IsAnswering());
        for (int round = 0; round < 3; ++round) {
            ShownSilent(window);
            if (QTest::currentTestFailed())
                return;
            for (Poller* poller : pollers) {
                poller->Check();
                QTRY_COMPARE(poller->state(), States::Idle);
            }
            window->FoldersController->AskFolderStatusesAfresh();
            QTRY_VERIFY(!FolderStatusCheck::GetInstance()->requestOutstanding());
        }
        window->hide();
    }

    // A daemon that answers every request with a refusal of the key (a start that did not sign
    // in holds none) answers all the same: the window says it refuses, never that it is silent,
    // however many polls pass; once it takes the requests the figures come back.
    void aDaemonThatRefusesIsShownSoAndNeverAsSilent_data()
    {
        QTest::addColumn<bool>("keyHeld");
        QTest::addColumn<QString>("line");
        QTest::newRow("not signed in: no key") << false << "Not signed in: tavrind refuses tavrin.";
        QTest::newRow("a key it does not take") << true << "tavrind refuses tavrin's key.";
    }
    void aDaemonThatRefusesIsShownSoAndNeverAsSilent()
    {
        QFETCH(bool, keyHeld);
        QFETCH(QString, line);
        const QString key = mAPIKey;
        auto restore = qScopeGuard([&] {
            mAPIKey = key;
            mDaemon.clearScripts();
        });
        if (keyHeld) {
            StandinDaemon::Answer refusal = StandinDaemon::Answer::withStatus(403, "CSRF Error");
            refusal.times = 100;
            mDaemon.script("/rest/system/status", refusal);
        } else {
            mAPIKey.clear();
        }
        MainWindow* window = MainWindow::GetInstance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        SystemStatusContainerControl* panel = window->SystemStatusContainer;
        Status* status = Status::GetInstance();
        for (int tick = 0; tick <= Status::kSilentAfterTicks + 1; ++tick) {
            status->Check();
            QTRY_COMPARE(status->state(), States::Idle);
            QVERIFY(status->IsAnswering());
            QVERIFY(panel->DaemonSilentLabel->isVisible());
            QCOMPARE(panel->DaemonSilentLabel->text(), line);
        }
        QVERIFY(!panel->DaemonSilentLabel->toolTip().isEmpty());
        QVERIFY(panel->DaemonSilentLabel->geometry().right() < panel->width());
        for (QLabel* figure : {panel->CpuValue, panel->RelayServersValue, panel->DiscoveryServersValues})
            QCOMPARE(figure->text(), QString(". . ."));

        // Still refusing when it falls silent: the silence is what is said, and after it the refusal.
        mDaemon.stop();
        for (int tick = 0; tick <= Status::kSilentAfterTicks; ++tick) {
            status->Check();
            QTRY_COMPARE(status->state(), States::Idle);
        }
        QCOMPARE(panel->DaemonSilentLabel->text(), QString("tavrind is not answering."));
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        if (keyHeld)
            mDaemon.script("/rest/system/status", StandinDaemon::Answer::withStatus(403, "CSRF Error"));
        status->Check();
        QTRY_COMPARE(panel->DaemonSilentLabel->text(), line);
        QVERIFY(panel->DaemonSilentLabel->isVisible());

        mAPIKey = key;
        mDaemon.clearScripts();
        status->Check();
        QTRY_VERIFY(!panel->DaemonSilentLabel->isVisible());
        QVERIFY(panel->CpuValue->text() != ". . .");
        QCOMPARE(panel->RelayServersValue->text(), QString("1/1"));
        window->hide();
    }

    void routingTable()
    {
        MainWindow* window = MainWindow::GetInstance();
        TraceReader::Start();
        window->Update({{"events", QVariantList{}}});
        window->Update({{"alloc", 5}});
        window->Update({{"inBandwidthTotal", "1 Kbps"}, {"outBandwidthTotal", "2 Kbps"}, {"cpuPercent", 12.346},
                        {"sys", 1536000}, {"myID", "XYZ"}, {"discoveryEnabled", true}, {"discoveryErrors", QVariantMap{{"s", 1}}}});
        QCOMPARE(TraceReader::Texts().filter("MainWindow.Update").size(), 3);
        SystemStatusContainerControl* panel = window->SystemStatusContainer;
        QCOMPARE(panel->DownloadRateValue->text(), QString("1 Kbps"));
        QCOMPARE(panel->UploadRateValue->text(), QString("2 Kbps"));
        QCOMPARE(panel->RamValue->text(), QString("1.54 MB"));
        QCOMPARE(panel->DiscoveryServersValues->text(), QString("0/0"));
        QCOMPARE(mMyID, QString("XYZ"));

        // While closing, payloads only leave their trace line.
        App::IsClosing = true;
        window->Update({{"cpuPercent", 50.0}});
        QVERIFY(panel->CpuValue->text() != QString("50.%"));
        App::IsClosing = false;
        mMyID.clear();
    }

    void closingAsksAndDecliningKeepsEverything()
    {
        MainWindow* window = MainWindow::GetInstance();
        window->show();
        ScriptedAnswerer answerer;
        answerer.Queue(ScriptedAnswerer::Click(kCancelLS()));
        QVERIFY(!MainWindow::ConfirmQuit());
        QCOMPARE(answerer.dialogs.size(), 1);
        QVERIFY(answerer.dialogs.at(0).labels.join(" ").contains(MainWindow::kClosingMessage()));
        QVERIFY(!App::IsClosing);

        // The window's own close is refused: it becomes an application quit.
        window->close();
        QVERIFY(window->isVisible());
        App::IsClosing = true;
        window->close();
        QVERIFY(!window->isVisible());
    }

    // The quit box opens with the focus on its quit button: Return quits. With the focus moved
    // to Cancel, Return cancels, under a platform theme whose Return presses the focused button
    // and under one that hands it to the default button.
    void returnInTheQuitBoxPressesTheFocusedButton_data()
    {
        QTest::addColumn<bool>("focusedButtonTheme");
        QTest::addColumn<bool>("tabToCancel");
        QTest::addColumn<bool>("quits");
        QTest::newRow("as it opens") << false << false << true;
        QTest::newRow("focus on Cancel") << false << true << false;
        QTest::newRow("gtk3-like, as it opens") << true << false << true;
        QTest::newRow("gtk3-like, focus on Cancel") << true << true << false;
    }
    void returnInTheQuitBoxPressesTheFocusedButton()
    {
        QFETCH(bool, focusedButtonTheme);
        QFETCH(bool, tabToCancel);
        QFETCH(bool, quits);
        ScriptedAnswerer answerer;
        answerer.Queue([&](QDialog& dialog) {
            if (focusedButtonTheme)
                new FocusedButtonTheme(&dialog);
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto* focused = qobject_cast<QPushButton*>(dialog.focusWidget());
            QVERIFY(focused);
            QVERIFY(focused->isDefault());
            if (tabToCancel) {
                QTest::keyClick(focused, Qt::Key_Tab);
                focused = qobject_cast<QPushButton*>(dialog.focusWidget());
                QVERIFY(focused);
                QCOMPARE(focused->text(), kCancelLS());
            }
            QTest::keyClick(focused, Qt::Key_Return);
        });
        QCOMPARE(MainWindow::ConfirmQuit(), quits);
        QCOMPARE(answerer.dialogs.size(), 1);
    }

    void droppedFolderAsksTheNestingQuestions()
    {
        PostConfiguration({"Outer"});
        MainWindow* window = MainWindow::GetInstance();
        QTRY_COMPARE(Column0(window->FoldersListbox), QStringList{"Outer"});
        QStringList added;
        MainWindowHooks::Get().addFolder = [&added](const QString& path) { added << path; };
        const QString inner = mHome.path() + "/Outer/Inner";
        QDir().mkpath(inner);
        QMimeData data;

        ScriptedAnswerer answerer;
        data.setUrls({QUrl::fromLocalFile(inner)});
        answerer.Queue(ScriptedAnswerer::Click(kCancelLS()));
        window->FoldersListbox_DropObject(&data);
        QCOMPARE(answerer.dialogs.size(), 1);
        QVERIFY(added.isEmpty());
        answerer.Queue(ScriptedAnswerer::Click(kOk()));
        window->FoldersListbox_DropObject(&data);
        QCOMPARE(added, QStringList{inner});

        // A folder that holds a configured folder gets the second question.
        data.setUrls({QUrl::fromLocalFile(mHome.path()), QUrl::fromLocalFile(inner)});
        answerer.Queue(ScriptedAnswerer::Click(kCancelLS()));
        window->FoldersListbox_DropObject(&data);
        QCOMPARE(answerer.dialogs.size(), 3);
        QCOMPARE(added.size(), 1);

        // The drop comes from the file manager: the application comes to the front.
        window->show();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        const QString plain = mHome.path() + "/Plain";
        QDir().mkpath(plain);
        data.setUrls({QUrl::fromLocalFile(plain)});
        window->FoldersListbox_DropObject(&data);
        QCOMPARE(added.size(), 2);
        QTRY_VERIFY(window->isActiveWindow());
        added.removeLast();

        // A file is no folder: nothing at all.
        QFile file(mHome.path() + "/file.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        data.setUrls({QUrl::fromLocalFile(file.fileName())});
        window->FoldersListbox_DropObject(&data);
        QCOMPARE(answerer.dialogs.size(), 3);
        QCOMPARE(added.size(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
