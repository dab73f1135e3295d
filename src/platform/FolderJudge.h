#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace tavrin::platform {

// Who can change a file or folder, read from its opened descriptor: its owner, its mode, the
// sticky bit and the access ACL's named users and groups under the ACL's mask. One judge serves
// the way to our programs, the temporary folder that holds the socket's folder and the profile's
// own folders. A judge lives for one check: what it learns of the groups is asked once.
class FolderJudge {
public:
    // How strictly an item is judged.
    enum class Level {
        // A folder above ours: ours or the system's; as good as ours when sticky (as /tmp) or when
        // only a group of ours alone may write besides us.
        Above,
        // Ours, and only we may change it.
        Own,
        // Not of our tree: ours or the system's, and only its owner may change it.
        Outside,
    };

    struct Verdict {
        bool opened = false;        // the descriptor could be read at all (else why says why)
        struct stat info {};
        bool foreign = false;       // another user owns it
        QString writers;            // who else may write it by its mode, as chmod names them: "g", "o", "go"
        bool groupShared = false;   // its own group may write and is not ours alone
        QString groupWhy;           // said in place of "the group is not yours alone" where there is more to say
        QStringList entries;        // the ACL entries that let another write: "user:bob:rwx"
        QStringList entryMends;     // the same as setfacl -x takes them: "u:bob"
        QString why;                // the access list cannot be read (or the item at all): the system's reason
        bool Fine() const { return opened && !foreign && writers.isEmpty() && entries.isEmpty() && why.isEmpty(); }
    };

    // Judges the opened item (a descriptor opened for its name alone will do).
    Verdict Judge(int fd, Level level);

    // Whether only we are in the group, judged by its id: our primary group, nobody else's
    // primary group, and one line of the group file with its id, named as we are, listing no
    // other member and carrying no group password (with which sg gives the group to anyone who
    // knows it), in the group file nor, where it can be read, in the shadow group file, whose line
    // names no other member or administrator either. Any other line with its id (an alias made
    // with groupadd -o) makes it not ours alone: that line's password may be kept in the shadow
    // group file. The shadow group file is root's on most systems: what it says is beyond what a
    // user's program can read there, as are members a directory service grants and does not
    // list; account files that cannot be read to the end show nothing.
    // When it is not, detail says it where there is more to say than "the group is not yours
    // alone": a password on its line, another line with its id, or an account file that cannot be
    // read ("" otherwise).
    bool GroupIsOursAlone(gid_t group, QString* detail = nullptr);

    // "owner a, group staff, mode 0775"; another owner with its user id.
    static QString Described(const struct stat& info);
    // "; the ACL entry user:bob:rwx" (or "entries ... and ..."); "" for none.
    static QString EntriesText(const Verdict& verdict);
    // The account's name, "" when the system has none for it.
    static QString UserName(uid_t user);
    static QString GroupName(gid_t group);
    // A path or name as a shell command takes it.
    static QString Quoted(const QString& text);

private:
    struct Alone {
        bool alone = false;
        QString detail;
    };
    std::map<gid_t, Alone> mAlone;
    static Alone OursAlone(gid_t group);
    // What the shadow group file says of our group's line, named as we are.
    static Alone ShadowLineAlone(const char* name, const std::set<std::string>& ourNames);
};

} // namespace tavrin::platform
