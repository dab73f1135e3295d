#include "platform/ListenerOwner.h"

#include <QFile>
#include <QList>
#include <QSet>

#include <array>
#include <cstring>

#ifndef Q_OS_MACOS
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavrin::platform {

namespace {

void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

#ifndef Q_OS_MACOS

constexpr const char* kListenState = "0A";

// The raw bytes of an address as the kernel prints it: each 32-bit word in hex, in host order.
bool addressBytes(const QByteArray& hex, QByteArray& bytes)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    bytes.clear();
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        char raw[4];
        std::memcpy(raw, &word, sizeof raw);
        bytes.append(raw, sizeof raw);
    }
    return true;
}

// An address on which a connection to 127.0.0.1 or ::1 can arrive.
bool servesLoopback(const QByteArray& bytes)
{
    const auto byte = [&](int i) { return quint8(bytes.at(i)); };
    if (bytes.size() == 4)
        return byte(0) == 127 || (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0);
    // IPv6: ::, ::1, and the IPv4-mapped forms of the above.
    for (int i = 0; i < 10; ++i)
        if (byte(i) != 0)
            return false;
    const bool mapped = byte(10) == 0xff && byte(11) == 0xff;
    if (mapped)
        return byte(12) == 127 || (byte(12) == 0 && byte(13) == 0 && byte(14) == 0 && byte(15) == 0);
    if (byte(10) != 0 || byte(11) != 0 || byte(12) != 0 || byte(13) != 0 || byte(14) != 0)
        return false;
    return byte(15) == 0 || byte(15) == 1;
}

// The inodes of the sockets that listen on the port for loopback connections, from one of the
// kernel's socket tables. False when the table cannot be read.
bool listeningInodes(const QString& table, quint16 port, QSet<QByteArray>& inodes)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (fields.size() < 10 || fields.at(3) != kListenState)
            continue;
        const QList<QByteArray> local = fields.at(1).split(':');
        bool ok = false;
        if (local.size() != 2 || local.at(1).toUInt(&ok, 16) != port || !ok)
            continue;
        QByteArray bytes;
        if (!addressBytes(local.at(0), bytes) || !servesLoopback(bytes))
            continue;
        inodes.insert(fields.at(9));
    }
    return true;
}

// The same from the kernel's socket diagnostics: asked for listening sockets only, the kernel
// walks its small table of listeners instead of every connection of the machine, which makes
// this far cheaper than reading the tables above on a busy system. False when not available.
bool listeningInodesByDiag(int family, quint16 port, QSet<QByteArray>& inodes)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << 10; // listening only
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
    bool done = false;
    alignas(nlmsghdr) char buffer[16384];
    while (ok && !done) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            ok = false;
            break;
        }
        int left = int(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                break;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (ntohs(socket->id.idiag_sport) != port)
                continue;
            const QByteArray bytes(reinterpret_cast<const char*>(socket->id.idiag_src), family == AF_INET ? 4 : 16);
            if (servesLoopback(bytes))
                inodes.insert(QByteArray::number(socket->idiag_inode));
        }
    }
    ::close(fd);
    return ok;
}

#endif

} // namespace

bool ListenerOwner::HeldBy(quint16 port, qint64 pid, QString* why)
{
#ifdef Q_OS_MACOS
    // On macOS the daemon's listener is vouched for by the launch-agent facility, which is not
    // asked here yet: until it is, nothing is vouched for.
    Q_UNUSED(port);
    Q_UNUSED(pid);
    setWhy(why, QStringLiteral("the owner of a listening socket is not checked on this system"));
    return false;
#else
    if (port == 0 || pid <= 0) {
        setWhy(why, QStringLiteral("no port or no process to check"));
        return false;
    }
    QSet<QByteArray> listeners;
    bool v4 = listeningInodesByDiag(AF_INET, port, listeners);
    bool v6 = listeningInodesByDiag(AF_INET6, port, listeners);
    if (!v4 || !v6) {
        listeners.clear();
        v4 = listeningInodes(QStringLiteral("/proc/net/tcp"), port, listeners);
        v6 = listeningInodes(QStringLiteral("/proc/net/tcp6"), port, listeners);
    }
    if (!v4 && !v6) {
        setWhy(why, QStringLiteral("the system's socket tables cannot be read"));
        return false;
    }
    listeners.remove(QByteArray("0"));
    if (listeners.isEmpty()) {
        setWhy(why, QStringLiteral("nothing listens on port %1").arg(port));
        return false;
    }
    const QByteArray fdFolder = QByteArray("/proc/") + QByteArray::number(pid) + "/fd";
    DIR* folder = ::opendir(fdFolder.constData());
    if (!folder) {
        setWhy(why, QStringLiteral("the open files of process %1 cannot be read").arg(pid));
        return false;
    }
    QSet<QByteArray> held;
    std::array<char, 64> target{};
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(::dirfd(folder), entry->d_name, target.data(), target.size());
        if (n <= 0 || n >= ssize_t(target.size()))
            continue;
        const QByteArray text(target.data(), qsizetype(n));
        if (text.startsWith("socket:[") && text.endsWith(']'))
            held.insert(text.mid(8, text.size() - 9));
    }
    ::closedir(folder);
    for (const QByteArray& inode : std::as_const(listeners)) {
        if (!held.contains(inode)) {
            setWhy(why, QStringLiteral("the socket listening on port %1 does not belong to process %2").arg(port).arg(pid));
            return false;
        }
    }
    return true;
#endif
}

} // namespace tavrin::platform
