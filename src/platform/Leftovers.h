#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace tavrin::platform {

// What a writer that is gone left in a folder: the new file of a write killed midway, a lock's
// name set aside by a start that died before it removed it. Such names carry the mark of the
// process that made them ("PID-START": its number and its start time, as the system lists it) and
// a part of its choosing, so a later writer tells a leftover of a writer that is gone from the file
// of one still at work and removes only the former. A name is only ever one of ours when it is
// named after a file this program writes there and carries the whole of that: the user's drafts
// and other programs' files that look alike stay. What the name leads to is judged, not the name:
// only a plain file of this user's with no other name goes; a link, a pipe, a folder or a device
// stays, and is never followed or opened for reading. Qt Core only and no exceptions: the keeper
// and the stand-in daemon build this file too.
class Leftovers {
public:
    // This process's mark.
    static QByteArray OwnMark();
    // The mark of the running process pid; "" when there is none.
    static QByteArray MarkOf(qint64 pid);
    // Whether the writer of mark ("PID-START", or an earlier version's "PID") is gone: no process
    // has its number, the one that has was started at another time (the number was reused), or it
    // has ended and waits to be reaped. A process whose start cannot be read counts as running.
    // A mark that is not one is no writer's: false.
    static bool Gone(const QByteArray& mark);

    enum class Held {
        Removed,  // the name goes, whoever keeps the file open
        Kept,     // a file that somebody keeps locked (flock), or whose lock cannot be looked at, stays
    };
    // Removes the names in the folder made as prefix + "PID-START-PART" (PART: 1 to 7 small
    // letters or digits, as the writer chose it) by a writer that is gone, where they lead to a
    // file of ours as above. Nothing when the folder cannot be listed.
    static void Remove(int folder, const QByteArray& prefix, Held held = Held::Removed);
    // The same for the new files of whole writes of these names in the folder.
    static void RemoveTemporaries(int folder, const QList<QByteArray>& names);
    // The part of a new file's name before the mark, for a file written at name.
    static QByteArray TemporaryPrefix(const QByteArray& name);
};

} // namespace tavrin::platform
