#include "support/HungMount.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

template <typename Body>
void answer(int device, const fuse_in_header& request, const Body& body)
{
    struct {
        fuse_out_header header;
        Body body;
    } reply{};
    reply.header.len = sizeof reply;
    reply.header.unique = request.unique;
    reply.body = body;
    (void)!::write(device, &reply, sizeof reply);
}

} // namespace

HungMount::HungMount(const QString& folder, bool rootAnswers)
    : mFolder(folder)
    , mRootAnswers(rootAnswers)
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
    const QByteArray options = "fd=" + QByteArray::number(mDevice) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("hung", QFile::encodeName(folder).constData(), "fuse.hung", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        mWhy = QStringLiteral("a FUSE mount is not allowed here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mMounted = true;
    mServer = std::thread([this] { Serve(); });
    // From what the kernel keeps: the server may answer nothing.
    struct statx root {};
    if (::statx(AT_FDCWD, QFile::encodeName(folder).constData(), AT_STATX_DONT_SYNC, 0, &root) == 0)
        mConnection = root.stx_dev_minor;
}

HungMount::~HungMount()
{
    Abort();
    for (const int fd : {mDevice, mStop[0], mStop[1]})
        if (fd >= 0)
            ::close(fd);
}

void HungMount::Abort()
{
    if (!mMounted)
        return;
    mMounted = false;
    // Every request waiting ends with an error at once; then nothing is left to wait on.
    QFile abort(QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(mConnection));
    if (mConnection && abort.open(QIODevice::WriteOnly))
        abort.write("1");
    (void)!::write(mStop[1], "x", 1);
    mServer.join();
    ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
    // The last descriptor of the connection closed aborts it, where the abort above could not be had.
    ::close(mDevice);
    mDevice = -1;
}

void HungMount::Serve()
{
    // Big enough for any request the kernel sends (it asks for at least this much).
    QByteArray buffer(FUSE_MIN_READ_BUFFER + 128 * 1024, '\0');
    for (;;) {
        pollfd waits[2] = {{mDevice, POLLIN, 0}, {mStop[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents || (waits[0].revents & (POLLERR | POLLHUP)))
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const ssize_t got = ::read(mDevice, buffer.data(), size_t(buffer.size()));
        if (got < ssize_t(sizeof(fuse_in_header)))
            continue;
        fuse_in_header request{};
        std::memcpy(&request, buffer.constData(), sizeof request);
        if (request.opcode == FUSE_INIT) {
            fuse_init_in asked{};
            std::memcpy(&asked, buffer.constData() + sizeof request, qMin(sizeof asked, size_t(got) - sizeof request));
            fuse_init_out init{};
            init.major = FUSE_KERNEL_VERSION;
            init.minor = qMin<uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
            init.max_write = 4096;
            init.max_readahead = asked.max_readahead;
            answer(mDevice, request, init);
        } else if (request.opcode == FUSE_GETATTR && request.nodeid == FUSE_ROOT_ID && mRootAnswers) {
            fuse_attr_out attr{};
            attr.attr_valid = 3600;
            attr.attr.ino = FUSE_ROOT_ID;
            attr.attr.mode = S_IFDIR | 0755;
            attr.attr.nlink = 2;
            answer(mDevice, request, attr);
        }
        // Every other request (a look-up above all) is read and never answered.
    }
}
