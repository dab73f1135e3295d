#pragma once

#include <QApplication>
#include <QString>

class QWidget;

// The application object: start-up and shut-down, the platform's events, and the hooks that
// connect the rooms below it. The state every room reads is App's (base/App.h).
class AppShell : public QApplication {
    Q_OBJECT
public:
    AppShell(int& argc, char** argv);
    ~AppShell() override;

    // The running AppShell, or nullptr (tests run on a plain QApplication).
    static AppShell* instance();

    // ---- Start-up and shut-down ----
    // Why the profile's path cannot be used as the environment gives it (not UTF-8, or "." or ".."
    // in it), for every command that takes the profile, in the words of what it was to do; "" when
    // it can.
    enum class ProfileUse { Start, Unload };
    static QString ProfileRefusal(ProfileUse use = ProfileUse::Start);
    // False, once the user has been told why (ProfileRefusal): nothing may start then, or it would
    // make a new profile in another folder. Runs before anything touches the profile.
    static bool ProfileCanBeReached();
    // False, once the user has been told why, when the profile's folder or its Library belongs to
    // another user or others can change it: nothing is made in it then. Makes them when missing.
    static bool ProfileIsOurs();
    // Says why this start ends: on the terminal and in one stop box.
    static void SayCannotStart(const QString& text);
    // Runs Event_Open once the event loop runs.
    void ScheduleOpen();
    // The start-up sequence. It catches nothing but a damaged config.xml met by the partner
    // set-up (shown with Quit): a failing step ends it and the failure goes on to the caller (from
    // ScheduleOpen: the unhandled-exception report). With a startDaemon hook the steps after the
    // daemon's launch run once the daemon answers (Event_OpenDaemonReady).
    void Event_Open();
    static void Event_OpenDaemonReady();
    // Closing: releases the prepared update and closes the trace file.
    static void Event_Close();
    // Stores the current dark-appearance state in App::InDarkMode.
    static void Event_AppearanceChanged();
    // "GURL" (a URL opened with the application): shows the percent-decoded URL in a plain box
    // and answers true; any other class answers false.
    static bool Event_HandleAppleEvent(const QString& classCode, const QString& directObject);

    // ---- Daemon launch ----
    static void InstallTavrind();
    // Loads the daemon's agent (failures dropped) and makes the 60 s reload timer once.
    static void LaunchTavrind();
    static constexpr int kLaunchTavrindIntervalMs = 60000;

    // ---- Windows of the start-up ----
    // Shows the sign-in window modally; failures are traced, shown in the sign-in error box and
    // passed on.
    static void ShowLogin();
    static void ShowMainWindow();
    // The window ShowMainWindow shows: the main window once it exists, else the placeholder;
    // nullptr before either.
    static QWidget* MainWindowShown();
    // Shows the partner set-up window modally; requests no restart. Failures go to the caller.
    static void SetUpPartnerFolder();

    // Tests only: the application's state in every room back to its start value, hooks cleared,
    // logs reset.
    static void ResetForTests();

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

private:
    static void LaunchTavrindFromTimer();
};
