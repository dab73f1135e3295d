#include "support/HidepidChild.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The first byte of the child's answer: whether it ran the piece, or why not.
constexpr char kRan = 'R';
constexpr char kRefused = 'N';
} // namespace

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
    int answer[2];
    if (::pipe(answer) != 0) {
        mRefusal = QStringLiteral("no pipe");
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(answer[0]);
        ::close(answer[1]);
        mRefusal = QStringLiteral("no child process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (child == 0) {
        ::close(answer[0]);
        QByteArray said;
        const char* step = "unshare";
        const bool ownMounts = mHidepid || mOwnPids;
        bool ready = !ownMounts || ::unshare(CLONE_NEWNS | (mOwnPids ? CLONE_NEWPID : 0)) == 0;
        ready = ready && (!ownMounts || (step = "private mounts", ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0));
        // Its own pid namespace is its children's: the piece runs in the first of them.
        pid_t inner = 0;
        ready = ready && (!mOwnPids || (step = "a process in its own pid namespace", (inner = ::fork()) >= 0));
        if (ready && inner > 0) {
            int status = 0;
            ::waitpid(inner, &status, 0);
            ::_exit(0);
        }
        ready = ready
                && (!ownMounts || mSystemProc
                    || (step = "proc", ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, mHidepid ? "hidepid=2" : nullptr) == 0));
        ready = ready && (step = "the account", ::setgroups(0, nullptr) == 0 && ::setresgid(mUser, mUser, mUser) == 0
                                                    && ::setresuid(mUser, mUser, mUser) == 0);
        if (ready)
            said = kRan + what();
        else
            said = kRefused + QByteArray(step) + ": " + std::strerror(errno);
        for (qsizetype at = 0; at < said.size();) {
            const ssize_t put = ::write(answer[1], said.constData() + at, size_t(said.size() - at));
            if (put <= 0)
                break;
            at += put;
        }
        ::_exit(0);
    }
    ::close(answer[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, got);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    if (said.startsWith(kRan))
        return said.mid(1);
    mRefusal = said.startsWith(kRefused) ? QString::fromLocal8Bit(said.mid(1)) : QStringLiteral("the child said nothing");
    return {};
}
