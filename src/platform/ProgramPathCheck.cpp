#include "platform/ProgramPathCheck.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_PATH
// Where an item cannot be opened for its name alone, it is opened for reading.
#define O_PATH O_RDONLY
#endif

namespace tavrin::platform {

namespace {

// How an item is judged: a folder above our Library, the Library and what lies in it, or a program
// outside our tree.
enum class Level { Above, Own, Outside };

// As many links as the system itself follows on one path.
constexpr int kMostLinks = 40;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A path as a shell command takes it.
QString quoted(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The system's records of users and groups, read into a buffer that grows as they need.
template <typename Entry, typename Key, typename Lookup>
bool lookUp(Key key, Entry& entry, std::vector<char>& buffer, Lookup lookup)
{
    buffer.resize(4096);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(key, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr;
    }
}

QString userName(uid_t user)
{
    passwd entry {};
    std::vector<char> buffer;
    return lookUp(user, entry, buffer, ::getpwuid_r) ? QString::fromLocal8Bit(entry.pw_name) : QString();
}

QString groupName(gid_t group)
{
    struct group entry {};
    std::vector<char> buffer;
    return lookUp(group, entry, buffer, ::getgrgid_r) ? QString::fromLocal8Bit(entry.gr_name) : QString();
}

// "owner a, group staff, mode 0775"; another owner with its user id.
QString described(const struct stat& info)
{
    const QString owner = userName(info.st_uid);
    const QString group = groupName(info.st_gid);
    QString text = owner.isEmpty() ? QStringLiteral("owner: user id %1").arg(info.st_uid) : QStringLiteral("owner ") + owner;
    if (!owner.isEmpty() && info.st_uid != ::geteuid())
        text += QStringLiteral(", user id %1").arg(info.st_uid);
    text += group.isEmpty() ? QStringLiteral(", group id %1").arg(info.st_gid) : QStringLiteral(", group ") + group;
    return text + QStringLiteral(", mode ") + QString::asprintf("%04o", unsigned(info.st_mode & 07777));
}

QString reachedThrough(const QString& via)
{
    return via.isEmpty() ? QString() : QStringLiteral(", reached through the link %1").arg(shown(via));
}

QString judge(const struct stat& info, const QString& path, Level level, const QString& via)
{
    const uid_t me = ::geteuid();
    const bool systems = info.st_uid == 0 && level != Level::Own;
    if (info.st_uid != me && !systems) {
        QString text = QStringLiteral("%1 belongs to another user (%2)%3.").arg(shown(path), described(info), reachedThrough(via));
        // A folder on a link's way may well be another's by right: the link is what to change.
        if (level == Level::Above && !via.isEmpty())
            return text + QStringLiteral(" Mend it by linking %1 to a folder of your own").arg(shown(via));
        const QString name = userName(me);
        return text + QStringLiteral(" Mend it with: sudo chown %1 %2")
                          .arg(name.isEmpty() ? QString::number(me) : quoted(name), quoted(shown(path)));
    }
    bool groupWrites = (info.st_mode & S_IWGRP) != 0;
    bool othersWrite = (info.st_mode & S_IWOTH) != 0;
    // Above ours a sticky folder lets nobody rename or remove what is not theirs (as /tmp), and a
    // group of ours alone is as good as us.
    if (level == Level::Above && (info.st_mode & S_ISVTX) != 0)
        groupWrites = othersWrite = false;
    if (groupWrites && level == Level::Above && ProgramPathCheck::GroupIsOursAlone(info.st_gid))
        groupWrites = false;
    if (!groupWrites && !othersWrite)
        return {};
    const QString note = groupWrites && level == Level::Above ? QStringLiteral("; the group is not yours alone") : QString();
    const QString who = groupWrites && othersWrite ? QStringLiteral("go") : groupWrites ? QStringLiteral("g") : QStringLiteral("o");
    return QStringLiteral("%1 can be changed by other users (%2%3)%4. Mend it with: chmod %5-w %6")
        .arg(shown(path), described(info), note, reachedThrough(via), who, quoted(shown(path)));
}

// The target of the link name in folder; false when it is no link.
bool linkTarget(int folder, const QByteArray& name, QString* target)
{
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
        return false;
    char buffer[PATH_MAX];
    const ssize_t size = ::readlinkat(folder, name.constData(), buffer, sizeof buffer);
    *target = size > 0 ? QFile::decodeName(QByteArray(buffer, int(size))) : QString();
    return true;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Where the check of our tree begins: the home folder when the tree lies in it, else the data
// folder that holds it (its "tavrin" folder's parent).
QString topOf(const QString& library)
{
    const QString home = QDir::cleanPath(SpecialFolders::Home());
    if (home != QLatin1String("/") && library.startsWith(home + QLatin1Char('/')))
        return home;
    return QFileInfo(QFileInfo(library).path()).path();
}

// The folders walked so far, each open, each judged; the last is where the next name is opened.
class Folders {
public:
    ~Folders() { Clear(); }
    int Fd() const { return mFds.back(); }
    QString Path() const { return mPaths.back(); }
    bool Empty() const { return mFds.empty(); }
    void Push(int fd, const QString& path)
    {
        mFds.push_back(fd);
        mPaths.push_back(path);
    }
    // "..": the folder before, already judged (the root stays the root).
    void Up()
    {
        if (mFds.size() < 2)
            return;
        ::close(mFds.back());
        mFds.pop_back();
        mPaths.pop_back();
    }
    int TakeLast()
    {
        const int fd = mFds.back();
        mFds.pop_back();
        mPaths.pop_back();
        return fd;
    }
    void Clear()
    {
        for (const int fd : mFds)
            ::close(fd);
        mFds.clear();
        mPaths.clear();
    }

private:
    std::vector<int> mFds;
    std::vector<QString> mPaths;
};

// Opens a folder by its whole path (following links: the start of a walk) and judges it.
bool start(Folders& folders, const QString& path, const QString& via, ProgramPathCheck::Opened& result)
{
    struct stat info {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        result.failure = systemText(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    folders.Push(fd, path);
    result.refusal = judge(info, path, Level::Above, via);
    return result.refusal.isEmpty();
}

// Opens the last item as a program when asked to: readable when it may be (to tell a script),
// else for running only.
int openItem(int folder, const QByteArray& name, bool last, bool forRunning, bool* readable)
{
    *readable = false;
    if (last && forRunning) {
        const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != EACCES) {
            *readable = fd >= 0;
            return fd;
        }
    }
    return ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
}

ProgramPathCheck::Opened outside(const QString& clean, bool forRunning)
{
    // Not ours: the installation's folders are its own business, the file is judged as it is.
    ProgramPathCheck::Opened result;
    struct stat info {};
    int fd = ::open(QFile::encodeName(clean).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    result.readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(QFile::encodeName(clean).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        result.failure = systemText(errno);
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    result.refusal = judge(info, clean, Level::Outside, QString());
    if (result.refusal.isEmpty() && !S_ISREG(info.st_mode))
        result.refusal = QStringLiteral("%1 is not a regular file").arg(shown(clean));
    if (!result.refusal.isEmpty() || !forRunning)
        ::close(fd);
    else
        result.fd = fd;
    return result;
}

// From the top down to the folder that holds the Library, links followed: a link's target is
// walked afresh from the root, so every folder on its way is judged too. via: the first link.
bool walkAbove(Folders& folders, QStringList names, QString& via, ProgramPathCheck::Opened& result)
{
    int links = 0;
    while (!names.isEmpty()) {
        const QString name = names.takeFirst();
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            folders.Up();
            continue;
        }
        const QByteArray bytes = QFile::encodeName(name);
        const int fd = ::openat(folders.Fd(), bytes.constData(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            QString target;
            if (!linkTarget(folders.Fd(), bytes, &target)) {
                result.failure = systemText(error);
                return false;
            }
            if (++links > kMostLinks || target.isEmpty()) {
                result.failure = systemText(target.isEmpty() ? EINVAL : ELOOP);
                return false;
            }
            if (via.isEmpty())
                via = joined(folders.Path(), name);
            const QString from = target.startsWith(QLatin1Char('/')) ? QString() : folders.Path();
            names = (from + QLatin1Char('/') + target).split(QLatin1Char('/')) + names;
            folders.Clear();
            if (!start(folders, QStringLiteral("/"), via, result))
                return false;
            continue;
        }
        const QString at = joined(folders.Path(), name);
        folders.Push(fd, at);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            result.failure = systemText(errno);
            return false;
        }
        result.refusal = judge(info, at, Level::Above, via);
        if (!result.refusal.isEmpty())
            return false;
    }
    return true;
}

// The Library and what lies in it down to the program: no link, ours alone. The program is left
// open in result when it is to be run.
void walkOwn(Folders& folders, const QStringList& names, bool forRunning, const QString& via, ProgramPathCheck::Opened& result)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        const QByteArray name = QFile::encodeName(names.at(i));
        const QString at = joined(folders.Path(), names.at(i));
        bool readable = false;
        const int fd = openItem(folders.Fd(), name, last, forRunning, &readable);
        struct stat info {};
        const int error = fd < 0 || ::fstat(fd, &info) != 0 ? errno : 0;
        // A link is not opened, or opened for its name alone.
        QString target;
        if ((fd < 0 || S_ISLNK(info.st_mode)) && linkTarget(folders.Fd(), name, &target)) {
            if (fd >= 0)
                ::close(fd);
            result.refusal = QStringLiteral("%1 is a link (to %2)%3: nothing in the Library may be one. Mend it by putting "
                                            "what it leads to in its place")
                                 .arg(shown(at), shown(target), reachedThrough(via));
            return;
        }
        if (fd >= 0)
            folders.Push(fd, at);
        if (error != 0) {
            result.failure = systemText(error);
            return;
        }
        result.refusal = judge(info, at, Level::Own, via);
        if (result.refusal.isEmpty() && last && forRunning && !S_ISREG(info.st_mode))
            result.refusal = QStringLiteral("%1 is not a regular file").arg(shown(at));
        if (!result.refusal.isEmpty())
            return;
        if (last && forRunning) {
            result.fd = folders.TakeLast();
            result.readable = readable;
        }
    }
}

} // namespace

bool ProgramPathCheck::GroupIsOursAlone(gid_t group)
{
    const uid_t me = ::geteuid();
    passwd own {};
    std::vector<char> ownBuffer;
    const bool known = lookUp(me, own, ownBuffer, ::getpwuid_r);
    if (group != (known ? own.pw_gid : ::getegid()))
        return false;
    struct group entry {};
    std::vector<char> buffer;
    if (!lookUp(group, entry, buffer, ::getgrgid_r))
        return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (!known || std::strcmp(*member, own.pw_name) != 0)
            return false;
    // Nobody else has it as their own group.
    bool shared = false;
    ::setpwent();
    while (const passwd* account = ::getpwent()) {
        if (account->pw_gid == group && account->pw_uid != me) {
            shared = true;
            break;
        }
    }
    ::endpwent();
    return !shared;
}

namespace {

// The walk from the top down to clean, which is the Library or lies in it; the folders opened
// stay in folders.
void walkTree(Folders& folders, const QString& clean, const QString& library, bool forRunning,
              ProgramPathCheck::Opened& result)
{
    const QString top = topOf(library);
    const QString below = top.endsWith(QLatin1Char('/')) ? top.left(top.size() - 1) : top;
    QStringList above = library.mid(below.size() + 1).split(QLatin1Char('/'));
    QStringList own{above.takeLast()};
    if (clean != library)
        own += clean.mid(library.size() + 1).split(QLatin1Char('/'));
    QString via;
    if (start(folders, top, via, result) && walkAbove(folders, above, via, result))
        walkOwn(folders, own, forRunning, via, result);
}

} // namespace

ProgramPathCheck::Opened ProgramPathCheck::Walk(const QString& path, bool forRunning)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString library = QDir::cleanPath(SpecialFolders::Library());
    if (!clean.startsWith(library + QLatin1Char('/')))
        return outside(clean, forRunning);

    Opened result;
    Folders folders;
    walkTree(folders, clean, library, forRunning, result);
    return result;
}

ProgramPathCheck::Opened ProgramPathCheck::OpenFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString library = QDir::cleanPath(SpecialFolders::Library());
    Opened result;
    if (clean != library && !clean.startsWith(library + QLatin1Char('/'))) {
        result.refusal = QStringLiteral("%1 is not in %2").arg(shown(clean), shown(library));
        return result;
    }
    Folders folders;
    walkTree(folders, clean, library, false, result);
    if (!result.refusal.isEmpty() || !result.failure.isEmpty())
        return result;
    struct stat info {};
    if (::fstat(folders.Fd(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        result.failure = systemText(ENOTDIR);
        return result;
    }
    result.fd = folders.TakeLast();
    return result;
}

ProgramPathCheck::Opened ProgramPathCheck::OpenFileIn(int folder, const QString& path, const QString& name)
{
    Opened result;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        result.failure = systemText(EINVAL);
        return result;
    }
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        result.failure = systemText(errno);
        return result;
    }
    Folders folders;
    folders.Push(own, path);
    walkOwn(folders, QStringList{name}, true, QString(), result);
    if (result.fd >= 0 && !result.readable) {
        ::close(result.fd);
        result.fd = -1;
        result.failure = systemText(EACCES);
    }
    return result;
}

QString ProgramPathCheck::SharedFolderRefusal(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("%1 cannot be read: %2").arg(shown(path), systemText(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is no folder").arg(shown(path));
    return judge(info, path, Level::Above, QString());
}

} // namespace tavrin::platform
