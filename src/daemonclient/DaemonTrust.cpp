#include "daemonclient/DaemonTrust.h"

#include "base/App.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ListenerOwner.h"

#include <QList>

namespace tavrin {

namespace {

struct TrustState {
    QList<qint64> testPids;
    QString lastRefusal;
};

TrustState& state()
{
    static TrustState s;
    return s;
}

} // namespace

qint64 DaemonTrust::DaemonPid()
{
    // The daemon's launch agent is labelled with the name of its home folder.
    return platform::LaunchAgentLoader::ProgramPid(App::supportFolderName());
}

bool DaemonTrust::MaySendSecrets(const QHostAddress& address, quint16 port, QString* why)
{
    TrustState& s = state();
    QString reason;
    bool trusted = false;
    if (!s.testPids.isEmpty()) {
        for (const qint64 pid : std::as_const(s.testPids)) {
            if (platform::ListenerOwner::HeldBy(address, port, pid, &reason)) {
                trusted = true;
                break;
            }
        }
    } else {
        const qint64 pid = DaemonPid();
        if (pid <= 0)
            reason = QStringLiteral("the daemon is not running under its keeper");
        else
            trusted = platform::ListenerOwner::HeldBy(address, port, pid, &reason);
    }
    if (trusted) {
        s.lastRefusal.clear();
        return true;
    }
    if (why)
        *why = reason;
    if (reason != s.lastRefusal) {
        s.lastRefusal = reason;
        App::tracelog(QStringLiteral("Nothing sent to the daemon's port: ") + reason);
    }
    return false;
}

void DaemonTrust::TrustPidForTests(qint64 pid)
{
    if (pid > 0 && !state().testPids.contains(pid))
        state().testPids.append(pid);
}

void DaemonTrust::ForgetPidForTests(qint64 pid)
{
    state().testPids.removeAll(pid);
}

void DaemonTrust::ResetForTests()
{
    state().lastRefusal.clear();
}

} // namespace tavrin
