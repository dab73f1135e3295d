#pragma once

#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavrin::platform {

// Files that hold secrets or may come to (config.xml, api.json, regfolderid, logs, plists, pid
// files) are readable by their owner only, in folders only their owner can enter.
class PrivateFiles {
public:
    // The mode of such a file: 0600.
    static constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Creates the folder and its missing parents, each 0700 whatever the umask, and makes the
    // folder itself 0700.
    static bool MakeFolder(const QString& path);
    // Creates the folder and its missing parents, each 0700 whatever the umask; folders that are
    // there already keep their modes. 0 on success, else the system's error number. Never a
    // folder that none of our programs makes (OwnFolders::NeverMade): where one is missing,
    // nothing is made (ENOENT).
    static int MakeFolderChain(const QString& path);
    // Opens the file to append to (the caller closes the descriptor), made 0600 when missing
    // (never readable by others, not even for a moment); an existing one is closed to others. A
    // link or anything but a file at the name is replaced by a new file, its target never opened.
    // -1 with error (when given) saying why not.
    static int OpenAppending(const QString& path, QString* error = nullptr);
    // The same for the file of that name in a folder held open.
    static int OpenAppending(int folder, const QByteArray& name, QString* error = nullptr);
    // Makes the file anew, 0600, beside the name and renamed over it, and answers its open
    // descriptor (write only; the caller closes it), or -1 with error (when given) saying why.
    // Whatever had the name before (a file, a link to someone's document, a hard link) loses it
    // and is never written through.
    static int CreateAnew(const QString& path, QString* error = nullptr);
    // Makes the folder as MakeFolder does and writes a small file into it to the disk (then
    // removes it): false, with cause saying why ("Read-only file system", "No space left on
    // device"), when the folder cannot be made or written.
    static bool CheckWritable(const QString& folder, QString* cause);
    // A started program's log, opened as OpenAppending does, one in the profile from its folder
    // as OwnFolders::OpenInProfile opens and judges it (making nothing); -1 when it cannot be,
    // with error saying why (a start's refusal among them) and that the output is discarded (a
    // log must not keep a program from starting).
    static int OpenLog(const QString& path, QString* error);
    // Where a started program's output goes: the file, made as OpenLog does, or the null device
    // when no path is given or the file cannot be opened; error then says why.
    static QString OutputFile(const QString& path, QString* error);
    // Takes group and other access away: a folder becomes 0700, a file keeps only its owner's
    // bits (0644 becomes 0600, a program's 0755 becomes 0700). Links, symbolic or hard (a file
    // with another name), are left alone. False when the path is there and could not be changed.
    static bool Restrict(const QString& path);
    // Restrict for the folder and each entry directly in it but locks ("*.lock").
    static void RestrictFolderAndEntries(const QString& folder);
    // A folder of ours and the names of the files this program writes whole in it.
    struct OwnFolder {
        QString path;
        QStringList written;
    };
    // At start: the given folders (the daemon's home and log folders, the launch agents' state
    // folder), the agent folder, and what lies directly in them, made before this rule held; the
    // new files that writes of the names given (agents: the agent files) killed midway left in
    // them are removed. Whatever else is there stays: the user's own files, other programs'.
    static void TightenAtStart(const QList<OwnFolder>& ownFolders, const QStringList& ownAgents);
};

} // namespace tavrin::platform
