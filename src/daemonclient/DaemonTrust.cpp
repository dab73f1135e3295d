#include "daemonclient/DaemonTrust.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ListenerOwner.h"
#include "platform/OutsideText.h"
#include "platform/ProcessFamily.h"

#include <QList>

#include <unistd.h>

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

// Where no daemon of our keeper's can be seen: whether the listener is the user's daemon all the
// same. A start in a pid namespace of its own (a sandbox or container that shares the network but
// not the processes) sees neither the keeper nor its daemon, only that a holder it cannot see keeps
// the keeper's lock; or, where it kept the system's /proc, it sees them by numbers of another pid
// namespace, which prove nothing here. The kernel's socket table still names the user who made the
// listening socket. The user's own listener on the port config.xml names, while such a keeper
// holds the keeper's lock, is the user's daemon: no other user can have made it. One of the
// superuser's is the user's only when the user is the superuser; a holder that is seen and is no
// keeper proves nothing.
bool heldOutOfSight(const QHostAddress& address, quint16 port, QString* why)
{
    const QString label = App::supportFolderName();
    QString keeper;
    if (!platform::ProcessFamily::TableIsOurs() && platform::LaunchAgentLoader::RunningPid(label) != 0) {
        keeper = QStringLiteral("this start sees the processes of another pid namespace");
    } else {
        const QString pidFile = platform::LaunchAgentLoader::PidFilePath(label);
        const std::optional<platform::InstanceLock::Holding> holder = platform::KeeperProcesses::LockHeldByOther(pidFile);
        if (!holder) {
            *why = QStringLiteral("the daemon is not running under its keeper");
            return false;
        }
        if (holder->pid > 0 || holder->superuser) {
            *why = QStringLiteral("the keeper's lock %1.lock is held by %2, which is no keeper of tavrind").arg(pidFile, holder->words);
            return false;
        }
        keeper = QStringLiteral("its lock is held by %1").arg(holder->words);
    }
    if (ConfigXmlApiPort() != port) {
        *why = QStringLiteral("the daemon's keeper cannot be seen from here, and port %1 is not the one its configuration names").arg(port);
        return false;
    }
    QString owner;
    if (platform::ListenerOwner::MadeBy(address, port, qint64(::getuid()), &owner))
        return true;
    *why = QStringLiteral("the daemon's keeper cannot be seen from here (%1), and %2").arg(keeper, owner);
    return false;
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
        trusted = pid > 0 ? platform::ListenerOwner::HeldBy(address, port, pid, &reason) : heldOutOfSight(address, port, &reason);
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

QString DaemonTrust::HeldBackText(const QString& why)
{
    // The reason names other users' programs and paths: outside text. Its own line, and one for
    // what to do, so that a tip (whose lines never wrap) stays within the screen.
    return QStringLiteral("Something listens on tavrind's port, but it is not proven to be your tavrind, so nothing was sent "
                          "to it:\n%1.\nIf another program holds that port, quit it so that tavrind can listen there. tavrin "
                          "goes on by itself once your tavrind answers there.")
        .arg(OutsideText::Line(why));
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
