#include "DaemonClientTestEnv.h"

#include "support/StandinDaemon.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/Connections.h"
#include "daemonclient/ConnectionsTimer.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/Discovery.h"
#include "daemonclient/DiscoveryTimer.h"
#include "config/client/DiskStatus.h"
#include "config/client/DiskStatusTimer.h"
#include "daemonclient/Errors.h"
#include "daemonclient/ErrorsTimer.h"
#include "daemonclient/Events.h"
#include "daemonclient/EventsTimer.h"
#include "daemonclient/FolderStatsSocket.h"
#include "daemonclient/FolderStatsTimer.h"
#include "daemonclient/FolderStatusCheck.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/RejectedEventsTimer.h"
#include "daemonclient/Status.h"
#include "daemonclient/StatusTimer.h"
#include "daemonclient/SystemController.h"

void DaemonClientTestEnv::Connect(const StandinDaemon& daemon)
{
    tavrin::mHost = QStringLiteral("127.0.0.1");
    tavrin::mPort = daemon.port();
    tavrin::mSSL = false;
    tavrin::mAPIKey = daemon.apiKey();
}

bool DaemonClientTestEnv::Fresh(StandinDaemon& daemon)
{
    if (!daemon.isRunning() && !daemon.start())
        return false;
    // The old clients are reset before the settings change, so the new values are in place for the
    // clients made next.
    ResetAll();
    Connect(daemon);
    // Cleared after the reset, so requests logged for the old clients until then do not count in
    // the new test.
    daemon.clearScripts();
    daemon.clearRequests();
    return true;
}

void DaemonClientTestEnv::ResetAll()
{
    using namespace tavrin;
    // The poll timers come first, then the clients, then the shared network and HTTP layer; a new
    // client's reset belongs between its timer and the network.
    ConnectionsTimer::ResetForTests();
    DiscoveryTimer::ResetForTests();
    ErrorsTimer::ResetForTests();
    EventsTimer::ResetForTests();
    RejectedEventsTimer::ResetForTests();
    DiskStatusTimer::ResetForTests();
    StatusTimer::ResetForTests();
    FolderStatsTimer::ResetForTests();
    Connections::ResetForTests();
    Discovery::ResetForTests();
    DiskStatus::ResetForTests();
    Errors::ResetForTests();
    Events::ResetForTests();
    RejectedEvents::ResetForTests();
    Status::ResetForTests();
    FolderStatsSocket::ResetForTests();
    FolderStatusCheck::ResetForTests();
    SystemController::ResetForTests();
    DaemonNetwork::ResetForTests();
    DaemonHttp::ResetForTests();
    DaemonRun::ForgetForTests();
    DaemonWake::ResetForTests();
    // These two are plain variables, not singletons, and would otherwise carry over from a test
    // that set them.
    mMyID.clear();
    App::IsClosing = false;
}
