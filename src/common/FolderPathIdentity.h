#pragma once

#include <QString>

namespace tavrin {

// One folder can be named many ways: "~/Sync", "/home/me/Sync/", a link to it. Every check that
// refuses a second folder on a path already shared compares these forms, never the text.
class FolderPathIdentity {
public:
    // A leading "~" or "~/" stands for the home folder, as the daemon reads it.
    static QString ExpandHome(const QString& path);
    // Absolute, "~" expanded, no "." or "..", no trailing "/", and links resolved as far as the
    // path exists (a folder not made yet keeps its missing tail below its resolved parent).
    // Empty for an empty path.
    static QString Of(const QString& path);
    // Both name the same folder (case-blind on macOS, as its volumes usually are).
    static bool Same(const QString& a, const QString& b);
};

} // namespace tavrin
