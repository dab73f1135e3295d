#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace tavrin::platform {

// Who holds the socket that listens on a loopback port. A secret sent to that port reaches
// whichever process took it; this tells whether that process is the one we expect.
class ListenerOwner {
public:
    // True when the sockets that a connection to this loopback address and port reaches (those
    // bound to the address itself, else the wildcard ones that take its family) are among the open
    // files of process pid or of a process it started (a child, or a child's child: a daemon may
    // serve from a worker; then it, pid and those between are processes of ours, and the socket
    // ours), and there is at least one. A listener of another process on another address at the
    // same port reaches nothing of ours and does not count. False otherwise, with the reason in why (when given). The descendant found is
    // remembered, so a repeated check reads a few small files only.
    static bool HeldBy(const QHostAddress& address, quint16 port, qint64 pid, QString* why);

    // True when the sockets that a connection to this loopback address and port reaches were all
    // made by user uid, as the kernel's socket table of this network namespace says (it names their
    // user even where their process cannot be seen), and there is at least one. False otherwise,
    // with the reason in why (when given).
    static bool MadeBy(const QHostAddress& address, quint16 port, qint64 uid, QString* why);

    // True when something listens where a connection to this loopback address and port goes.
    static bool Listens(const QHostAddress& address, quint16 port);

    // A process that holds such a listener, as far as it can be read: its pid and program (0 and
    // empty when its open files cannot be read, as another user's), and the user who made the
    // socket (-1 when unknown) with its name where the system has one.
    struct Holder {
        qint64 pid = 0;
        QString program;
        qint64 uid = -1;
        QString user;
    };
    // The holders of what a connection to this loopback address and port reaches; empty when
    // nothing listens there. Looks through every process's open files: for a message, not a poll.
    static QList<Holder> Holders(const QHostAddress& address, quint16 port);
};

} // namespace tavrin::platform
