#pragma once

#include <QString>

namespace tavrin::platform {

// The application's run-time resources folder: "resources" next to the executable (on macOS the
// bundle's Contents/Resources). Files there are copied to disk by the application (the daemon
// program, its log rotator, api-*.json, gwdevid ...). Tests point it at a folder of their own.
class Resources {
public:
    static QString Folder();
    // The native path of the resource with this name; the file may not exist.
    static QString Path(const QString& name);
    // An empty path returns to the folder next to the executable.
    static void SetFolderForTests(const QString& path);
};

} // namespace tavrin::platform
