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
    // Has the process's child do so before exec, after childSetup (if any) ran there.
    static void Apply(QProcess& process, std::function<void()> childSetup = {});
};

} // namespace tavrin::platform
