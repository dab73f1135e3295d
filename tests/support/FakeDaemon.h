#pragma once

#include <QString>

// A small shell script that stands for the daemon program where the stand-in is not wanted:
// "-version" prints the given line and exits with the given code; any other call writes its
// arguments and the launch agent's environment to standard output and runs until SIGTERM.
class FakeDaemon {
public:
    static void Write(const QString& path, const QString& versionLine, int versionExitCode = 0);
    // Fills a resources folder with what the installer copies: the fake daemon "tavrind",
    // "log-rotate", "api-release.json", "api-testing.json" and "gwdevid".
    static void WriteResources(const QString& folder, const QString& versionLine);
};
