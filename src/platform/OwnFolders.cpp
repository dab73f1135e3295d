#include "platform/OwnFolders.h"

#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// "ann (user id 1001)", or the number alone for a user the system has no name for.
QString userText(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QStringLiteral("%1 (user id %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("user id %1").arg(uid);
}

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace

QString OwnFolders::Refusal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const uid_t me = ::geteuid();
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return {};
    // A link is as good as what it leads to only while its owner cannot point it elsewhere.
    if (S_ISLNK(info.st_mode) && info.st_uid != me && info.st_uid != 0) {
        return QStringLiteral("tavrin cannot use the folder %1: it is a link of another user, %2. Nothing was made in it; "
                              "remove the link.")
            .arg(shown(path), userText(info.st_uid));
    }
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    if (info.st_uid != me) {
        return QStringLiteral("tavrin cannot use the folder %1: it belongs to another user, %2. Nothing was made in it; "
                              "remove it or have it given to you.")
            .arg(shown(path), userText(info.st_uid));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("tavrin cannot use the folder %1: other users can change it (owner %2, mode %3). Nothing was "
                              "made in it; make it private (chmod 700).")
            .arg(shown(path), userText(info.st_uid), modeText(info.st_mode));
    }
    return {};
}

QString OwnFolders::Take(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray name = QFile::encodeName(clean);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 && errno == ENOENT) {
        // Made by us, 0700 whatever the umask; where somebody made it first, it is judged below.
        if (PrivateFiles::MakeFolderChain(QFileInfo(clean).path()) == 0 && ::mkdir(name.constData(), 0700) == 0)
            ::chmod(name.constData(), 0700);
    }
    return Refusal(clean);
}

QString OwnFolders::TakeProfile()
{
#ifdef Q_OS_MACOS
    return {};
#else
    const QString library = SpecialFolders::Library();
    QString refusal = Take(QFileInfo(library).path());
    if (refusal.isEmpty())
        refusal = Take(library);
    return refusal;
#endif
}

} // namespace tavrin::platform
