// Linked into every test program: it marks, through its environment, everything it starts (an
// application, a keeper in a session of its own, their daemons, a helper), and ends what still
// carries the mark when it ends, also when a time limit kills it. It gives them a row of private
// folders of the program's own, so that no test, nor anything it starts, takes or leaves a folder
// in the user's own row in /tmp (a test that needs another row sets one over it, OwnRuntime); the
// row goes with the program, also when it is killed or aborts. Its application object's start
// looks into the runtime folder as the application's does (GuiStartRuntime): where the session
// names none, Qt neither warns nor makes /tmp/runtime-USER. As the superuser it mounts in a mount
// namespace of its own, made before any thread, so what a test mounts (a full tmpfs, a covered
// file, a hung mount) goes with the program however it ends, and never reaches the machine's.

#include "support/LeftoverReaper.h"
#include "support/OwnRuntime.h"

#include "platform/GuiStartRuntime.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QtGlobal>

#include <memory>

#include <sched.h>
#include <sys/mount.h>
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
        // (Where it cannot be had, a container without the right to, no test can mount either.)
        if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        const QByteArray value = QByteArray::number(::getpid()) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        qputenv(kMark, value);
        row = std::make_unique<OwnRuntime>();
        row->LeaveSet();
        reaper = std::make_unique<LeftoverReaper>(QByteArray(kMark) + '=' + value, row->path());
    }
};

const ProgramMark mark;

// Before any application object: it is made in main(), after this file's objects. Its end comes
// with the object's start, before a test starts anything.
int arguments = 0;
[[maybe_unused]] const int runtimeGiven = (tavrin::platform::GuiStartRuntime::Before(arguments), 0);
void runtimeTaken()
{
    tavrin::platform::GuiStartRuntime::After();
}
Q_COREAPP_STARTUP_FUNCTION(runtimeTaken)

} // namespace
