#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct stat;

namespace tavrin::platform {

// Where our programs keep what keeps them single for a profile: the application's claims and
// socket, and each keeper's lock and record. Never in the profile, which users and tools move,
// remove and restore, and never found from what one start has and another lacks ($XDG_RUNTIME_DIR,
// $TMPDIR) or from where a link points now: in a private folder of the user's in /tmp, the first
// of a fixed row of names for the user's id (/tmp/tavrin-UID, .1 … .7) that is, or can be made, ours
// alone, so every start of this user, from a desktop, ssh or cron, finds the same one. In it, the
// keepers' folder of ours for each name of the profile, 0700, holding nothing of the user's, given
// up when nothing of ours is kept in it any more. A profile has two names: one from its path with
// every link resolved, one from the path as given (for a profile removed, or not made yet). What
// is made is made under the first. Names are text, though: a profile is the folder on disk that
// its instance holds open, whatever path, link or mount reaches it (Hold), which the instance
// claims in the base, where it listens too (SingleInstance).
class RuntimeFolder {
public:
    // The first private folder of the row that is ours already, else the first that can be made
    // ours (made says whether it was made now); "" with why, in words that say what to do, when
    // none of the row can be had, or where the user's id is not its own (UserIdMap: a user
    // namespace that maps nobody, where every user's row and files read as this user's).
    static QString Base(QString* why = nullptr, bool* made = nullptr);
    // Every folder of the row that is ours alone now, where programs of ours may keep their locks;
    // none where the user's id is not its own.
    static QStringList PrivateRow();
    // The profile's folder names: the resolved path's, then the given path's when it differs.
    static QStringList NamesFor(const QString& profile);
    // The folder of that name in the base, made 0700 when it is missing; "" with why when it cannot
    // be made, or what stands at its name is not a private folder of ours.
    static QString TakeNamed(const QString& name, QString* why = nullptr);
    // The folders of ours in base (one per profile name in use, or left by programs that ended).
    static QStringList FoldersIn(const QString& base);
    // Removes a folder of the row's once nothing is kept in it (it stays while anything is).
    static void GiveUp(const QString& folder);
    // Whether the file open at fd is what stands at path now (not a link to it).
    static bool AtName(int fd, const QString& path);
    // Removes the folders of the base that hold only what ended programs of ours left (locks,
    // records), every lock free: called by a start that holds its own claims.
    static void ClearLeftBehind(const QString& base);
    // What to do about a folder that cannot be written (error: errno), as the end of a sentence.
    static QString WhatToDo(int error, const QString& folder);

    // The profile's folder held open: the deepest folder on its path that exists now (the profile
    // itself once it is made, whole), and its identity: that folder by device and inode and the
    // names below it. Held, its inode is never another folder's while it lives, whatever becomes of
    // its names. fd -1 when nothing on the path can be opened.
    struct Held {
        int fd = -1;
        bool whole = false;
        QByteArray identity;
    };
    static Held Hold(const QString& profile);
    // The steps Hold goes by, deepest first: each folder on the path as the kernel would go it, and
    // the names below it.
    struct Step {
        QString head;
        QStringList below;
    };
    static QList<Step> StepsOf(const QString& profile);
    // The identity Hold gives of a folder of that status, the names below it.
    static QByteArray IdentityOf(const struct stat& folder, const QStringList& below);
    // A shared lock on the base for as long as the descriptor it gives stays open: age-based
    // cleaners of /tmp pass over a folder so locked. -1 when it cannot be had. held, the one given
    // before: kept while it is still the base's, else closed (the base was made anew).
    static int HoldBase(const QString& base, int held = -1);

    // The profile's path with every link and "." or ".." on the way resolved, as far as it exists;
    // the rest as given. The same path whether or not its last folders exist now.
    static QString Resolved(const QString& path);
    // Whether a local socket can be made and reached at path (the system keeps its path in a fixed
    // room, 108 bytes on Linux).
    static bool FitsSocket(const QString& path);
    // Whether path is a real folder (not a link to one), ours, 0700.
    static bool IsPrivate(const QString& path);

    // Names of the row.
    static constexpr int kRowNames = 8;
    // The folder that holds the row in place of /tmp, for tests, so a test can remove, churn or hand
    // the row to another user without touching the user's own. (Read by the programs a test starts
    // too; the README names it.)
    static constexpr char kRootForTests[] = "TAVRIN_RUNTIME_ROOT";
};

} // namespace tavrin::platform
