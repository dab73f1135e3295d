#pragma once

#include "daemonclient/FolderDBWindow.h"
#include "base/ObserverHook.h"
#include "base/ObserverInterface.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class QTabWidget;

namespace tavrin {

class BytesLabel;
class Configuration;
class DeviceListItem;
class DeviceProgressListController;
class EventItem;
class FileProgressListController;
class Folder;
class FolderDBNeedSocket;
class FolderDBNeedTimer;
class FolderDBStatusSocket;
class FolderDBStatusTimer;
class ListView;
class PausedCover;
class Status;

} // namespace tavrin

// The status window of one synchronised folder: its facts (name, ID, path, last scan, last file
// received), its file and size counts on this device and across the cluster with their
// differences, the devices it is shared with and their connection dots, a pause / resume button,
// and two progress pages: Receiving (each file pulled for the folder) and Sending (each remote
// device's completion of the folder).
//
// While open it polls the folder's database status (at once, then every 3000 ms) and its needed
// files (every 2000 ms while the folder is not in sync) through pollers of its own, and observes
// the shared folder statistics poller. Closing it, by its button or by File > Close, stops and
// releases its pollers, leaves the statistics poller (which stops with the last window), takes
// the Receiving list off the event stream and takes the window out of FolderCalls::FolderStatusWindows;
// no answer reaches it afterwards. Any number may be open, also several for one folder.
// The class lives outside the namespace tavrin, where the application object's list of open
// windows and the window hooks name it.
class FolderStatusWindow : public QMainWindow, public ObserverInterface, public tavrin::FolderDBWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 1032;
    static constexpr int kHeight = 539;
    static constexpr int kTabSwitchPeriodMs = 2000;
    static constexpr int kNeedPeriodMs = 2000;

    // Builds and wires a window for the folder's configuration entry (not shown yet).
    explicit FolderStatusWindow(const QVariantMap& folderEntry);
    ~FolderStatusWindow() override;

    // Builds a window for the folder and shows it; the folder list's View Status command and
    // row action. A window that cannot be built is reported to the user; nullptr then.
    static FolderStatusWindow* Open(const QVariantMap& folderEntry);
    // Hands a FolderCompletion event's data to the Sending list of every open window of the folder.
    static void HandleFolderCompletion(const QString& folderID, const tavrin::EventItem& event);

    // ---- state ----
    QVariantMap folder;
    QString folderID;
    bool folderIsSynced = false;
    QHash<QString, int> deviceRowLookupDict;
    std::unique_ptr<tavrin::FileProgressListController> progressListController;
    std::unique_ptr<tavrin::DeviceProgressListController> deviceProgressController;
    std::unique_ptr<tavrin::FolderDBStatusSocket> dbStatusSocket;
    std::unique_ptr<tavrin::FolderDBStatusTimer> dbStatusTimer;
    std::unique_ptr<tavrin::FolderDBNeedSocket> dbNeedSocket;
    std::unique_ptr<tavrin::FolderDBNeedTimer> dbNeedTimer;
    // The configuration's current record of the folder; none once it left the configuration.
    std::shared_ptr<tavrin::Folder> folderObject() const;
    // The whole help tag of LastChange as plain text (the tooltip shows it escaped).
    QString lastChangeHelpTag;
    // Closed: the pollers are gone and nothing reaches the window any more.
    bool IsTornDown() const { return mTornDown; }

    // ---- operations ----
    void ClearFieldContents();
    void LoadFolderData(const QVariantMap& entry);
    void LoadDeviceList(const QVariantMap& entry);
    // Name (or the ID when the name is empty) in ascending order, letter case ignored.
    static qint64 SortDevicesByName(const tavrin::DeviceListItem& first, const tavrin::DeviceListItem& second);
    void updateDeviceStatus(const QString& deviceID, const QString& status);
    void setPausedStatus(bool paused);
    // The status poller's word that the daemon stopped or started answering: while it is silent
    // the progress rows and the figures are greyed and DaemonSilentLabel says so; its first answer
    // brings them back and asks the folder's status and needed files at once.
    void ShowDaemonAnswering(bool answering);
    void PauseFolder();
    void ResumeFolder();
    // The statistics payload (keyed by folder ID): last file received and last scan.
    void Update(const QVariantMap& payload) override;
    // A database status answer: counts, sizes and the in-sync decision.
    void UpdateStateNumbers(const QVariantMap& status) override;
    void HandleDBNeedUpdate(const QVariantMap& page) override;
    QString PolledFolderID() const override { return folderID; }
    bool FolderIsSynced() const override { return folderIsSynced; }

    // ---- control handlers ----
    bool DevicesListbox_CellTextPaint(QPainter& g, int row, int column, const QRect& cell);
    bool DevicesListbox_CellBackgroundPaint(QPainter& g, int row, int column, const QRect& cell);
    void PauseFolderButton_Action();
    void PauseFolderButton_Open();
    void ProgressListbox_Open();
    void SendingProgressListbox_Open();
    void ListboxPausedCover_Open();
    void SetTabPanelOnActivity_Action();
    bool _FileClose_Action();

    // ---- controls ----
    QGroupBox* FolderInfoGroupBox = nullptr;
    QLabel* FolderCanvas = nullptr;
    QLabel* NameLabel = nullptr;
    QLabel* FolderName = nullptr;
    QLabel* FolderIDLabel = nullptr;
    QLabel* FolderIDText = nullptr;
    QLabel* PathLabel = nullptr;
    QLabel* Path = nullptr;
    QLabel* LastScanLabel = nullptr;
    QLabel* LastScan = nullptr;
    QLabel* LastChangeLabel = nullptr;
    QLabel* LastChange = nullptr;
    QFrame* FiguresSeparator = nullptr;
    QLabel* GlobalFoldersCanvas = nullptr;
    QLabel* FilesLabel = nullptr;
    QLabel* ThisDeviceLabel = nullptr;
    QLabel* GlobalLabel = nullptr;
    QLabel* DifferenceLabel = nullptr;
    QLabel* FilesDeviceValue = nullptr;
    QLabel* FilesGlobalValue = nullptr;
    QLabel* FilesDifferenceValue = nullptr;
    QLabel* LocalHddCanvas = nullptr;
    QLabel* SizeLabel = nullptr;
    QLabel* SizeThisDeviceLabel = nullptr;
    QLabel* SizeGlobalLabel = nullptr;
    QLabel* SizeDifferenceLabel = nullptr;
    tavrin::BytesLabel* SizeDeviceValue = nullptr;
    tavrin::BytesLabel* SizeGlobalValue = nullptr;
    tavrin::BytesLabel* SizeDifferenceValue = nullptr;
    QFrame* DevicesSeparator = nullptr;
    QLabel* DevicesLabel = nullptr;
    QPushButton* PauseFolderButton = nullptr;
    tavrin::ListView* DevicesListbox = nullptr;
    QTabWidget* ProgressTabs = nullptr;
    tavrin::ListView* ProgressListbox = nullptr;
    tavrin::ListView* SendingProgressListbox = nullptr;
    tavrin::PausedCover* ListboxPausedCover = nullptr;
    // Beside the progress tabs, shown only while the daemon does not answer.
    QLabel* DaemonSilentLabel = nullptr;
    QTimer SetTabPanelOnActivity;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    QLabel* MakeLabel(const QString& name, const QString& text, const QRect& place);
    // Widens the captions of the counts and sizes to their texts where these need it.
    void FitFigureCaptions();
    QLabel* MakeValue(const QString& name, const QRect& place);
    QFrame* MakeSeparator(const QString& name, const QRect& place);
    tavrin::ListView* MakeProgressList(const QString& name, const QString& firstHeading);
    void AddMenuHandlers();
    void Wire();
    // The close: pollers, statistics observer, event stream, open-window list. Runs once.
    void Event_Close();
    // Lays the cover over the progress area of the shown page.
    void PlaceCover();
    void ApplyLayout();
    // The published configuration: the window closes once its folder is no longer in it, and
    // shows the folder paused or not as the configuration holds it (an edit still waiting for the
    // daemon is not shown as made).
    void FollowConfiguration(const QVariantMap& configuration);
    bool CloseIfFolderLeft(const QVariantMap& configuration);

    QWidget* mContent = nullptr;
    bool mTornDown = false;
    // While the daemon is silent no device is shown as connected.
    bool mDaemonSilent = false;
    bool mShownPaused = false;
    QPointer<tavrin::Configuration> mConfiguration;
    std::unique_ptr<ObserverHook> mConfigurationHook;
    QPointer<tavrin::Status> mStatus;
    std::unique_ptr<ObserverHook> mStatusHook;
};
