#include "KeptHome.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::keeper {

KeptHome::KeptHome(const QString& path)
    : mPath(path)
{
    if (!path.isEmpty())
        mFd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

KeptHome::~KeptHome()
{
    if (mFd >= 0)
        ::close(mFd);
}

QString KeptHome::Gone()
{
    struct stat held {};
    if (mFd < 0 || ::fstat(mFd, &held) != 0)
        return {};
    struct stat now {};
    if (::stat(QFile::encodeName(mPath).constData(), &now) != 0) {
        // (A path that cannot be looked at now is not taken for one that reaches nothing.)
        if (errno != ENOENT && errno != ENOTDIR)
            return {};
        return held.st_nlink == 0 ? QStringLiteral("its home %1 was removed").arg(mPath) : QStringLiteral("its home %1 was moved away").arg(mPath);
    }
    if (now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        return {};
    // The folder its path reaches now (the profile restored from a copy, removed and made again) is
    // the profile's, as the application takes it: held from now on.
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(mFd);
    mFd = fd;
    return {};
}

} // namespace tavrin::keeper
