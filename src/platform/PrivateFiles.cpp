#include "platform/PrivateFiles.h"

#include "platform/FolderFiles.h"
#include "platform/Leftovers.h"
#include "platform/OwnFolders.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

bool PrivateFiles::MakeFolder(const QString& path)
{
    if (path.isEmpty() || MakeFolderChain(path) != 0)
        return false;
    return Restrict(path);
}

int PrivateFiles::MakeFolderChain(const QString& path)
{
    if (path.isEmpty())
        return ENOENT;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The folders to make, deepest first, up to the first one that is there.
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    // A home moved away, or a folder of the profile's that was there, is not made again: a
    // profile there would be another one.
    if (std::any_of(missing.cbegin(), missing.cend(), &OwnFolders::NeverMade))
        return ENOENT;
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(folder);
        // mkdir honours the umask: the mode is set again, before anything goes in.
        if (::mkdir(name.constData(), 0700) != 0) {
            if (errno == EEXIST && QFileInfo(folder).isDir())
                continue;
            return errno;
        }
        if (::chmod(name.constData(), 0700) != 0)
            return errno;
    }
    return QFileInfo(clean).isDir() ? 0 : ENOTDIR;
}

namespace {

// The system's reason, in error when given; always -1.
int failed(QString* error)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
}

// Made beside a file of each folder CheckWritable looks at.
constexpr char kProbe[] = ".tavrin-write-check";

// What writes of these names killed midway left in the folder: files that may not be written
// again for long.
void removeLeftovers(const QString& path, const QStringList& written)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    QList<QByteArray> names{kProbe};
    for (const QString& name : written)
        names << QFile::encodeName(name);
    Leftovers::RemoveTemporaries(folder, names);
    ::close(folder);
}

} // namespace

int PrivateFiles::OpenAppending(const QString& path, QString* error)
{
    QByteArray name;
    const int folder = FolderFiles::OpenFolderOf(path, &name);
    if (folder < 0)
        return failed(error);
    const int fd = OpenAppending(folder, name, error);
    ::close(folder);
    return fd;
}

int PrivateFiles::OpenAppending(int folder, const QByteArray& name, QString* error)
{
    const int fd = FolderFiles::Open(folder, name, O_WRONLY | O_APPEND);
    if (fd < 0)
        return failed(error);
    // An earlier version's file, or one the umask left open, is closed to others; a device (the
    // null device) is left as it is.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        failed(error);
        ::close(fd);
        return -1;
    }
    return fd;
}

int PrivateFiles::CreateAnew(const QString& path, QString* error)
{
    const int fd = FolderFiles::Replace(path, O_WRONLY);
    return fd >= 0 ? fd : failed(error);
}

bool PrivateFiles::CheckWritable(const QString& folder, QString* cause)
{
    QString reason;
    if (!MakeFolder(folder)) {
        // The cause lies where the chain of folders stops.
        QString there = folder;
        QString missing;
        while (!QFileInfo::exists(there) && QFileInfo(there).path() != there) {
            missing = there;
            there = QFileInfo(there).path();
        }
        if (!QFileInfo(there).isDir())
            reason = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(there));
        else if (!missing.isEmpty() && OwnFolders::NeverMade(missing))
            reason = QStringLiteral("the folder %1 is gone").arg(QDir::toNativeSeparators(missing));
        else if (!missing.isEmpty() && ::mkdir(QFile::encodeName(missing).constData(), 0700) != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        else if (missing.isEmpty() && ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        else
            reason = QStringLiteral("it cannot be made");
    } else {
        const QString probe = QDir(folder).filePath(QString::fromLatin1(kProbe));
        const int fd = CreateAnew(probe, &reason);
        if (fd >= 0) {
            // A page, synced: a full disk may still take a name but not its content.
            const QByteArray page(4096, '\n');
            errno = ENOSPC;
            if (::write(fd, page.constData(), size_t(page.size())) == page.size() && ::fsync(fd) == 0)
                reason.clear();
            else
                reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(QFile::encodeName(probe).constData());
        }
    }
    if (reason.isEmpty())
        return true;
    if (cause)
        *cause = reason;
    return false;
}

int PrivateFiles::OpenLog(const QString& path, QString* error)
{
    QString reason;
    int fd = -1;
    // A log in the profile is opened from its folder as judged: where a start would refuse the
    // profile, nothing is written there. (Its folders are made by those who make the profile.)
    const QString library = QDir::cleanPath(SpecialFolders::Library());
    if (const QString clean = QDir::cleanPath(path); clean.startsWith(library + QLatin1Char('/'))) {
        const int folder = OwnFolders::OpenInProfile(QFileInfo(clean).path(), OwnFolders::Making::Nothing, &reason);
        if (folder >= 0) {
            fd = OpenAppending(folder, QFile::encodeName(QFileInfo(clean).fileName()), &reason);
            ::close(folder);
        } else if (reason.isEmpty()) {
            failed(&reason);
        }
    } else {
        fd = OpenAppending(path, &reason);
    }
    if (fd < 0 && error)
        *error = QStringLiteral("Cannot open the log %1: %2; that output is discarded").arg(path, reason);
    return fd;
}

QString PrivateFiles::OutputFile(const QString& path, QString* error)
{
    if (path.isEmpty())
        return QProcess::nullDevice();
    const int fd = OpenLog(path, error);
    if (fd < 0)
        return QProcess::nullDevice();
    ::close(fd);
    return path;
}

bool PrivateFiles::Restrict(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return true;
    mode_t mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode))
        mode = 0700;
    else if (S_ISREG(info.st_mode) && info.st_nlink == 1)
        mode &= 0700;
    else
        return true; // a link; a file with other names is theirs too, and replaced at its next write

    if ((info.st_mode & 07777) == mode)
        return true;
    return ::chmod(name.constData(), mode) == 0;
}

void PrivateFiles::RestrictFolderAndEntries(const QString& folder)
{
    if (!QFileInfo::exists(folder))
        return;
    Restrict(folder);
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A lock is left to its own rule: one that others could open, they may hold open still,
        // and closed to them it would look ours alone. Its next taker replaces it.
        if (!entry.endsWith(QLatin1String(".lock")))
            Restrict(dir.filePath(entry));
    }
}

void PrivateFiles::TightenAtStart(const QList<OwnFolder>& ownFolders, const QStringList& ownAgents)
{
#ifndef Q_OS_MACOS
    // Here the whole Library tree is ours, and the folder that holds it.
    Restrict(QFileInfo(SpecialFolders::Library()).path());
    Restrict(SpecialFolders::Library());
    Restrict(SpecialFolders::ApplicationSupport());
    Restrict(SpecialFolders::Logs());
#endif
    // The programs in a bin folder keep their modes: the folder is closed with its parent.
    for (const OwnFolder& folder : ownFolders) {
        RestrictFolderAndEntries(folder.path);
        removeLeftovers(folder.path, folder.written);
    }
    // The agents folder is shared with other programs on macOS: only our own property lists.
    const QString agents = SpecialFolders::LaunchAgents();
    if (QFileInfo::exists(agents)) {
        Restrict(agents);
        const QDir dir(agents);
        for (const QString& entry : dir.entryList({QStringLiteral("com.tavrin.*.plist")}, QDir::Files | QDir::Hidden))
            Restrict(dir.filePath(entry));
        removeLeftovers(agents, ownAgents);
    }
}

} // namespace tavrin::platform
