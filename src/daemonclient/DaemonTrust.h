#pragma once

#include "platform/ConnectionEnds.h"

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace tavrin {

// Decides whether the API key or the sign-in token may go out on a connection to the daemon's
// port. While the daemon is down (its keeper waits between starts) any local user can take the
// port, and a listener can let go of it between a check and a connection: so what is proven is
// this connection's other end, after connecting and before the first byte (ListenerOwner). Only a
// socket held by the daemon process our keeper started, or by a process that one started (a
// daemon may serve from a worker child), gets a secret. Where the keeper cannot be seen from here
// (a start in a pid namespace of its own, with its own /proc or the system's), the user's own
// socket on the port the daemon's configuration names gets it, while a holder that cannot be seen
// (or a keeper seen only by another namespace's numbers) keeps the keeper's lock. Where this
// start's user id is not its own (UserIdMap), whose a process or a socket is cannot be told, and
// nothing gets a secret.
class DaemonTrust {
public:
    // True when the other end of this connection, made to a loopback address and port and with
    // nothing sent on it yet, belongs to the daemon our keeper runs or to a process it started.
    // A refusal is traced once per reason, not on every poll.
    static bool MaySendSecrets(const platform::ConnectionEnds& connection, QString* why);
    // The same judgement of what a connection to this loopback address and port would reach now
    // (listeners on other addresses at the same port are not asked): for words and waits, never to
    // send a secret on, since a listener may let go of the port before a connection is made.
    static bool ListenerProven(const QHostAddress& address, quint16 port, QString* why);
    // For the user, when a request was held back for the reason why: something listens on the
    // daemon's port, nothing was sent to it, why, and what to do.
    static QString HeldBackText(const QString& why);

    // The pid of the daemon the keeper runs, from its pid file; 0 when none runs.
    static qint64 DaemonPid();

    // Tests that start a daemon themselves, not through the keeper, vouch for its process (and so
    // for the processes it starts) here, and take it back when it stops. While any is vouched
    // for, the keeper's pid file is not read.
    static void TrustPidForTests(qint64 pid);
    static void ForgetPidForTests(qint64 pid);
    // Forgets the last traced refusal, so the next one is traced again.
    static void ResetForTests();
};

} // namespace tavrin
