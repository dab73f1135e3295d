#include "WorkerMonitor.h"

#include <QByteArrayList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Set in the worker's environment: the pid of the monitor that started it.
constexpr const char* kWorkerOf = "TAVRIND_WORKER_OF";

// The signals the monitor passes on to its worker.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

void noteSignal(int) {}

pid_t startWorker(char** argv, const sigset_t& workerMask)
{
    // All made before the fork: between fork and exec only async-signal-safe calls.
    const pid_t monitor = ::getpid();
    static QByteArray marker;
    marker = QByteArray(kWorkerOf) + '=' + QByteArray::number(monitor);
    static QList<char*> environment;
    environment.clear();
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, kWorkerOf, std::strlen(kWorkerOf)) != 0
            || (*variable)[std::strlen(kWorkerOf)] != '=')
            environment.append(*variable);
    }
    environment.append(marker.data());
    environment.append(nullptr);

    const pid_t worker = ::fork();
    if (worker != 0)
        return worker;
    // The worker: ended by the system once its monitor is gone, and never outlives it should the
    // monitor have gone before this line.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != monitor)
        ::_exit(1);
    ::sigprocmask(SIG_SETMASK, &workerMask, nullptr);
    ::execve("/proc/self/exe", argv, environment.data());
    ::_exit(127);
}

} // namespace

bool WorkerMonitor::IsWorker()
{
    const QByteArray monitor = qgetenv(kWorkerOf);
    return !monitor.isEmpty() && monitor.toLongLong() == qint64(::getppid());
}

int WorkerMonitor::Run(char** argv, bool underSupervisor)
{
    sigset_t watched;
    ::sigemptyset(&watched);
    ::sigaddset(&watched, SIGCHLD);
    struct sigaction childAction {};
    childAction.sa_handler = noteSignal;
    childAction.sa_flags = SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &childAction, nullptr);
    for (const int signal : kPassedOn) {
        ::sigaddset(&watched, signal);
        // A handler, not "ignore": an ignored signal would never be waited for. The worker gets
        // the default back when it starts its program.
        struct sigaction action {};
        action.sa_handler = noteSignal;
        ::sigaction(signal, &action, nullptr);
    }
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &watched, &previous);

    bool stopping = false;
    for (;;) {
        const pid_t worker = startWorker(argv, previous);
        if (worker < 0) {
            std::fprintf(stderr, "tavrind: cannot start the worker: %s\n", std::strerror(errno));
            return 1;
        }
        int status = 0;
        for (;;) {
            int signal = 0;
            if (::sigwait(&watched, &signal) != 0)
                continue;
            if (signal == SIGCHLD) {
                if (::waitpid(worker, &status, WNOHANG) == worker)
                    break;
                continue;
            }
            if (signal != SIGUSR1 && signal != SIGUSR2)
                stopping = true;
            ::kill(worker, signal);
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == kRestartStatus && !underSupervisor && !stopping)
            continue;
        if (WIFSIGNALED(status)) {
            // Ended as the worker was, so whoever watches this process sees the same.
            const int signal = WTERMSIG(status);
            ::signal(signal, SIG_DFL);
            sigset_t only;
            ::sigemptyset(&only);
            ::sigaddset(&only, signal);
            ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
            ::raise(signal);
            return 128 + signal;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
}

void WorkerMonitor::TakeProgramName(const char* argv0)
{
    // Started as /proc/self/exe (the very file the monitor runs), the worker would be named "exe".
    const char* slash = std::strrchr(argv0, '/');
    char name[16] = {};
    std::strncpy(name, slash ? slash + 1 : argv0, sizeof name - 1);
    ::prctl(PR_SET_NAME, name);
}
