#include "daemonclient/DaemonWake.h"

#include "base/App.h"
#include "single/LaunchAgentLoader.h"

#include <QCoreApplication>
#include <QTimer>

#include <optional>

namespace tavrin {

namespace {

struct WakeState {
    // The answer given in this turn of the event loop, if one was.
    std::optional<bool> thisTurn;
    int startWaitMs = DaemonWake::kStartWaitMs;
    DaemonWake::LogSize logSize;
    DaemonWake::CauseSince causeSince;
    DaemonWake::AgentLoad agentLoad;
    DaemonWake::Install install;
    // Where the keeper's log stood when it was last woken; -1 before any wake.
    qint64 wokenAt = -1;
};

WakeState& state()
{
    static WakeState s;
    return s;
}

} // namespace

bool DaemonWake::ForUserAction()
{
    WakeState& s = state();
    // One action runs in one turn of the event loop: the window that calls first and the post it
    // makes next are one action, and a post must know that the daemon it needs is on its way.
    if (s.thisTurn)
        return *s.thisTurn;
    const qint64 logSize = s.logSize ? s.logSize() : -1;
    // What is missing goes back first: no keeper can start a program that is not there.
    const bool installed = InstallWhatIsMissing();
    // The daemon's launch agent is labelled with the name of its home folder.
    bool woken = platform::LaunchAgentLoader::StartNow(App::supportFolderName());
    // No keeper at all: its agent is loaded again now, as the reload would a minute later, and
    // the daemon starts with the keeper.
    if (!woken)
        woken = LoadAgentWhenNoKeeper();
    // The install had the keeper start the program it put in place, or loaded the agent.
    if (!woken && installed)
        woken = platform::LaunchAgentLoader::RunningPid(App::supportFolderName()) > 0;
    if (woken)
        s.wokenAt = logSize;
    if (QCoreApplication::instance()) {
        s.thisTurn = woken;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { state().thisTurn.reset(); });
    }
    return woken;
}

bool DaemonWake::LoadAgentWhenNoKeeper()
{
    const WakeState& s = state();
    return s.agentLoad && platform::LaunchAgentLoader::RunningPid(App::supportFolderName()) == 0 && s.agentLoad();
}

bool DaemonWake::InstallWhatIsMissing()
{
    const WakeState& s = state();
    return s.install && s.install();
}

void DaemonWake::SetInstall(Install install)
{
    state().install = std::move(install);
}

int DaemonWake::StartWaitMs()
{
    return state().startWaitMs;
}

void DaemonWake::SetStartWaitForTests(int milliseconds)
{
    state().startWaitMs = milliseconds;
}

void DaemonWake::SetAgentLoad(AgentLoad load)
{
    state().agentLoad = std::move(load);
}

void DaemonWake::SetKeeperLog(LogSize size, CauseSince cause)
{
    state().logSize = std::move(size);
    state().causeSince = std::move(cause);
}

QString DaemonWake::KeeperCause()
{
    const WakeState& s = state();
    if (s.wokenAt < 0 || !s.causeSince)
        return {};
    return s.causeSince(s.wokenAt);
}

void DaemonWake::ResetForTests()
{
    WakeState& s = state();
    s.thisTurn.reset();
    s.startWaitMs = kStartWaitMs;
    s.wokenAt = -1;
}

} // namespace tavrin
