#pragma once

#include "base/ObserverInterface.h"

#include <QMainWindow>
#include <QPointer>
#include <QVariantMap>

class QAction;
class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tavrin {

class DeviceListController;
class DevicesContainerControl;
class FolderListController;
class ListController;
class ListSearchField;
class ListView;
class MainNav;
struct StartupHooks;
class SystemStatusContainerControl;

// The application's one main window: toolbar, the Devices / Folders / Activity / Invitations
// pages and the System Status panel. It observes the configuration client and the daemon
// pollers and routes each payload by its keys to the panel and the list controllers.
class MainWindow : public QMainWindow, public ObserverInterface {
    Q_OBJECT
public:
    // The open main window, made (and opened) on first use.
    static MainWindow* GetInstance();
    static bool HasInstance();
    // Tests only: closes and deletes the window.
    static void ResetForTests();

    ~MainWindow() override;

    void Update(const QVariantMap& payload) override;
    // The status poller's word that the daemon stopped or started answering again.
    void ShowDaemonAnswering(bool answering);
    void ShowDaemonRefusing(bool refusing);

    // Pages.
    enum Page { DevicesPage = 0, FoldersPage = 1, ActivityPage = 2, InvitationsPage = 3 };
    void LoadPanel(QAction* item);
    void ToggleToolbarButtons(QAction* item);
    bool _viewDevices_Action();
    bool _viewFolders_Action();
    bool _viewInvites_Action();
    bool _FileClose_Action();
    int CurrentPage() const;

    // Folders page.
    // A drop on the folder list: the first dropped item, when it is a folder, goes to the
    // add-folder window after the two nesting questions.
    void FoldersListbox_DropObject(const QMimeData* data);
    void ForcedFolderStatusUpdatesTimer_Action();
    void FoldersAddButton_Action();

    // Asked when the application is to quit: the confirmation box; true goes on.
    static bool ConfirmQuit();
    static QString kClosingMessage();
    // Said instead where quitting ends the daemon too (a start that is its sandbox's first process).
    static QString kClosingEndsSyncMessage();

    // Makes App's start-up show this window and ask before quitting.
    static void InstallStartupHooks(StartupHooks& hooks);

    FolderListController* FoldersController = nullptr;
    DeviceListController* DevicesController = nullptr;
    ListController* FolderInvitesController = nullptr;
    ListController* DeviceInvitesController = nullptr;
    bool TogglingToolButtons = false;

    MainNav* MainToolbar = nullptr;
    QStackedWidget* MainPagePanel = nullptr;
    ListSearchField* FoldersSearchField = nullptr;
    QLabel* FoldersSearchCanvas = nullptr;
    QPushButton* FoldersAddButton = nullptr;
    ListView* FoldersListbox = nullptr;
    ListView* DeviceInvitesListbox = nullptr;
    ListView* FolderInvitesListbox = nullptr;
    DevicesContainerControl* DevicesContainer = nullptr;
    SystemStatusContainerControl* SystemStatusContainer = nullptr;
    QLabel* LogoCanvas = nullptr;
    QTimer* ForcedFolderStatusUpdatesTimer = nullptr;
    // The Activity and Invitations pages, for the activity lists to fill.
    QWidget* ActivityPageContainer = nullptr;
    QWidget* InvitationsPageContainer = nullptr;
    QAction* viewDevices = nullptr;
    QAction* viewFolders = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow();
    void BuildLayout();
    void Event_Open();
    void InitListViews();
    void RegisterForUpdates();
    void SetMenuIcons();
    void adjustLinuxUI();

    static QPointer<MainWindow>& Slot();
};

} // namespace tavrin
