#include "single/RuntimeFolder.h"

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

#include <fcntl.h>
#include <sys/file.h>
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

QString nameOf(const QString& path)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256);
    return QStringLiteral("tavrin-") + QString::fromLatin1(digest.toHex().left(16));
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

QStringList RuntimeFolder::NamesFor(const QString& profile)
{
    const QString given = QDir::cleanPath(QDir(profile).absolutePath());
    const QString resolved = Resolved(given);
    QStringList names{nameOf(resolved)};
    if (given != resolved)
        names << nameOf(given);
    return names;
}

QString RuntimeFolder::Base(QString* why)
{
    // Anybody can make any name in /tmp first: one that is not ours alone is passed over, never used.
    const QString root = qEnvironmentVariableIsSet(kRootForTests) ? QFile::decodeName(qgetenv(kRootForTests))
                                                                  : QStringLiteral("/tmp");
    const QString stem = QDir(root).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return QString();
    };
    if (const QString unsafe = ProgramPathCheck::SharedFolderRefusal(root); !unsafe.isEmpty())
        return fail(QStringLiteral("it has no private folder in %1 to keep its locks in: %2").arg(QDir::toNativeSeparators(root), unsafe));
    // The longest path kept below the base.
    const QString below = QStringLiteral("/tavrin-0123456789abcdef/") + QString(kLongestName, QLatin1Char('x'));
    if (!FitsSocket(stem + QStringLiteral(".9") + below))
        return fail(QStringLiteral("it has no private folder to keep its locks in: the path of %1 is too long for a socket").arg(QDir::toNativeSeparators(root)));
    auto nameOfRow = [&stem](int i) { return i == 0 ? stem : stem + QLatin1Char('.') + QString::number(i); };
    // One of the row that is ours already first: what runs there stays found when a name before it
    // is given up by whoever held it.
    for (int i = 0; i < kRowNames; ++i)
        if (IsPrivate(nameOfRow(i)))
            return nameOfRow(i);
    for (int i = 0; i < kRowNames; ++i) {
        const QString folder = takePrivate(nameOfRow(i));
        if (!folder.isEmpty())
            return folder;
    }
    return fail(QStringLiteral("%1 and the %2 names after it (%1.1 to %1.%2) are folders or files that are not this user's "
                               "alone, so it has no private folder to keep its locks in. Ask the administrator to remove "
                               "them (or restart the computer, which empties %3), then start tavrin again")
                    .arg(QDir::toNativeSeparators(stem))
                    .arg(kRowNames - 1)
                    .arg(QDir::toNativeSeparators(root)));
}

QString RuntimeFolder::For(const QString& profile, QString* why)
{
    const QString base = Base(why);
    return base.isEmpty() ? QString() : QDir(base).filePath(NamesFor(profile).first());
}

QString RuntimeFolder::Take(const QString& profile, QString* why)
{
    return TakeNamed(NamesFor(profile).first(), why);
}

int RuntimeFolder::HoldBase(const QString& base)
{
    const int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString RuntimeFolder::TakeNamed(const QString& name, QString* why)
{
    const QString base = Base(why);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(name);
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) == 0)
        ::chmod(encoded.constData(), 0700);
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
