#include "platform/CheckedProgram.h"

#include "platform/ChildDescriptors.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgramPathCheck.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::platform {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Our descriptors never take the number of standard input, output or error: the child's
// redirection would replace them (a process started with one of those closed hands its number out
// first). fd is moved above them, and closed on exec.
int lifted(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// A pipe whose ends no started program inherits.
int makePipe(int (&fds)[2])
{
#ifdef Q_OS_LINUX
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
#else
    if (::pipe(fds) != 0)
        return -1;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    fds[0] = lifted(fds[0]);
    fds[1] = lifted(fds[1]);
    if (fds[0] >= 0 && fds[1] >= 0)
        return 0;
    const int error = errno;
    for (int& fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    errno = error;
    return -1;
}

int openNull(int flags)
{
    return lifted(::open("/dev/null", flags | O_CLOEXEC));
}

void closeBoth(int (&fds)[2])
{
    for (int& fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// The error number the child reported before it gave up, or 0 once it runs the program. The
// report pipe closes when the child runs the program or ends.
int readReport(int (&report)[2])
{
    if (report[1] >= 0)
        ::close(report[1]);
    report[1] = -1;
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    closeBoth(report);
    return got == ssize_t(sizeof error) ? error : 0;
}

void readSome(int& fd, QByteArray& into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

int openOutput(const QString& path)
{
    if (path.isEmpty())
        return openNull(O_WRONLY);
    // Never written through a link at the name: the link is replaced.
    return lifted(PrivateFiles::OpenAppending(path));
}

// Reads the program's output until it ends or the deadline passes (then it is killed), and
// reaps it.
void collect(pid_t pid, int (&out)[2], int (&err)[2], const QDeadlineTimer& deadline, CommandResult& result)
{
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    // The end of the program, as a descriptor; without it the wait looks every few milliseconds.
    int ended = -1;
#ifdef SYS_pidfd_open
    ended = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    int status = 0;
    bool reaped = false;
    for (;;) {
        if (ended < 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            break;
        }
        pollfd watched[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {ended, POLLIN, 0}};
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            result.timedOut = true;
            break;
        }
        const int wait = ended < 0 ? int(qMin<qint64>(left, 10)) : int(left);
        const int ready = ::poll(watched, 3, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (out[0] >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)))
            readSome(out[0], result.output);
        if (err[0] >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)))
            readSome(err[0], result.errorOutput);
        if (ended >= 0 && (watched[2].revents & POLLIN))
            break;
    }
    if (result.timedOut)
        ::kill(pid, SIGKILL);
    // What it wrote before it ended.
    if (out[0] >= 0)
        readSome(out[0], result.output);
    if (err[0] >= 0)
        readSome(err[0], result.errorOutput);
    if (!reaped)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    if (ended >= 0)
        ::close(ended);
    closeBoth(out);
    closeBoth(err);
    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
}

} // namespace

