#include "platform/PrivateFiles.h"

#include "platform/LaunchAgentLoader.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

bool PrivateFiles::MakeFolder(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    return Restrict(path);
}

bool PrivateFiles::CreateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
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
    else if (S_ISREG(info.st_mode))
        mode &= 0700;
    else
        return true;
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
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        Restrict(dir.filePath(entry));
}

void PrivateFiles::TightenAtStart()
{
#ifndef Q_OS_MACOS
    // Here the whole Library tree is ours.
    Restrict(SpecialFolders::Library());
#endif
    const QString support = QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
    // The programs in its bin folder keep their modes: the folder is closed with the support folder.
    RestrictFolderAndEntries(support);
    RestrictFolderAndEntries(QDir(SpecialFolders::Logs()).filePath(QStringLiteral("tavrind")));
    RestrictFolderAndEntries(LaunchAgentLoader::StateFolder());
    // The agents folder is shared with other programs on macOS: only our own property lists.
    const QString agents = SpecialFolders::LaunchAgents();
    if (QFileInfo::exists(agents)) {
        Restrict(agents);
        const QDir dir(agents);
        for (const QString& entry : dir.entryList({QStringLiteral("com.tavrin.*.plist")}, QDir::Files | QDir::Hidden))
            Restrict(dir.filePath(entry));
    }
}

} // namespace tavrin::platform
