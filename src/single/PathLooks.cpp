#include "single/PathLooks.h"

#include "single/RuntimeFolder.h"

#include "platform/AsideChild.h"

#include <QDeadlineTimer>
#include <QFile>

#include <vector>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// How long a killed look is waited for to end.
constexpr int kReapMs = 500;

// What a looking process says: which step of the path it opened first, deepest first, and that
// folder's status.
struct Found {
    int step = -1;
    struct stat folder {};
};

// In the looking process: the look and its answer.
void look(int answer, const std::vector<QByteArray>& heads)
{
    Found found;
    for (std::size_t i = 0; i < heads.size() && found.step < 0; ++i) {
        const int fd = ::open(heads[i].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &found.folder) == 0)
            found.step = int(i);
        if (fd >= 0)
            ::close(fd);
    }
    [[maybe_unused]] const ssize_t written = ::write(answer, &found, sizeof found);
}

// Waits for the look's end: for one that answered, until it ends; for one killed, a short while.
void reap(pid_t pid, bool answered)
{
    if (answered) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    // (Its end is waited for on a descriptor the kernel makes readable then, where it gives one.)
    if (const int end = AsideChild::EndOf(pid); end >= 0) {
        pollfd ended{end, POLLIN, 0};
        while (::poll(&ended, 1, kReapMs) < 0 && errno == EINTR) {
        }
        ::close(end);
    }
    ::waitpid(pid, nullptr, WNOHANG);
}

struct Looker {
    pid_t pid = -1;
    int answer = -1;
    QList<RuntimeFolder::Step> steps;
};

} // namespace

QList<QByteArray> PathLooks::Reached(const QStringList& paths, int boundMs)
{
    QList<QByteArray> reached(paths.size());
    std::vector<Looker> lookers(std::size_t(paths.size()));
    // Every look started before any is waited for.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        Looker& looker = lookers[std::size_t(i)];
        looker.steps = RuntimeFolder::StepsOf(paths.at(i));
        std::vector<QByteArray> heads;
        for (const RuntimeFolder::Step& step : looker.steps)
            heads.push_back(QFile::encodeName(step.head));
        const AsideChild::Started started = AsideChild::Start([&heads](int answer) { look(answer, heads); });
        looker.pid = started.pid;
        looker.answer = started.answer;
    }
    const QDeadlineTimer bound(boundMs);
    for (std::size_t i = 0; i < lookers.size(); ++i) {
        Looker& looker = lookers[i];
        if (looker.answer < 0)
            continue;
        pollfd ready{looker.answer, POLLIN, 0};
        int count = 0;
        while ((count = ::poll(&ready, 1, int(bound.remainingTime()))) < 0 && errno == EINTR) {
        }
        Found found;
        if (count > 0 && ::read(looker.answer, &found, sizeof found) == ssize_t(sizeof found) && found.step >= 0
            && found.step < looker.steps.size())
            reached[qsizetype(i)] = RuntimeFolder::IdentityOf(found.folder, looker.steps.at(found.step).below);
        ::close(looker.answer);
        // One that has not answered is killed; a file system's wait ends for that, so it is reaped
        // at once, or, should its wait not end, within a short bound (then the system reaps it
        // with this process).
        if (count <= 0)
            ::kill(looker.pid, SIGKILL);
        reap(looker.pid, count > 0);
    }
    return reached;
}

} // namespace tavrin::platform