CheckedProgram::CheckedProgram(const QString& path)
    : mPath(path)
{
    const ProgramPathCheck::Opened opened = ProgramPathCheck::Walk(path, true);
    mFd = lifted(opened.fd);
    mRefusal = opened.refusal;
    mFailure = opened.failure;
    if (mFd >= 0 && opened.readable) {
        // A script runs by its interpreter, which opens it again by the descriptor's name.
        char start[2] = {};
        mScript = ::pread(mFd, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
    }
}

CheckedProgram::~CheckedProgram()
{
    if (mFd >= 0)
        ::close(mFd);
    closeBoth(mReport);
}

QString CheckedProgram::Unsafe(const QString& path)
{
    return ProgramPathCheck::Walk(path, false).refusal;
}

QString CheckedProgram::DaemonProgramRefusal(const QString& unsafe)
{
    return QStringLiteral("The daemon program is not run, as it could have been put there or changed by another user: ")
           + unsafe;
}

void CheckedProgram::SetArguments(const QStringList& arguments)
{
    mArgumentBytes.clear();
    mArgumentBytes.push_back(QFile::encodeName(mPath));
    for (const QString& argument : arguments)
        mArgumentBytes.push_back(argument.toLocal8Bit());
    mArgv.clear();
    for (QByteArray& bytes : mArgumentBytes)
        mArgv.push_back(bytes.data());
    mArgv.push_back(nullptr);
}

void CheckedProgram::ExecInChild(char* const* environment) const
{
    // Only calls that are safe between fork and exec. The opened file stays open for a script's
    // interpreter, which reads it by the descriptor's name.
    ChildDescriptors::CloseOnExec();
    if (mScript)
        ::fcntl(mFd, F_SETFD, 0);
#ifdef Q_OS_LINUX
    ::fexecve(mFd, mArgv.data(), environment);
#else
    // No exec of a descriptor here: the path checked a moment ago.
    ::execve(mArgv.front(), mArgv.data(), environment);
#endif
    const int error = errno;
    if (mReport[1] >= 0) {
        [[maybe_unused]] const auto written = ::write(mReport[1], &error, sizeof error);
    }
    ::_exit(127);
}

CommandResult CheckedProgram::Run(const QStringList& arguments, int timeoutMs)
{
    CommandResult result;
    if (!IsOpen()) {
        result.errorOutput = (mRefusal.isEmpty() ? mFailure : mRefusal).toUtf8();
        return result;
    }
    SetArguments(arguments);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const QDeadlineTimer deadline(timeoutMs);
    const pid_t pid = ForkForRun(out, err, &result.errorOutput);
    if (pid <= 0)
        return result;
    result.started = true;
    collect(pid, out, err, deadline, result);
    return result;
}

pid_t CheckedProgram::ForkForRun(int (&out)[2], int (&err)[2], QByteArray* why)
{
    closeBoth(mReport);
    const int input = openNull(O_RDONLY);
    if (input < 0 || makePipe(out) != 0 || makePipe(err) != 0 || makePipe(mReport) != 0) {
        *why = systemText(errno).toUtf8();
        closeBoth(out);
        closeBoth(err);
        closeBoth(mReport);
        if (input >= 0)
            ::close(input);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ExecInChild(environ);
    }
    const int forkError = errno;
    ::close(input);
    ::close(out[1]);
    ::close(err[1]);
    out[1] = err[1] = -1;
    const int error = pid < 0 ? forkError : readReport(mReport);
    if (error == 0)
        return pid;
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    *why = systemText(error).toUtf8();
    closeBoth(out);
    closeBoth(err);
    closeBoth(mReport);
    return -1;
}

void CheckedProgram::Prepare(QProcess& process, const QStringList& arguments, std::function<void()> childSetup)
{
    SetArguments(arguments);
    closeBoth(mReport);
    if (makePipe(mReport) != 0)
        closeBoth(mReport);
    process.setProgram(mPath);
    process.setArguments(arguments);
    // The child runs the opened file in place of the program named: never a file found anew by its path.
    process.setChildProcessModifier([this, childSetup = std::move(childSetup)] {
        if (childSetup)
            childSetup();
        ExecInChild(environ);
    });
}

bool CheckedProgram::Started(QString* why)
{
    if (mReport[0] < 0)
        return IsOpen();
    const int error = readReport(mReport);
    if (error != 0 && why)
        *why = systemText(error);
    return error == 0;
}

qint64 CheckedProgram::StartDetached(const QStringList& arguments, const QProcessEnvironment& environment,
                                     const QString& workingDirectory, const QString& outPath, const QString& errPath,
                                     QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return qint64(0);
    };
    if (!IsOpen())
        return fail(mRefusal.isEmpty() ? mFailure : mRefusal);
    SetArguments(arguments);
    std::vector<QByteArray> variableBytes;
    const QStringList variables = environment.toStringList();
    for (const QString& variable : variables)
        variableBytes.push_back(variable.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& bytes : variableBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(workingDirectory.isEmpty() ? QStringLiteral("/") : workingDirectory);

    const int input = openNull(O_RDONLY);
    const int output = openOutput(outPath);
    const int errors = openOutput(errPath);
    int pidPipe[2] = {-1, -1};
    closeBoth(mReport);
    QString problem;
    if (input < 0 || output < 0 || errors < 0 || makePipe(pidPipe) != 0 || makePipe(mReport) != 0)
        problem = systemText(errno);
    pid_t middle = -1;
    if (problem.isEmpty()) {
        middle = ::fork();
        if (middle == 0) {
            // The program is a grandchild in a session of its own: nothing of ours waits for it.
            ::setsid();
            const pid_t program = ::fork();
            if (program == 0) {
                ::dup2(input, STDIN_FILENO);
                ::dup2(output, STDOUT_FILENO);
                ::dup2(errors, STDERR_FILENO);
                ::signal(SIGPIPE, SIG_DFL);
                if (::chdir(folder.constData()) != 0) {
                    const int error = errno;
                    [[maybe_unused]] const auto written = ::write(mReport[1], &error, sizeof error);
                    ::_exit(127);
                }
                ExecInChild(envp.data());
            }
            [[maybe_unused]] const auto written = ::write(pidPipe[1], &program, sizeof program);
            ::_exit(0);
        }
        if (middle < 0)
            problem = systemText(errno);
    }
    for (const int fd : {input, output, errors})
        if (fd >= 0)
            ::close(fd);
    if (pidPipe[1] >= 0)
        ::close(pidPipe[1]);
    pidPipe[1] = -1;
    pid_t program = -1;
    if (middle > 0) {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (::read(pidPipe[0], &program, sizeof program) != ssize_t(sizeof program))
            program = -1;
        if (program <= 0 && problem.isEmpty())
            problem = QStringLiteral("the program could not be started");
    }
    closeBoth(pidPipe);
    if (program > 0) {
        if (const int error = readReport(mReport))
            problem = systemText(error);
    }
    closeBoth(mReport);
    if (!problem.isEmpty())
        return fail(problem);
    return program;
}

} // namespace tavrin::platform
