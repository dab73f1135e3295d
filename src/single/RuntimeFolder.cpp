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
// The folder itself when it is private, or made private when we can make it; else empty, with
// errno from the making (EEXIST when something stands there).
QString takePrivate(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        // Made just now by us, where nobody can rename ours away: the mode the umask took is given back.
        ::chmod(QFile::encodeName(path).constData(), 0700);
    else if (errno != EEXIST)
        return {};
    if (RuntimeFolder::IsPrivate(path))
        return path;
    errno = EEXIST;
    return {};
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
    // As the kernel goes: a link is followed before a ".." after it is applied, so the text is
    // never cleaned before it is resolved.
    const QString given = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    // The deepest folder on the way that exists, resolved; what is below it, as given.
    QString head = given;
    QStringList rest;
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(head).constData(), resolved))
            return QDir::cleanPath(QFile::decodeName(resolved) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest.join(QLatin1Char('/'))));
        while (head.size() > 1 && head.endsWith(QLatin1Char('/')))
            head.chop(1);
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return QDir::cleanPath(given);
        rest.prepend(head.mid(cut + 1));
        head = head.left(cut);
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

namespace {

QString rowRoot()
{
    return qEnvironmentVariableIsSet(RuntimeFolder::kRootForTests) ? QFile::decodeName(qgetenv(RuntimeFolder::kRootForTests))
                                                                   : QStringLiteral("/tmp");
}

QStringList rowNames()
{
    const QString stem = QDir(rowRoot()).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
    QStringList names{stem};
    for (int i = 1; i < RuntimeFolder::kRowNames; ++i)
        names << stem + QLatin1Char('.') + QString::number(i);
    return names;
}

} // namespace

QStringList RuntimeFolder::PrivateRow()
{
    QStringList row;
    for (const QString& name : rowNames())
        if (IsPrivate(name))
            row << name;
    return row;
}

QString RuntimeFolder::Base(QString* why)
{
    // Anybody can make any name in /tmp first: one that is not ours alone is passed over, never used.
    const QString root = rowRoot();
    const QStringList row = rowNames();
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return QString();
    };
    if (const QString unsafe = ProgramPathCheck::SharedFolderRefusal(root); !unsafe.isEmpty())
        return fail(QStringLiteral("it has no private folder in %1 to keep its locks in: %2").arg(QDir::toNativeSeparators(root), unsafe));
    // The longest path kept below the base.
    const QString below = QStringLiteral("/tavrin-0123456789abcdef/") + QString(kLongestName, QLatin1Char('x'));
    if (!FitsSocket(row.first() + QStringLiteral(".9") + below))
        return fail(QStringLiteral("it has no private folder to keep its locks in: the path of %1 is too long for a socket").arg(QDir::toNativeSeparators(root)));
    // One of the row that is ours already first: what runs there stays found when a name before it
    // is given up by whoever held it.
    for (const QString& name : row)
        if (IsPrivate(name))
            return name;
    int unmade = 0;
    for (const QString& name : row) {
        const QString folder = takePrivate(name);
        if (!folder.isEmpty())
            return folder;
        if (errno != EEXIST && !unmade)
            unmade = errno;
    }
    // A free name that cannot be made (/tmp full, or read-only) is not somebody else's.
    if (unmade)
        return fail(QStringLiteral("it cannot make a private folder in %1 to keep its locks in (%2): %3. Free space in %1 "
                                   "(or ask the administrator to), then start tavrin again")
                        .arg(QDir::toNativeSeparators(root), QDir::toNativeSeparators(row.first()), systemText(unmade)));
    return fail(QStringLiteral("%1 and the %2 names after it (%1.1 to %1.%2) are folders or files that are not this user's "
                               "alone, so it has no private folder to keep its locks in. Ask the administrator to remove "
                               "them (or restart the computer, which empties %3), then start tavrin again")
                    .arg(QDir::toNativeSeparators(row.first()))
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

QString RuntimeFolder::TakeNamed(const QString& name, QString* why, bool* made)
{
    if (made)
        *made = false;
    const QString base = Base(why);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(name);
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) == 0) {
        ::chmod(encoded.constData(), 0700);
        if (made)
            *made = true;
    } else if (errno != EEXIST) {
        if (why) {
            const int error = errno;
            *why = QStringLiteral("it cannot make the folder %1: %2").arg(QDir::toNativeSeparators(folder), systemText(error));
            if (error == ENOSPC || error == EDQUOT || error == EROFS)
                *why += QStringLiteral(". Free space in %1 (or ask the administrator to), then start tavrin again")
                            .arg(QDir::toNativeSeparators(QFileInfo(base).path()));
        }
        return {};
    }
    if (!IsPrivate(folder)) {
        // Only the superuser can put anything in a private folder of ours.
        if (why)
            *why = QStringLiteral("the folder %1 is not a private folder of this user's. Ask the administrator to remove it "
                                  "(or restart the computer, which empties %2), then start tavrin again")
                       .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(QFileInfo(base).path()));
        return {};
    }
    return folder;
}

namespace {

struct Found {
    dev_t device = 0;
    ino_t inode = 0;
    QString below;
};

// Every folder on path that exists now, deepest first, each with the names below it.
QList<Found> foldersOn(const QString& path)
{
    QList<Found> found;
    QString head = QDir::cleanPath(path);
    QStringList rest;
    while (!head.isEmpty()) {
        struct stat info {};
        if (::stat(QFile::encodeName(head).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            found << Found{info.st_dev, info.st_ino, rest.join(QLatin1Char('/'))};
        const QFileInfo at(head);
        if (at.path() == head)
            break;
        rest.prepend(at.fileName());
        head = at.path();
    }
    return found;
}

} // namespace

QByteArray RuntimeFolder::Identity(const QString& profile)
{
    const QList<Found> found = foldersOn(profile);
    if (found.isEmpty())
        return {};
    const Found& deepest = found.first();
    return QByteArray::number(quint64(deepest.device)) + ':' + QByteArray::number(quint64(deepest.inode)) + ':'
           + QFile::encodeName(deepest.below).toPercentEncoding("/");
}

bool RuntimeFolder::SameProfile(const QByteArray& identity, const QString& profile)
{
    const QList<QByteArray> parts = identity.trimmed().split(':');
    bool deviceRead = false;
    bool inodeRead = false;
    const quint64 device = parts.value(0).toULongLong(&deviceRead);
    const quint64 inode = parts.value(1).toULongLong(&inodeRead);
    if (parts.size() != 3 || !deviceRead || !inodeRead)
        return false;
    const QString below = QFile::decodeName(QByteArray::fromPercentEncoding(parts.at(2)));
    // The folder the record found is on our path too, with the same names below it.
    for (const Found& found : foldersOn(profile))
        if (quint64(found.device) == device && quint64(found.inode) == inode && found.below == below)
            return true;
    return false;
}

} // namespace tavrin::platform
