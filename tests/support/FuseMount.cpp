/*
 * Serves a small file system from a thread of the test program. Mount opens the FUSE device,
 * mounts the folder and starts Serve, which settles the kernel's opening handshake itself and
 * hands each later request to Answer; what is answered goes back through Reply on the same
 * descriptor. Abort takes this down in order: waiting requests end, the thread is woken through a
 * pipe and joined, and the device is closed last.
 */
#include "support/FuseMount.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

FuseMount::FuseMount(const QString& folder)
    : mFolder(folder)
{
}

FuseMount::~FuseMount()
{
    // A second call after a kind's own Abort does nothing, as mMounted is false by then. It also
    // returns at once after a failed Mount, so the loop below closes whatever had been opened; -1
    // marks what never was.
    Abort();
    for (const int fd : {mDevice, mStop[0], mStop[1]})
        if (fd >= 0)
            ::close(fd);
}

void FuseMount::Mount()
{
    if (::geteuid() != 0) {
        mWhy = QStringLiteral("mounting a file system needs the superuser");
        return;
    }
    mDevice = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (mDevice < 0 || ::pipe2(mStop, O_CLOEXEC) != 0) {
        mWhy = QStringLiteral("no /dev/fuse here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The fd number ties the mount to this open device. rootmode is octal: 40000 is a directory.
    const QByteArray options = "fd=" + QByteArray::number(mDevice) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("test", QFile::encodeName(mFolder).constData(), "fuse.test", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        mWhy = QStringLiteral("a FUSE mount is not allowed here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mMounted = true;
    mServer = std::thread([this] { Serve(); });
    // From what the kernel keeps: the server may answer nothing.
    struct statx root {};
    // The minor device number names the connection's folder in /sys/fs/fuse/connections. If this
    // fails, mConnection stays 0 and Abort passes over that file.
    if (::statx(AT_FDCWD, QFile::encodeName(mFolder).constData(), AT_STATX_DONT_SYNC, 0, &root) == 0)
        mConnection = root.stx_dev_minor;
}

void FuseMount::Abort()
{
    if (!mMounted)
        return;
    mMounted = false;
    // Every request waiting ends with an error at once; then nothing is left to wait on.
    QFile abort(QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(mConnection));
    if (mConnection && abort.open(QIODevice::WriteOnly))
        abort.write("1");
    (void)!::write(mStop[1], "x", 1);
    // The thread polls and reads mDevice, so it must have ended before the descriptor is closed.
    mServer.join();
    ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
    // The last descriptor of the connection closed aborts it, where the abort above could not be had.
    ::close(mDevice);
    mDevice = -1;
}

void FuseMount::Reply(const fuse_in_header& request, const void* body, std::size_t size, int error)
{
    fuse_out_header header{};
    // An error goes out as the bare 16-byte header: ENOENT (2) is sent as -2 with no body. Header
    // and body leave in one writev, since the kernel takes each write as a whole reply.
    header.len = uint32_t(sizeof header + (error ? 0 : size));
    header.error = -error;
    header.unique = request.unique;
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(body), error ? 0 : size}};
    (void)!::writev(mDevice, parts, 2);
}

void FuseMount::Serve()
{
    // Big enough for any request the kernel sends (it asks for at least this much).
    QByteArray buffer(FUSE_MIN_READ_BUFFER + 128 * 1024, '\0');
    for (;;) {
        pollfd waits[2] = {{mDevice, POLLIN, 0}, {mStop[0], POLLIN, 0}};
        // After EINTR both revents are still 0, so the loop just polls again.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before any request is read, so a stop wins over requests still queued.
        if (waits[1].revents || (waits[0].revents & (POLLERR | POLLHUP)))
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const ssize_t got = ::read(mDevice, buffer.data(), size_t(buffer.size()));
        if (got < ssize_t(sizeof(fuse_in_header)))
            continue;
        fuse_in_header request{};
        std::memcpy(&request, buffer.constData(), sizeof request);
        const QByteArray body = buffer.mid(sizeof request, got - qsizetype(sizeof request));
        if (request.opcode == FUSE_INIT) {
            fuse_init_in asked{};
            // An older kernel may send a shorter body; the fields it lacks stay zero.
            std::memcpy(&asked, body.constData(), qMin(sizeof asked, size_t(body.size())));
            fuse_init_out init{};
            init.major = FUSE_KERNEL_VERSION;
            init.minor = qMin<uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
            init.max_write = 4096;
            init.max_readahead = asked.max_readahead;
            Reply(request, init);
        } else {
            Answer(request, body);
        }
    }
}
