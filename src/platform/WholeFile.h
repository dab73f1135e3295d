#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace tavrin {

// Writes a file whole or not at all: the content goes to a new file beside the target, made from
// the folder's descriptor; every write and a sync to disk are checked before the new file is
// renamed over the target's name. A link at the name, symbolic or hard, is replaced, what it leads
// to or shares never opened.
// On any failure the old file stays as it was and the new file is removed.
// Qt Core only, and no exceptions: the keeper and the stand-in daemon build this file too.
class WholeFile {
public:
    // True when the whole content is on disk under path. Else false, and error (when given) says
    // what failed, naming the file: "Cannot write /x/config.xml: No space left on device".
    // permissions: when given, the written file gets exactly these; otherwise a replaced file keeps
    // its permissions but set-id and sticky bits (a link's target's are not taken, nor those of a
    // file with other names) and a new one gets the default (0666 less the umask).
    // code (when given) gets the file error of a failure, QFileDevice::NoError on success.
    static bool Write(const QString& path, const QByteArray& content, QString* error = nullptr,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                      QFileDevice::FileError* code = nullptr);
    // The same, by name in an opened folder (folderPath only names it in error): the file is
    // made and renamed there, never where the folder's path leads by then. It gets mode 0600.
    static bool WriteIn(int folder, const QString& folderPath, const QString& name, const QByteArray& content,
                        QString* error = nullptr);
};

} // namespace tavrin
