#include "platform/WholeFile.h"

#include "platform/FolderFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

using platform::FolderFiles;

// "Cannot write /x/config.xml: No space left on device"; always false.
bool fail(QString* error, QFileDevice::FileError* code, const QString& shown, QFileDevice::FileError number, int reason)
{
    if (code)
        *code = number;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2")
                     .arg(QDir::toNativeSeparators(shown), QString::fromLocal8Bit(std::strerror(reason)));
    return false;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    static constexpr struct {
        QFileDevice::Permissions given;
        mode_t mode;
    } kBits[] = {
        {QFileDevice::ReadOwner | QFileDevice::ReadUser, S_IRUSR},
        {QFileDevice::WriteOwner | QFileDevice::WriteUser, S_IWUSR},
        {QFileDevice::ExeOwner | QFileDevice::ExeUser, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP},
        {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},
        {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto& bit : kBits) {
        if (permissions & bit.given)
            mode |= bit.mode;
    }
    return mode;
}

// The whole write, by name in the opened folder; shown names the file in error.
bool writeAt(int folder, const QByteArray& name, const QString& shown, const QByteArray& content, QString* error,
             std::optional<QFileDevice::Permissions> permissions, QFileDevice::FileError* code)
{
    // The mode to give: the one asked for, else that of the regular file replaced (never that of
    // what a link at the name leads to, nor of a file that other names share), else the default
    // that the umask leaves of 0666. Never a set-id or sticky bit: the new file is no program of
    // anybody's choosing.
    std::optional<mode_t> mode;
    if (permissions) {
        mode = modeOf(*permissions);
    } else {
        struct stat there {};
        if (::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode)
            && there.st_nlink == 1)
            mode = there.st_mode & 0777;
    }
    QByteArray temporary;
    const int fd = FolderFiles::MakeBeside(folder, name, O_WRONLY, mode ? 0600 : 0666, &temporary);
    if (fd < 0)
        return fail(error, code, shown, QFileDevice::OpenError, errno);
    QFileDevice::FileError number = QFileDevice::WriteError;
    int problem = 0;
    for (qsizetype done = 0; done < content.size() && problem == 0;) {
        const ssize_t wrote = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (wrote > 0)
            done += wrote;
        else if (wrote < 0 && errno != EINTR)
            problem = errno;
    }
    if (problem == 0 && mode && ::fchmod(fd, *mode) != 0) {
        problem = errno;
        number = QFileDevice::PermissionsError;
    }
    // Every write reached the disk before the name is given to it: a full disk shows here.
    if (problem == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        problem = errno;
    if (::close(fd) != 0 && problem == 0 && errno != EINTR)
        problem = errno;
    if (problem == 0 && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        problem = errno;
        number = QFileDevice::RenameError;
    }
    if (problem != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return fail(error, code, shown, number, problem);
    }
    // The rename itself lives in the folder: synced too, so a power cut keeps the old or the new file.
    FolderFiles::SyncFolder(folder);
    if (code)
        *code = QFileDevice::NoError;
    return true;
}

} // namespace

bool WholeFile::Write(const QString& path, const QByteArray& content, QString* error,
                      std::optional<QFileDevice::Permissions> permissions, QFileDevice::FileError* code)
{
    QByteArray name;
    const int folder = FolderFiles::OpenFolderOf(path, &name);
    if (folder < 0)
        return fail(error, code, path, QFileDevice::OpenError, errno);
    const bool written = writeAt(folder, name, path, content, error, permissions, code);
    ::close(folder);
    return written;
}

bool WholeFile::WriteIn(int folder, const QString& folderPath, const QString& name, const QByteArray& content,
                        QString* error)
{
    return writeAt(folder, QFile::encodeName(name), QDir(folderPath).filePath(name), content, error,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner, nullptr);
}

} // namespace tavrin
