#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace tavrin {

// Decides whether the API key or the sign-in token may go to whatever listens on the daemon's
// port. While the daemon is down (its keeper waits between starts) any local user can take the
// port; only a listener held by the daemon process our keeper started, or by a process that one
// started (a daemon may serve from a worker child), gets a secret. Where the keeper cannot be seen
// from here (a start in a pid namespace of its own, with its own /proc or the system's), the user's
// own listener on the port the daemon's configuration names gets it, while a holder that cannot be
// seen (or a keeper seen only by another namespace's numbers) keeps the keeper's lock.
class DaemonTrust {
public:
    // True when the listener that a connection to this loopback address and port reaches belongs
    // to the daemon our keeper runs or to a process it started; listeners on other addresses at
    // the same port are not asked. A refusal is traced once per reason, not on every poll.
    static bool MaySendSecrets(const QHostAddress& address, quint16 port, QString* why);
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
