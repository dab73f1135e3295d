#pragma once

#include <QtGlobal>

// Ports for a test's daemons and listeners that no other program takes meanwhile: below the
// system's local port range, so the kernel never hands one to a connection (a daemon killed and
// started again finds its port free), and held by this test program until it ends, through a
// lock file per port, so tests running side by side never pick the same one. The lock files lie in
// a folder of the user's own in /tmp: the first of a fixed row of names that is his alone (another
// user may have made any of them first). The files of a program that crashed are removed by the
// next that takes a port there.
class TestPorts {
public:
    // A port of 127.0.0.1 that nothing listens on and no other test holds, now this program's
    // alone. Where none can be had (no folder of the row is or can be made the user's own, every
    // port tried is taken) the program ends at once with the reason: it never returns 0.
    static quint16 Take();
};
