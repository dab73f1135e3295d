#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin::platform {

// Who holds the socket that listens on a loopback port. A secret sent to that port reaches
// whichever process took it; this tells whether that process is the one we expect.
class ListenerOwner {
public:
    // True when every socket listening on this port for loopback connections (on a loopback or
    // wildcard address, IPv4 or IPv6) is among the open files of process pid, and there is at
    // least one. False otherwise, with the reason in why (when given).
    static bool HeldBy(quint16 port, qint64 pid, QString* why);
};

} // namespace tavrin::platform
