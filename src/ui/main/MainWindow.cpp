/*
 * Runs the application's main window, whose one instance is kept in Slot(). GetInstance() creates
 * it in two stages: the constructor lays out the widgets, then Event_Open() makes the list
 * controllers, registers the window as an observer and asks for the configuration. That order
 * matters because Update() uses the controllers without testing them. Daemon data arrives in
 * Update(), which hands each part to the status panel or a list controller by the keys the payload
 * holds. Toolbar clicks and menu commands meet in LoadPanel(), which changes the page and the
 * pushed button. Closing the window is turned into quitting the application.
 */
#include "ui/main/MainWindow.h"

#include "widgetkit/MainMenuBar.h"
#include "base/WindowHooks.h"

#include "base/App.h"
#include "provisioning/LaunchAgentControl.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/Appearance.h"
#include "ui/activity/Invitations.h"
#include "widgetkit/Pictures.h"
#include "widgetkit/ScrollingContent.h"
#include "base/StartupHooks.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/Connections.h"
#include "daemonclient/DaemonRun.h"
#include "config/client/DiskStatus.h"
#include "daemonclient/Errors.h"
#include "daemonclient/Events.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/Status.h"
#include "ui/activity/InvitationLists.h"
#include "ui/main/DeviceListController.h"
#include "ui/main/DevicesContainerControl.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainNav.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/main/SystemStatusContainerControl.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/FolderListItem.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/NestingQuestions.h"
#include "ui/widgets/RemovalQuestions.h"
#include "ui/widgets/RowShading.h"
#include "ui/widgets/StatusDots.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tavrin {

// The QPointer clears itself when the window is destroyed, whoever deletes it, so HasInstance()
// then turns false and the next GetInstance() builds a new window instead of returning a dangling
// pointer.
QPointer<MainWindow>& MainWindow::Slot()
{
    static QPointer<MainWindow> window;
    return window;
}

MainWindow* MainWindow::GetInstance()
{
    QPointer<MainWindow>& window = Slot();
    if (!window) {
        // The slot is filled before Event_Open() runs, so code that asks for the window while it
        // opens gets this one and does not start a second. While the constructor runs the slot is
        // still null, and HasInstance() is false.
        window = new MainWindow();
        window->Event_Open();
    }
    return window;
}

bool MainWindow::HasInstance()
{
    return !Slot().isNull();
}

void MainWindow::ResetForTests()
{
    QPointer<MainWindow>& window = Slot();
    delete window.data();
    window = nullptr;
}

QString MainWindow::kClosingMessage()
{
    return QStringLiteral("tavrin interface is closing, but tavrin will continue to transfer files and sync folders");
}

QString MainWindow::kClosingEndsSyncMessage()
{
    return QStringLiteral("tavrin is closing, and file transfers and folder syncing stop with it: it was started first in a "
                          "sandbox of its own (a process namespace), which ends when tavrin does, and tavrind with it. Start "
                          "tavrin outside the sandbox to keep syncing while it is closed.");
}

bool MainWindow::ConfirmQuit()
{
    // What is so at this quit: a start that is its sandbox's first process takes tavrind with it.
    const QString message = tavrin::AgentEndsWithThisProcess(App::supportFolderName()) ? kClosingEndsSyncMessage() : kClosingMessage();
    return tavrin::MessageBoxes::ShowConfirm(message, QString(), QString(), AlertType::Information);
}

// Fills the hooks through which other code reaches the window. They call static functions or look
// the window up at each call, so they hold no window pointer and stay usable after the window is
// deleted and made again.
void MainWindow::InstallStartupHooks(StartupHooks& hooks)
{
    hooks.showMainWindow = [] {
        MainWindow* window = GetInstance();
        window->show();
        window->raise();
        window->activateWindow();
        App::BringWindowToFront(window);
    };
    hooks.confirmQuit = [] { return ConfirmQuit(); };
    // The removal questions of the folder and device lists' menus.
    MainWindowHooks::Get().askUserRemoveFolder = [](const QString& folderID) { AskUserRemoveFolder(folderID); };
    MainWindowHooks::Get().askUserRemoveDevice = [](const QString& deviceID) { AskUserRemoveDevice(deviceID); };
    App::Windows().pauseStatusUpdate = [](const QString& folderID, bool paused) {
        // HasInstance() comes first because GetInstance() alone would create the window just to
        // report a pause. The controller is tested too: the slot is already filled while
        // Event_Open() has yet to create it in InitListViews().
        if (HasInstance() && GetInstance()->FoldersController)
            GetInstance()->FoldersController->PauseStatusUpdate(folderID, paused);
    };
}

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString());
    resize(652, 408);
    setMinimumSize(652, 408);
    BuildLayout();
    // Centred on the main screen, so it opens in place; truncated toward zero.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Worked out after BuildLayout(), since adjustLinuxUI() may have enlarged the window. On a
        // 1365 x 800 screen a window of 652 x 408 goes to x = 356 (356.5 cut off) and y = 196.
        move(int((area.width() - width()) / 2.0), int((area.height() - height()) / 2.0));
    }
}

