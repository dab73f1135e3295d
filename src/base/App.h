#pragma once

#include "base/LogLevels.h"
#include "base/StartupHooks.h"
#include "base/AlertType.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QMap>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class FolderStatusWindow;

class AppData;

namespace tavrin {
struct WindowHooks;
class ActivityTracker;
class Configuration;
class Device;
class DeviceInvite;
class EventItem;
class FolderInvite;
class Logger;
} // namespace tavrin

namespace Vanu {
class UpdateInitiater;
} // namespace Vanu

// The application object. Process-wide state that every subsystem reads is kept in static
// members, so code (and tests) can reach it with or without an App instance; the same goes for
// the trace log, the application log and the message boxes.
// One header, a group of sources, each in the lowest folder whose classes it uses: the state in
// base/App.cpp; the message boxes and the failure report in widgetkit/AppMessageBoxes.cpp; the
// invitations in ui/activity/AppInvitations.cpp; the folder call-backs in
// ui/folderstatus/AppFolderCalls.cpp; start-up, events and menu commands in app/AppShell.cpp and
// app/AppCommands.cpp. Nothing here is defined in a folder above the rooms that call it.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // The running App, or nullptr (tests run on a plain QApplication).
    static App* instance();

    // ---- Version ----
    static constexpr int MajorVersion = 2;
    static constexpr int MinorVersion = 0;
    static constexpr int BugVersion = 0;
    // 0 development, 1 alpha, 2 beta, 3 final.
    static constexpr int StageCode = 3;
    static constexpr int NonReleaseVersion = 598;
    // "2.0.0"; a development build adds "." and the non-release number.
    static QString fullVersionString();
    static QString fullVersionString(int stageCode, int nonReleaseVersion);
    // The build date as six digits, year, month and day: "211010" for 10 October 2021.
    static QString BuildDateShortText(const QDateTime& buildDate);

    // ---- Process-wide properties ----
    // Set once a quit is confirmed: pollers stop sending, subjects stop publishing, the
    // application log drops entries. Never goes back to false.
    static inline bool IsClosing = false;
    // The dark appearance is on (from the palette; refreshed on palette change; tests may set it).
    static inline bool InDarkMode = false;
    // The configuration client, stored by the start-up sequence.
    static inline tavrin::Configuration* config = nullptr;
    // The application log, stored by initLogging.
    static inline tavrin::Logger* logging = nullptr;
    // Tracing switch: on right after the trace file is made, off after 5000 trace calls.
    static inline bool tracingOn = false;
    // The repeating launch-agent reload timer, made by the first LaunchTavrind.
    static inline QTimer* LaunchTavrindTimer = nullptr;
    // The open folder status windows; each adds itself when built and removes itself on close.
    static inline QList<FolderStatusWindow*> FolderStatusWindows;
    // The signed-in user's e-mail address, written by the sign-in window.
    static inline QString emailAddress;
    // Partner set-up state.
    static inline QString GlintWerkDeviceID;
    static inline bool GlintWerkFolderExists = false;
    static inline std::shared_ptr<tavrin::Device> initialDevice;
    // Written by the Preferences command.
    static inline bool advancedPrefsAvailable = false;
    // The update component's debugging boxes; nothing sets it.
    static inline bool vanuDebug = false;
    // A prepared update (Vanu::StartUpdate); released first thing on close, which starts it.
    static inline std::shared_ptr<Vanu::UpdateInitiater> UpdateInitiater;
    // Recipients of the exception report, separated by "; ". The environment variable
    // TAVRIN_REPORT_ADDRESSES replaces the default.
    static QString reportAddresses();

    // The daemon's home folder "com.tavrin.tavrind" in the application-support folder, made when
    // missing; empty when it neither exists nor can be made.
    static QString supportFolder();
    static QString supportFolderName() { return QStringLiteral("com.tavrin.tavrind"); }

    // The start-up steps that other subsystems provide.
    static tavrin::StartupHooks& Hooks();

    // ---- Start-up and shut-down ----
    // Runs Event_Open once the event loop runs.
    void ScheduleOpen();
    // The start-up sequence. It catches nothing but a damaged config.xml met by the partner
    // set-up (shown with Quit): a failing step ends it and the failure goes on to the caller (from
    // ScheduleOpen: the unhandled-exception report). With a startDaemon hook the steps after the
    // daemon's launch run once the daemon answers (Event_OpenDaemonReady).
    void Event_Open();
    static void Event_OpenDaemonReady();
    // A quit has been confirmed: sets IsClosing and answers false (the quit goes on).
    static bool Event_CancelClose();
    // Closing: releases the prepared update and closes the trace file.
    static void Event_Close();
    // Stores the current dark-appearance state in InDarkMode.
    static void Event_AppearanceChanged();
    static bool SystemDarkAppearance();
    // "GURL" (a URL opened with the application): shows the percent-decoded URL in a plain box
    // and answers true; any other class answers false.
    static bool Event_HandleAppleEvent(const QString& classCode, const QString& directObject);
    // A confirmed quit with an exit code: IsClosing, then the event loop ends (Event_Close runs).
    static void RequestQuit(int exitCode = 0);
    // Does nothing (message boxes and the main window call it as they open).
    static void BringWindowToFront(QWidget* window);

    // ---- Failures ----
    // The exception report: CRITICAL log entry, warning box, the report window, the mail on
    // "Send", then a quit with exit code 0. Returns true once the quit has been requested.
    static bool Event_UnhandledException(const std::exception& e);
    static bool Event_UnhandledException(const QString& className, const QStringList& frames,
                                         const QString& message = QString());
    // Runs one handler at an event boundary; whatever it throws becomes the exception report.
    static void RunGuarded(const std::function<void()>& handler);

    // ---- Logs ----
    static void initLogging();
    static void initTraceLog();
    // One trace line (time, TAB, text); safe to call at any time, with or without an App.
    static void tracelog(const QString& text);
    // One application-log entry stamped now. Before initLogging: NilObjectException.
    static void Log(const QString& message, tavrin::LogLevels severity);
    static void Log(const QByteArray& message, tavrin::LogLevels severity);

    // ---- Daemon launch ----
    static void InstallTavrind();
    // Loads the daemon's agent (failures dropped) and makes the 60 s reload timer once.
    static void LaunchTavrind();
    static constexpr int kLaunchTavrindIntervalMs = 60000;

    // ---- Message boxes (all through the modal seam) ----
    // At most one box of a kind is open at a time: a box like one still open is not shown again.
    static void ShowAlert(tavrin::AlertType type, const QString& message);
    // The same with a kind of the caller's (one box per kind, whatever its text): "tell the user once".
    static void ShowAlertOfKind(const QString& kind, tavrin::AlertType type, const QString& message);
    static void ShowInfo(const QString& message);
    static void ShowWarning(const QString& message);
    static void ShowStop(const QString& message);
    // Empty captions fall back to the localised OK and Cancel texts. True: the action button.
    static bool ShowQuestion(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                             tavrin::AlertType type);
    static bool ShowConfirm(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                            tavrin::AlertType type);
    static void ShowLoginErrorAlert(const QString& message, bool showPortalButton);
    // Shows the sign-in window modally; failures are traced, shown in the sign-in error box and
    // passed on.
    static void ShowLogin();
    static void ShowMainWindow();
    // Shows the partner set-up window modally; requests no restart. Failures go to the caller.
    static void SetUpGlintWerkFolder();
    // ---- Invitations and activity (ui/activity) ----
    // Pending invitations, in order of first arrival; kept in memory only.
    static inline QList<std::shared_ptr<tavrin::DeviceInvite>> DeviceInvites;
    static inline QList<std::shared_ptr<tavrin::FolderInvite>> FolderInvites;
    // The activity tracker, made on first use.
    static tavrin::ActivityTracker* Activity();
    // Shows the add window for the invitation modally, then drops an accepted invitation from
    // its pending list. A folder configured here already is shared with the inviting device at
    // once instead.
    static void AcceptDeviceInvite(const std::shared_ptr<tavrin::DeviceInvite>& invite);
    static void AcceptFolderInvite(const std::shared_ptr<tavrin::FolderInvite>& invite);
    // Record, refresh or drop an invitation from a DeviceRejected / FolderRejected event.
    static void HandleDeviceInvite(const tavrin::EventItem& event);
    static void HandleFolderInvite(const tavrin::EventItem& event);
    static void DeleteDeviceInvite(const QString& deviceID);
    static void DeleteFolderInvite(const QString& folderID, const QString& deviceID);
    // Hands a FolderCompletion event to the open folder status windows of its folder.
    static void HandleFolderCompletionEvent(const tavrin::EventItem& event);
    // Refresh of the invitations indicator: nothing to do.
    static void SetInvitesIcon() {}

    // Tests only: every property back to its start value, hooks cleared, logs reset.
    static void ResetForTests();
    // Tests only: the menu commands' and update settings' state back to its start value.
    static void ResetCommandsForTests();

    // ---- Menu bar and menu commands ----
    // Binds the fourteen command names to the handlers below (once, after the menu bar exists).
    static void _ApplicationAddMenuHandlers();
    static bool _ActionsAddtqignorefiles_Action();
    static bool _ActionsPause_Action();
    static bool _ActionsRemoveFolderIcons_Action();
    static bool _ActionsRestart_Action();
    static bool _ActionsSetFolderIcon_Action();
    static bool _ActionsTest_Action();
    static bool _emailDeviceID_Action();
    static bool _HelpAbout_Action();
    static bool _HelpFAQ_Action(int index);
    static bool _HelpSupport_Action();
    static bool _openAdminPortal_Action();
    static bool _Preferences_Action();
    static bool _showDeviceID_Action();
    static bool _viewActivity_Action();
    // Opens a new mail (through the modal seam) whose subject and body carry this device's ID.
    static void SendDeviceIdByEmail();
    // The support site's home page (FAQ and support); TAVRIN_SUPPORT_URL replaces the default.
    static QString SupportSiteUrl();
    // The support e-mail address of the About window.
    static QString SupportEmailAddress();
    // The hidden event-watcher window, when one has been made.
    static inline QPointer<QWidget> eventWatcher;
    // The live state of the Shift key (tests replace the probe).
    static bool ShiftKeyDown();
    static inline std::function<bool()> shiftKeyProbeForTests;
    // Windows and components that the commands reach once they exist.
    static tavrin::WindowHooks& Windows();

    // ---- Folder and device call-backs ----
    // Sets the folder's paused flag in the configuration and shows it in every window that
    // shows the folder. Never fails to the caller.
    static void PauseOrResumeFolder(const QString& folderID, bool pause);
    // Opens an existing folder in the file manager (through the modal seam).
    static void RevealFolderOnDisk(const QString& path);
    // Passes a device's status word to every open folder status window. Never fails.
    static void updateDeviceStatusAppWide(const QString& deviceID, const QString& status);

    // ---- Update settings ----
    // Key to value, from updateconfig.txt; none until read and after a failed read.
    static inline std::optional<QMap<QString, QString>> updateConfig;
    static inline QString mPrefFolder;
    // Reads the support folder's updateconfig.txt (installing the bundle's copy when there is
    // none). The public key is always the bundle's. True when the settings were read.
    static bool loadUpdateConfig();
    static void VanuCheckForUpdates();
    // After a relaunch by the update: tells whether the last update succeeded or failed.
    static void VanuShowUpdateResults();

    // ---- Application data ----
    // The application's own named dictionaries in appdata.json, made on first use.
    static AppData& Data();

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

private:
    static void sendExceptionReport(const QString& crashText, const QString& className);
    static void LaunchTavrindFromTimer();

    static inline bool mReporting = false;
};
