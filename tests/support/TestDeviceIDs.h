#pragma once

#include <QString>

// Device IDs for tests and benchmarks: the daemon refuses IDs whose check characters are wrong.
class TestDeviceIDs {
public:
    // The ID in canonical form: the last data character's four low bits cleared and each block's
    // check character put right; its other characters must come from the alphabet A-Z, 2-7.
    static QString WithChecks(const QString& id);
    // A distinct valid ID for every number n >= 0, starting with the given prefix (at most seven
    // characters of the alphabet).
    static QString Numbered(const QString& prefix, int n);
};
