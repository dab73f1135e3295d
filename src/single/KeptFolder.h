#pragma once

#include <QString>

namespace tavrin::platform {

class InstanceLock;

// A folder where a program of ours keeps a lock and names of its own: the launch agents' state
// folder (the keepers' records and locks). Reached from its parent's descriptor without following
// a link at its name (the folder above is private: a link there is no folder of ours, and is not
// used). Made 0700 when missing; a folder that another user owns or can change is refused as the
// profile's other folders are (OwnFolders), and nothing is made in it.
class KeptFolder {
public:
    struct Opened {
        int fd = -1;        // the folder, opened (the caller closes it); -1 when it cannot be used
        QString refusal;    // another user can change it: the sentence for the user
        QString error;      // it cannot be opened or made: why, naming it
        // OpenUnder only: nothing stands at the path of the folder above now (moved away, or
        // removed); or something else stands there than the folder held: the note that says so.
        bool aboveGone = false;
        QString aboveChanged;
    };
    // Made with its missing parents, as a start makes it.
    static Opened Open(const QString& path);
    // Reached through the folder above it, which a program that runs on holds open from its start
    // (above; -1 for none): the folder is made again only while
    // the folder held is still at its path and still a private folder of ours (0700), so never
    // through a link, in another user's folder or in one made since; else it is only opened where
    // it stands. While something else stands at that path nothing is done at all. At the program's
    // start (first), with the folder above just opened, the folder is made whatever that one is,
    // as a start makes it.
    static Opened OpenUnder(int above, const QString& path, bool first = false);

    // One mend of a running program's folder and of the lock it keeps there: while the folder that
    // holds it is gone too (the runtime folder removed, or moved away), nothing is made and its
    // return is waited for; else the folder is opened as OpenUnder does and the lock taken again
    // at its name (InstanceLock::Renew) unless the folder cannot be entered.
    struct Mended {
        bool parentGone = false;
        // Another folder, a link or a file stands where the folder held was: the note, nothing done.
        QString aboveChanged;
        Opened folder;
        // Why the lock cannot be kept now ("" when it is): the folder cannot be entered, the lock's
        // name is held by another, or it cannot be taken.
        QString blocked;
        // The lock's name is held by a live holder (its words: InstanceLock::Holder).
        bool held = false;
        // Taken again at its name, in place of the file held before.
        bool lockBack = false;
    };
    static Mended Mend(int above, const QString& path, InstanceLock& lock);
};

} // namespace tavrin::platform
