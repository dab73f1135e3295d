#include "platform/FolderJudge.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gshadow.h>
#include <pwd.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace tavrin::platform {

namespace {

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

// Every entry of the users' or the groups' database, in turn, until visit says stop; false when
// the database could not be read to the end (what is not read could hold anyone).
template <typename Entry, typename Next, typename Visit>
bool everyEntry(Next next, Visit visit)
{
    Entry entry {};
    std::vector<char> buffer(4096);
    for (;;) {
        Entry* found = nullptr;
        const int error = next(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT)
            return true;
        if (error != 0 || found == nullptr)
            return false;
        if (!visit(entry))
            return true;
    }
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An access ACL as the kernel hands it out: a version, then entries of tag, permissions and id,
// all little-endian.
struct AclEntry {
    quint16 tag = 0;
    quint16 perm = 0;
    quint32 id = 0;
};
constexpr quint32 kAclVersion = 2;
constexpr quint16 kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;
constexpr quint16 kMayWrite = 0x02;

#ifdef Q_OS_LINUX
// The raw access ACL of the opened item: empty when it has none (or its file system keeps none);
// false with the error number when it cannot be read.
bool readAcl(int fd, QByteArray* raw, int* error)
{
    static const char name[] = "system.posix_acl_access";
    // A descriptor opened for its name alone is read through its own entry in /proc: that is
    // the opened item, whatever its path names now. Without /proc a folder is opened again as
    // itself (its "."), which needs the right to read it.
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
    int itself = -1;
    auto size = [&](void* into, size_t room) {
        const ssize_t got = ::fgetxattr(itself >= 0 ? itself : fd, name, into, room);
        if (got >= 0 || errno != EBADF)
            return got;
        const ssize_t viaProc = ::getxattr(own.constData(), name, into, room);
        if (viaProc >= 0 || errno != ENOENT)
            return viaProc;
        itself = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (itself < 0) {
            errno = ENOENT;
            return ssize_t(-1);
        }
        return ::fgetxattr(itself, name, into, room);
    };
    const auto closeItself = qScopeGuard([&itself] {
        if (itself >= 0)
            ::close(itself);
    });
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t needed = size(nullptr, 0);
        if (needed < 0)
            break;
        raw->resize(needed);
        const ssize_t got = size(raw->data(), size_t(raw->size()));
        if (got >= 0) {
            raw->resize(got);
            return true;
        }
        if (errno != ERANGE)
            break;
    }
    raw->clear();
    *error = errno;
    return *error == ENODATA || *error == ENOTSUP || *error == EOPNOTSUPP;
}
#else
bool readAcl(int, QByteArray* raw, int*)
{
    raw->clear();
    return true;
}
#endif

bool parseAcl(const QByteArray& raw, std::vector<AclEntry>* entries)
{
    if (raw.size() < 4 || (raw.size() - 4) % 8 != 0 || qFromLittleEndian<quint32>(raw.constData()) != kAclVersion)
        return false;
    for (qsizetype at = 4; at < raw.size(); at += 8) {
        const char* entry = raw.constData() + at;
        entries->push_back({qFromLittleEndian<quint16>(entry), qFromLittleEndian<quint16>(entry + 2),
                            qFromLittleEndian<quint32>(entry + 4)});
    }
    return true;
}

QString permText(quint16 perm)
{
    return QString(QLatin1Char(perm & 4 ? 'r' : '-')) + QLatin1Char(perm & 2 ? 'w' : '-') + QLatin1Char(perm & 1 ? 'x' : '-');
}

} // namespace

