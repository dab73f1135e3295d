#pragma once

#include <QString>

namespace tavrin::platform {

class InstanceLock;

// A folder where a program of ours keeps a lock and names of its own: the launch agents' state
// folder (the keepers' records and locks). Reached from its parent's descriptor without following
// a link at its name. Made 0700 when missing, with its missing parents. A link there (one rename
// makes the folder any folder) is removed, what it leads to untouched, and a private folder made
// in its place; a folder that another user owns or can change is refused as the profile's other
// folders are (OwnFolders), and nothing is made in it.
class KeptFolder {
public:
    struct Opened {
        int fd = -1;        // the folder, opened (the caller closes it); -1 when it cannot be used
        QString replaced;   // a link stood at its name and was replaced: the note that says so
        QString refusal;    // another user can change it: the sentence for the user
        QString error;      // it cannot be opened or made: why, naming it
    };
    static Opened Open(const QString& path);

    // One mend of a running program's folder and of the lock it keeps there, the same for every
    // program of ours: while the folder that holds it is gone too (the whole profile removed),
    // nothing is made and its return is waited for; else the folder is opened as Open does (made
    // again when removed, a link at its name replaced) and the lock taken again at its name
    // (InstanceLock::Renew) unless the folder cannot be entered.
    struct Mended {
        bool parentGone = false;
        Opened folder;
        // Why the lock cannot be kept now ("" when it is): the folder cannot be entered, the lock's
        // name is held by another, or it cannot be taken.
        QString blocked;
        // The lock's name is held by a live holder (its words: InstanceLock::Holder).
        bool held = false;
        // Taken again at its name, in place of the file held before.
        bool lockBack = false;
    };
    static Mended Mend(const QString& path, InstanceLock& lock);
};

} // namespace tavrin::platform
