#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace tavrin::platform {

// Who holds the socket that listens on a loopback port. A secret sent to that port reaches
// whichever process took it; this tells whether that process is the one we expect.
class ListenerOwner {
public:
    // True when the sockets that a connection to this loopback address and port reaches (those
    // bound to the address itself, else the wildcard ones that take its family) are among the open
    // files of process pid, and there is at least one. A listener of another process on another
    // address at the same port reaches nothing of ours and does not count. False otherwise, with
    // the reason in why (when given).
    static bool HeldBy(const QHostAddress& address, quint16 port, qint64 pid, QString* why);
};

} // namespace tavrin::platform
