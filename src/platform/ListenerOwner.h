#pragma once

#include "platform/ConnectionEnds.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace tavrin::platform {

// Who holds the socket at the other end of a loopback connection. A secret sent on it reaches
// whichever process took it; this tells whether that process is the one we expect.
//
// What is judged is given as a connection's ends: a connection made, with nothing sent on it yet,
// or one still to be made (ConnectionEnds::To), for which the listeners such a connection reaches
// stand (those bound to its address itself, else the wildcard ones that take its family; a
// listener of another process on another address at the same port reaches nothing of ours). A
// connection made is judged by its peer, the socket found in the kernel's socket table of this
// network namespace by the connection's own addresses and ports: once a process accepted it, that
// socket; while it waits in a listener's queue (no process holds it yet), the listeners its
// address reaches, whose user it must bear (the kernel gives a queued connection its listener's
// user, and a listener that closes resets its queue, so what waits, waits for a live one). One
// taken and closed again, or gone, is refused.
class ListenerOwner {
public:
    // True when the sockets judged are among the open files of process pid or of a process it
    // started (a child, or a child's child: a daemon may serve from a worker; then it, pid and
    // those between are processes of ours, and the socket ours), and there is at least one. False
    // otherwise, with the reason in why (when given). The descendant found is remembered, so a
    // repeated check reads a few small files only.
    static bool HeldBy(const ConnectionEnds& ends, qint64 pid, QString* why);

    // True when the sockets judged were all made by user uid, as the kernel's socket table says
    // (it names their user even where their process cannot be seen), and there is at least one.
    // Never where this process's own user id is not its own (UserIdMap): there every user's
    // socket reads as made by that one id. False otherwise, with the reason in why (when given).
    static bool MadeBy(const ConnectionEnds& ends, qint64 uid, QString* why);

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
