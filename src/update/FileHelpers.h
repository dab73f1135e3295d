#pragma once

#include <QString>

// The update component's file-system helpers. They keep no state and raise nothing of their own
// (but BundleOfExecutable, below, when there is no bundle).
namespace Updater {

// The MD5 digest of the file's bytes as 32 lower-case hexadecimal digits; "" when the file is
// missing or cannot be read.
QString HashOfFile(const QString& path);
// Whether the file's digest equals the expected one (letter case ignored). A file whose digest
// cannot be computed, or an empty expected digest, never matches.
bool HashMatches(const QString& path, const QString& expectedHex);
// A new, empty folder of its own (mode 0700) in the system's temporary folder; "" when none could
// be made.
QString GetTemporaryFolder();
// Removes the item and everything in it. Links are removed, never followed; what cannot be
// removed stays (and so does the folder that holds it); an item that is not writeable is left.
void DeleteRecursive(const QString& path);
// Whether the item and, for a folder, everything in it at any depth is writeable. Links are
// not followed.
bool IsWriteableRecursive(const QString& path);
// The folder of the application's own install: on macOS the bundle (the parent of the nearest
// ancestor folder named "Contents"), elsewhere the folder that holds the running executable.
QString TrueExecutableFile();
// The bundle that holds an executable: the parent of its nearest ancestor folder named
// "Contents" (letter case ignored). Throws tavrin::IOException when there is none.
QString BundleOfExecutable(const QString& executablePath);

} // namespace Updater
