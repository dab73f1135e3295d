#pragma once

namespace tavrin {

// A user's action that needs the daemon (a pause or resume, an edit, Try Again, the preferences'
// OK) asks the keeper to start it at once when the keeper waits out its back-off after the
// daemon's quick exits: the user should not wait for the next try of a daemon that may come up
// now. A running daemon, or a keeper that is not waiting, is left alone.
class DaemonWake {
public:
    // Asks once for one action: the several posts of one click make one request, and the retries
    // that follow an action never call this. True when the keeper was asked: the daemon is being
    // started and answers only in a moment.
    static bool ForUserAction();
};

} // namespace tavrin
