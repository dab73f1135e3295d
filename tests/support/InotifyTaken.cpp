#include "support/InotifyTaken.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

InotifyTaken::InotifyTaken(uid_t user)
{
    if (::geteuid() != 0) {
        mWhy = QStringLiteral("takes another user's inotify instances, which only root may");
        return;
    }
    int told[2];
    int hold[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(told[0]);
        ::close(told[1]);
        return;
    }
    mChild = ::fork();
    if (mChild == 0) {
        // Only calls that are safe after a fork of a threaded process.
        ::close(told[0]);
        ::close(hold[1]);
        int answer[2] = {0, 0};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
            answer[1] = errno;
        } else {
            while (::inotify_init1(IN_CLOEXEC) >= 0)
                ++answer[0];
            answer[1] = errno;
        }
        [[maybe_unused]] const auto written = ::write(told[1], answer, sizeof answer);
        // Held until the test lets go (its end of the pipe closes).
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(told[1]);
    ::close(hold[0]);
    mHold = hold[1];
    int answer[2] = {0, -1};
    const bool heard = mChild > 0 && ::read(told[0], answer, sizeof answer) == ssize_t(sizeof answer);
    ::close(told[0]);
    mTaken = answer[0];
    // EMFILE is also the process's own limit of descriptors: only far below it is it the user's.
    struct rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    mOk = heard && answer[1] == EMFILE && rlim_t(mTaken) + 16 < files.rlim_cur;
    if (!mOk)
        mWhy = QStringLiteral("the inotify instances of user id %1 could not all be taken (%2 taken, then: %3)")
                   .arg(user)
                   .arg(mTaken)
                   .arg(heard ? QString::fromLocal8Bit(std::strerror(answer[1])) : QStringLiteral("not told"));
}

InotifyTaken::~InotifyTaken()
{
    if (mHold >= 0)
        ::close(mHold);
    if (mChild > 0)
        ::waitpid(mChild, nullptr, 0);
}
