#pragma once

#include <functional>

#include <sys/types.h>

namespace tavrin::platform {

// Work that may wait on a file system that does not answer (a FUSE server that hangs, a network
// folder whose server is gone) is done in a process of its own, so that no thread of ours waits
// there: a thread left waiting keeps its process from ending, and a process can be killed. The
// process holds standard input, output and error and the pipe it answers on, and nothing else of
// ours (a lock least of all); it runs with default signal handling and ends when its parent does.
// The caller bounds the wait for its answer and reaps it.
class AsideChild {
public:
    struct Started {
        pid_t pid = -1;   // -1 when none could be started (then error says why)
        int answer = -1;  // what the work writes, closed on exec; the caller closes it
        int error = 0;
    };
    // Runs work in a new process, given the descriptor it answers on, and returns at once. In the
    // process: system calls only, as after any fork of a program with threads.
    static Started Start(const std::function<void(int answer)>& work);
    // A descriptor that becomes readable once the process has ended (closed on exec); -1 where the
    // kernel gives none.
    static int EndOf(pid_t pid);
    // In a new process: every signal handled by default and none blocked, whatever the parent
    // handles, ignores or blocks. Each handled one is set back first, so none that comes on the way
    // runs the parent's handler there. System calls only.
    static void DefaultSignals();
};

} // namespace tavrin::platform
