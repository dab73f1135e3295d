// Linked into every test program: it marks, through its environment, everything it starts (an
// application, a keeper in a session of its own, their daemons, a helper), and ends what still
// carries the mark when it ends, also when a time limit kills it.

#include "support/LeftoverReaper.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QtGlobal>

#include <memory>

#include <unistd.h>

namespace {

constexpr char kMark[] = "TAVRIN_TEST_PROGRAM";

struct ProgramMark {
    std::unique_ptr<LeftoverReaper> reaper;
    ProgramMark()
    {
        // A helper that a test program started (the test program again): the starter's mark
        // covers it and all it starts.
        if (qEnvironmentVariableIsSet(kMark))
            return;
        const QByteArray value = QByteArray::number(::getpid()) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        qputenv(kMark, value);
        reaper = std::make_unique<LeftoverReaper>(QByteArray(kMark) + '=' + value);
    }
};

const ProgramMark mark;

} // namespace
