/*
 * Keeps this process's descriptors out of its children from two sides. In the child, closeRange
 * marks or closes whatever was inherited above standard error; in the parent, Null and Pipe set
 * close-on-exec and pass their descriptors through Lifted, so they end up at 3 or higher.
 */
#include "platform/ChildDescriptors.h"

#include <QProcess>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

namespace tavrin::platform {

namespace {

// The descriptors from first to last closed, or only marked closed on exec: by one call to the
// kernel where it has one, else each number up to the limit, as the kernel gives none above it.
void closeRange(unsigned first, unsigned last, bool onExec)
{
    // CloseAllBut(3) asks for 3 to 2, an empty range.
    if (first > last)
        return;
#if defined(Q_OS_LINUX) && defined(SYS_close_range)
    // A kernel that refuses the call or the flag leaves the work to the loop below.
    if (::syscall(SYS_close_range, first, last, onExec ? CLOSE_RANGE_CLOEXEC : 0U) == 0)
        return;
#endif
    rlimit limit{};
    // With no finite limit the loop stops at 65536, as last may be ~0U, some four billion numbers.
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = first; fd < most && fd <= last; ++fd) {
        if (onExec)
            ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        else
            ::close(int(fd));
    }
}

} // namespace

void ChildDescriptors::CloseOnExec()
{
    closeRange(STDERR_FILENO + 1, ~0U, true);
}

void ChildDescriptors::CloseAllBut(int kept)
{
    if (kept <= STDERR_FILENO) {
        closeRange(STDERR_FILENO + 1, ~0U, false);
        return;
    }
    closeRange(STDERR_FILENO + 1, unsigned(kept) - 1, false);
    closeRange(unsigned(kept) + 1, ~0U, false);
}

void ChildDescriptors::Apply(QProcess& process, std::function<void()> childSetup)
{
    process.setChildProcessModifier([childSetup = std::move(childSetup)] {
        if (childSetup)
            childSetup();
        CloseOnExec();
    });
}

int ChildDescriptors::Lifted(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // Takes the lowest free number from 3 up, with the flag set in the same call.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // The close below may overwrite the reason the caller reads after -1.
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

int ChildDescriptors::Null(int flags)
{
    return Lifted(::open("/dev/null", flags | O_CLOEXEC));
}

int ChildDescriptors::Pipe(int (&fds)[2])
{
#ifdef Q_OS_LINUX
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
#else
    if (::pipe(fds) != 0)
        return -1;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    fds[0] = Lifted(fds[0]);
    fds[1] = Lifted(fds[1]);
    if (fds[0] >= 0 && fds[1] >= 0)
        return 0;
    const int error = errno;
    // One end may have been lifted while the other failed; Close skips the -1.
    Close(fds);
    errno = error;
    return -1;
}

void ChildDescriptors::Close(int (&fds)[2])
{
    for (int& fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace tavrin::platform
