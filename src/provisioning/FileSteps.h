#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace tavrin {

// File-system steps of the provisioning code. Each raises tavrin::IOException with the system's
// error number and message, which the callers turn into their trace lines.
class FileSteps {
public:
    static bool Exists(const QString& path);
    // Creates the folder and any missing parents, each 0700; nothing happens when it exists.
    static void MakeFolder(const QString& path);
    static void Remove(const QString& path);
    // Copies a file with its permission bits; an existing target is an error.
    static void Copy(const QString& source, const QString& target);
    // Renames over an existing target in one step, so the target never goes missing.
    static void Replace(const QString& source, const QString& target);
    // Writes the whole content or leaves the old file as it was (WholeFile); permissions, when
    // given, are the written file's.
    static void WriteAll(const QString& path, const QByteArray& content,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    static QByteArray ReadAll(const QString& path);
};

} // namespace tavrin