FolderJudge::Verdict FolderJudge::Judge(int fd, Level level)
{
    Verdict verdict;
    if (fd < 0 || ::fstat(fd, &verdict.info) != 0) {
        verdict.why = systemText(fd < 0 ? EBADF : errno);
        return verdict;
    }
    verdict.opened = true;
    const struct stat& info = verdict.info;
    const uid_t me = ::geteuid();
    verdict.foreign = info.st_uid != me && !(info.st_uid == 0 && level != Level::Own);
    if (verdict.foreign)
        return verdict;
    // Above ours a sticky folder lets nobody rename or remove what is not theirs (as /tmp): who
    // else may write it matters no more.
    if (level == Level::Above && (info.st_mode & S_ISVTX) != 0)
        return verdict;
    const auto ours = [&](gid_t group) { return level == Level::Above && GroupIsOursAlone(group); };

    // The mode's group bits are the ACL's mask when it has one: what its own group may do is its
    // group entry under that mask.
    bool groupWrites = (info.st_mode & S_IWGRP) != 0;
    QByteArray raw;
    int error = 0;
    if (!readAcl(fd, &raw, &error)) {
        verdict.why = QStringLiteral("its access list cannot be read: ") + systemText(error);
        return verdict;
    }
    std::vector<AclEntry> entries;
    if (!raw.isEmpty() && !parseAcl(raw, &entries)) {
        verdict.why = QStringLiteral("its access list is of a form not known here");
        return verdict;
    }
    quint16 mask = 07;
    for (const AclEntry& entry : entries)
        if (entry.tag == kMask)
            mask = entry.perm;
    for (const AclEntry& entry : entries) {
        if ((entry.perm & mask & kMayWrite) == 0) {
            if (entry.tag == kGroupObj)
                groupWrites = false;
            continue;
        }
        // Root can change anything whatever its entry says; we are the owner's peer.
        if ((entry.tag == kUser && (entry.id == me || entry.id == 0)) || (entry.tag == kGroup && ours(entry.id)))
            continue;
        if (entry.tag != kUser && entry.tag != kGroup)
            continue;
        const bool user = entry.tag == kUser;
        QString name = user ? UserName(entry.id) : GroupName(entry.id);
        if (name.isEmpty())
            name = QString::number(entry.id);
        verdict.entries << QStringLiteral("%1:%2:%3").arg(user ? QStringLiteral("user") : QStringLiteral("group"), name, permText(entry.perm));
        verdict.entryMends << (user ? QStringLiteral("u:") : QStringLiteral("g:")) + name;
    }

    if (groupWrites && ours(info.st_gid))
        groupWrites = false;
    verdict.groupShared = groupWrites && level == Level::Above;
    if (verdict.groupShared)
        GroupIsOursAlone(info.st_gid, &verdict.groupWhy);
    const bool othersWrite = (info.st_mode & S_IWOTH) != 0;
    verdict.writers = groupWrites && othersWrite ? QStringLiteral("go")
                      : groupWrites              ? QStringLiteral("g")
                      : othersWrite              ? QStringLiteral("o")
                                                 : QString();
    return verdict;
}

bool FolderJudge::GroupIsOursAlone(gid_t group, QString* detail)
{
    auto known = mAlone.find(group);
    if (known == mAlone.end())
        known = mAlone.emplace(group, OursAlone(group)).first;
    if (detail)
        *detail = known->second.detail;
    return known->second.alone;
}

FolderJudge::Alone FolderJudge::OursAlone(gid_t group)
{
    // The system's reading of its account files shows an unreadable file as an empty one: that
    // is what would be said, not that the group is shared.
    for (const auto& [file, kind] : {std::pair{"/etc/passwd", "user"}, std::pair{"/etc/group", "group"}}) {
        const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != ENOENT) {
            return {false, QStringLiteral("whether the group is yours alone cannot be told: the %1 file %2 cannot be read (%3)")
                               .arg(QLatin1String(kind), QLatin1String(file), systemText(errno))};
        }
    }
    const uid_t me = ::geteuid();
    passwd own {};
    std::vector<char> ownBuffer;
    if (!lookUp(me, own, ownBuffer, ::getpwuid_r) || group != own.pw_gid)
        return {};
    // Who is in a group goes by its id: nobody else has it as their own group, and the group file
    // has one line with that id, named as we are, that lists none but us. Another line with the id
    // (groupadd -o adds such aliases) is another way into the group that a user's program cannot
    // judge: its password may be kept in the shadow group file, which only root may read, and sg
    // gives the group to anyone who knows it. Names that are ours are those of every account with
    // our user id.
    std::set<std::string> ourNames {own.pw_name};
    bool othersPrimary = false;
    ::setpwent();
    const bool accountsRead = everyEntry<passwd>(::getpwent_r, [&](const passwd& account) {
        if (account.pw_uid == me)
            ourNames.insert(account.pw_name);
        else if (account.pw_gid == group)
            othersPrimary = true;
        return !othersPrimary;
    });
    ::endpwent();
    if (!accountsRead || othersPrimary)
        return {};
    bool named = false;
    bool othersListed = false;
    QString password;
    QString anotherLine;
    ::setgrent();
    const bool groupsRead = everyEntry<struct group>(::getgrent_r, [&](const struct group& line) {
        if (line.gr_gid != group)
            return true;
        if (!named && std::strcmp(line.gr_name, own.pw_name) == 0)
            named = true;
        else
            anotherLine = QString::fromLocal8Bit(line.gr_name);
        for (char** member = line.gr_mem; member && *member && !othersListed; ++member)
            othersListed = ourNames.count(*member) == 0;
        // "x" sends to the shadow group file; "!" and "*" lock the password; "" is none.
        const char* given = line.gr_passwd ? line.gr_passwd : "";
        if (*given && std::strcmp(given, "x") != 0 && *given != '!' && *given != '*')
            password = QString::fromLocal8Bit(line.gr_name);
        return !othersListed && password.isEmpty();
    });
    ::endgrent();
    if (!password.isEmpty())
        return {false, QStringLiteral("the group is not yours alone: its line %1 in the group file carries a password, with "
                                      "which sg gives the group to anyone who knows it")
                           .arg(Quoted(password))};
    if (groupsRead && named && !othersListed && !anotherLine.isEmpty())
        return {false, QStringLiteral("the group is not yours alone: the group file has another line with its id, %1, "
                                      "whose password the shadow group file may keep")
                           .arg(Quoted(anotherLine))};
    if (!groupsRead || !named || othersListed)
        return {};
    return ShadowLineAlone(own.pw_name, ourNames);
}

