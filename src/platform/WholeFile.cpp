#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

namespace {

bool fail(QString* error, const QString& path, const QString& reason)
{
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
    return false;
}

QString systemReason(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace

bool WholeFile::Write(const QString& path, const QByteArray& content, QString* error,
                      std::optional<QFileDevice::Permissions> permissions, QFileDevice::FileError* code)
{
    QFileDevice::FileError ignored = QFileDevice::NoError;
    if (!code)
        code = &ignored;
    *code = QFileDevice::NoError;
    QSaveFile file(path);
    // The file's own error, kept before cancelWriting clears it.
    auto failWith = [&](QFileDevice::FileError number, const QString& reason) {
        *code = number == QFileDevice::NoError ? QFileDevice::WriteError : number;
        return fail(error, path, reason);
    };
    if (!file.open(QIODevice::WriteOnly))
        return failWith(file.error(), file.errorString());
    if (permissions && !file.setPermissions(*permissions)) {
        const QFileDevice::FileError number = file.error();
        const QString reason = file.errorString();
        file.cancelWriting();
        return failWith(number, reason);
    }
    // QSaveFile buffers: a full disk may show only when the buffer is flushed, and its commit does
    // not look at that flush. So flush and sync here, and commit only what is known to be on disk.
    if (file.write(content) != content.size() || !file.flush()) {
        const QFileDevice::FileError number = file.error();
        const QString reason = file.errorString();
        file.cancelWriting();
        return failWith(number, reason);
    }
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        const QString reason = systemReason(errno);
        file.cancelWriting();
        return failWith(QFileDevice::WriteError, reason);
    }
    if (!file.commit())
        return failWith(file.error(), file.errorString());
    // The rename itself lives in the folder: sync it too, so a power cut keeps old or new file.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool WholeFile::WriteIn(int folder, const QString& folderPath, const QString& name, const QByteArray& content,
                        QString* error)
{
    const QString path = QDir(folderPath).filePath(name);
    const QByteArray target = QFile::encodeName(name);
    const QByteArray temporary = "." + target + ".new-" + QByteArray::number(::getpid());
    // A leftover of an earlier try by this pid is no one else's: it goes.
    ::unlinkat(folder, temporary.constData(), 0);
    const int fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, path, systemReason(errno));
    int problem = 0;
    for (qsizetype done = 0; done < content.size() && problem == 0;) {
        const ssize_t wrote = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (wrote > 0)
            done += wrote;
        else if (wrote < 0 && errno != EINTR)
            problem = errno;
    }
    if (problem == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        problem = errno;
    if (::close(fd) != 0 && problem == 0 && errno != EINTR)
        problem = errno;
    if (problem == 0 && ::renameat(folder, temporary.constData(), folder, target.constData()) != 0)
        problem = errno;
    if (problem != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return fail(error, path, systemReason(problem));
    }
    const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) {
        ::fsync(opened);
        ::close(opened);
    }
    return true;
}

} // namespace tavrin
