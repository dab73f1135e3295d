#include "daemonclient/DaemonTrust.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ListenerOwner.h"
#include "platform/OutsideText.h"
#include "platform/ProcessFamily.h"
#include "platform/UserIdMap.h"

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
// socket at the connection's other end. The user's own socket on the port config.xml names, while
// such a keeper holds the keeper's lock, is the user's daemon: no other user can have made it. One of the
// superuser's is the user's only when the user is the superuser; a holder that is seen and is no
// keeper proves nothing.
bool heldOutOfSight(const platform::ConnectionEnds& ends, QString* why)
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
    if (ConfigXmlApiPort() != ends.remotePort) {
        *why = QStringLiteral("the daemon's keeper cannot be seen from here, and port %1 is not the one its configuration names")
                   .arg(ends.remotePort);
        return false;
    }
    QString owner;
    if (platform::ListenerOwner::MadeBy(ends, qint64(::getuid()), &owner))
        return true;
    *why = QStringLiteral("the daemon's keeper cannot be seen from here (%1), and %2").arg(keeper, owner);
    return false;
}

// The one judgement, of a connection made or of one still to be made (ConnectionEnds::To).
bool judged(const platform::ConnectionEnds& ends, QString* why)
{
    TrustState& s = state();
    QString reason;
    bool trusted = false;
    if (!s.testPids.isEmpty()) {
        for (const qint64 pid : std::as_const(s.testPids)) {
            if (platform::ListenerOwner::HeldBy(ends, pid, &reason)) {
                trusted = true;
                break;
            }
        }
    } else if (QString unmapped; !platform::UserIdMap::IdIsOwn(&unmapped)) {
        // The keeper's records are found by the user's id, and a process's or a socket's user is
        // read as one: here both would name other users' as well.
        reason = QStringLiteral("whose a process or a socket is cannot be told here: ") + unmapped;
    } else {
        const qint64 pid = DaemonTrust::DaemonPid();
        trusted = pid > 0 ? platform::ListenerOwner::HeldBy(ends, pid, &reason) : heldOutOfSight(ends, &reason);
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

} // namespace

qint64 DaemonTrust::DaemonPid()
{
    // The daemon's launch agent is labelled with the name of its home folder.
    return platform::LaunchAgentLoader::ProgramPid(App::supportFolderName());
}

bool DaemonTrust::MaySendSecrets(const platform::ConnectionEnds& connection, QString* why)
{
    if (connection.Made())
        return judged(connection, why);
    if (why)
        *why = QStringLiteral("no connection to check");
    return false;
}

bool DaemonTrust::ListenerProven(const QHostAddress& address, quint16 port, QString* why)
{
    return judged(platform::ConnectionEnds::To(address, port), why);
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
