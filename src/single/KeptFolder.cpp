#include "single/KeptFolder.h"

#include "single/InstanceLock.h"
#include "platform/OwnFolders.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the folder at info's name in parent (made only when make), never through a link there:
// the folder above is private, so a link at its name is the user's own, and nothing of ours.
KeptFolder::Opened openIn(int parent, const QFileInfo& info, bool make)
{
    KeptFolder::Opened opened;
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    bool made = false;
    // A few rounds: what is made here may be raced by another start doing the same.
    for (int round = 0; round < 4 && opened.fd < 0 && opened.error.isEmpty(); ++round) {
        opened.fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened.fd >= 0)
            break;
        const int error = errno;
        if (error == EACCES) {
            // Ours to judge still (it is refused below unless it is ours alone).
            opened.fd = ::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (opened.fd < 0)
                opened.error = QStringLiteral("cannot open the folder %1: %2").arg(shown, systemText(error));
            break;
        }
        if (!make) {
            opened.error = QStringLiteral("cannot open the folder %1: %2; it is made again only in the private folder it was "
                                          "made in")
                               .arg(shown, systemText(error));
            break;
        }
        if (error == ENOENT) {
            if (::mkdirat(parent, name.constData(), 0700) == 0)
                made = true;
            else if (errno != EEXIST)
                opened.error = QStringLiteral("cannot make the folder %1: %2").arg(shown, systemText(errno));
            continue;
        }
        opened.error = QStringLiteral("cannot open the folder %1: %2").arg(shown, systemText(error));
    }
    if (opened.fd < 0) {
        if (opened.error.isEmpty())
            opened.error = QStringLiteral("cannot open the folder %1").arg(shown);
        return opened;
    }
    // 0700 whatever the umask.
    if (made)
        ::fchmod(opened.fd, 0700);
    opened.refusal = OwnFolders::RefusalOf(opened.fd, info.absoluteFilePath());
    if (!opened.refusal.isEmpty()) {
        ::close(opened.fd);
        opened.fd = -1;
    }
    return opened;
}

} // namespace

KeptFolder::Opened KeptFolder::Open(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    const QByteArray parentName = QFile::encodeName(info.path());
    int parent = ::open(parentName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 && errno == ENOENT && PrivateFiles::MakeFolderChain(info.path()) == 0)
        parent = ::open(parentName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        Opened opened;
        opened.error = QStringLiteral("cannot open the folder %1: %2").arg(QDir::toNativeSeparators(info.path()), systemText(errno));
        return opened;
    }
    Opened opened = openIn(parent, info, true);
    ::close(parent);
    return opened;
}

KeptFolder::Opened KeptFolder::OpenUnder(int above, const QString& path, bool first)
{
    Opened opened;
    const QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    const QString abovePath = info.path();
    const QByteArray aboveName = QFile::encodeName(abovePath);
    struct stat now {};
    if (::lstat(aboveName.constData(), &now) != 0) {
        if (errno == ENOENT)
            opened.aboveGone = true;
        else
            opened.error = QStringLiteral("cannot look at the folder %1: %2").arg(QDir::toNativeSeparators(abovePath), systemText(errno));
        return opened;
    }
    if (above < 0) {
        // Nothing held: what stands there is used as it is, never made.
        const int parent = ::open(aboveName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) {
            opened.error = QStringLiteral("cannot open the folder %1: %2").arg(QDir::toNativeSeparators(abovePath), systemText(errno));
            return opened;
        }
        opened = openIn(parent, info, false);
        ::close(parent);
        return opened;
    }
    struct stat held {};
    if (::fstat(above, &held) != 0 || !S_ISDIR(now.st_mode) || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
        // The one held keeps its identity while it is held: no folder made since can have it.
        const QString there = S_ISLNK(now.st_mode)  ? QStringLiteral("a link")
                              : !S_ISDIR(now.st_mode) ? QStringLiteral("a file")
                              : now.st_uid != ::getuid() ? QStringLiteral("a folder of user id %1").arg(now.st_uid)
                                                         : QStringLiteral("another folder");
        opened.aboveChanged = QStringLiteral("the folder %1, in which this program started, was taken away and %2 stands at its "
                                             "name now: nothing is made there")
                                  .arg(QDir::toNativeSeparators(abovePath), there);
        return opened;
    }
    // Entries are made through the folder held, never by its path: whatever stands at the path
    // by then, the folder judged is the folder written.
    return openIn(above, info, first || (held.st_uid == ::getuid() && (held.st_mode & 07777) == 0700));
}

KeptFolder::Mended KeptFolder::Mend(int above, const QString& path, InstanceLock& lock)
{
    Mended mended;
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    mended.folder = OpenUnder(above, folder);
    mended.parentGone = mended.folder.aboveGone;
    mended.aboveChanged = mended.folder.aboveChanged;
    if (mended.folder.fd < 0)
        return mended;
    const int held = lock.Descriptor();
    if (::faccessat(mended.folder.fd, ".", X_OK, AT_EACCESS) != 0) {
        mended.blocked = QStringLiteral("the folder %1 cannot be entered (%2)").arg(QDir::toNativeSeparators(folder), systemText(errno));
        return mended;
    }
    switch (lock.Renew()) {
    case InstanceLock::Outcome::Held:
        mended.held = true;
        mended.blocked = QStringLiteral("its lock's name is held by %1").arg(lock.Holder());
        break;
    case InstanceLock::Outcome::Failed:
        mended.blocked = lock.Error();
        break;
    case InstanceLock::Outcome::Taken:
        mended.lockBack = lock.Descriptor() != held;
        break;
    }
    return mended;
}

} // namespace tavrin::platform
