#include "KeptHome.h"

#include <QFile>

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

void KeptHome::Follow()
{
    // As the kernel keeps them: a home on a mount whose server does not answer holds up nothing.
    struct statx held {};
    struct statx now {};
    // (A path that reaches nothing now keeps the folder held: the program's check then says what
    // is missing, and nothing is started out of the removed folder.)
    if (mFd < 0 || ::statx(mFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &held) != 0
        || ::statx(AT_FDCWD, QFile::encodeName(mPath).constData(), AT_STATX_DONT_SYNC, STATX_INO, &now) != 0
        || (now.stx_dev_major == held.stx_dev_major && now.stx_dev_minor == held.stx_dev_minor && now.stx_ino == held.stx_ino))
        return;
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::close(mFd);
    mFd = fd;
}

} // namespace tavrin::keeper
