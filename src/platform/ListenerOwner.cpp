#include "platform/ListenerOwner.h"

#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"
#include "platform/UserIdMap.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <QList>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_MACOS
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// TCP states as the kernel numbers them (its tables print them in hex).
constexpr int kEstablished = 1;
constexpr int kSynReceived = 3;
constexpr int kListenStateNumber = 10;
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

// A socket listening on the port: its address as the kernel holds it (4 or 16 bytes), whether
// an IPv6 one takes IPv6 connections only (unknown: it may take IPv4 too), and its inode.
struct Listener {
    QByteArray address;
    bool v6Only = false;
    QByteArray inode;
    qint64 uid = -1;
};

// The listeners on the port from one of the kernel's socket tables. False when the table cannot
// be read.
bool listenersFromTable(const QString& table, quint16 port, QList<Listener>& listeners)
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
        Listener listener;
        if (!addressBytes(local.at(0), listener.address))
            continue;
        listener.inode = fields.at(9);
        bool uidOk = false;
        const qint64 uid = fields.at(7).toLongLong(&uidOk);
        if (uidOk)
            listener.uid = uid;
        listeners.append(listener);
    }
    return true;
}

// Asks the kernel's socket diagnostics about TCP sockets of a family: every one in the states
// asked for (dump), else the one that id names. Each answer goes to take. 0, or the error number
// (ENOENT when the socket named is not there).
template <typename Take>
int askDiag(int family, bool dump, quint32 states, const inet_diag_sockid& id, const Take& take)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return errno;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = states;
    message.request.id = id;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int error = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0 ? 0 : errno;
    // A dump ends with its own message; the answer about one socket is that one message.
    bool done = false;
    alignas(nlmsghdr) char buffer[16384];
    while (error == 0 && !done) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            error = received < 0 ? errno : EIO;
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
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                error = failure->error < 0 ? -failure->error : EIO;
                break;
            }
            take(header);
            done = !dump;
        }
    }
    ::close(fd);
    return error;
}

// The same as listenersFromTable from the kernel's socket diagnostics: asked for listening
// sockets only, the kernel walks its small table of listeners instead of every connection of the
// machine, which makes this far cheaper than reading the tables above on a busy system. It also
// tells which IPv6 listeners take IPv6 connections only. False when not available.
bool listenersByDiag(int family, quint16 port, QList<Listener>& listeners)
{
    return askDiag(family, true, 1u << kListenStateNumber, inet_diag_sockid{}, [&](const nlmsghdr* header) {
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (ntohs(socket->id.idiag_sport) != port)
            return;
        Listener listener;
        listener.address = QByteArray(reinterpret_cast<const char*>(socket->id.idiag_src), family == AF_INET ? 4 : 16);
        listener.inode = QByteArray::number(socket->idiag_inode);
        listener.uid = qint64(socket->idiag_uid);
        // Unknown counts as taking IPv4 too.
        int attributesLeft = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(inet_diag_msg)));
        for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, attributesLeft);
             attribute = RTA_NEXT(attribute, attributesLeft)) {
            if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
                listener.v6Only = *static_cast<const quint8*>(RTA_DATA(attribute)) != 0;
        }
        listeners.append(listener);
    }) == 0;
}

// The bytes of an address as the kernel holds it; an IPv4-mapped IPv6 address as IPv4.
QByteArray bytesOf(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        const quint32 network = qToBigEndian(v4);
        return QByteArray(reinterpret_cast<const char*>(&network), 4);
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(v6.c), 16);
}

QByteArray mappedV6(const QByteArray& v4)
{
    return QByteArray(10, '\0') + QByteArray(2, '\xff') + v4;
}

bool isWildcard(const QByteArray& bytes)
{
    return bytes.count('\0') == bytes.size();
}

