#include "platform/ProgramPathCheck.h"

#include "platform/FolderJudge.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_PATH
// Where an item cannot be opened for its name alone, it is opened for reading.
#define O_PATH O_RDONLY
#endif

namespace tavrin::platform {

namespace {

using Level = FolderJudge::Level;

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

QString reachedThrough(const QString& via)
{
    return via.isEmpty() ? QString() : QStringLiteral(", reached through the link %1").arg(shown(via));
}

QString ownName()
{
    const uid_t me = ::geteuid();
    const QString name = FolderJudge::UserName(me);
    return name.isEmpty() ? QString::number(me) : FolderJudge::Quoted(name);
}

// Whether the owner shown is the overflow id of a user namespace that maps only some users: the
// item's real owner is one it does not map (the superuser's system folders among them). No path
// goes round those, nor can such an owner be told from another user.
bool unmappedOwner(uid_t owner)
{
    QFile overflow(QStringLiteral("/proc/sys/kernel/overflowuid"));
    bool read = overflow.open(QIODevice::ReadOnly);
    const uint overflowId = read ? overflow.readAll().trimmed().toUInt(&read) : 0;
    if (!read || owner != overflowId)
        return false;
    QFile map(QStringLiteral("/proc/self/uid_map"));
    return map.open(QIODevice::ReadOnly) && map.readAll().simplified() != "0 0 4294967295";
}

// Who owns an item of another user's, as the refusal names it.
QString foreignOwner(uid_t owner)
{
    return unmappedOwner(owner) ? QStringLiteral("a user that this user namespace does not map") : QStringLiteral("another user");
}

// What to do about an item of another user's, link or folder (path), on the way to the Library.
// keptHome: set when the item lies in the home of its owner that sudo kept for the superuser.
QString foreignMend(const QString& path, uid_t owner, bool link, Level level, const QString& via, bool* keptHome)
{
    // No other folder or link would be reached but through such items: the start is what changes.
    if (unmappedOwner(owner))
        return QStringLiteral(" Mend it by starting tavrin outside this user namespace (or in one that also maps the owner "
                              "of %1)")
            .arg(shown(path));
    // A folder on a link's way may well be another's by right: the link is what to change.
    if (level == Level::Above && !via.isEmpty())
        return QStringLiteral(" Mend it by linking %1 to a folder of your own").arg(shown(via));
    // Every way begins there: nothing to go round (a user namespace shows it as nobody's).
    if (path == QLatin1String("/"))
        return {};
    // Above the home (or the tree outside it, where XDG_DATA_HOME put it) what another user owns
    // is his to keep: the tree goes elsewhere.
    const QString home = QDir::cleanPath(SpecialFolders::Home());
    const bool inHome = home != QLatin1String("/") && (path == home || path.startsWith(home + QLatin1Char('/')));
    // The superuser in a home of that user's (sudo kept it): the home is the user's to keep, the
    // start is what changes.
    struct stat homeInfo {};
    if (::geteuid() == 0 && owner != 0 && inHome && ::stat(QFile::encodeName(home).constData(), &homeInfo) == 0
        && homeInfo.st_uid == owner) {
        if (keptHome)
            *keptHome = true;
        const QString name = FolderJudge::UserName(owner);
        return QStringLiteral(" Mend it by starting tavrin as %1 rather than as the superuser (sudo kept that user's home).")
            .arg(name.isEmpty() ? QStringLiteral("that user") : FolderJudge::Quoted(name));
    }
    const QString library = QDir::cleanPath(SpecialFolders::Library());
    const bool onTheWay = library.startsWith(path + QLatin1Char('/'));
    if (level == Level::Above && onTheWay && !inHome)
        return QStringLiteral(" Mend it by setting XDG_DATA_HOME to a folder of your own");
    if (link)
        return QStringLiteral(" Mend it by putting a folder of your own in its place");
    return QStringLiteral(" Mend it with: sudo chown %1 %2").arg(ownName(), FolderJudge::Quoted(shown(path)));
}

// The judge's verdict on the opened item as the user is told it: "" when it may be trusted.
QString refusalOf(const FolderJudge::Verdict& verdict, const QString& path, Level level, const QString& via, bool* keptHome)
{
    if (!verdict.foreign && verdict.why.isEmpty() && verdict.writers.isEmpty() && verdict.entries.isEmpty())
        return {}; // the usual case, asked on every look: nothing to word
    const QString at = FolderJudge::Quoted(shown(path));
    if (verdict.foreign)
        return QStringLiteral("%1 belongs to %2 (%3)%4.")
                   .arg(shown(path), foreignOwner(verdict.info.st_uid), FolderJudge::Described(verdict.info), reachedThrough(via))
               + foreignMend(path, verdict.info.st_uid, false, level, via, keptHome);
    if (!verdict.why.isEmpty())
        return QStringLiteral("%1 cannot be judged (%2)%3: %4")
            .arg(shown(path), FolderJudge::Described(verdict.info), reachedThrough(via), verdict.why);
    const QString note = !verdict.groupShared        ? QString()
                         : verdict.groupWhy.isEmpty() ? QStringLiteral("; the group is not yours alone")
                                                      : QStringLiteral("; ") + verdict.groupWhy;
    QStringList mends;
    if (!verdict.writers.isEmpty())
        mends << QStringLiteral("chmod %1-w %2").arg(verdict.writers, at);
    if (!verdict.entries.isEmpty())
        mends << QStringLiteral("setfacl -x %1 %2").arg(FolderJudge::Quoted(verdict.entryMends.join(QLatin1Char(','))), at);
    return QStringLiteral("%1 can be changed by other users (%2%3%4)%5. Mend it with: %6")
        .arg(shown(path), FolderJudge::Described(verdict.info), note, FolderJudge::EntriesText(verdict), reachedThrough(via),
             mends.join(QStringLiteral("; ")));
}

// Judges the opened item into result: whether it may be trusted.
bool judged(FolderJudge& judge, int fd, const QString& path, Level level, const QString& via, ProgramPathCheck::Opened& result,
            struct stat* info = nullptr)
{
    const FolderJudge::Verdict verdict = judge.Judge(fd, level);
    if (!verdict.opened) {
        result.failure = verdict.why;
        return false;
    }
    if (info)
        *info = verdict.info;
    result.refusal = refusalOf(verdict, path, level, via, &result.keptHome);
    return result.refusal.isEmpty();
}

// The target of the link name in folder, and the link's own owner and mode; false when it is no link.
bool linkTarget(int folder, const QByteArray& name, QString* target, struct stat* link = nullptr)
{
    struct stat own {};
    struct stat& info = link ? *link : own;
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

// Opens the root, where every walk begins (and begins again at a link), and judges it: nothing on
// the way is taken by a path that another user could point elsewhere.
bool startAtRoot(FolderJudge& judge, Folders& folders, const QString& via, ProgramPathCheck::Opened& result)
{
    const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.failure = systemText(errno);
        return false;
    }
    const QString root = QStringLiteral("/");
    folders.Push(fd, root);
    return judged(judge, fd, root, Level::Above, via, result);
}

// Opens the last item for reading when it may be, else for its name alone: its access list is
// read from it where no /proc reads it through a descriptor for its name alone (a file is no
// folder to be opened again as its "."), and a program to be run is told a script by it.
int openItem(int folder, const QByteArray& name, bool last, bool* readable)
{
    *readable = false;
    if (last) {
        const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        *readable = fd >= 0;
        if (fd >= 0)
            return fd;
    }
    return ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
}

ProgramPathCheck::Opened outside(const QString& clean, bool forRunning)
{
    // Not ours: the installation's folders are its own business, the file is judged as it is.
    ProgramPathCheck::Opened result;
    int fd = ::open(QFile::encodeName(clean).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    result.readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(QFile::encodeName(clean).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        result.failure = systemText(errno);
        return result;
    }
    FolderJudge judge;
    struct stat info {};
    const bool trusted = judged(judge, fd, clean, Level::Outside, QString(), result, &info);
    if (trusted && !S_ISREG(info.st_mode))
        result.refusal = QStringLiteral("%1 is not a regular file").arg(shown(clean));
    if (!trusted || !result.refusal.isEmpty() || !forRunning)
        ::close(fd);
    else
        result.fd = fd;
    return result;
}

// From the root down to the folder that holds the Library, links followed: a link's target is
// walked afresh from the root, so every folder on its way is judged too. via: the first link.
bool walkAbove(FolderJudge& judge, Folders& folders, QStringList names, QString& via, ProgramPathCheck::Opened& result)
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
            struct stat link {};
            if (!linkTarget(folders.Fd(), bytes, &target, &link)) {
                result.failure = systemText(error);
                return false;
            }
            // Whoever owns a link can point it elsewhere at any time, whatever its target is.
            const QString at = joined(folders.Path(), name);
            if (link.st_uid != ::geteuid() && link.st_uid != 0) {
                result.refusal = QStringLiteral("%1 is a link that belongs to %2 (%3)%4: he can point it elsewhere at "
                                                "any time.")
                                     .arg(shown(at), foreignOwner(link.st_uid), FolderJudge::Described(link), reachedThrough(via))
                                 + foreignMend(at, link.st_uid, true, Level::Above, via, &result.keptHome);
                return false;
            }
            if (++links > kMostLinks || target.isEmpty()) {
                result.failure = systemText(target.isEmpty() ? EINVAL : ELOOP);
                return false;
            }
            if (via.isEmpty())
                via = at;
            const QString from = target.startsWith(QLatin1Char('/')) ? QString() : folders.Path();
            names = (from + QLatin1Char('/') + target).split(QLatin1Char('/')) + names;
            folders.Clear();
            if (!startAtRoot(judge, folders, via, result))
                return false;
            continue;
        }
        const QString at = joined(folders.Path(), name);
        folders.Push(fd, at);
        if (!judged(judge, fd, at, Level::Above, via, result))
            return false;
    }
    return true;
}

