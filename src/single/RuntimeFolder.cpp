#include "single/RuntimeFolder.h"

#include "platform/FolderFiles.h"
#include "platform/ProgramPathCheck.h"
#include "platform/UserIdMap.h"
#include "single/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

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

// Makes the folder at path 0700 (whatever the umask) unless something stands there; made says
// whether it was made now. 0, or errno from the making (EEXIST when something else stands there).
int makePrivate(const QString& path, bool* made = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    if (made)
        *made = false;
    if (::mkdir(name.constData(), 0700) == 0) {
        // Made just now by us, where nobody can rename ours away: the mode the umask took is given back.
        ::chmod(name.constData(), 0700);
        if (made)
            *made = true;
    } else if (errno != EEXIST) {
        return errno;
    }
    return RuntimeFolder::IsPrivate(path) ? 0 : EEXIST;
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

namespace {

// The path as given, made absolute; never cleaned as text, for a ".." after a link is the kernel's
// to apply.
QString absolute(const QString& path)
{
    QString given = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    return given;
}

// Walks path up from its end: at each step the path so far (as the kernel would go it) and the
// names below it, until at says to stop or the root is passed.
template <typename At>
void walkUp(const QString& path, const At& at)
{
    QString head = absolute(path);
    QStringList rest;
    while (!head.isEmpty()) {
        if (at(head, rest))
            return;
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        if (cut < 0 || head == QLatin1String("/"))
            return;
        rest.prepend(head.mid(cut + 1));
        head = cut == 0 ? QStringLiteral("/") : head.left(cut);
    }
}

} // namespace

QString RuntimeFolder::Resolved(const QString& path)
{
    // The deepest folder on the way that exists, resolved by the kernel (a link before a ".."
    // after it); what is below it, as given.
    QString found = QDir::cleanPath(absolute(path));
    walkUp(path, [&found](const QString& head, const QStringList& rest) {
        char resolved[PATH_MAX];
        if (!::realpath(QFile::encodeName(head).constData(), resolved))
            return false;
        found = QDir::cleanPath(QFile::decodeName(resolved) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest.join(QLatin1Char('/'))));
        return true;
    });
    return found;
}

QStringList RuntimeFolder::NamesFor(const QString& profile)
{
    const QString given = absolute(profile);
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
    // Where the user's id is not its own, every user's row reads as this user's.
    if (!UserIdMap::IdIsOwn())
        return row;
    for (const QString& name : rowNames())
        if (IsPrivate(name))
            row << name;
    return row;
}

QString RuntimeFolder::Base(QString* why, bool* made)
{
    if (made)
        *made = false;
    // Anybody can make any name in /tmp first: one that is not ours alone is passed over, never used.
    const QString root = rowRoot();
    const QStringList row = rowNames();
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return QString();
    };
    // The row's names come from the user's id, and whose a folder is from its owner's.
    if (QString unmapped; !UserIdMap::IdIsOwn(&unmapped))
        return fail(QStringLiteral("it cannot tell its own files and daemon from other users': %1. Start tavrin outside that "
                                   "namespace, or in one that maps your user id to another id")
                        .arg(unmapped));
    if (const QString unsafe = ProgramPathCheck::SharedFolderRefusal(root); !unsafe.isEmpty())
        return fail(QStringLiteral("it has no private folder in %1 to keep its locks in: %2").arg(QDir::toNativeSeparators(root), unsafe));
    // The instance's socket, the one socket kept in the base (as ProfileClaims names it).
    if (!FitsSocket(row.first() + QStringLiteral(".9/instance-0123456789abcdef.sock")))
        return fail(QStringLiteral("it has no private folder to keep its locks in: the path of %1 is too long for a socket").arg(QDir::toNativeSeparators(root)));
    // One of the row that is ours already first: what runs there stays found when a name before it
    // is given up by whoever held it.
    if (const QString ours = PrivateRow().value(0); !ours.isEmpty())
        return ours;
    int unmade = 0;
    for (const QString& name : row) {
        const int error = makePrivate(name, made);
        if (error == 0)
            return name;
        if (error != EEXIST && !unmade)
            unmade = error;
    }
    // A free name that cannot be made (/tmp full, or read-only) is not somebody else's.
    if (unmade)
        return fail(QStringLiteral("it cannot make a private folder in %1 to keep its locks in (%2): %3. %4")
                        .arg(QDir::toNativeSeparators(root), QDir::toNativeSeparators(row.first()), systemText(unmade),
                             WhatToDo(unmade, root)));
    return fail(QStringLiteral("%1 and the %2 names after it (%1.1 to %1.%2) are folders or files that are not this user's "
                               "alone, so it has no private folder to keep its locks in. Ask the administrator to remove "
                               "them (or restart the computer, which empties %3), then start tavrin again")
                    .arg(QDir::toNativeSeparators(row.first()))
                    .arg(kRowNames - 1)
                    .arg(QDir::toNativeSeparators(root)));
}

