#include "support/LeftoverReaper.h"

#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits for one line from the program. "done" means it ended what it started; the end of the
// pipe without it means it was killed: then what still runs with the entry is killed here, round
// after round until none is left.
const char kWatcher[] =
    "IFS= read -r said\n"
    "[ \"$said\" = done ] && exit 0\n"
    "n=0\n"
    "while [ $n -lt 100 ]; do\n"
    "  found=\n"
    "  for e in $(grep -lsxzF -e \"$1\" /proc/[0-9]*/environ); do\n"
    "    p=${e#/proc/}\n"
    "    kill -9 \"${p%/environ}\" 2>/dev/null && found=1\n"
    "  done\n"
    "  [ -z \"$found\" ] && exit 0\n"
    "  n=$((n + 1))\n"
    "  sleep 0.1\n"
    "done\n";

QByteArray readAll(const char* path)
{
    QByteArray bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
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

bool alive(const char* pid)
{
    const QByteArray text = readAll(QByteArray(QByteArray("/proc/") + pid + "/stat").constData());
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}

} // namespace

LeftoverReaper::LeftoverReaper(const QByteArray& entry) : mEntry(entry)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        qFatal("LeftoverReaper: no pipe for the watcher: %s", std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Out of the program's session and process group: whatever ends those leaves the watcher.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const char* argv[] = {"sh", "-c", kWatcher, "tavrin-test-reaper", entry.constData(), nullptr};
    // Its own environment holds no entry of ours: it never ends itself or another's watcher.
    const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
    const int started = posix_spawn(&mWatcher, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[0]);
    if (started != 0)
        qFatal("LeftoverReaper: cannot start the watcher: %s", std::strerror(started));
    mTell = pipe[1];
}

LeftoverReaper::~LeftoverReaper()
{
    EndAll(mEntry);
    // The watcher has nothing left to do.
    const char done[] = "done\n";
    (void)!::write(mTell, done, sizeof done - 1);
    ::close(mTell);
    while (::waitpid(mWatcher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

QList<qint64> LeftoverReaper::Carrying(const QByteArray& entry)
{
    QList<qint64> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* item = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const QByteArray entries = readAll((QByteArray("/proc/") + item->d_name + "/environ").constData());
        if (entries.split('\0').contains(entry) && alive(item->d_name))
            found.append(pid);
    }
    ::closedir(proc);
    return found;
}

int LeftoverReaper::EndAll(const QByteArray& entry)
{
    QSet<qint64> killed;
    // A process killed stays listed until it is gone; a keeper killed in the same round may
    // have started its program just before. Bounded: a process that cannot die is left.
    for (int round = 0; round < 500; ++round) {
        const QList<qint64> left = Carrying(entry);
        if (left.isEmpty())
            break;
        for (qint64 pid : left) {
            if (::kill(pid_t(pid), SIGKILL) == 0)
                killed.insert(pid);
        }
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return int(killed.size());
}
