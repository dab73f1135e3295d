#include "platform/DetachedStart.h"

#include "platform/AsideChild.h"
#include "platform/ChildDescriptors.h"
#include "platform/PrivateFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::platform {

namespace {

// What the middle process (the program's pid) and the program's process (why it did not run)
// tell the starter, each in one write.
struct Report {
    pid_t pid = 0;
    int error = 0;
};

void tell(int fd, const Report& report)
{
    [[maybe_unused]] const auto written = ::write(fd, &report, sizeof report);
}

int openOutput(const QString& path)
{
    if (path.isEmpty())
        return ChildDescriptors::Null(O_WRONLY);
    return ChildDescriptors::Lifted(PrivateFiles::OpenAppending(path));
}

// The middle process's and the program's reports, until the program runs or gave up (the pipe's
// last writer closes it at exec or exit).
Report readReports(int fd)
{
    Report result;
    Report report;
    for (;;) {
        const ssize_t got = ::read(fd, &report, sizeof report);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof report))
            return result;
        if (report.pid > 0)
            result.pid = report.pid;
        if (report.error != 0)
            result.error = report.error;
    }
}

} // namespace

qint64 DetachedStart::Start(const QString& program, const QStringList& arguments, const Setup& setup, QString* why)
{
    // Never looked for again from the program's own working folder.
    std::vector<QByteArray> argumentBytes{QFile::encodeName(QFileInfo(program).absoluteFilePath())};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    return Start(
        [&argv](char* const* environment) {
            ::execve(argv.front(), argv.data(), environment);
            return errno;
        },
        setup, why);
}

qint64 DetachedStart::Start(const Exec& exec, const Setup& setup, QString* why)
{
    // All the program needs is made here: between fork and exec only system calls are safe.
    std::vector<QByteArray> variableBytes;
    std::vector<char*> variables;
    if (!setup.environment.inheritsFromParent()) {
        for (const QString& variable : setup.environment.toStringList())
            variableBytes.push_back(variable.toLocal8Bit());
        for (QByteArray& bytes : variableBytes)
            variables.push_back(bytes.data());
        variables.push_back(nullptr);
    }
    const QByteArray folder = QFile::encodeName(setup.workingDirectory.isEmpty() ? QStringLiteral("/") : setup.workingDirectory);

    const int input = ChildDescriptors::Null(O_RDONLY);
    const int output = input < 0 ? -1 : openOutput(setup.outPath);
    const int errors = output < 0 ? -1 : openOutput(setup.errPath);
    int reports[2] = {-1, -1};
    Report started;
    pid_t middle = -1;
    if (errors < 0 || ChildDescriptors::Pipe(reports) != 0) {
        started.error = errno;
    } else {
        middle = ::fork();
        if (middle == 0) {
            ::setsid();
            const pid_t child = ::fork();
            if (child == 0) {
                ::dup2(input, STDIN_FILENO);
                ::dup2(output, STDOUT_FILENO);
                ::dup2(errors, STDERR_FILENO);
                // No signal blocked or ignored, as in a program the system starts.
                AsideChild::DefaultSignals();
                ChildDescriptors::CloseOnExec();
                int error = 0;
                if (::chdir(folder.constData()) != 0)
                    error = errno;
                else
                    error = exec(variables.empty() ? environ : variables.data());
                tell(reports[1], {0, error});
                ::_exit(127);
            }
            tell(reports[1], child > 0 ? Report{child, 0} : Report{0, errno});
            ::_exit(0);
        }
        if (middle < 0)
            started.error = errno;
    }
    for (const int fd : {input, output, errors})
        if (fd >= 0)
            ::close(fd);
    if (reports[1] >= 0)
        ::close(reports[1]);
    reports[1] = -1;
    if (middle > 0) {
        // Where a reaper of orphans took it first, there is no status to collect: none is needed.
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
        started = readReports(reports[0]);
        if (started.pid <= 0 && started.error == 0)
            started.error = ECHILD;
    }
    ChildDescriptors::Close(reports);
    if (started.error != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(started.error));
        return 0;
    }
    return started.pid;
}

} // namespace tavrin::platform
