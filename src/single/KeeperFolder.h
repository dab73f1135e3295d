#pragma once

#include <QString>

namespace tavrin::platform {

// Where the keepers of the profile's launch agents keep their locks and records: the profile's
// folder in the user's private folder in /tmp (RuntimeFolder, for the Library), never in the
// profile, which users and tools move, remove and restore: the folder a keeper of the profile runs
// in under either of the profile's names, else the one under its first name.
class KeeperFolder {
public:
    // The folder (made by nobody here); "" with why when no private runtime folder can be had.
    // Asked for on timers, it is found again only when what it is found from changes (the
    // Library's path, the runtime and temporary folders, as the environment names them) or the folder
    // that holds it is no longer a private folder of ours (a cleaner removed it).
    static QString Path(QString* why = nullptr);
    // Makes the folder when it is missing: "" when it can be used, else why not, the sentence for
    // the user.
    static QString Take();
};

} // namespace tavrin::platform