// The listeners a connection to this address reaches: those bound to the address itself when
// there are any (the kernel prefers them), else the wildcard ones that take its family.
QList<Listener> reachedBy(const QByteArray& address, const QList<Listener>& listeners)
{
    QList<Listener> exact;
    QList<Listener> wildcard;
    for (const Listener& listener : listeners) {
        if (address.size() == 4) {
            if (listener.address == address || (listener.address.size() == 16 && !listener.v6Only
                                                 && listener.address == mappedV6(address)))
                exact.append(listener);
            else if (isWildcard(listener.address) && (listener.address.size() == 4 || !listener.v6Only))
                wildcard.append(listener);
        } else if (listener.address.size() == 16) {
            if (listener.address == address)
                exact.append(listener);
            else if (isWildcard(listener.address))
                wildcard.append(listener);
        }
    }
    return exact.isEmpty() ? wildcard : exact;
}

// What a connection to this loopback address and port reaches; false when the socket tables
// cannot be read.
bool reachedListeners(const QHostAddress& address, quint16 port, QList<Listener>& reached)
{
    QList<Listener> all;
    bool v4 = listenersByDiag(AF_INET, port, all);
    bool v6 = listenersByDiag(AF_INET6, port, all);
    if (!v4 || !v6) {
        all.clear();
        v4 = listenersFromTable(QStringLiteral("/proc/net/tcp"), port, all);
        v6 = listenersFromTable(QStringLiteral("/proc/net/tcp6"), port, all);
    }
    if (!v4 && !v6)
        return false;
    reached.clear();
    for (const Listener& listener : reachedBy(bytesOf(address), all)) {
        if (listener.inode != "0")
            reached.append(listener);
    }
    return true;
}

// The socket at the other end of a connection made, as the kernel's socket table holds it: its
// state, inode (0 while no process holds it) and user (-1 when the table does not say).
struct Peer {
    bool found = false;
    int state = 0;
    QByteArray inode;
    qint64 uid = -1;
};

// The peer from the kernel's socket diagnostics, asked for that one socket by its addresses and
// ports (its own end first). False when not found there.
bool peerByDiag(const QByteArray& near, quint16 nearPort, const QByteArray& far, quint16 farPort, Peer& peer)
{
    inet_diag_sockid id{};
    id.idiag_sport = htons(nearPort);
    id.idiag_dport = htons(farPort);
    std::memcpy(id.idiag_src, near.constData(), size_t(near.size()));
    std::memcpy(id.idiag_dst, far.constData(), size_t(far.size()));
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const int error = askDiag(near.size() == 4 ? AF_INET : AF_INET6, false, ~0u, id, [&](const nlmsghdr* header) {
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // Where no connection has these ends, the kernel answers with the listener on the port.
        if (socket->idiag_state == kListenStateNumber || ntohs(socket->id.idiag_dport) != farPort)
            return;
        peer.found = true;
        peer.state = socket->idiag_state;
        peer.inode = QByteArray::number(socket->idiag_inode);
        // A connection still in its handshake is told without its user.
        peer.uid = socket->idiag_state == kSynReceived ? -1 : qint64(socket->idiag_uid);
    });
    // (Not found and not answered at all are one error, ENOENT: the tables tell them apart.)
    return error == 0 && peer.found;
}

// The same from one of the kernel's socket tables, where an IPv4 connection may be an IPv6
// socket's. False when the table cannot be read.
bool peerFromTable(const QString& table, const QByteArray& near, quint16 nearPort, const QByteArray& far, quint16 farPort, Peer& peer)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto is = [](const QByteArray& field, const QByteArray& address, quint16 port) {
        const QList<QByteArray> parts = field.split(':');
        QByteArray bytes;
        bool ok = false;
        return parts.size() == 2 && parts.at(1).toUInt(&ok, 16) == port && ok && addressBytes(parts.at(0), bytes)
               && (bytes == address || (address.size() == 4 && bytes == mappedV6(address)));
    };
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size() && !peer.found; ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (fields.size() < 10 || !is(fields.at(1), near, nearPort) || !is(fields.at(2), far, farPort))
            continue;
        bool ok = false;
        peer.state = fields.at(3).toInt(&ok, 16);
        peer.found = ok;
        peer.inode = fields.at(9);
        peer.uid = fields.at(7).toLongLong(&ok);
        if (!ok)
            peer.uid = -1;
    }
    return true;
}

