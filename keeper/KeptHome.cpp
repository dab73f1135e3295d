#include "KeptHome.h"

#include "single/LockHolders.h"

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
    // Both as the kernel keeps them: a home on a mount whose server does not answer holds up
    // nothing, and a snapshot's folder is not the one held.
    struct stat held {};
    struct stat now {};
    // (A path that reaches nothing now keeps the folder held: the program's check then says what
    // is missing, and nothing is started out of the removed folder.)
    if (mFd < 0 || !platform::LockHolders::IdentityOf("/proc/self/fd/" + QByteArray::number(mFd), held)
        || !platform::LockHolders::IdentityOf(QFile::encodeName(mPath), now) || (now.st_dev == held.st_dev && now.st_ino == held.st_ino))
        return;
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::close(mFd);
    mFd = fd;
}

} // namespace tavrin::keeper
