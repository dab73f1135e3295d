#include "platform/AsideChild.h"

#include "platform/ChildDescriptors.h"

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::platform {

AsideChild::Started AsideChild::Start(const std::function<void(int answer)>& work)
{
    Started started;
    int pipe[2] = {-1, -1};
    if (ChildDescriptors::Pipe(pipe) != 0) {
        started.error = errno;
        return started;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        DefaultSignals();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ChildDescriptors::CloseAllBut(pipe[1]);
        work(pipe[1]);
        // Its answer is whole now: what it holds still (a file on a mount that hangs) may yet hold
        // up its end.
        ::close(pipe[1]);
        ::_exit(0);
    }
    started.error = errno;
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        return started;
    }
    started.pid = pid;
    started.answer = pipe[0];
    started.error = 0;
    return started;
}

int AsideChild::EndOf(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void AsideChild::DefaultSignals()
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&byDefault.sa_mask);
    // (Those that cannot be changed, and those the C library keeps for itself, refuse: no harm.)
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace tavrin::platform
