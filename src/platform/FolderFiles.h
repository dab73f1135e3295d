#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct stat;

namespace tavrin::platform {

// Files by their names in a folder held open by its descriptor. A name is opened without
// following a link, and whatever takes a name's place is made beside it and renamed over it: a
// link planted at the name, symbolic or hard, is replaced, and the file it leads to or shares is
// never written. Qt Core only and no exceptions: the keeper and the stand-in daemon build this
// file too. A failure answers -1 with errno saying why.
class FolderFiles {
public:
    // The folder that holds path, opened (the caller closes it), and the file's name in it.
    static int OpenFolderOf(const QString& path, QByteArray* name);
    // A new file beside name, never one that was there, made with mode (less the umask) and
    // opened with access (O_WRONLY or O_RDWR, maybe O_APPEND); temporary gets its name, which
    // carries this process's mark. What writers of name that are gone left beside it goes first.
    static int MakeBeside(int folder, const QByteArray& name, int access, mode_t mode, QByteArray* temporary);
    // A new empty file, 0600, made beside name and renamed over it, opened with access: whatever
    // had the name (a file, a link, a hard link to another's file) loses it untouched.
    static int Replace(int folder, const QByteArray& name, int access);
    // What Open does with a file that has other names too (a hard link).
    enum class Shared {
        Replaced,  // replaced as a link is: writes through it would reach the other names' file
        Opened,    // opened as it is, for a caller that judges it itself (a lock: never written)
    };
    // The file at name opened with access, or made 0600 when the name is free; a link, a pipe or
    // a socket at the name is replaced as Replace does, and a file with other names as shared
    // says. A device is opened as it is.
    static int Open(int folder, const QByteArray& name, int access, Shared shared = Shared::Replaced);
    // The same two from the folder that holds path.
    static int Replace(const QString& path, int access);
    static int Open(const QString& path, int access, Shared shared = Shared::Replaced);
    // Removes name while nobody keeps its file locked (flock): the file is locked by us first, and
    // its name goes only while it still leads to that file (and to judged, when given), so one
    // who opened it meanwhile finds its name gone. Whether it went.
    static bool RemoveFree(int folder, const QByteArray& name, const struct stat* judged = nullptr);
    static bool RemoveFree(const QString& path);
    // The renames in the folder, to the disk.
    static void SyncFolder(int folder);
};

} // namespace tavrin::platform
