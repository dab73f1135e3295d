#pragma once

namespace tavrin::platform {

// Standard input, output and error of a program started with any of them closed.
class StandardStreams {
public:
    // Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that no descriptor
    // made later (Qt's own among them) takes one of those numbers and gets what is written to standard
    // output or error, or read from input. First thing in main, before anything opens a file.
    static void OpenClosedOnNull();
};

} // namespace tavrin::platform
