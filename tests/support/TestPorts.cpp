#include "support/TestPorts.h"

#include "platform/FolderFiles.h"
#include "single/RuntimeFolder.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Below the well-known services' usual ports, so a service the machine starts later rarely
// wants one of ours.
constexpr int kLowest = 10000;

struct Range {
    int first = 0;
    int last = -1;
    int size() const { return last - first + 1; }
};

// The ports a test may take: below the local port range, or above it where below is too narrow.
Range ourRange()
{
    int localFirst = 32768;
    int localLast = 60999;
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = file.readAll().simplified().split(' ');
        if (parts.size() == 2) {
            localFirst = parts.at(0).toInt();
            localLast = parts.at(1).toInt();
        }
    }
    const Range below{localFirst > kLowest + 1000 ? kLowest : 1024, localFirst - 1};
    const Range above{localLast + 1, 65535};
    return below.size() >= 1000 || below.size() >= above.size() ? below : above;
}

// A test without its port would go on testing "nothing listens" (or listen wherever the kernel
// puts port 0): it ends here, saying why, instead.
[[noreturn]] void cannotTake(const QByteArray& why)
{
    qFatal("TestPorts: no port for this test: %s", why.constData());
}

// The user as the system outside a user namespace knows him: a test's copy that runs as root in a
// namespace of its own (a plain user's network of its own) takes its ports in the user's folder,
// not in the real root's, which it may not write.
uid_t outerUser()
{
    const uid_t inside = ::getuid();
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return inside;
    // "first-inside first-outside count" a line
    for (const QByteArray& line : map.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 3)
            continue;
        const qulonglong first = fields.at(0).toULongLong();
        if (inside >= first && inside - first < fields.at(2).toULongLong())
            return uid_t(fields.at(1).toULongLong() + (inside - first));
    }
    return inside;
}

// Names of the row the register's folder is the first of that is this user's own.
constexpr int kRowNames = 8;

QByteArray rowName(int index)
{
    const QByteArray first = "/tmp/tavrin-test-ports-" + QByteArray::number(outerUser());
    return index == 0 ? first : first + '.' + QByteArray::number(index);
}

// The folder at path opened, when it is this user's alone: a real folder (no link), his, 0700
// (made: given that mode whatever the umask took). Else -1, errno set from the open.
int openOwn(const QByteArray& path, bool made)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
                      && ((info.st_mode & 07777) == 0700 || (made && ::fchmod(fd, 0700) == 0));
    if (!ours) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

struct Folder {
    int fd = -1;
    QByteArray path;
};

// The register's folder: anybody can make any name in /tmp first, so one that is not this
// user's alone is passed over, never used. One of the row that is his already first, so takers
// side by side agree while a name before it is another's; else the first that can be made.
Folder ownFolder()
{
    for (int index = 0; index < kRowNames; ++index) {
        if (const int fd = openOwn(rowName(index), false); fd >= 0)
            return {fd, rowName(index)};
    }
    for (int index = 0; index < kRowNames; ++index) {
        const QByteArray path = rowName(index);
        const bool made = ::mkdir(path.constData(), 0700) == 0;
        if (!made && errno != EEXIST)
            cannotTake("cannot make " + path + ": " + std::strerror(errno));
        if (const int fd = openOwn(path, made); fd >= 0)
            return {fd, path};
    }
    cannotTake(rowName(0) + " and the names after it to " + rowName(kRowNames - 1) + " are not this user's alone");
}

// The port files this program holds, in its folder. At its end each goes while still held, and
// the folder once nobody's are left in it, so a suite leaves nothing in /tmp; a taker checks that
// the name still leads to the file it locked.
struct Held {
    Folder folder;
    QList<QPair<int, QByteArray>> files;
    // A child forked from the taker that ends through exit() holds nothing of these.
    pid_t taker = ::getpid();
    ~Held()
    {
        if (::getpid() != taker)
            return;
        for (const auto& [fd, name] : std::as_const(files)) {
            ::unlinkat(folder.fd, name.constData(), 0);
            ::close(fd);
        }
        if (!files.isEmpty())
            ::rmdir(folder.path.constData());
    }
};

Held& held()
{
    static Held h;
    return h;
}

// The port files in the folder whose holder is gone (a test program that crashed, or was killed,
// never removes its own): removed while locked here, so a taker that opened one meanwhile finds it
// no longer at its name and passes it over.
void clearLeftBehind(int folder)
{
    DIR* entries = ::fdopendir(::dup(folder));
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        bool number = false;
        name.toInt(&number);
        if (!number)
            continue;
        tavrin::platform::FolderFiles::RemoveFree(folder, name);
    }
    ::closedir(entries);
}

// Takes the port's lock file, held until this program ends (never handed to a child); -1 when
// another holds it. A lock file that cannot be made ends the test.
int hold(int port)
{
    Held& state = held();
    const QByteArray name = QByteArray::number(port);
    int fd = -1;
    // The folder removed meanwhile by a program that ended (it was empty): found or made again.
    for (int again = 0; fd < 0 && again < 100; ++again) {
        if (state.folder.fd < 0) {
            state.folder = ownFolder();
            clearLeftBehind(state.folder.fd);
        }
        fd = ::openat(state.folder.fd, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != ENOENT)
            break;
        if (fd < 0 && state.files.isEmpty()) {
            ::close(state.folder.fd);
            state.folder.fd = -1;
        }
    }
    const QByteArray path = state.folder.path + '/' + name;
    if (fd < 0)
        cannotTake("cannot open " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            cannotTake("cannot lock " + path + ": " + std::strerror(error));
        return -1;
    }
    // Removed by the holder that ended meanwhile: its port is free, but not by this file.
    if (!tavrin::platform::RuntimeFolder::AtName(fd, QFile::decodeName(path))) {
        ::close(fd);
        return -1;
    }
    state.files.append({fd, name});
    return fd;
}

} // namespace

quint16 TestPorts::Take()
{
    const Range range = ourRange();
    if (range.size() <= 0)
        cannotTake("the system's local port range leaves no port outside it");
    for (int tries = 0; tries < 500; ++tries) {
        const int port = range.first + int(QRandomGenerator::global()->bounded(range.size()));
        // A second lock on the same file fails in this program too: a port is never taken twice.
        const int lock = hold(port);
        if (lock < 0)
            continue;
        // Held by no test, but another program may listen there.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return quint16(port);
        ::unlinkat(held().folder.fd, held().files.takeLast().second.constData(), 0);
        ::close(lock);
    }
    cannotTake(QByteArray("500 ports from ") + QByteArray::number(range.first) + " to " + QByteArray::number(range.last)
               + " were all held or taken");
}
