#include "platform/ChildDescriptors.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

namespace tavrin::platform {

void ChildDescriptors::CloseOnExec()
{
#if defined(Q_OS_LINUX) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // A kernel without it: each number up to the limit, as the kernel gives none above it.
    rlimit limit{};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < most; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

void ChildDescriptors::Apply(QProcess& process, std::function<void()> childSetup)
{
    process.setChildProcessModifier([childSetup = std::move(childSetup)] {
        if (childSetup)
            childSetup();
        CloseOnExec();
    });
}

} // namespace tavrin::platform
