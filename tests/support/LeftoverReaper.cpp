#include "support/LeftoverReaper.h"

#include <QDir>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

QByteArray readAll(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

bool alive(const QByteArray& folder)
{
    const QByteArray text = readAll(folder + "/stat");
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Calls held(pid, pidfd) for each live process (not this one) whose environment holds the entry.
// The pidfd is opened before the environment is read, and the process is still there after: as
// long as it is not reaped its number names no other, so what was read is its own. A signal
// sent through the descriptor reaches that process or none.
template <typename Held>
void eachCarrier(const QByteArray& entry, Held held)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    const pid_t self = ::getpid();
    while (const dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const int process = ::pidfd_open(pid_t(pid), 0);
        if (process < 0)
            continue;
        const QByteArray folder = QByteArray("/proc/") + item->d_name;
        if (readAll(folder + "/environ").split('\0').contains(entry) && alive(folder)
            && ::pidfd_send_signal(process, 0, nullptr, 0) == 0)
            held(qint64(pid), process);
        ::close(process);
    }
    ::closedir(proc);
}

// The watcher's part: waits for the program's word. "done" means it ended what it started; the
// end of the pipe without it means it was killed: then what still runs with the entry is ended
// here, and the program's folder removed after it.
[[noreturn]] void watch(int heard, const QByteArray& entry, const QString& leftFolder)
{
    // Out of the program's session and process group: whatever ends those leaves the watcher;
    // and off the program's output, which the test's runner reads to its end.
    ::setsid();
    ::prctl(PR_SET_NAME, "tavrin-reaper");
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
    }
    char said[4];
    size_t have = 0;
    while (have < sizeof said) {
        const ssize_t got = ::read(heard, said + have, sizeof said - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += size_t(got);
    }
    if (have < sizeof said || std::memcmp(said, "done", sizeof said) != 0) {
        LeftoverReaper::EndAll(entry);
        if (!leftFolder.isEmpty())
            QDir(leftFolder).removeRecursively();
    }
    ::_exit(0);
}

} // namespace

LeftoverReaper::LeftoverReaper(const QByteArray& entry, const QString& leftFolder) : mEntry(entry)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        qFatal("LeftoverReaper: no pipe for the watcher: %s", std::strerror(errno));
    // A copy of this program rather than a program of its own: it ends processes as this one
    // does, and no path to a program has to stay reachable (a test may hide the one it ran from).
    // Its environment is the one this program was started with, which holds no mark of its own
    // making: it never ends itself or another's watcher.
    mWatcher = ::fork();
    if (mWatcher < 0)
        qFatal("LeftoverReaper: cannot start the watcher: %s", std::strerror(errno));
    if (mWatcher == 0) {
        ::close(pipe[1]);
        watch(pipe[0], entry, leftFolder);
    }
    ::close(pipe[0]);
    mTell = pipe[1];
}

LeftoverReaper::~LeftoverReaper()
{
    EndAll(mEntry);
    // The watcher has nothing left to do.
    const char done[] = "done";
    (void)!::write(mTell, done, sizeof done - 1);
    ::close(mTell);
    while (::waitpid(mWatcher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

QList<qint64> LeftoverReaper::Carrying(const QByteArray& entry)
{
    QList<qint64> found;
    eachCarrier(entry, [&found](qint64 pid, int) { found.append(pid); });
    return found;
}

int LeftoverReaper::EndAll(const QByteArray& entry)
{
    QSet<qint64> killed;
    // A process killed stays listed until it is gone; a keeper killed in the same round may
    // have started its program just before. Bounded: a process that cannot die is left.
    for (int round = 0; round < 500; ++round) {
        bool found = false;
        eachCarrier(entry, [&](qint64 pid, int process) {
            found = true;
            if (::pidfd_send_signal(process, SIGKILL, nullptr, 0) == 0)
                killed.insert(pid);
        });
        if (!found)
            break;
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return int(killed.size());
}
