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

QString KeptHome::Gone() const
{
    struct stat held {};
    if (mFd < 0 || ::fstat(mFd, &held) != 0)
        return {};
    if (held.st_nlink == 0)
        return QStringLiteral("its home %1 was removed").arg(mPath);
    struct stat now {};
    if (::stat(QFile::encodeName(mPath).constData(), &now) != 0)
        // (A path that cannot be looked at now is not taken for one that reaches nothing.)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("its home %1 was moved away").arg(mPath) : QString();
    return now.st_dev == held.st_dev && now.st_ino == held.st_ino
               ? QString()
               : QStringLiteral("its home %1 is another folder now (the one it was started for was moved away or replaced)").arg(mPath);
}

} // namespace tavrin::keeper