// The Library and what lies in it down to the program: no link, ours alone. The program is left
// open in result when it is to be run.
void walkOwn(FolderJudge& judge, Folders& folders, const QStringList& names, bool forRunning, const QString& via, ProgramPathCheck::Opened& result)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        const QByteArray name = QFile::encodeName(names.at(i));
        const QString at = joined(folders.Path(), names.at(i));
        bool readable = false;
        const int fd = openItem(folders.Fd(), name, last, &readable);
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
        if (!judged(judge, fd, at, Level::Own, via, result))
            return;
        if (last && forRunning && !S_ISREG(info.st_mode)) {
            result.refusal = QStringLiteral("%1 is not a regular file").arg(shown(at));
            return;
        }
        if (last && forRunning) {
            result.fd = folders.TakeLast();
            result.readable = readable;
        }
    }
}

} // namespace

bool ProgramPathCheck::GroupIsOursAlone(gid_t group)
{
    return FolderJudge().GroupIsOursAlone(group);
}

namespace {

// The walk from the root down to clean, which is the Library or lies in it; the folders opened
// stay in folders.
void walkTree(FolderJudge& judge, Folders& folders, const QString& clean, const QString& library,
              bool forRunning, ProgramPathCheck::Opened& result)
{
    QStringList above = library.split(QLatin1Char('/'));
    QStringList own{above.takeLast()};
    if (clean != library)
        own += clean.mid(library.size() + 1).split(QLatin1Char('/'));
    QString via;
    if (startAtRoot(judge, folders, via, result) && walkAbove(judge, folders, above, via, result))
        walkOwn(judge, folders, own, forRunning, via, result);
}

} // namespace

