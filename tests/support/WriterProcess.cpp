/*
 * Forks a child that does the given work, writes one byte to a pipe and then sleeps until killed.
 * The constructor blocks on that pipe, so the work is finished, or the child dead, when it
 * returns.
 */
#include "support/WriterProcess.h"

#include "platform/FolderFiles.h"
#include "platform/Leftovers.h"
#include "support/TestProcesses.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

WriterProcess::WriterProcess(const std::function<void()>& work)
{
    int ready[2] = {-1, -1};
    if (::pipe(ready) != 0)
        return;
    mPid = ::fork();
    if (mPid == 0) {
        ::close(ready[0]);
        work();
        const char done = 1;
        [[maybe_unused]] const auto said = ::write(ready[1], &done, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    if (mPid > 0) {
        // Its word, or the end of the pipe when it died first.
        char done = 0;
        ssize_t got = 0;
        do
            got = ::read(ready[0], &done, 1);
        while (got < 0 && errno == EINTR);
        // One byte means the work was done; 0 is the end of the pipe, seen because the parent
        // closed its own write end.
        mReady = got == 1;
        mMark = tavrin::platform::Leftovers::MarkOf(mPid);
    }
    ::close(ready[0]);
}

WriterProcess::~WriterProcess()
{
    Kill(true);
}

void WriterProcess::Kill(bool reap)
{
    // Once reaped, the pid may belong to another process, so it must not be signalled again.
    if (mPid <= 0 || mReaped)
        return;
    TestProcesses::Signal(mPid, SIGKILL);
    if (!reap) {
        // Until it has ended, left for its parent to reap.
        siginfo_t info {};
        // WNOWAIT leaves the zombie in place, and mReaped stays false, so a later Kill(true) or
        // the destructor still reaps it.
        while (::waitid(P_PID, id_t(mPid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        return;
    }
    while (::waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    mReaped = true;
}

void WriterProcess::BeginWrite(const QString& folder, const QByteArray& name)
{
    const int opened = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = tavrin::platform::FolderFiles::MakeBeside(opened, name, O_WRONLY, 0600, nullptr);
    const QByteArray part(1 << 20, 'c');
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, part.constData(), size_t(part.size()));
    }
}
