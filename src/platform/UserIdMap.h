#pragma once

#include <QString>

namespace tavrin::platform {

// How the user namespace this process runs in maps user ids. The kernel shows an id it cannot
// map in this namespace (that of a file's or a socket's owner, of a process) as the overflow id: in
// a namespace that maps nobody (`unshare -U`), every user's files, processes and sockets read as
// that one id, this user's own among them, and an owner read here tells nobody apart; so in one
// that maps this user to that very id.
class UserIdMap {
public:
    // True when this process's user id is its user's own here, so that what reads as owned by it
    // is this user's: any id but the overflow one, and the overflow id only where the namespace
    // maps every id (as the system's own does, where it is simply a user). False otherwise, with
    // why (when given) saying so, as a clause.
    static bool IdIsOwn(QString* why = nullptr);
};

} // namespace tavrin::platform
