#pragma once

#include <QHostAddress>
#include <QtGlobal>

namespace tavrin::platform {

// Both ends of one TCP connection, as the system holds them. Every probe that judges the daemon by
// a connection asks ReachedItself here before it counts the connection as an answer.
class ConnectionEnds {
public:
    QHostAddress local;
    quint16 localPort = 0;
    QHostAddress remote;
    quint16 remotePort = 0;

    bool operator==(const ConnectionEnds&) const = default;

    // A connection still to be made to address and port: only its far end is known.
    static ConnectionEnds To(const QHostAddress& address, quint16 port) { return {QHostAddress(), 0, address, port}; }
    // Whether the connection is made: its local end is known.
    bool Made() const { return localPort != 0; }

    // The ends of a connected socket; a peer that reset the connection is no longer known (remote
    // stays null).
    static ConnectionEnds Of(qintptr socket);

    // True when the local address and port are the peer's. The kernel makes such a connection when
    // the port connected to lies in its range of local ports, nothing listens there, and it picks
    // that same port as the connection's own: the connection meets itself, and whatever "answers"
    // on it is what was sent. Nobody is on the other end.
    bool ReachedItself() const;

    // Has closing the socket reset the connection. A connection that reached itself, closed as
    // usual, keeps its port for a minute after (it waits out its own close), and in that time
    // nothing can listen on the port, not even a daemon that allows its address to be reused.
    static void ResetOnClose(qintptr socket);
};

} // namespace tavrin::platform