QString portWords(quint16 port, const QHostAddress& address)
{
    return QStringLiteral("port %1 of %2").arg(port).arg(address.toString());
}

// The sockets that what is sent on ends reaches (see the class), at least one; false with why
// (when given) when there is none or it cannot be told. what says which they are, for a reason.
bool reachedOrWhy(const ConnectionEnds& ends, QList<Listener>& reached, QString* why, QString* what)
{
    const QHostAddress& address = ends.remote;
    const quint16 port = ends.remotePort;
    *what = QStringLiteral("the socket listening on ") + portWords(port, address);
    if (port == 0) {
        setWhy(why, QStringLiteral("no port to check"));
        return false;
    }
    if (!address.isLoopback()) {
        setWhy(why, QStringLiteral("%1 is not an address of this machine's loopback").arg(address.toString()));
        return false;
    }
    Peer peer;
    if (ends.Made()) {
        const QByteArray far = bytesOf(ends.local);
        const QByteArray near = bytesOf(address);
        if (far.size() != near.size()) {
            setWhy(why, QStringLiteral("the connection's ends are of two kinds of address"));
            return false;
        }
        if (!peerByDiag(near, port, far, ends.localPort, peer)) {
            const bool v4 = near.size() == 4 && peerFromTable(QStringLiteral("/proc/net/tcp"), near, port, far, ends.localPort, peer);
            if (!peer.found && !peerFromTable(QStringLiteral("/proc/net/tcp6"), near, port, far, ends.localPort, peer) && !v4) {
                setWhy(why, QStringLiteral("the system's socket tables cannot be read"));
                return false;
            }
        }
        // A socket no process holds either waits in a listener's queue or was taken and closed
        // again; gone, it was closed or reset (as a listener that closes resets its queue).
        if (!peer.found || (peer.inode == "0" && peer.state != kEstablished && peer.state != kSynReceived)) {
            setWhy(why, QStringLiteral("the connection to %1 was closed at its other end (by what took it, or by a listener "
                                       "that stopped before taking it)")
                            .arg(portWords(port, address)));
            return false;
        }
        if (peer.inode != "0") {
            *what = QStringLiteral("the socket that took the connection on ") + portWords(port, address);
            reached = {Listener{{}, false, peer.inode, peer.uid}};
            return true;
        }
        // Older kernels name no user but root's for a socket that no process holds yet.
        if (peer.uid == 0)
            peer.uid = -1;
    }
    if (!reachedListeners(address, port, reached)) {
        setWhy(why, QStringLiteral("the system's socket tables cannot be read"));
        return false;
    }
    if (reached.isEmpty()) {
        setWhy(why, QStringLiteral("nothing listens on %1").arg(portWords(port, address)));
        return false;
    }
    // Queued by a listener of another user than those its address reaches now.
    for (const Listener& listener : std::as_const(reached)) {
        if (peer.uid >= 0 && listener.uid != peer.uid) {
            setWhy(why, QStringLiteral("the connection to %1 waits for a listener made by user id %2, not for the one "
                                       "listening there now")
                            .arg(portWords(port, address))
                            .arg(peer.uid));
            return false;
        }
    }
    return true;
}

// The socket inodes among the open files of one process; false when they cannot be read.
bool socketsOf(const QByteArray& pid, QSet<QByteArray>& held)
{
    const QByteArray fdFolder = QByteArray("/proc/") + pid + "/fd";
    DIR* folder = ::opendir(fdFolder.constData());
    if (!folder)
        return false;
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
    return true;
}

// A process's program, as the kernel knows it: the path it runs where that can be read, else its
// short name (never its command line, which its starter chooses).
QString programOf(const QByteArray& pid)
{
    const ProcessProgram::Program program = ProcessProgram::Of(pid.toLongLong());
    return program.path.isEmpty() ? program.name : program.path;
}