MainWindow::~MainWindow()
{
    // Deleted here while the list views they were given still exist: Qt destroys the child widgets
    // only after this body has run. The invitation lists' controllers come from InvitationLists
    // and are not deleted here.
    delete FoldersController;
    delete DevicesController;
}

// Creates the controls and joins them, with no data yet. The pages must be added in the order of
// the page constants, since LoadPanel() picks them by index. adjustLinuxUI() comes last because it
// measures the finished layout.
void MainWindow::BuildLayout()
{
    MainToolbar = new MainNav(this);
    addToolBar(Qt::TopToolBarArea, MainToolbar);
    // actionTriggered reports a click or other activation, not setChecked(), so pushing a button
    // in code does not change the page by itself. The flag keeps out calls that arrive while
    // LoadPanel() sets the buttons.
    connect(MainToolbar, &QToolBar::actionTriggered, this, [this](QAction* item) {
        App::RunGuarded([this, item] {
            if (!TogglingToolButtons)
                LoadPanel(item);
        });
    });

    // The window's copy of the application's menu bar, with this window's own handlers.
    MainMenuBar* bar = MainMenuBar::InstallOn(this);
    viewDevices = bar->Item(QStringLiteral("viewDevices"));
    viewFolders = bar->Item(QStringLiteral("viewFolders"));
    MainMenuBar::AddWindowHandler(this, QStringLiteral("viewDevices"), [this](int) { return _viewDevices_Action(); });
    MainMenuBar::AddWindowHandler(this, QStringLiteral("viewFolders"), [this](int) { return _viewFolders_Action(); });
    MainMenuBar::AddWindowHandler(this, QStringLiteral("FileClose"), [this](int) { return _FileClose_Action(); });

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(20, 7, 20, 20);
    columns->setSpacing(12);

    auto* left = new QVBoxLayout();
    LogoCanvas = new QLabel(central);
    LogoCanvas->setObjectName(QStringLiteral("Canvas1"));
    LogoCanvas->setFixedSize(234, 74);
    LogoCanvas->setAlignment(Qt::AlignCenter);
    LogoCanvas->setFocusPolicy(Qt::NoFocus);
    LogoCanvas->setPixmap(mainwindowpartnerdk().scaled(234, 74, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    SystemStatusContainer = new SystemStatusContainerControl(central);
    left->addWidget(LogoCanvas, 0, Qt::AlignHCenter);
    left->addWidget(SystemStatusContainer);
    left->addStretch(1);
    columns->addLayout(left);

    MainPagePanel = new QStackedWidget(central);
    MainPagePanel->setObjectName(QStringLiteral("MainPagePanel"));
    MainPagePanel->setMinimumSize(300, 368);

    // Page 0: Devices.
    DevicesContainer = new DevicesContainerControl(MainPagePanel);
    MainPagePanel->addWidget(DevicesContainer);

    // Page 1: Folders.
    auto* foldersPage = new QWidget(MainPagePanel);
    auto* foldersLayout = new QVBoxLayout(foldersPage);
    foldersLayout->setContentsMargins(0, 0, 0, 0);
    auto* foldersBar = new QHBoxLayout();
    FoldersAddButton = new QPushButton(QStringLiteral("Add"), foldersPage);
    FoldersAddButton->setObjectName(QStringLiteral("FoldersAddButton"));
    FoldersAddButton->setFixedSize(80, 22);
    FoldersAddButton->setEnabled(false);
    connect(FoldersAddButton, &QPushButton::clicked, this, [this] { App::RunGuarded([this] { FoldersAddButton_Action(); }); });
    FoldersSearchCanvas = new QLabel(foldersPage);
    FoldersSearchCanvas->setObjectName(QStringLiteral("FoldersSearchCanvas"));
    FoldersSearchCanvas->setFixedSize(20, 22);
    FoldersSearchCanvas->setPixmap(search20lt());
    FoldersSearchField = new ListSearchField(foldersPage);
    FoldersSearchField->setObjectName(QStringLiteral("FoldersSearchField"));
    FoldersSearchField->TypingInterval = 250;
    foldersBar->addWidget(FoldersAddButton);
    foldersBar->addSpacing(12);
    foldersBar->addWidget(FoldersSearchCanvas);
    foldersBar->addWidget(FoldersSearchField, 1);
    foldersLayout->addLayout(foldersBar);
    FoldersListbox = new ListView(foldersPage);
    FoldersListbox->setObjectName(QStringLiteral("FoldersListBox"));
    FoldersListbox->SetColumnCount(2);
    FoldersListbox->SetHeadings({QStringLiteral("Folder"), QStringLiteral("Status")});
    FoldersListbox->SetColumnWidths(QStringLiteral("*,45"));
    FoldersListbox->SetDefaultRowHeight(20);
    FoldersListbox->SetHeaderVisible(true);
    FoldersListbox->allowSorting = true;
    FoldersListbox->showCellTips = true;
    FoldersListbox->CellBackgroundPaint = [](QPainter& painter, int row, int, const QRect& cell) {
        RowShading::Paint(painter, row, cell, App::InDarkMode);
        return false;
    };
    ListView* folderList = FoldersListbox;
    // Paints the status dot in column 1 only. The dot is chosen from the row's record at each
    // paint, so it shows the state of that moment. A row past the end, or one whose tag is empty
    // or not a FolderListItem, gets none. PaintedDot records the name of the picture last drawn.
    FoldersListbox->CellTextPaint = [folderList](QPainter& painter, int row, int column, const QRect& cell) {
        if (column != 1 || row >= folderList->RowCount())
            return false;
        auto item = std::dynamic_pointer_cast<FolderListItem>(folderList->RowTagAt(row));
        if (!item)
            return false;
        item->PaintedDot = StatusDots::ForFolder(*item);
        StatusDots::PaintCentred(painter, pictures::ByName(item->PaintedDot), cell, *folderList, row);
        return false;
    };
    // Folders dropped from the file manager.
    FoldersListbox->setAcceptDrops(true);
    FoldersListbox->viewport()->setAcceptDrops(true);
    // In a scrolling view, drag and drop events go to the viewport and not to the list itself,
    // which is why the viewport accepts drops and eventFilter() watches it.
    FoldersListbox->viewport()->installEventFilter(this);
    foldersLayout->addWidget(FoldersListbox, 1);
    MainPagePanel->addWidget(foldersPage);

    // Page 2: Activity (filled by the activity list).
    ActivityPageContainer = new QWidget(MainPagePanel);
    ActivityPageContainer->setObjectName(QStringLiteral("ActivityPage"));
    new QVBoxLayout(ActivityPageContainer);
    MainPagePanel->addWidget(ActivityPageContainer);

    // Page 3: Invitations (the invitation lists are driven by their own controllers).
    InvitationsPageContainer = new QWidget(MainPagePanel);
    InvitationsPageContainer->setObjectName(QStringLiteral("InvitationsPage"));
    auto* invitesLayout = new QVBoxLayout(InvitationsPageContainer);
    invitesLayout->setContentsMargins(0, 0, 0, 0);
    auto makeInviteList = [this](const QString& name, const QString& heading, const QString& tip) {
        auto* list = new ListView(InvitationsPageContainer);
        list->setObjectName(name);
        list->SetColumnCount(2);
        list->SetHeadings({heading, QStringLiteral("Accept")});
        list->SetColumnWidths(QStringLiteral("*,60"));
        list->SetDefaultRowHeight(20);
        list->SetHeaderVisible(true);
        list->SetHelpTag(tip);
        return list;
    };
    DeviceInvitesListbox = makeInviteList(QStringLiteral("DeviceInvitesListBox"), QStringLiteral("Devices"),
                                          QStringLiteral("Click the + icon to accept the invitation and add this device."));
    FolderInvitesListbox = makeInviteList(QStringLiteral("FolderInvitesListbox"), QStringLiteral("Folders"),
                                          QStringLiteral("Click the + icon to accept the invitation and add this folder."));
    invitesLayout->addWidget(DeviceInvitesListbox, 1);
    invitesLayout->addWidget(FolderInvitesListbox, 1);
    MainPagePanel->addWidget(InvitationsPageContainer);
    MainPagePanel->setCurrentIndex(DevicesPage);

    columns->addWidget(MainPagePanel, 1);
    // On a screen too small for the window (a large scale factor), the window is capped to the
    // screen and its content scrolls, so the status panel and the lists' last rows stay reachable.
    central->setObjectName(QStringLiteral("MainContent"));
    setCentralWidget(new ScrollingContent(central, this));

    ForcedFolderStatusUpdatesTimer = new QTimer(this);
    ForcedFolderStatusUpdatesTimer->setInterval(7777);
    connect(ForcedFolderStatusUpdatesTimer, &QTimer::timeout, this,
            [this] { App::RunGuarded([this] { ForcedFolderStatusUpdatesTimer_Action(); }); });
    ForcedFolderStatusUpdatesTimer->start();

    // The controls open before the window: toolbar, logo, search icon.
    MainToolbar->Open();
    LogoCanvas->setPixmap((App::InDarkMode ? mainwindowpartnerdk() : mainwindowpartnerlt())
                           .scaled(234, 74, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    FoldersSearchCanvas->setPixmap(tavrin::Appearance::SystemDarkAppearance() ? search20lt() : search20dk());
#ifndef Q_OS_MACOS
    adjustLinuxUI();
#endif
}

// Takes the larger of the set minimum and the layout's own in each direction: with 652 x 408 and a
// hint of 640 x 470 the minimum becomes 652 x 470. The window then grows to at least that and
// never shrinks. It has to run after the toolbar, menu bar and central widget are in place, as the
// hint counts them.
void MainWindow::adjustLinuxUI()
{
    // The controls sit in layouts here, which already give the Linux widgets their room. The menu
    // bar and the toolbar, though, sit inside the window here rather than above it, so the window
    // grows by what they take, or the status panel's last rows would be cut off.
    const QSize least = minimumSize().expandedTo(minimumSizeHint());
    setMinimumSize(least);
    resize(size().expandedTo(least));
}

// Second stage of GetInstance(). InitListViews() goes first because Update(),
// ShowDaemonAnswering() and LoadPanel() call the controllers without testing for null.
void MainWindow::Event_Open()
{
    App::tracelog(QStringLiteral("MainWindow.Open"));
    InitListViews();
    RegisterForUpdates();
    // A daemon that went silent before the window opened is shown so from the start.
    if (!Status::GetInstance()->IsAnswering()) {
        ShowDaemonAnswering(false);
        SystemStatusContainer->ShowDaemonSilenceReason(Status::GetInstance()->SilenceReason(),
                                                       Status::GetInstance()->SilenceFrom());
        SystemStatusContainer->ShowDaemonHeldBack(Status::GetInstance()->HeldBack());
    }
    if (Status::GetInstance()->IsRefusing())
        ShowDaemonRefusing(true);
    SetMenuIcons();
    // MainNav::Open() had pushed Devices and BuildLayout() had chosen its page; this moves both to
    // Folders, with LoadPanel() releasing the Devices button.
    MainToolbar->FoldersItem->setChecked(true);
    LoadPanel(MainToolbar->FoldersItem);
    // The folder list starts with the keyboard focus rather than the search field: a caret
    // blinking in an empty field would repaint it twice a second while the window sits open.
    FoldersListbox->setFocus(Qt::OtherFocusReason);
    App::tracelog(QStringLiteral("exiting MainWindow.Open event") + Extensions::ToText(Extensions::EndOfLine::Platform));
}

void MainWindow::InitListViews()
{
    App::tracelog(QStringLiteral("MainWindow.InitListViews"));
    DevicesController = new DeviceListController(DevicesContainer->DevicesListbox());
    DevicesContainer->DevicesSearchField()->controller = DevicesController;
    DevicesContainer->DevicesListbox()->controller = DevicesController;

    FoldersController = new FolderListController(FoldersListbox);
    // The controller takes the view but does not bind itself to it, so both links back are set
    // here; otherwise neither the search field nor the list would know its controller.
    FoldersSearchField->controller = FoldersController;
    FoldersListbox->controller = FoldersController;

    // The invitation lists' controllers (the folder one first), linked; each loads its list once.
    InvitationLists::Attach(DeviceInvitesListbox, FolderInvitesListbox);
    FolderInvitesController = InvitationLists::FolderInvitesController();
    DeviceInvitesController = InvitationLists::DeviceInvitesController();

    // The invitation lists load again a little after opening, then the invitations icon.
    QPointer<ListController> devices(DeviceInvitesController);
    QPointer<ListController> folders(FolderInvitesController);
    // The controllers may be gone when the timers fire. A QPointer turns null when its object
    // goes, and qobject_cast gives null for that or for another type, so a late timer then does
    // nothing. With the window as context, the timers are dropped if it is destroyed first.
    QTimer::singleShot(5000, this, [devices] {
        App::RunGuarded([devices] {
            if (auto* list = qobject_cast<InviteListController*>(devices.data()))
                list->LoadInvites();
        });
    });
    QTimer::singleShot(5000, this, [folders] {
        App::RunGuarded([folders] {
            if (auto* list = qobject_cast<InviteListController*>(folders.data()))
                list->LoadInvites();
        });
    });
    // One second after the two reloads are started, so the icon can reflect what they brought if
    // they have finished by then.
    QTimer::singleShot(6000, this, [] { App::RunGuarded([] { tavrin::Invitations::SetInvitesIcon(); }); });

    // Ends the 7777 ms timer that BuildLayout() started. With it stopped, forced status requests
    // come from LoadPanel() when the Folders page is chosen, and from the daemon answering or
    // accepting requests again.
    ForcedFolderStatusUpdatesTimer->stop();
}

// One observer serves all seven sources: Update() tells their payloads apart by their keys. The
// configuration is asked for last, when every observer and signal connection is in place, so that
// its answer is not missed.
void MainWindow::RegisterForUpdates()
{
    App::tracelog(QStringLiteral("MainWindow.RegisterForUpdates"));
    Configuration* config = Configuration::GetInstance();
    config->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after config, before events"));
    Events::GetInstance()->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after events, before rejectedEvents"));
    RejectedEvents::GetInstance()->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after rejectedEvents, before errors"));
    Errors::GetInstance()->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after errors, before connections"));
    Connections::GetInstance()->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after connections, before diskstatus"));
    DiskStatus::GetInstance()->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after diskStatus, before status"));
    Status::GetInstance()->RegisterObserver(this);
    App::tracelog(QStringLiteral("   -- after status"));
    // What the lost events or the ended run said of the folders is asked for again once the
    // configuration read after them has rebuilt the rows.
    auto statusesLost = [this] {
        if (FoldersController)
            FoldersController->StatusesLost();
    };
    connect(Events::GetInstance(), &Events::eventsLost, this, statusesLost);
    connect(DaemonRun::GetInstance(), &DaemonRun::newRun, this, statusesLost);
    App::tracelog(QStringLiteral("   -- loading configuration"));
    config->RequestConfiguration();
    App::tracelog(QStringLiteral("exiting MainWindow.RegisterForUpdates"));
}

void MainWindow::SetMenuIcons()
{
    App::tracelog(QStringLiteral("MainWindow.SetMenuIcons"));
    MainMenuBar::SetIconsForAppearance(App::InDarkMode);
}

// A missing key leaves its part of the window as it was, while a key that is there is taken even
// if its value is 0 or empty. One payload can feed several parts: one with cpuPercent 2.5 and sys
// 1000 sets the processor and memory figures and touches no list.
void MainWindow::Update(const QVariantMap& payload)
{
    App::tracelog(QStringLiteral("MainWindow.Update"));
    if (App::IsClosing)
        return;
    // One lookup a key, by keys that are made once: a Latin-1 name would be made into a new
    // string for every lookup of every answer.
    const auto end = payload.cend();
    if (const auto in = payload.constFind(QStringLiteral("inBandwidthTotal")); in != end)
        SystemStatusContainer->SetDownloadRate(in->toString());
    if (const auto out = payload.constFind(QStringLiteral("outBandwidthTotal")); out != end)
        SystemStatusContainer->SetUploadRate(out->toString());
    if (const auto cpu = payload.constFind(QStringLiteral("cpuPercent")); cpu != end)
        SystemStatusContainer->SetCpu(cpu->toDouble());
    if (payload.contains(QStringLiteral("discoveryMethods")) || payload.contains(QStringLiteral("discoveryErrors")))
        SystemStatusContainer->SetDiscovery(payload);
    if (const auto sys = payload.constFind(QStringLiteral("sys")); sys != end)
        SystemStatusContainer->SetRam(sys->toLongLong());
    if (const auto myID = payload.constFind(QStringLiteral("myID")); myID != end)
        mMyID = myID->toString();
    // Folders are handled before errors so that, when a payload has both, the errors meet the
    // rebuilt rows.
    if (payload.contains(QStringLiteral("folders")))
        FoldersController->Update(payload);
    if (payload.contains(QStringLiteral("devices")))
        DevicesController->Update(payload);
    if (payload.contains(QStringLiteral("connections")))
        DevicesController->Update(payload);
    if (payload.contains(QStringLiteral("errors")))
        FoldersController->HandleErrors(payload);
    if (const auto answering = payload.constFind(QStringLiteral("daemonAnswering")); answering != end)
        ShowDaemonAnswering(answering->toBool());
    if (const auto refusing = payload.constFind(QStringLiteral("daemonRefusing")); refusing != end)
        ShowDaemonRefusing(refusing->toBool());
    // The source is read only along with a reason; when it is missing, the empty QVariant gives 0
    // and SilenceSource(0) is passed.
    if (const auto reason = payload.constFind(QStringLiteral("daemonSilenceReason")); reason != end)
        SystemStatusContainer->ShowDaemonSilenceReason(reason->toString(),
                                                       SilenceSource(payload.value(QStringLiteral("daemonSilenceSource")).toInt()));
    if (const auto heldBack = payload.constFind(QStringLiteral("daemonHeldBack")); heldBack != end)
        SystemStatusContainer->ShowDaemonHeldBack(heldBack->toString());
}

// Going silent greys folders and devices; coming back asks only for the folders. If the daemon
// answers but refuses, the request is left to ShowDaemonRefusing(false): silent, then answering
// and refusing, then accepting gives one request, at the last step.
void MainWindow::ShowDaemonAnswering(bool answering)
{
    // The dots and figures are the daemon's last answers: while it is silent none of them is
    // shown as current, and once it answers the folders are asked afresh (the devices and the
    // figures come back with the pollers' next answers).
    SystemStatusContainer->ShowDaemonAnswering(answering);
    if (answering) {
        // Every dot is grey now, whatever was asked during the silence or just before it; a
        // daemon that answers only to refuse is asked once it takes our requests.
        if (!Status::GetInstance()->IsRefusing())
            FoldersController->AskFolderStatusesAfresh();
        return;
    }
    FoldersController->ShowStatesUnknown();
    DevicesController->ShowStatesUnknown();
}

void MainWindow::ShowDaemonRefusing(bool refusing)
{
    // A daemon that refuses our requests tells us nothing either: shown as for a silence, with
    // the line saying what it is.
    SystemStatusContainer->ShowDaemonRefusing(refusing);
    // Makes the request that ShowDaemonAnswering(true) held back while the daemon refused; without
    // it the folders would stay grey until something else asked.
    if (!refusing) {
        FoldersController->AskFolderStatusesAfresh();
        return;
    }
    FoldersController->ShowStatesUnknown();
    DevicesController->ShowStatesUnknown();
}

// ---- pages ---------------------------------------------------------------------------------------

int MainWindow::CurrentPage() const
{
    return MainPagePanel->currentIndex();
}

// Changes page and buttons together, for clicks, menu commands and the opening. The action's
// object name picks the page; a null action or a name not listed leaves the page alone but still
// releases the buttons. FoldersController must exist, since choosing Folders asks for every
// folder's status.
void MainWindow::LoadPanel(QAction* item)
{
    const QString name = item ? item->objectName() : QString();
    if (name == QLatin1String("DevicesItem")) {
        MainPagePanel->setCurrentIndex(DevicesPage);
    } else if (name == QLatin1String("FoldersItem")) {
        MainPagePanel->setCurrentIndex(FoldersPage);
        FoldersController->ForceUpdateFolderStatuses();
    } else if (name == QLatin1String("ActivityItem")) {
        MainPagePanel->setCurrentIndex(ActivityPage);
    } else if (name == QLatin1String("InvitesItem")) {
        if (MainWindowHooks::Get().loadDeviceInvites)
            MainWindowHooks::Get().loadDeviceInvites();
        if (MainWindowHooks::Get().loadFolderInvites)
            MainWindowHooks::Get().loadFolderInvites();
        MainPagePanel->setCurrentIndex(InvitationsPage);
    }
    TogglingToolButtons = true;
    ToggleToolbarButtons(item);
    TogglingToolButtons = false;
}

void MainWindow::ToggleToolbarButtons(QAction* item)
{
    // A click on a checkable button flips it, so clicking the pushed Folders button would release
    // it; comparing with the chosen item pushes it again and releases the other. For InvitesItem
    // or a null item neither matches, and both end up released.
    for (QAction* button : MainToolbar->Buttons())
        button->setChecked(button == item);
}

bool MainWindow::_viewDevices_Action()
{
    // setChecked() does not emit triggered(), so the toolbar's handler stays silent and the page
    // has to be loaded explicitly. The two other view actions work the same way.
    MainToolbar->DevicesItem->setChecked(true);
    LoadPanel(MainToolbar->DevicesItem);
    return true;
}

bool MainWindow::_viewFolders_Action()
{
    MainToolbar->FoldersItem->setChecked(true);
    LoadPanel(MainToolbar->FoldersItem);
    return true;
}

bool MainWindow::_viewInvites_Action()
{
    // After MainNav::Open() this action is off the toolbar but still alive, so it can name the
    // page; Devices and Folders are both released.
    MainToolbar->InvitesItem->setChecked(true);
    LoadPanel(MainToolbar->InvitesItem);
    return true;
}

bool MainWindow::_FileClose_Action()
{
    // close() leads to closeEvent(), so the menu command ends in the same quit request as the
    // window's close button.
    close();
    return true;
}

// ---- folders page --------------------------------------------------------------------------------

void MainWindow::ForcedFolderStatusUpdatesTimer_Action()
{
    FoldersController->ForceUpdateFolderStatuses();
}

void MainWindow::FoldersAddButton_Action()
{
    if (MainWindowHooks::Get().addFolder)
        MainWindowHooks::Get().addFolder(QString());
}

// Offers the first dropped item as a new folder. Only that one is looked at: with a file first and
// a folder second, nothing is added. Items without a local path and plain files are ignored
// without a message.
void MainWindow::FoldersListbox_DropObject(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return;
    const QUrl first = data->urls().constFirst();
    if (!first.isLocalFile())
        return;
    const QFileInfo folder(first.toLocalFile());
    if (!folder.isDir())
        return;
    // The drop came from another application: this one comes to the front for the questions.
    Extensions::RaiseWindowOf(this);
    // cleanPath() gives one spelling for the nesting question and the new folder: /srv/a/../docs/
    // becomes /srv/docs. It works on the text only and does not resolve symbolic links.
    const QString path = QDir::cleanPath(folder.absoluteFilePath());
    if (!AskUserAcceptNesting(path))
        return;
    if (MainWindowHooks::Get().addFolder)
        MainWindowHooks::Get().addFolder(path);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (FoldersListbox && watched == FoldersListbox->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types. A drag
            // without URLs is not accepted here and goes on to the base class.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            drop->acceptProposedAction();
            const QMimeData* data = drop->mimeData();
            // The mime data belongs to the drop event and is valid only while that is handled, so
            // the work is done now and not posted for later.
            App::RunGuarded([this, data] { FoldersListbox_DropObject(data); });
            return true;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- closing -------------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Once closing is under way the window may go; without this test its close event would be
    // refused again and another quit requested.
    if (App::IsClosing) {
        event->accept();
        return;
    }
    // Closing the window is quitting the application, which asks for confirmation first.
    event->ignore();
    // Posted rather than called, so closeEvent() has returned before quitting starts. The
    // application is the context, so the request still runs if the window is destroyed meanwhile.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

} // namespace tavrin
