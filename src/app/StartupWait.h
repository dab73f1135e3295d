#pragma once

#include "widgetkit/MessageBoxes.h"

#include <QObject>
#include <QPointer>

#include <functional>

class StartupWaitWindow;

namespace tavrin {
class DaemonStartWait;
} // namespace tavrin

// The start-up's daemon step (StartupHooks::startDaemon): a window says at once what the
// application waits for; a moment later (the window on the screen first) the daemon is installed
// and loaded, and the wait runs on the event loop. Once the daemon answers, the window goes and
// the start-up goes on. A failure closes the window and shows one message with its cause, Try
// Again (the default) and Quit. So does a port that another program holds, but that message goes by itself
// once the port is free, and the wait goes on.
class StartupWait : public QObject {
    Q_OBJECT
public:
    // How long the window is given to reach the screen before the installation runs.
    static constexpr int kInstallDelayMs = 100;
    // The kind of the message about a held port, which goes when the port is free.
    static constexpr const char* kPortHeldKind = "startup.port-held";

    static void Run(std::function<void()> proceed);
    // What the user chose in a box of the start-up; Gone: the box went with no choice made, by
    // itself (its grounds went) or put away (Escape, closed), and the start goes on.
    enum class Choice { TryAgain, Quit, Gone };
    // The box about another program on the daemon's port, of kPortHeldKind; also shown when that
    // happens at a later start of the daemon. Like the failure's box it comes by itself, so Try
    // Again is its default, with the focus: a Return typed as it appears goes on, not quits. It
    // says the start goes on by itself, so Escape and closing it only put it away: Quit quits.
    static Choice AskAboutHeldPort(const QString& cause);
    // The window while it shows, and the wait while it runs, for tests.
    static StartupWaitWindow* Window();
    static const tavrin::DaemonStartWait* Wait();

private:
    explicit StartupWait(std::function<void()> proceed);
    void ShowWindow();
    void CloseWindow();
    void OnFailed(const QString& cause);
    // The first line of the failure's box: that the daemon cannot be started, or, when it runs
    // and only its config.xml cannot be read or is damaged, that.
    QString FailureHeading() const;
    void OnPortHeld(const QString& cause);
    void TryAgain();
    void Proceed();
    // Quit from the wait's window: a start whose wait a box has already said why of ends saying
    // what that box said, as the box's Quit would have ended it.
    void QuitWaiting();

    std::function<void()> mProceed;
    tavrin::DaemonStartWait* mWait = nullptr;
    QPointer<StartupWaitWindow> mWindow;
    // The daemon answered while the message about its port was still on the screen.
    bool mReadyWhileAsking = false;
    // Why tavrind has not come up, as the last box said it; "" before any.
    QString mCause;
};
