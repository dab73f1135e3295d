/*
 * Mounts a small tmpfs on a folder and lets a test use up its space or its names. The constructor
 * keeps the reason when the folder or the mount fails, and the destructor detaches only what was
 * mounted. Fill and FillNames make filler files that Free removes, with mNames telling Free how
 * many numbered ones there are.
 */
#include "FullTmpfs.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

FullTmpfs::FullTmpfs(const QString& folder, int kibibytes, int inodes)
    : mFolder(folder)
    , mFiller(QDir(folder).filePath(QStringLiteral(".filler")))
{
    if (!QDir().mkpath(folder)) {
        mWhy = QStringLiteral("cannot make %1").arg(folder);
        return;
    }
    // Mode 0700 opens the mount's root only to its owner, so it is given to the calling user.
    QByteArray options = QStringLiteral("size=%1k,mode=0700,uid=%2,gid=%3").arg(kibibytes).arg(::getuid()).arg(::getgid()).toLatin1();
    if (inodes > 0)
        options += ",nr_inodes=" + QByteArray::number(inodes);
    if (::mount("tavrin-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        mWhy = QStringLiteral("a tmpfs cannot be mounted here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mMounted = true;
}

FullTmpfs::~FullTmpfs()
{
    if (mMounted)
        ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
}

bool FullTmpfs::Fill()
{
    const int fd = ::open(QFile::encodeName(mFiller).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    for (;;) {
        const ssize_t wrote = ::write(fd, block.constData(), size_t(block.size()));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0) {
            // Only a lack of space counts as full; another error ends the filling with false.
            full = errno == ENOSPC;
            break;
        }
    }
    // The last bytes of a block that no longer fit whole.
    for (int size = 2048; size > 0 && full; size /= 2) {
        // Each size repeats until a write fails or falls short, then halves, from 2048 down to 1,
        // so the filling ends when not even one byte fits.
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
    }
    ::close(fd);
    return full;
}

bool FullTmpfs::FillNames()
{
    // Bounded: a tmpfs with as many names as it gives would take for ever.
    for (; mNames < 4096; ++mNames) {
        const QByteArray name = QFile::encodeName(mFiller + QString::number(mNames));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The failed name is not counted, so mNames stays the number of files made.
        if (fd < 0)
            return errno == ENOSPC;
        ::close(fd);
    }
    return false;
}

bool FullTmpfs::Free()
{
    // A missing filler is no failure: Free may follow FillNames alone, or nothing at all.
    bool freed = ::unlink(QFile::encodeName(mFiller).constData()) == 0 || errno == ENOENT;
    // The unlink stands before the && so that it runs even after an earlier one failed. With
    // mNames at 3 it removes .filler2, .filler1 and .filler0, and ends at 0, ready for another
    // FillNames.
    for (; mNames > 0; --mNames)
        freed = ::unlink(QFile::encodeName(mFiller + QString::number(mNames - 1)).constData()) == 0 && freed;
    return freed;
}
