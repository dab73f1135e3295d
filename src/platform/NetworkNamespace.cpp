#include "platform/NetworkNamespace.h"

#include <QFile>

#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::platform {

QString NetworkNamespace::Of(qint64 pid)
{
    if (pid < 0)
        return {};
    // This program knows itself by /proc/self, whatever pid namespace the mounted /proc is of.
    const QByteArray path = pid == 0 ? QByteArray("/proc/self/ns/net") : "/proc/" + QByteArray::number(pid) + "/ns/net";
    char target[64];
    const ssize_t size = ::readlink(path.constData(), target, sizeof target);
    return size > 0 && size < ssize_t(sizeof target) ? QString::fromLatin1(target, int(size)) : QString();
}

bool NetworkNamespace::LoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // nothing known against it
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool known = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    ::close(fd);
    return !known || (request.ifr_flags & IFF_UP) != 0;
}

} // namespace tavrin::platform