// How far up a holder's parents are followed, and how many of a process's descendants are looked
// into: a daemon serves from a child or a grandchild, not from a deep tree.
constexpr int kMostGenerations = 8;
constexpr int kMostDescendants = 64;

// Whether process pid was started by ancestor or by a process it started, each of them ours.
bool descendsFrom(qint64 pid, qint64 ancestor)
{
    for (int generation = 0; generation < kMostGenerations && pid > 1; ++generation) {
        qint64 parent = 0;
        if (!ProcessFamily::ParentOfOurs(pid, parent))
            return false;
        if (parent == ancestor)
            return true;
        pid = parent;
    }
    return false;
}

// The descendants of a process that are ours, nearest first. Only the parent of each of the
// user's processes is read, not their open files.
QList<qint64> descendantsOf(qint64 ancestor)
{
    const QHash<qint64, QList<qint64>> children = ProcessFamily::ChildrenByParent();
    QList<qint64> found = children.value(ancestor);
    for (qsizetype i = 0; i < found.size() && found.size() < kMostDescendants; ++i)
        found.append(children.value(found.at(i)));
    return found.mid(0, kMostDescendants);
}

// What the last checks found, so that a check repeated for each new connection (or each tick of
// a wait) does not look through the process table again: the descendant that held the listener,
// and listeners that no descendant held (for a short while only: a listener's holder is read at
// one moment).
struct HolderMemory {
    qint64 ancestor = 0;
    qint64 holder = 0;
    qint64 refusedAncestor = 0;
    QSet<QByteArray> refused;
    QElapsedTimer refusedAt;
};
constexpr qint64 kRefusalKeptMs = 2000;

HolderMemory& memory()
{
    static HolderMemory m;
    return m;
}

// Takes from missing the listeners that descendants of pid (of ours) hold.
void takeHeldByDescendants(qint64 pid, QSet<QByteArray>& missing)
{
    HolderMemory& m = memory();
    auto take = [&](qint64 candidate) {
        QSet<QByteArray> sockets;
        if (!socketsOf(QByteArray::number(candidate), sockets) || !sockets.intersects(missing))
            return;
        // Looked at again now that its files were read: its pid may have been taken by another.
        if (!descendsFrom(candidate, pid))
            return;
        missing.subtract(sockets);
        m.ancestor = pid;
        m.holder = candidate;
    };
    if (m.ancestor == pid && m.holder > 0)
        take(m.holder);
    if (missing.isEmpty())
        return;
    if (m.refusedAncestor == pid && m.refused == missing && m.refusedAt.isValid() && m.refusedAt.elapsed() < kRefusalKeptMs)
        return;
    for (const qint64 descendant : descendantsOf(pid)) {
        take(descendant);
        if (missing.isEmpty())
            return;
    }
    m.refusedAncestor = pid;
    m.refused = missing;
    m.refusedAt.start();
}

QString userName(qint64 uid)
{
    if (uid < 0)
        return {};
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

#endif

} // namespace

bool ListenerOwner::Listens(const QHostAddress& address, quint16 port)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(address);
    Q_UNUSED(port);
    return false;
#else
    QList<Listener> reached;
    return port != 0 && address.isLoopback() && reachedListeners(address, port, reached) && !reached.isEmpty();
#endif
}

