/*
 * Polls a pidfd, which turns readable once its process ends, and builds on that wait a stop that
 * goes from SIGTERM to SIGKILL.
 */
#include "platform/ProcessEnd.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace tavrin::platform {

bool ProcessEnd::Within(int process, int ms)
{
    QDeadlineTimer deadline(ms);
    pollfd ended {process, POLLIN, 0};
    int ready = 0;
    // A wait cut short by a signal resumes with only the time left, so interruptions don't stretch
    // ms.
    while ((ready = ::poll(&ended, 1, int(deadline.remainingTime()))) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

bool ProcessEnd::Bring(int process, int graceMs)
{
    if (Within(process, 0))
        return true;
    ::pidfd_send_signal(process, SIGTERM, nullptr, 0);
    ::pidfd_send_signal(process, SIGCONT, nullptr, 0);
    if (Within(process, graceMs))
        return true;
    ::pidfd_send_signal(process, SIGKILL, nullptr, 0);
    // A process stuck in the kernel can outlast even SIGKILL, so this wait is bounded and may give
    // false.
    return Within(process, 2000);
}

} // namespace tavrin::platform
