#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace tavrin {

class Drive;
class Folder;

// The configuration client: the application's copy of the daemon's configuration. This is the
// part the configuration records use; the client itself grows around it.
class Configuration {
public:
    // The one client of the process.
    static Configuration* GetInstance()
    {
        static Configuration instance;
        return &instance;
    }

    // The configured folders, in the configuration's order.
    QList<std::shared_ptr<Folder>> folders;
    // One record per volume that holds a configured folder; only ever grows.
    QList<std::shared_ptr<Drive>> drives;
    // What a new folder's ignore-pattern file receives.
    QString ignoredFilesList;
};

} // namespace tavrin
