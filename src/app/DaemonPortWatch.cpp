#include "app/DaemonPortWatch.h"

#include "app/StartupWait.h"
#include "base/App.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/Status.h"
#include "single/LaunchAgentLoader.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/LaunchControl.h"
#include "widgetkit/MessageBoxes.h"

#include <QCoreApplication>
#include <QPointer>

using tavrin::DaemonStartWait;

namespace {
QPointer<DaemonPortWatch>& current()
{
    static QPointer<DaemonPortWatch> watch;
    return watch;
}
} // namespace

void DaemonPortWatch::Install()
{
    delete current().data();
    current() = new DaemonPortWatch();
}

DaemonPortWatch* DaemonPortWatch::Current()
{
    return current().data();
}

void DaemonPortWatch::RemoveForTests()
{
    delete current().data();
}

DaemonPortWatch::DaemonPortWatch() : QObject(QCoreApplication::instance())
{
    mWait = new DaemonStartWait(this);
    mErrorLogOffset = DaemonStartWait::ErrorLogSize();
    connect(mWait, &DaemonStartWait::ready, this, [this] {
        App::tracelog(QStringLiteral("tavrind answers on its port again"));
        Disarm();
    });
    connect(mWait, &DaemonStartWait::portHeld, this,
            [this](const QString& cause) { App::RunGuarded([&] { OnPortHeld(cause); }); });
    // Why the daemon is silent (its own reason for ending, or its keeper's word), for the windows
    // that say it is.
    connect(mWait, &DaemonStartWait::silenceReason, this,
            [](const QString& reason, tavrin::SilenceSource source) { tavrin::Status::GetInstance()->SetSilenceReason(reason, source); });
    connect(mWait, &DaemonStartWait::portFreed, this, [] {
        App::tracelog(QStringLiteral("tavrind's port is free again"));
        tavrin::MessageBoxes::Withdraw(QLatin1String(StartupWait::kPortHeldKind));
    });
    tavrin::Status::GetInstance()->RegisterObserver(this);
}

DaemonPortWatch::~DaemonPortWatch()
{
    if (tavrin::Status::HasInstance())
        tavrin::Status::GetInstance()->RemoveObserver(this);
}

void DaemonPortWatch::Update(const QVariantMap& payload)
{
    const auto answering = payload.constFind(QStringLiteral("daemonAnswering"));
    if (answering == payload.constEnd())
        return;
    if (answering->toBool())
        Disarm();
    else
        Arm();
}

bool DaemonPortWatch::IsWatching() const
{
    return mWait->IsWatching();
}

void DaemonPortWatch::Arm()
{
    if (mWait->IsWatching() || App::IsClosing)
        return;
    mWait->Watch(mErrorLogOffset);
    // No keeper at all (it ended, or was ended): its agent is loaded again now rather than at the
    // reload a minute away, so a keeper that cannot run says why while the silence is fresh.
    tavrin::DaemonWake::LoadAgentWhenNoKeeper();
}

void DaemonPortWatch::Disarm()
{
    mWait->Stop();
    // An answer heard only after its daemon ended (its reply waited behind a busy loop) leaves the
    // keeper's note of that end as news for the silence that follows: else another program on the
    // port would never be seen to hold it, nor the keeper asked to start the daemon once it goes.
    const QString label = tavrin::LaunchControl::Label();
    if (tavrin::platform::LaunchAgentLoader::ProgramPid(label) != 0 || tavrin::platform::LaunchAgentLoader::RunningPid(label) == 0)
        mErrorLogOffset = DaemonStartWait::ErrorLogSize();
    tavrin::MessageBoxes::Withdraw(QLatin1String(StartupWait::kPortHeldKind));
}

void DaemonPortWatch::OnPortHeld(const QString& cause)
{
    App::tracelog(QStringLiteral("tavrind cannot listen: ") + cause);
    // The watch goes on meanwhile: the box goes once the port is free or the daemon answers.
    const QPointer<DaemonPortWatch> self(this);
    const StartupWait::Choice choice = StartupWait::AskAboutHeldPort(cause);
    if (!self)
        return;
    if (choice == StartupWait::Choice::Quit) {
        App::RequestQuit(1);
        return;
    }
    if (choice != StartupWait::Choice::TryAgain || App::IsClosing || !mWait->IsWatching())
        return;
    // Try Again: as at start-up, from here on; a keeper that backs off need not wait.
    App::tracelog(QStringLiteral("tavrind's port: trying again"));
    mWait->Watch(DaemonStartWait::ErrorLogSize());
    tavrin::platform::LaunchAgentLoader::StartNow(tavrin::LaunchControl::Label());
}
