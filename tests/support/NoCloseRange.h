#pragma once

// A kernel older than close_range, for a program a test starts: the program's calls of it are
// refused as unknown (ENOSYS) by a filter it inherits through exec, as that kernel refuses them.
class NoCloseRange {
public:
    // In the child between fork and exec (system calls only): false where no such filter can be
    // set here (another processor, a kernel without filters).
    static bool Apply();
};
