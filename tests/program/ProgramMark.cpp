// Linked into every test program: it marks, through its environment, everything it starts (an
// application, a keeper in a session of its own, their daemons, a helper), and ends what still
// carries the mark when it ends, also when a time limit kills it. It gives them a row of private
// folders of the program's own, so that no test, nor anything it starts, takes or leaves a folder
// in the user's own row in /tmp (a test that needs another row sets one over it, OwnRuntime), and,
// where the session names no runtime folder, one in that row: else Qt's GUI start in the program
// and in each it starts warns and makes /tmp/runtime-USER. Both go with the program, also when it
// is killed or aborts.

#include "support/LeftoverReaper.h"
#include "support/OwnRuntime.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMark[] = "TAVRIN_TEST_PROGRAM";

struct ProgramMark {
    // Removed after what the reaper ends, which may still keep its files there. The variable stays
    // set to the end: what runs as the program ends finds no row rather than the user's.
    std::unique_ptr<OwnRuntime> row;
    std::unique_ptr<LeftoverReaper> reaper;
    ProgramMark()
    {
        // A helper that a test program started (the test program again): the starter's mark
        // covers it and all it starts, and it keeps to the starter's row.
        if (qEnvironmentVariableIsSet(kMark))
            return;
        const QByteArray value = QByteArray::number(::getpid()) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        qputenv(kMark, value);
        row = std::make_unique<OwnRuntime>();
        row->LeaveSet();
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const QByteArray runtime = QFile::encodeName(QDir(row->path()).filePath(QStringLiteral("runtime")));
            if (::mkdir(runtime.constData(), 0700) == 0)
                qputenv("XDG_RUNTIME_DIR", runtime);
        }
        reaper = std::make_unique<LeftoverReaper>(QByteArray(kMark) + '=' + value, row->path());
    }
};

const ProgramMark mark;

} // namespace
