#pragma once

#include <QtGlobal>

namespace tavrin {

// Follows a daemon that another tool has given a new API key or moved to another port and then
// restarted: the daemon reads both from its config.xml at every start, so when it refuses our key
// or stops answering where we knew it, config.xml is read again and what it names now is used.
// The file is read at most once in kMinIntervalMs, however many requests fail at once.
// Secrets still go only to a listener the connection check vouches for.
class ConnectionReread {
public:
    enum class Cause {
        KeyRefused,   // the daemon answered 403 to a request that carried the key
        Unreachable,  // nothing we may talk to accepted the connection
    };

    static constexpr int kMinIntervalMs = 2000;

    // Reads config.xml again, unless it was read less than kMinIntervalMs ago. A refused key is
    // replaced by the file's when it differs (only while a key is held at all: one that was
    // never handed over is not taken from the file). The port is followed only when the daemon
    // could not be reached: one that answered, if only with 403, is where it listens. Each
    // change is traced once (the key never is) and announced as a new run of the daemon: it took
    // them from config.xml at a start, and its configuration is no longer the one last read.
    static void AfterFailure(Cause cause);

    // How many times a changed key or port has been taken over in this process; a client sees
    // from it whether that happened while its request was out.
    static quint64 Changes();

    // Tests only: the next failure reads the file at once.
    static void ResetForTests();
};

} // namespace tavrin
