#pragma once

namespace tavrin::platform {

// Waiting for and bringing about the end of a process held by a pidfd: a signal sent through
// the descriptor never reaches another process that took its number since.
class ProcessEnd {
public:
    // Whether the process has ended, waiting at most ms for it.
    static bool Within(int process, int ms);
    // Asks the process to end (a stopped one is let go to hear it), and ends it when it has not
    // within graceMs; true once it has.
    static bool Bring(int process, int graceMs);
};

} // namespace tavrin::platform
