#pragma once

#include "base/LogLevels.h"
#include "base/StartupHooks.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

class AppData;

namespace tavrin {
struct WindowHooks;
class Configuration;
class Device;
class Logger;
} // namespace tavrin

namespace Updater {
class UpdateInstaller;
} // namespace Updater

// The application's state that every room reads, kept in static members so code (and tests) can
// reach it with or without an application object: version, flags, the start-up and window hooks,
// the trace log, the application log and the guard of event handlers. The application object
// itself (AppShell), the message boxes (MessageBoxes), the invitations (Invitations), the folder
// call-backs (FolderCalls) and the menu commands (MenuCommands) live in the rooms they need.
class App {
public:
    App() = delete;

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
    // The signed-in user's e-mail address, written by the sign-in window.
    static inline QString emailAddress;
    // Partner set-up state.
    static inline QString PartnerDeviceID;
    static inline bool PartnerFolderExists = false;
    static inline std::shared_ptr<tavrin::Device> initialDevice;
    // Written by the Preferences command.
    static inline bool advancedPrefsAvailable = false;
    // The update component's debugging boxes; nothing sets it.
    static inline bool updateDebugBoxes = false;
    // A prepared update (Updater::StartUpdate); released first thing on close, which starts it.
    static inline std::shared_ptr<Updater::UpdateInstaller> UpdateInstaller;
    // Recipients of the exception report, separated by "; ". The environment variable
    // TAVRIN_REPORT_ADDRESSES replaces the default.
    static QString reportAddresses();

    // The daemon's home folder "com.tavrin.tavrind" in the application-support folder, made when
    // missing; empty when it neither exists nor can be made.
    static QString supportFolder();
    static QString supportFolderName() { return QStringLiteral("com.tavrin.tavrind"); }

    // The start-up steps that other subsystems provide.
    static tavrin::StartupHooks& Hooks();
    // Windows and components that the commands reach once they exist.
    static tavrin::WindowHooks& Windows();

    // ---- Shut-down ----
    // A quit has been confirmed: sets IsClosing and answers false (the quit goes on).
    static bool Event_CancelClose();
    // A confirmed quit with an exit code: IsClosing, then the event loop ends.
    static void RequestQuit(int exitCode = 0);
    // Does nothing (message boxes and the main window call it as they open).
    static void BringWindowToFront(QWidget* window);

    // ---- Failures ----
    // The exception report: CRITICAL log entry, the report shown to the user (warning box, the
    // report window, the mail on "Send": the shell installs it), then a quit with exit code 0.
    // Returns true once the quit has been requested.
    static bool Event_UnhandledException(const std::exception& e);
    static bool Event_UnhandledException(const QString& className, const QStringList& frames,
                                         const QString& message = QString());
    // Runs one handler at an event boundary; whatever it throws becomes the exception report.
    static void RunGuarded(const std::function<void()>& handler);
    // Shows the report of an unhandled failure (its text and the failure's class name) and
    // returns once the user is done with it. Empty: the report is only traced and logged.
    using ExceptionReportHook = std::function<void(const QString& crashText, const QString& className)>;
    static void SetExceptionReport(ExceptionReportHook report);

    // ---- Logs ----
    static void initLogging();
    static void initTraceLog();
    // One trace line (time, TAB, text); safe to call at any time, with or without an App.
    static void tracelog(const QString& text);
    // One application-log entry stamped now. Before initLogging: NilObjectException.
    static void Log(const QString& message, tavrin::LogLevels severity);
    static void Log(const QByteArray& message, tavrin::LogLevels severity);

    // ---- Application data ----
    // The application's own named dictionaries in appdata.json, made on first use.
    static AppData& Data();

    // Tests only: every property of this class back to its start value, hooks cleared, logs
    // reset. The rooms above keep their own resets.
    static void ResetForTests();

private:
    static ExceptionReportHook& exceptionReport();
    static inline bool mReporting = false;
};