ProgramPathCheck::Opened ProgramPathCheck::Walk(const QString& path, bool forRunning)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString library = QDir::cleanPath(SpecialFolders::Library());
    if (!clean.startsWith(library + QLatin1Char('/')))
        return outside(clean, forRunning);

    Opened result;
    FolderJudge judge;
    Folders folders;
    walkTree(judge, folders, clean, library, forRunning, result);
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
    FolderJudge judge;
    Folders folders;
    walkTree(judge, folders, clean, library, false, result);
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
    FolderJudge judge;
    Folders folders;
    folders.Push(own, path);
    walkOwn(judge, folders, QStringList{name}, true, QString(), result);
    if (result.fd >= 0 && !result.readable) {
        ::close(result.fd);
        result.fd = -1;
        result.failure = systemText(EACCES);
    }
    return result;
}

QString ProgramPathCheck::WayRefusal(const QString& folder, bool* keptHome)
{
    Opened result;
    FolderJudge judge;
    Folders folders;
    QString via;
    if (startAtRoot(judge, folders, via, result))
        walkAbove(judge, folders, QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).split(QLatin1Char('/')), via, result);
    if (keptHome)
        *keptHome = result.keptHome;
    return result.refusal;
}

QString ProgramPathCheck::SharedFolderRefusal(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 cannot be read: %2").arg(shown(path), systemText(errno));
    FolderJudge judge;
    const FolderJudge::Verdict verdict = judge.Judge(fd, Level::Above);
    ::close(fd);
    if (!verdict.opened)
        return QStringLiteral("%1 cannot be read: %2").arg(shown(path), verdict.why);
    if (!S_ISDIR(verdict.info.st_mode))
        return QStringLiteral("%1 is no folder").arg(shown(path));
    return refusalOf(verdict, path, Level::Above, QString(), nullptr);
}

} // namespace tavrin::platform
