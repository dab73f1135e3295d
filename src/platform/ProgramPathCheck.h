#pragma once

#include <QString>

#include <sys/types.h>

namespace tavrin::platform {

// The check of the way to a program of our Library tree (and of a program outside it), item by
// item, each opened from the folder before it: what CheckedProgram runs is the file judged here.
//
// In our tree every item from the root down to the program is judged, by FolderJudge from its
// opened descriptor, each opened from the folder before it: no path is taken whole, so nothing on
// the way is followed unjudged. Above the Library a folder belongs to us or to the system, and
// only its owner can change it: unless it is sticky (as /tmp), or only its group (or an ACL
// entry's group) may write besides us and that group is our private group (what a umask of 002
// gives). A link above the Library must be ours or the system's itself; it is followed and the
// folders of its target, from the root down, are judged by the same rules. The Library, what
// lies in it and the program belong to us, only we can change them and none is a link; the
// program is a regular file. What passes is a path no other user can change: he owns nothing on
// it and can write nothing of it. A program outside our tree is opened as named and must be a
// regular file of ours or the system's that only its owner can change.
//
// A refusal names the item, its owner, group and mode, the ACL entries that let others write it,
// the link it was reached through, and how to mend it ("... Mend it with: chmod g-w
// /home/a/.local", "... Mend it with: setfacl -x u:bob /home/a/.local").
class ProgramPathCheck {
public:
    struct Opened {
        int fd = -1;           // the program, opened (forRunning and nothing refused)
        bool readable = false; // the descriptor can be read (a script can be told)
        QString refusal;       // the item that may not be trusted and why
        QString failure;       // why an item could not even be opened
        bool keptHome = false; // the refused item lies in its owner's home, which sudo kept for the superuser
    };

    // Judges the way to path; forRunning also opens the program (which must then be a regular file).
    static Opened Walk(const QString& path, bool forRunning);

    // The Library or a folder in it, judged on the way down as Walk judges, and left open: fd is
    // that folder's descriptor, for reading and writing what lies in it by name.
    static Opened OpenFolder(const QString& path);
    // The file name in a folder OpenFolder opened (path: that folder's), judged as what lies in the
    // Library is and opened for reading: fd is set only when it can be read.
    static Opened OpenFileIn(int folder, const QString& path, const QString& name);

    // The way from the root down to a folder above the Library (the data folder), judged as Walk
    // judges it: "" when no other user can change it, or where a folder on it is missing (what is
    // made there is ours); else the item, why and how to mend it. keptHome: whether the refused
    // item lies in its owner's home that sudo kept for the superuser (the start is what changes).
    static QString WayRefusal(const QString& folder, bool* keptHome = nullptr);

    // A folder above ours in which a folder of ours may be made (the temporary folder), by the rule
    // for the folders above the Library: "" when it may be used; else why not and how to mend it.
    static QString SharedFolderRefusal(const QString& path);

    // Whether the group is our private group, as FolderJudge::GroupIsOursAlone tells.
    static bool GroupIsOursAlone(gid_t group);
};

} // namespace tavrin::platform
