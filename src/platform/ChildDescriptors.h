#pragma once

#include <functional>

class QProcess;

namespace tavrin::platform {

// A program we start holds only standard input, output and error: in the child, between fork and
// exec, every other descriptor is marked closed on exec by one call to the kernel, so nothing
// another thread opens at that moment without the flag (a library's socket pair, say) reaches it.
// Only marked, not closed: the pipe through which the starter learns that exec failed still
// works, and closes with the exec.
class ChildDescriptors {
public:
    // In the child before exec: system calls only.
    static void CloseOnExec();
    // In a child that runs no program (work of our own done aside): every descriptor but the
    // standard ones and kept is closed now, so one left waiting holds nothing else of ours.
    // System calls only.
    static void CloseAllBut(int kept);
    // Has the process's child do so before exec, after childSetup (if any) ran there.
    static void Apply(QProcess& process, std::function<void()> childSetup = {});

    // A descriptor of ours, closed on exec, never on the number of standard input, output or error:
    // a child's redirection would replace it there (a process started with one of those closed
    // hands its number out first). fd is moved above them when it is on one (errno set and -1 when
    // it cannot be).
    static int Lifted(int fd);
    // The null device opened with flags (O_RDONLY, O_WRONLY), lifted so: -1 when it cannot be.
    static int Null(int flags);
    // A pipe that no started program inherits, its ends lifted so: 0, else -1 with errno set.
    static int Pipe(int (&fds)[2]);
    // Closes those of the descriptors that are open and marks them -1.
    static void Close(int (&fds)[2]);
};

} // namespace tavrin::platform