QString RuntimeFolder::WhatToDo(int error, const QString& folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (error == EROFS)
        return QStringLiteral("%1 is read-only: ask the administrator to make it writable, then start tavrin again").arg(shown);
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("Free space in %1 (or ask the administrator to), then start tavrin again").arg(shown);
    return QStringLiteral("Ask the administrator to look at %1, then start tavrin again").arg(shown);
}

int RuntimeFolder::HoldBase(const QString& base, int held)
{
    if (AtName(held, base))
        return held;
    if (held >= 0)
        ::close(held);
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
    const int error = makePrivate(folder);
    if (error == EEXIST) {
        // Only the user and the superuser can put anything in a private folder of ours: a folder of
        // the user's own that others may open was opened up by the user, who can close it again.
        struct stat info {};
        const bool own = ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
                         && info.st_uid == ::getuid();
        if (why && own)
            *why = QStringLiteral("the folder %1 is this user's, but its mode is %2, and tavrin keeps its locks only in a "
                                  "folder of mode 0700. Mend it with: chmod 700 %1, then start tavrin again")
                       .arg(QDir::toNativeSeparators(folder), QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
        else if (why)
            *why = QStringLiteral("the folder %1 is not a private folder of this user's. Ask the administrator to remove it "
                                  "(or restart the computer, which empties %2), then start tavrin again")
                       .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(QFileInfo(base).path()));
        return {};
    }
    if (error != 0) {
        if (why)
            *why = QStringLiteral("it cannot make the folder %1: %2. %3")
                       .arg(QDir::toNativeSeparators(folder), systemText(error), WhatToDo(error, QFileInfo(base).path()));
        return {};
    }
    return folder;
}

void RuntimeFolder::GiveUp(const QString& folder)
{
    // Only an empty folder goes: what another program of ours keeps there keeps it.
    ::rmdir(QFile::encodeName(folder).constData());
}

bool RuntimeFolder::AtName(int fd, const QString& path)
{
    struct stat held {};
    struct stat named {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

QStringList RuntimeFolder::FoldersIn(const QString& base)
{
    const QDir row(base);
    QStringList folders;
    for (const QString& entry : row.entryList({QStringLiteral("tavrin-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (IsPrivate(row.filePath(entry)))
            folders << row.filePath(entry);
    }
    return folders;
}

void RuntimeFolder::ClearLeftBehind(const QString& base)
{
    // Programs of ours that ended without their clean-up (killed) left their locks (set aside by
    // a start killed at its end, too) and records (and the socket an instance once kept there), or
    // an empty folder: such a folder goes once every lock in it is free, so the row holds the
    // profiles in use and what a start reads of it stays small. A folder with anything else in it
    // stays.
    const auto lock = [](const QString& name) {
        return name.endsWith(QLatin1String(".lock")) || name.contains(QLatin1String(".lock") + QLatin1String(InstanceLock::kAside));
    };
    const auto record = [](const QString& name) { return name.endsWith(QLatin1String(".pid")) || name.endsWith(QLatin1String(".sock")); };
    for (const QString& folder : FoldersIn(base)) {
        const QStringList inside = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (!std::all_of(inside.cbegin(), inside.cend(), [&](const QString& name) { return lock(name) || record(name); }))
            continue;
        const int in = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool free = in >= 0;
        for (const QString& name : inside)
            free = free && (!lock(name) || FolderFiles::RemoveFree(in, QFile::encodeName(name)));
        for (const QString& name : inside)
            if (free && record(name))
                ::unlinkat(in, QFile::encodeName(name).constData(), 0);
        if (in >= 0)
            ::close(in);
        GiveUp(folder);
    }
}

QByteArray RuntimeFolder::IdentityOf(const struct stat& folder, const QStringList& below)
{
    // "device:inode:names below", the names percent-encoded.
    return QByteArray::number(quint64(folder.st_dev)) + ':' + QByteArray::number(quint64(folder.st_ino)) + ':'
           + QFile::encodeName(below.join(QLatin1Char('/'))).toPercentEncoding("/");
}

QList<RuntimeFolder::Step> RuntimeFolder::StepsOf(const QString& profile)
{
    QList<Step> steps;
    walkUp(profile, [&steps](const QString& head, const QStringList& rest) {
        steps << Step{head, rest};
        return false;
    });
    return steps;
}

RuntimeFolder::Held RuntimeFolder::Hold(const QString& profile)
{
    Held held;
    walkUp(profile, [&held](const QString& head, const QStringList& rest) {
        const int fd = ::open(QFile::encodeName(head).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        held.fd = fd;
        held.whole = rest.isEmpty();
        held.identity = IdentityOf(info, rest);
        return true;
    });
    return held;
}

} // namespace tavrin::platform
