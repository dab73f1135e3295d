#include "platform/OrphanReaper.h"

#include "platform/ProcessFamily.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#ifndef Q_OS_MACOS
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tavrin::platform {

namespace {

int sPipe[2] = {-1, -1};
struct sigaction sFormer {};

#ifndef Q_OS_MACOS
// A handler does next to nothing: a byte into the pipe, then whatever handled SIGCHLD before
// (one that waits for its own children by this signal still hears of them).
void onChild(int number, siginfo_t* info, void* context)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(sPipe[1], &byte, 1);
    errno = saved;
    if (sFormer.sa_flags & SA_SIGINFO) {
        if (sFormer.sa_sigaction)
            sFormer.sa_sigaction(number, info, context);
    } else if (sFormer.sa_handler != SIG_DFL && sFormer.sa_handler != SIG_IGN && sFormer.sa_handler) {
        sFormer.sa_handler(number);
    }
}

// The processes this one holds a pidfd on, as /proc numbers them: the children whose starters
// wait for them.
QSet<qint64> heldByPidfd()
{
    QSet<qint64> held;
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors)
        return held;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[32];
        const ssize_t size = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
        if (size > 0 && QByteArrayView(target, size) == "anon_inode:[pidfd]")
            if (const qint64 pid = ProcessFamily::ListedAt(std::atoi(entry->d_name)); pid > 0)
                held.insert(pid);
    }
    ::closedir(descriptors);
    return held;
}
#endif

} // namespace

OrphanReaper::OrphanReaper(QObject* parent) : QObject(parent)
{
#ifndef Q_OS_MACOS
    // Where ended children are not kept for their parent at all (SIGCHLD ignored), none is left
    // to reap, and nothing is changed.
    ::sigaction(SIGCHLD, nullptr, &sFormer);
    const bool ignored = (sFormer.sa_flags & SA_NOCLDWAIT) || (!(sFormer.sa_flags & SA_SIGINFO) && sFormer.sa_handler == SIG_IGN);
    if (ignored || ::pipe2(sPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    mNotifier = new QSocketNotifier(sPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [] {
        char bytes[64];
        while (::read(sPipe[0], bytes, sizeof bytes) > 0) {
        }
        Reap();
    });
    struct sigaction action {};
    action.sa_sigaction = onChild;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    ::sigaction(SIGCHLD, &action, &sFormer);
    // Those handed over before.
    Reap();
#endif
}

OrphanReaper::~OrphanReaper()
{
#ifndef Q_OS_MACOS
    if (!mNotifier)
        return;
    ::sigaction(SIGCHLD, &sFormer, nullptr);
    delete mNotifier;
    ::close(sPipe[0]);
    ::close(sPipe[1]);
    sPipe[0] = sPipe[1] = -1;
#endif
}

OrphanReaper* OrphanReaper::InstallWhereInherited(QObject* parent)
{
    // One handles SIGCHLD: a second would take the first's handler for the former one and call
    // itself, and its pipe would leave the first's notifier deaf.
    return Inherits() && sPipe[0] < 0 ? new OrphanReaper(parent) : nullptr;
}

bool OrphanReaper::Inherits()
{
#ifdef Q_OS_MACOS
    return false;
#else
    int subreaper = 0;
    return ::getpid() == 1 || (::prctl(PR_GET_CHILD_SUBREAPER, &subreaper) == 0 && subreaper != 0);
#endif
}

int OrphanReaper::Reap()
{
    int reaped = 0;
#ifndef Q_OS_MACOS
    // Orphans are handed to the main thread; the children listed there that another thread
    // started are not (that thread's own list has them).
    const qint64 own = ProcessFamily::Own();
    QFile list(QStringLiteral("/proc/self/task/%1/children").arg(own));
    if (own <= 0 || !list.open(QIODevice::ReadOnly))
        return 0;
    QList<qint64> ended;
    for (const QByteArray& number : list.readAll().simplified().split(' '))
        if (const qint64 pid = number.toLongLong(); pid > 0 && ProcessFamily::StatOf(pid).state == 'Z')
            ended.append(pid);
    if (ended.isEmpty())
        return 0;
    const QSet<qint64> held = heldByPidfd();
    for (const qint64 pid : ended) {
        const qint64 here = ProcessFamily::HereOf(pid);
        siginfo_t info {};
        if (!held.contains(pid) && here > 0 && ::waitid(P_PID, id_t(here), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0)
            ++reaped;
    }
#endif
    return reaped;
}

} // namespace tavrin::platform
