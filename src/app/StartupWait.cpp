#include "app/StartupWait.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "app/AppShell.h"
#include "app/DaemonPortWatch.h"
#include "app/StartupWaitWindow.h"
#include "daemonclient/DaemonWake.h"
#include "single/LaunchAgentLoader.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/LaunchControl.h"
#include "widgetkit/ModalSeam.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using tavrin::DaemonStartWait;

namespace {
bool sQuitOnLastWindowClosed = true;

QPointer<StartupWait>& current()
{
    static QPointer<StartupWait> wait;
    return wait;
}
} // namespace

void StartupWait::Run(std::function<void()> proceed)
{
    delete current().data();
    // While only the wait window or its message shows, closing one must not end the application.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        sQuitOnLastWindowClosed = gui->quitOnLastWindowClosed();
        gui->setQuitOnLastWindowClosed(false);
    }
    auto* wait = new StartupWait(std::move(proceed));
    current() = wait;
    wait->ShowWindow();
    QTimer::singleShot(kInstallDelayMs, wait, [wait] {
        App::RunGuarded([wait] {
            // From before the launch, so the daemon's very first words count.
            wait->mWait->Start(tavrin::DaemonWake::StartWaitMs());
            AppShell::InstallTavrind();
            AppShell::LaunchTavrind();
        });
    });
}

StartupWaitWindow* StartupWait::Window()
{
    return current() ? current()->mWindow.data() : nullptr;
}

const DaemonStartWait* StartupWait::Wait()
{
    return current() ? current()->mWait : nullptr;
}

StartupWait::StartupWait(std::function<void()> proceed)
    : QObject(QCoreApplication::instance()), mProceed(std::move(proceed))
{
    mWait = new DaemonStartWait(this);
    connect(mWait, &DaemonStartWait::ready, this, [this] {
        App::tracelog(QStringLiteral("Start-up: tavrind answers"));
        CloseWindow();
        if (tavrin::ModalSeam::IsOpen(QLatin1String(kPortHeldKind))) {
            // The message's own loop runs this: the start-up goes on once that message is gone.
            mReadyWhileAsking = true;
            tavrin::MessageBoxes::Withdraw(QLatin1String(kPortHeldKind));
            return;
        }
        Proceed();
    });
    connect(mWait, &DaemonStartWait::failed, this,
            [this](const QString& cause) { App::RunGuarded([&] { OnFailed(cause); }); });
    connect(mWait, &DaemonStartWait::portHeld, this,
            [this](const QString& cause) { App::RunGuarded([&] { OnPortHeld(cause); }); });
    connect(mWait, &DaemonStartWait::portFreed, this, [this] {
        mCause.clear();
        App::tracelog(QStringLiteral("Start-up: tavrind's port is free again"));
        tavrin::MessageBoxes::Withdraw(QLatin1String(kPortHeldKind));
    });
}

void StartupWait::Proceed()
{
    // The rest of the start-up runs its modal windows from here: not inside the wait's slot.
    QTimer::singleShot(0, this, [this] {
        const auto proceed = mProceed;
        deleteLater();
        // From here on a port taken at a later start of the daemon is named as at this one.
        DaemonPortWatch::Install();
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            gui->setQuitOnLastWindowClosed(sQuitOnLastWindowClosed);
        proceed();
    });
}

void StartupWait::ShowWindow()
{
    if (!mWindow) {
        mWindow = new StartupWaitWindow(DaemonStartWait::WaitingText());
        mWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(mWindow, &StartupWaitWindow::quitRequested, this, &StartupWait::QuitWaiting);
        connect(mWindow, &QDialog::rejected, this, &StartupWait::QuitWaiting);
    }
    mWindow->show();
    mWindow->raise();
}

void StartupWait::CloseWindow()
{
    if (!mWindow)
        return;
    disconnect(mWindow, nullptr, this, nullptr);
    mWindow->hide();
    mWindow->deleteLater();
    // A question box shown next runs its own loop, in which the deferred delete does not happen:
    // the next ShowWindow must make a new window, not show this one again.
    mWindow = nullptr;
}

void StartupWait::QuitWaiting()
{
    if (mCause.isEmpty()) {
        App::RequestQuit(0);
        return;
    }
    const QString said = QStringLiteral("tavrin ends before tavrind came up; as last seen: ") + mCause;
    App::tracelog(said);
    std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
    App::RequestQuit(1);
}

void StartupWait::OnFailed(const QString& cause)
{
    mCause = cause;
    App::tracelog(QStringLiteral("Start-up: tavrind did not come up: ") + cause);
    CloseWindow();
    // Try Again is the default: a Return typed once the user mended the cause tries again.
    const bool tryAgain = tavrin::MessageBoxes::ShowQuestion(FailureHeading() + QStringLiteral("\n\n") + cause,
                                                             QStringLiteral("Try Again"), QStringLiteral("Quit"), tavrin::AlertType::Stop);
    if (!tryAgain) {
        App::RequestQuit(1);
        return;
    }
    if (App::IsClosing)
        return;
    TryAgain();
}

QString StartupWait::FailureHeading() const
{
    // A daemon that runs was started: what fails is that its configuration file, which names
    // where it answers, cannot be read or is damaged (the cause names the file and why), as the
    // wait found it: the file is not read again here.
    if (mWait->ConfigUnusable() && tavrin::platform::LaunchAgentLoader::ProgramPid(tavrin::LaunchControl::Label()) > 0)
        return QStringLiteral("tavrind, the sync daemon, runs, but tavrin cannot read its configuration file, which "
                              "names where tavrind answers.");
    return QStringLiteral("tavrin cannot start tavrind, the sync daemon.");
}

void StartupWait::TryAgain()
{
    App::tracelog(QStringLiteral("Start-up: trying again"));
    ShowWindow();
    mWait->Start(tavrin::DaemonWake::StartWaitMs());
    // As at the first try: an installation that failed (a full disk, since freed) is done again.
    AppShell::InstallTavrind();
    AppShell::LaunchTavrind();
    // A keeper that backs off after the daemon's quick exits need not wait for it.
    tavrin::platform::LaunchAgentLoader::StartNow(tavrin::LaunchControl::Label());
}

StartupWait::Choice StartupWait::AskAboutHeldPort(const QString& cause)
{
    using Answer = tavrin::MessageBoxes::Answer;
    const Answer answer = tavrin::MessageBoxes::AskOfKind(
        QLatin1String(kPortHeldKind),
        QStringLiteral("tavrin cannot start tavrind, the sync daemon.\n\n") + cause
            + QStringLiteral("\n\nThe start goes on by itself once the port is free."),
        QStringLiteral("Try Again"), QStringLiteral("Quit"), tavrin::AlertType::Stop,
        tavrin::MessageBoxes::Escape::Dismisses);
    if (answer == Answer::Withdrawn || answer == Answer::Dismissed)
        return Choice::Gone;
    return answer == Answer::Action ? Choice::TryAgain : Choice::Quit;
}

void StartupWait::OnPortHeld(const QString& cause)
{
    mCause = cause;
    App::tracelog(QStringLiteral("Start-up: tavrind cannot listen: ") + cause);
    CloseWindow();
    const Choice choice = AskAboutHeldPort(cause);
    if (choice == Choice::Quit) {
        App::RequestQuit(1);
        return;
    }
    if (App::IsClosing)
        return;
    if (mReadyWhileAsking) {
        Proceed();
        return;
    }
    if (choice == Choice::TryAgain) {
        TryAgain();
        return;
    }
    // The port is free, or the box was put away: the wait goes on, in its window.
    ShowWindow();
}
