#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

// How long a test's wait may last: it only guards against a hang. A wait that names no time of its
// own waits kDefaultMs; every wait is cut so that it ends, and fails naming what it waited for, a
// margin before the program's time limit (ctest's TIMEOUT, handed to the program by
// tests/CMakeLists.txt) would kill it without a word: several waits that expire in one program,
// one after another, still each leave their line.
class HangGuard {
public:
    static constexpr int kDefaultMs = 60000;
    // The environment variable that gives the program's time limit, in seconds.
    static constexpr char kLimitVariable[] = "TAVRIN_TEST_TIME_LIMIT";
    // What the program leaves itself after its last wait: its failure's line and its clean-up.
    static constexpr int kMarginMs = 30000;

    // How long a wait that asks for askedMs may last from now: what a wait of a signal, a process or
    // a helper's look is given as well.
    static int Ms(int askedMs = kDefaultMs);
    // The slice of a wait until its next look: short, and never past its deadline.
    static int Step(const QDeadlineTimer& deadline);
    // The words of a wait of ms that expired: what it waited for, then the test's own words.
    static QByteArray Expired(const char* waitedFor, int ms, const char* said = nullptr);
};
