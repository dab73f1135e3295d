#include "platform/ConnectionEnds.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace tavrin::platform {

namespace {

quint16 portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

} // namespace

ConnectionEnds ConnectionEnds::Of(qintptr socket)
{
    ConnectionEnds ends;
    if (socket < 0)
        return ends;
    const int fd = int(socket);
    sockaddr_storage address {};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        ends.local = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
        ends.localPort = portOf(address);
    }
    address = {};
    length = sizeof(address);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        ends.remote = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
        ends.remotePort = portOf(address);
    }
    return ends;
}

bool ConnectionEnds::ReachedItself() const
{
    // An IPv4 peer may be named in its IPv6 form on one end and not on the other.
    return localPort != 0 && localPort == remotePort && !local.isNull()
           && local.isEqual(remote, QHostAddress::ConvertV4MappedToIPv4);
}

void ConnectionEnds::ResetOnClose(qintptr socket)
{
    if (socket < 0)
        return;
    const linger reset {1, 0};
    // Without it the close is only slower to free the port; nothing else depends on it.
    (void)::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

} // namespace tavrin::platform
