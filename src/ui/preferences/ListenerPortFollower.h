#pragma once

namespace tavrin {

// After a saved change of the daemon's listener port: once the daemon has answered the restart
// request that carries the new configuration, the port is read again from config.xml, so the
// pollers reach the daemon where it now listens.
class ListenerPortFollower {
public:
    // Arms one read for the next answered restart; arming again while armed changes nothing.
    static void FollowNextRestart();
    static bool Armed();
    // Tests only.
    static void ResetForTests();
};

} // namespace tavrin