QList<ListenerOwner::Holder> ListenerOwner::Holders(const QHostAddress& address, quint16 port)
{
    QList<Holder> holders;
#ifdef Q_OS_MACOS
    Q_UNUSED(address);
    Q_UNUSED(port);
#else
    QList<Listener> reached;
    if (port == 0 || !address.isLoopback() || !reachedListeners(address, port, reached))
        return holders;
    QHash<QByteArray, qint64> unowned; // inode to the user who made it
    for (const Listener& listener : std::as_const(reached))
        unowned.insert(listener.inode, listener.uid);
    if (unowned.isEmpty())
        return holders;
    DIR* processes = ::opendir("/proc");
    while (processes && !unowned.isEmpty()) {
        const dirent* entry = ::readdir(processes);
        if (!entry)
            break;
        const QByteArray pid(entry->d_name);
        bool isPid = false;
        pid.toLongLong(&isPid);
        QSet<QByteArray> sockets;
        if (!isPid || !socketsOf(pid, sockets))
            continue;
        for (auto it = unowned.begin(); it != unowned.end();) {
            if (sockets.contains(it.key())) {
                holders.append(Holder{pid.toLongLong(), programOf(pid), it.value(), userName(it.value())});
                it = unowned.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (processes)
        ::closedir(processes);
    // Sockets whose process could not be looked into: at least their user is known.
    for (auto it = unowned.cbegin(); it != unowned.cend(); ++it)
        holders.append(Holder{0, QString(), it.value(), userName(it.value())});
#endif
    return holders;
}

bool ListenerOwner::MadeBy(const ConnectionEnds& ends, qint64 uid, QString* why)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(ends);
    Q_UNUSED(uid);
    setWhy(why, QStringLiteral("the owner of a listening socket is not checked on this system"));
    return false;
#else
    QString unmapped;
    if (!UserIdMap::IdIsOwn(&unmapped)) {
        setWhy(why, QStringLiteral("who made a socket proves nothing here: ") + unmapped);
        return false;
    }
    QList<Listener> reached;
    QString what;
    if (!reachedOrWhy(ends, reached, why, &what))
        return false;
    for (const Listener& listener : std::as_const(reached)) {
        if (listener.uid == uid)
            continue;
        setWhy(why, QStringLiteral("%1 was made by %2, not by user id %3")
                        .arg(what, listener.uid < 0 ? QStringLiteral("a user that cannot be read") : QStringLiteral("user id %1").arg(listener.uid))
                        .arg(uid));
        return false;
    }
    return true;
#endif
}

bool ListenerOwner::HeldBy(const ConnectionEnds& ends, qint64 pid, QString* why)
{
#ifdef Q_OS_MACOS
    // On macOS the daemon's listener is vouched for by the launch-agent facility, which is not
    // asked here yet: until it is, nothing is vouched for.
    Q_UNUSED(ends);
    Q_UNUSED(pid);
    setWhy(why, QStringLiteral("the owner of a listening socket is not checked on this system"));
    return false;
#else
    if (pid <= 0) {
        setWhy(why, QStringLiteral("no process to check"));
        return false;
    }
    QList<Listener> reached;
    QString what;
    if (!reachedOrWhy(ends, reached, why, &what))
        return false;
    QSet<QByteArray> listeners;
    for (const Listener& listener : std::as_const(reached))
        listeners.insert(listener.inode);
    QSet<QByteArray> held;
    if (!socketsOf(QByteArray::number(pid), held)) {
        setWhy(why, QStringLiteral("the open files of process %1 cannot be read").arg(pid));
        return false;
    }
    QSet<QByteArray> missing = listeners;
    missing.subtract(held);
    if (missing.isEmpty())
        return true;
    // A daemon may serve from a worker it started: a listener of a descendant is the daemon's too,
    // when the daemon and each process on the way are ours (the process family's one rule: we ran
    // them) and the socket was made by us. A descendant that runs a set-uid program is ours by that
    // rule, but proves nothing: the kernel shows a process's descriptors only while every one of
    // its ids is ours and it is dumpable, and a socket it makes is its effective user's.
    qint64 parent = 0;
    const qint64 me = qint64(::geteuid());
    if (ProcessFamily::ParentOfOurs(pid, parent)
        && std::all_of(reached.cbegin(), reached.cend(),
                       [&](const Listener& listener) { return !missing.contains(listener.inode) || listener.uid == me; }))
        takeHeldByDescendants(pid, missing);
    if (missing.isEmpty())
        return true;
    setWhy(why, QStringLiteral("%1 does not belong to process %2 or a process it started").arg(what).arg(pid));
    return false;
#endif
}

} // namespace tavrin::platform
