/*
 * Prepares a forked child step by step (namespaces, private mounts, /proc, the account) and then
 * runs the test's piece in it. The first step that fails ends the rest and is named, with its
 * errno, in the refusal.
 */
#include "support/HidepidChild.h"

#include "support/ForkedPiece.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

HidepidChild::HidepidChild(uid_t user, bool hidepid, bool ownPids, bool systemProc)
    : mUser(user)
    , mHidepid(hidepid)
    , mOwnPids(ownPids)
    , mSystemProc(systemProc)
{
    if (::geteuid() != 0)
        mRefusal = QStringLiteral("a namespace of its own and another account need root");
}

QByteArray HidepidChild::Run(const std::function<QByteArray()>& what)
{
    if (!mRefusal.isEmpty())
        return {};
    const auto setUp = [this]() -> QByteArray {
        const char* step = "unshare";
        // Mounts of its own always: what the piece mounts (a covered list of locks) goes with it.
        const bool ownProc = mHidepid || mOwnPids;
        bool ready = ::unshare(CLONE_NEWNS | (mOwnPids ? CLONE_NEWPID : 0)) == 0;
        // Each comma sets step just before its call, and && skips what follows a failure. Without
        // private mounts, the new /proc could spread to the system's.
        ready = ready && (step = "private mounts", ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        // Its own pid namespace is its children's: the piece runs in the first of them.
        pid_t inner = 0;
        ready = ready && (!mOwnPids || (step = "a process in its own pid namespace", (inner = ::fork()) >= 0));
        // The outer process only waits; the inner one goes on, and mounts /proc itself so that it
        // shows the new pid namespace.
        if (ready && inner > 0) {
            int status = 0;
            ::waitpid(inner, &status, 0);
            ::_exit(0);
        }
        ready = ready
                && (!ownProc || mSystemProc
                    || (step = "proc", ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, mHidepid ? "hidepid=2" : nullptr) == 0));
        // Last, as the mounts need root; groups go before the user id, whose change gives up the
        // right to set them.
        ready = ready && (step = "the account", ::setgroups(0, nullptr) == 0 && ::setresgid(mUser, mUser, mUser) == 0
                                                    && ::setresuid(mUser, mUser, mUser) == 0);
        return ready ? QByteArray() : QByteArray(step) + ": " + std::strerror(errno);
    };
    return ForkedPiece::Run(setUp, what, &mRefusal);
}
