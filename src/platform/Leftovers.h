#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace tavrin::platform {

// What a writer that is gone left in a folder: the new file of a write killed midway, a lock's
// name set aside by a start that died before it removed it. Such names carry the mark of the
// process that made them ("PID-START": its number and its start time, as the system lists it), so
// a later writer tells a leftover of a writer that is gone from the file of one still at work and
// removes only the former. Qt Core only and no exceptions: the keeper and the stand-in daemon
// build this file too.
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
        Kept,     // a file that somebody keeps locked (flock) stays: a live holder's lock
    };
    // Removes the names in the folder made as prefix + mark + "-" + anything by a writer that is
    // gone. Nothing when the folder cannot be listed.
    static void Remove(int folder, const QByteArray& prefix, Held held = Held::Removed);
    // The same for the new files of writes of any name in the folder (".NAME.new-MARK-...").
    static void RemoveTemporaries(int folder);
    // The part of a new file's name before the mark, for a file written at name.
    static QByteArray TemporaryPrefix(const QByteArray& name);
};

} // namespace tavrin::platform
