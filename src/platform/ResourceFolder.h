#pragma once

#include <QString>

namespace tavrin {

// The folder of resource files that the application copies or reads at run time (the daemon
// program, log-rotate, api-*.json, updateconfig.txt, gwdevid, an optional ignored_files_list.txt):
// "resources" beside the binary, or the bundle's Contents/Resources on macOS. Empty before the
// application object exists.
class ResourceFolder {
public:
    static QString Path();
    // The path of one resource file in that folder (whether or not it exists); empty when the
    // folder is unknown.
    static QString FilePath(const QString& name);

    // Tests: use another folder (empty: back to the real one).
    static void SetPathForTests(const QString& folder);
};

} // namespace tavrin
