#pragma once

#include <QString>

namespace tavrin::platform {

// The launch agents' state folder (the keepers' records and locks), reached from its parent's
// descriptor without following a link at its name. Made 0700 when missing, with its missing
// parents. A link there (one
// rename makes the folder any folder) is removed, what it leads to untouched, and a private folder
// made in its place; a folder that another user owns or can change is refused as the profile's
// other folders are (OwnFolders), and nothing is made in it.
class AgentStateFolder {
public:
    struct Opened {
        int fd = -1;        // the folder, opened (the caller closes it); -1 when it cannot be used
        QString replaced;   // a link stood at its name and was replaced: the note that says so
        QString refusal;    // another user can change it: the sentence for the user
        QString error;      // it cannot be opened or made: why, naming it
    };
    static Opened Open(const QString& path);
};

} // namespace tavrin::platform
