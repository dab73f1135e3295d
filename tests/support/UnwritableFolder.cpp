/*
 * Takes write access to a folder away and gives it back. The constructor changes the mode and, for
 * an effective uid of 0, sets the immutable flag too; Release() undoes both, once, whether called
 * by hand or by the destructor.
 */
#include "support/UnwritableFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
bool setImmutable(const QString& path, bool on, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags are read first and only this bit changed, since the set call replaces them
        // all.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done && why)
        *why = QStringLiteral("cannot mark %1 immutable: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return done;
}
} // namespace

UnwritableFolder::UnwritableFolder(const QString& path) : mPath(path)
{
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner)) {
        mWhy = QStringLiteral("cannot change the mode of %1").arg(path);
        return;
    }
    mOk = true;
    if (::geteuid() == 0) {
        mImmutable = setImmutable(path, true, &mWhy);
        mOk = mImmutable;
    }
}

UnwritableFolder::~UnwritableFolder()
{
    Release();
}

void UnwritableFolder::Release()
{
    if (std::exchange(mReleased, true))
        return;
    // The flag goes first: the mode of an immutable folder cannot be changed.
    if (mImmutable)
        setImmutable(mPath, false, nullptr);
    QFile::setPermissions(mPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