FolderJudge::Alone FolderJudge::ShadowLineAlone(const char* name, const std::set<std::string>& ourNames)
{
    // Our line's password, when one is set (groupmod -p, gpasswd), is kept in the shadow group file:
    // sg and newgrp give the group to anyone who knows it. Its members get the group, and its
    // administrators may add anyone. The file is root's and its group's alone on most systems: where
    // it cannot be read, as by most users' programs, nothing more is known and the group counts as
    // ours alone (the README says so). Where it can (root, the shadow group), it is what it says.
    const int fd = ::open("/etc/gshadow", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {true, {}};
    ::close(fd);
    sgrp line {};
    std::vector<char> buffer;
    if (!lookUp(name, line, buffer, ::getsgnam_r))
        return {true, {}};
    // "!" and "*" lock the password; "" is none, with which only members are let in.
    const char* given = line.sg_passwd ? line.sg_passwd : "";
    if (*given && *given != '!' && *given != '*')
        return {false, QStringLiteral("the group is not yours alone: its line %1 in the shadow group file carries a password, "
                                      "with which sg gives the group to anyone who knows it")
                           .arg(Quoted(QString::fromLocal8Bit(name)))};
    for (char** const names : {line.sg_adm, line.sg_mem}) {
        for (char** other = names; other && *other; ++other) {
            if (ourNames.count(*other) == 0)
                return {false, QStringLiteral("the group is not yours alone: its line %1 in the shadow group file names %2 "
                                              "as its %3")
                                   .arg(Quoted(QString::fromLocal8Bit(name)), Quoted(QString::fromLocal8Bit(*other)),
                                        names == line.sg_adm ? QStringLiteral("administrator") : QStringLiteral("member"))};
        }
    }
    return {true, {}};
}

QString FolderJudge::Described(const struct stat& info)
{
    const QString owner = UserName(info.st_uid);
    const QString group = GroupName(info.st_gid);
    QString text = owner.isEmpty() ? QStringLiteral("owner: user id %1").arg(info.st_uid) : QStringLiteral("owner ") + owner;
    if (!owner.isEmpty() && info.st_uid != ::geteuid())
        text += QStringLiteral(", user id %1").arg(info.st_uid);
    text += group.isEmpty() ? QStringLiteral(", group id %1").arg(info.st_gid) : QStringLiteral(", group ") + group;
    return text + QStringLiteral(", mode ") + QString::asprintf("%04o", unsigned(info.st_mode & 07777));
}

QString FolderJudge::EntriesText(const Verdict& verdict)
{
    if (verdict.entries.isEmpty())
        return {};
    if (verdict.entries.size() == 1)
        return QStringLiteral("; the ACL entry ") + verdict.entries.front();
    return QStringLiteral("; the ACL entries ") + verdict.entries.mid(0, verdict.entries.size() - 1).join(QStringLiteral(", "))
           + QStringLiteral(" and ") + verdict.entries.back();
}

QString FolderJudge::UserName(uid_t user)
{
    passwd entry {};
    std::vector<char> buffer;
    return lookUp(user, entry, buffer, ::getpwuid_r) ? QString::fromLocal8Bit(entry.pw_name) : QString();
}

QString FolderJudge::GroupName(gid_t group)
{
    struct group entry {};
    std::vector<char> buffer;
    return lookUp(group, entry, buffer, ::getgrgid_r) ? QString::fromLocal8Bit(entry.gr_name) : QString();
}

QString FolderJudge::Quoted(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace tavrin::platform
