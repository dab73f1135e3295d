/*
 * Opens a program once, through the path check, and on Linux runs that same descriptor, so a file
 * put at the path later is not what starts. Run waits for the program and collects its output,
 * Prepare lends the opened file to a QProcess, and StartDetached hands the exec to DetachedStart.
 * Each of them builds the argument array before the fork, because the child should not allocate
 * memory. For Run and Prepare a report pipe carries the child's error number back, which tells a
 * failed exec from a program that ended by itself.
 */
#include "platform/CheckedProgram.h"

#include "platform/ChildDescriptors.h"
#include "platform/DetachedStart.h"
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

// The error number the child reported before it gave up, or 0 once it runs the program. The
// report pipe closes when the child runs the program or ends.
int readReport(int (&report)[2])
{
    // The parent's own copy of the writing end goes first; while it is open the read below would
    // never see the pipe end.
    if (report[1] >= 0)
        ::close(report[1]);
    report[1] = -1;
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ChildDescriptors::Close(report);
    // A whole int is the child's error number; nothing read means the pipe closed without a
    // report, as it does when the exec succeeds.
    return got == ssize_t(sizeof error) ? error : 0;
}

// Empties a non-blocking pipe as far as it goes. At its end, or on a real error, the descriptor is
// closed and set to -1, which poll passes over and the callers test for.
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
        // An end already closed, or a missing process descriptor, is -1 here and is ignored by
        // poll.
        pollfd watched[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {ended, POLLIN, 0}};
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            result.timedOut = true;
            break;
        }
        // With 5000 ms left the wait is the full 5000 when the process descriptor wakes it, but 10
        // ms without one, so that the waitpid above gets its turn.
        const int wait = ended < 0 ? int(qMin<qint64>(left, 10)) : int(left);
        const int ready = ::poll(watched, 3, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (out[0] >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)))
            readSome(out[0], result.output);
        if (err[0] >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)))
            readSome(err[0], result.errorOutput);
        // The program's own end decides, not that of its pipes: a process it started may hold them
        // open much longer.
        if (ended >= 0 && (watched[2].revents & POLLIN))
            break;
    }
    // The program has not been reaped yet, so its number cannot have passed to another process.
    if (result.timedOut)
        ::kill(pid, SIGKILL);
    // What it wrote before it ended.
    if (out[0] >= 0)
        readSome(out[0], result.output);
    if (err[0] >= 0)
        readSome(err[0], result.errorOutput);
    // Reaped exactly once: the loop above may have done it already, and a second wait for that
    // number would not find it.
    if (!reaped)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    if (ended >= 0)
        ::close(ended);
    ChildDescriptors::Close(out);
    ChildDescriptors::Close(err);
    // A program ended by a signal, or by the deadline, has no exit code, so the result keeps its
    // initial one.
    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
}

} // namespace

