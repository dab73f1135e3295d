#include "platform/RuntimeFolder.h"

#include "platform/ProgramPathCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder itself when it is private, or made private when we can make it; else empty.
QString takePrivate(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        // Made just now by us, where nobody can rename ours away: the mode the umask took is given back.
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return RuntimeFolder::IsPrivate(path) ? path : QString();
}

// The private folder that holds the profiles' folders: the runtime folder, else the first of the
// row in the temporary folder, else in /tmp. In a shared temporary folder anybody can make any name
// first; one that is not ours alone is passed over, never used.
QString base(QString* why)
{
    // The longest path kept below the base.
    const QString below = QStringLiteral("/tavrin-0123456789abcdef/") + QString(RuntimeFolder::kLongestName, QLatin1Char('x'));
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && RuntimeFolder::IsPrivate(runtime)
        && RuntimeFolder::FitsSocket(runtime + below))
        return QDir::cleanPath(runtime);
    QStringList temporaries{QDir::tempPath()};
    if (temporaries.first() != QLatin1String("/tmp"))
        temporaries << QStringLiteral("/tmp");
    QStringList whys;
    for (const QString& temporary : temporaries) {
        const QString unsafe = ProgramPathCheck::SharedFolderRefusal(temporary);
        if (!unsafe.isEmpty()) {
            whys << unsafe;
            continue;
        }
        const QString stem = QDir(temporary).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
        if (!RuntimeFolder::FitsSocket(stem + QStringLiteral(".9") + below)) {
            whys << QStringLiteral("the path of %1 is too long for a socket").arg(QDir::toNativeSeparators(temporary));
            continue;
        }
        for (int i = 0; i < RuntimeFolder::kRowNames; ++i) {
            const QString folder = takePrivate(i == 0 ? stem : stem + QLatin1Char('.') + QString::number(i));
            if (!folder.isEmpty())
                return folder;
        }
        whys << QStringLiteral("%1 and the %2 names after it are not folders of this user's alone")
                    .arg(QDir::toNativeSeparators(stem))
                    .arg(RuntimeFolder::kRowNames - 1);
    }
    if (why)
        *why = QStringLiteral("no private runtime folder can be had: $XDG_RUNTIME_DIR %1, and %2")
                   .arg(runtime.isEmpty() ? QStringLiteral("is not set") : QStringLiteral("cannot serve"), whys.join(QStringLiteral("; ")));
    return {};
}

} // namespace

bool RuntimeFolder::IsPrivate(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

bool RuntimeFolder::FitsSocket(const QString& path)
{
    // Qt keeps one byte more than the terminating zero, where a name may be abstract.
    return QFile::encodeName(path).size() + 2 <= qsizetype(sizeof(sockaddr_un{}.sun_path));
}

QString RuntimeFolder::Resolved(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The deepest folder on the way that exists, resolved; what is below it, as given.
    QString head = clean;
    QStringList rest;
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(head).constData(), resolved))
            return QDir::cleanPath(QFile::decodeName(resolved) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest.join(QLatin1Char('/'))));
        const QFileInfo info(head);
        if (head == QLatin1String("/") || info.path() == head)
            return clean;
        rest.prepend(info.fileName());
        head = info.path();
    }
}

QString RuntimeFolder::NameFor(const QString& profile)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(Resolved(profile)), QCryptographicHash::Sha256);
    return QStringLiteral("tavrin-") + QString::fromLatin1(digest.toHex().left(16));
}

QString RuntimeFolder::For(const QString& profile, QString* why)
{
    const QString folder = base(why);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(NameFor(profile));
}

QString RuntimeFolder::Take(const QString& profile, QString* why)
{
    const QString folder = For(profile, why);
    if (folder.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700);
    else if (errno != EEXIST) {
        if (why)
            *why = QStringLiteral("cannot make the folder %1: %2").arg(QDir::toNativeSeparators(folder), systemText(errno));
        return {};
    }
    if (!IsPrivate(folder)) {
        if (why)
            *why = QStringLiteral("the folder %1 is not a private folder of this user's").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    return folder;
}

} // namespace tavrin::platform