CheckedProgram::CheckedProgram(const QString& path)
    : mPath(path)
{
    const ProgramPathCheck::Opened opened = ProgramPathCheck::Walk(path, true);
    mFd = ChildDescriptors::Lifted(opened.fd);
    mRefusal = opened.refusal;
    mFailure = opened.failure;
    if (mFd >= 0 && opened.readable) {
        // A script runs by its interpreter, which opens it again by the descriptor's name.
        char start[2] = {};
        // Read at a fixed offset, which leaves the file's position alone. A file shorter than two
        // bytes is no script.
        mScript = ::pread(mFd, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
    }
}

CheckedProgram::~CheckedProgram()
{
    if (mFd >= 0)
        ::close(mFd);
    ChildDescriptors::Close(mReport);
}

QString CheckedProgram::Unsafe(const QString& path)
{
    // Gives the refusal alone: an empty text does not mean that the program exists or can be run.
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
    // The pointers lead into mArgumentBytes, so they are taken only once that list is complete,
    // and they hold until the next call. The first argument is the program's path, the last entry
    // the null that exec needs.
    mArgv.clear();
    for (QByteArray& bytes : mArgumentBytes)
        mArgv.push_back(bytes.data());
    mArgv.push_back(nullptr);
}

int CheckedProgram::Exec(char* const* environment) const
{
    // Only calls that are safe between fork and exec. The opened file stays open for a script's
    // interpreter, which reads it by the descriptor's name.
    ChildDescriptors::CloseOnExec();
    // Has to follow the call above, which would otherwise mark this descriptor too; the
    // interpreter would then find nothing under its name.
    if (mScript)
        ::fcntl(mFd, F_SETFD, 0);
#ifdef Q_OS_LINUX
    ::fexecve(mFd, mArgv.data(), environment);
#else
    // No exec of a descriptor here: the path checked a moment ago.
    ::execve(mArgv.front(), mArgv.data(), environment);
#endif
    // Reached only when the exec failed, as a successful one does not return.
    return errno;
}

void CheckedProgram::ExecInChild(char* const* environment) const
{
    const int error = Exec(environment);
    // Prepare goes on without a pipe when none can be made; the failure then shows only in the
    // exit code.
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
    // Set before the fork, so the time taken to start counts against the limit.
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
    // A pipe left by an earlier Prepare must not be mixed up with the report of this start.
    ChildDescriptors::Close(mReport);
    const int input = ChildDescriptors::Null(O_RDONLY);
    if (input < 0 || ChildDescriptors::Pipe(out) != 0 || ChildDescriptors::Pipe(err) != 0 || ChildDescriptors::Pipe(mReport) != 0) {
        *why = systemText(errno).toUtf8();
        ChildDescriptors::Close(out);
        ChildDescriptors::Close(err);
        ChildDescriptors::Close(mReport);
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
    // Saved now, since the close calls below may change errno.
    const int forkError = errno;
    ::close(input);
    ::close(out[1]);
    ::close(err[1]);
    // Marked as closed, so that the later clean-up does not close a number that has meanwhile been
    // given to something else.
    out[1] = err[1] = -1;
    // Waits until the child runs the program or reports, so a returned pid stands for a program
    // that got past its exec.
    const int error = pid < 0 ? forkError : readReport(mReport);
    if (error == 0)
        return pid;
    // A child that reported an error is about to exit; it is reaped here because the caller never
    // learns its pid.
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    *why = systemText(error).toUtf8();
    ChildDescriptors::Close(out);
    ChildDescriptors::Close(err);
    ChildDescriptors::Close(mReport);
    return -1;
}

void CheckedProgram::Prepare(QProcess& process, const QStringList& arguments, std::function<void()> childSetup)
{
    // The modifier below keeps a pointer to this object and uses these arguments in the child, so
    // the object must stay alive, with its arguments unchanged, until the process has been
    // started.
    SetArguments(arguments);
    ChildDescriptors::Close(mReport);
    if (ChildDescriptors::Pipe(mReport) != 0)
        ChildDescriptors::Close(mReport);
    process.setProgram(mPath);
    process.setArguments(arguments);
    // The child runs the opened file in place of the program named: never a file found anew by its path.
    process.setChildProcessModifier([this, childSetup = std::move(childSetup)] {
        // Runs between fork and exec, so it must keep to calls that are allowed there.
        if (childSetup)
            childSetup();
        ExecInChild(environ);
    });
}

bool CheckedProgram::Started(QString* why)
{
    // Without a report pipe all that can be said is whether the file was opened.
    if (mReport[0] < 0)
        return IsOpen();
    // To be asked only after the process was started: before that, this would close the writing
    // end the child needs and read an empty pipe as success.
    const int error = readReport(mReport);
    if (error != 0 && why)
        *why = systemText(error);
    return error == 0;
}

qint64 CheckedProgram::StartDetached(const QStringList& arguments, const QProcessEnvironment& environment,
                                     const QString& workingDirectory, const QString& outPath, const QString& errPath,
                                     QString* why)
{
    if (!IsOpen()) {
        if (why)
            *why = mRefusal.isEmpty() ? mFailure : mRefusal;
        return 0;
    }
    SetArguments(arguments);
    // Exec is passed rather than ExecInChild: it returns the error number to DetachedStart, and
    // the report pipe is not used for this way of starting.
    return DetachedStart::Start([this](char* const* variables) { return Exec(variables); },
                                {environment, workingDirectory, outPath, errPath}, why);
}

} // namespace tavrin::platform
