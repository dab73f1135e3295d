#include "ProgramRunner.h"

#include "KeeperNote.h"
#include "KeptHome.h"

#include "platform/CheckedProgram.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "platform/SpecialFolders.h"

#include <QDir>

#include <csignal>
#include <limits>
#include <utility>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavrin::keeper {

using platform::KeeperBackOff;

namespace {

// While its home is away, how often the keeper looks whether it is back: the program runs again
// as soon as it is, whatever back-off its last end brought.
constexpr int kHomeLookMs = 1000;

// Logs are for their owner only: a daemon that traces its events writes its API key into its
// log. One that cannot be opened would keep the program from starting at all: it runs with that
// output discarded, and the reason goes to the keeper's own error output. -1 for none.
int openLog(const QString& path)
{
    if (path.isEmpty())
        return -1;
    QString error;
    const int fd = platform::PrivateFiles::OpenLog(path, &error);
    if (fd < 0)
        KeeperNote::Write(error);
    return fd;
}

// What the program is handed of our tree (the daemon's home) is judged as the program is, from
// the root down, links and their owners too: a home through another user's link or folder would
// be his to point at a tree of his own once the program runs. The refusal, "" when none.
QString unsafeArgument(const QStringList& arguments)
{
    const QString library = QDir::cleanPath(platform::SpecialFolders::Library()) + QLatin1Char('/');
    for (const QString& argument : arguments) {
        if (!QDir::isAbsolutePath(argument) || !QDir::cleanPath(argument).startsWith(library))
            continue;
        if (QString unsafe = platform::CheckedProgram::Unsafe(argument); !unsafe.isEmpty())
            return unsafe;
    }
    return {};
}

} // namespace

ProgramRunner::ProgramRunner(const QString& program, const QStringList& arguments, const QString& outPath,
                             const QString& errPath, const QString& workDir, qint64 throttleMs, KeptHome& home, QObject* parent)
    : QObject(parent)
    , mProgram(program)
    , mArguments(arguments)
    , mOutPath(outPath)
    , mErrPath(errPath)
    , mHome(home)
    , mBackOff(throttleMs)
{
    mChild.setProgram(program);
    mChild.setArguments(arguments);
    mChild.setWorkingDirectory(workDir.isEmpty() ? QStringLiteral("/") : workDir);
    mChild.setStandardInputFile(QProcess::nullDevice());
    // The logs are opened here, never by their paths in the child: a link at a log's name is
    // replaced and what it leads to is never written. Until a log is given, output is discarded.
    mChild.setStandardOutputFile(QProcess::nullDevice());
    mChild.setStandardErrorFile(QProcess::nullDevice());
    mRestart.setSingleShot(true);
    connect(&mRestart, &QTimer::timeout, this, &ProgramRunner::Start);
    connect(&mChild, &QProcess::finished, this, &ProgramRunner::OnFinished);
}

qint64 ProgramRunner::ProgramPid() const
{
    return mChild.state() == QProcess::NotRunning ? 0 : mChild.processId();
}

// The keeper's own notes go to the error log as well; again at every start, so a log rotated
// away is replaced by a private one.
void ProgramRunner::OpenLogs()
{
    mLogs[0] = openLog(mOutPath);
    mLogs[1] = openLog(mErrPath);
    if (mLogs[1] >= 0)
        ::dup2(mLogs[1], STDERR_FILENO);
}

// Between starts too, the keeper's notes go to the error log its path leads to now: one rotated
// away, or removed with a profile restored from a copy, is made again rather than written unseen.
// (Called with the home just followed: never into a profile a start would not take, where the
// notes go on into the log held.)
void ProgramRunner::NotesToLog()
{
    const int fd = openLog(mErrPath);
    if (fd >= 0) {
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

void ProgramRunner::CloseLogs()
{
    for (int& fd : mLogs) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ProgramRunner::Start()
{
    if (mStopping)
        return;
    // (Known by the folder it runs the program for.) Said once while the same cause lasts.
    if (const QString away = mHome.Follow(); !away.isEmpty()) {
        if (away != std::exchange(mAway, away))
            KeeperNote::Write(QStringLiteral("cannot start %1: %2").arg(mProgram, away));
        WaitForHome();
        return;
    }
    mAway.clear();
    mSinceStart.start();
    mStartFailed = false;
    // Never a program in our tree that another user could have put there or changed: the file
    // checked is the file started, whatever its path names by then.
    platform::CheckedProgram checked(mProgram);
    const QString refusal = checked.IsOpen()              ? unsafeArgument(mArguments)
                            : checked.Refusal().isEmpty() ? checked.Failure()
                                                          : checked.Refusal();
    if (!refusal.isEmpty()) {
        NotesToLog();
        KeeperNote::Write(QStringLiteral("cannot start %1: %2").arg(mProgram, refusal));
        ScheduleStart(KeeperBackOff::Exit::Crash);
        return;
    }
    const int* logs = mLogs;
    checked.Prepare(mChild, mArguments, [logs] {
        // The program ends with its keeper, however the keeper ends; it gets the default signals back.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        if (logs[0] >= 0)
            ::dup2(logs[0], STDOUT_FILENO);
        if (logs[1] >= 0)
            ::dup2(logs[1], STDERR_FILENO);
    });
    OpenLogs();
    mChild.start();
    const bool running = mChild.waitForStarted(5000);
    CloseLogs();
    if (!running) {
        KeeperNote::Write(QStringLiteral("cannot start %1: %2").arg(mProgram, mChild.errorString()));
        ScheduleStart(KeeperBackOff::Exit::Crash);
        return;
    }
    QString why;
    if (!checked.Started(&why)) {
        // The child ends at once: its end starts the next try.
        KeeperNote::Write(QStringLiteral("cannot start %1: %2").arg(mProgram, why));
        mStartFailed = true;
        return;
    }
    // Recorded as /proc numbers it, as its keeper is.
    emit programChanged(platform::ProcessFamily::ListedOf(mChild.processId()));
}

void ProgramRunner::StartNow()
{
    if (mStopping || !mRestart.isActive())
        return;
    mRestart.stop();
    Start();
}

void ProgramRunner::Stop()
{
    if (mStopping)
        return;
    mStopping = true;
    mRestart.stop();
    if (mChild.state() == QProcess::NotRunning) {
        emit stopped();
        return;
    }
    mChild.terminate();
    QTimer::singleShot(5000, this, [this] { mChild.kill(); });
}

// An exit's line in the error log, if given, ends with the run and the wait it brought. A program
// that ended while its home is away waits for the home, not for its back-off.
void ProgramRunner::ScheduleStart(KeeperBackOff::Exit exit, const QString& exitLine)
{
    const qint64 ranMs = mSinceStart.isValid() ? mSinceStart.elapsed() : 0;
    qint64 wait = mSinceStart.isValid() ? mBackOff.NextWait(ranMs, exit) : 0;
    bool away = false;
    if (!exitLine.isEmpty()) {
        away = !mHome.Follow().isEmpty();
        if (away)
            wait = kHomeLookMs;
        else
            NotesToLog();
        KeeperNote::Write(exitLine + QStringLiteral(" after %1 ms; starting it again in %2 ms").arg(ranMs).arg(wait));
    }
    emit programChanged(0);
    mRestart.start(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
}

// Looked at again shortly, at a steady pace: its return is what the program waits for.
void ProgramRunner::WaitForHome()
{
    emit programChanged(0);
    mRestart.start(kHomeLookMs);
}

void ProgramRunner::OnFinished(int exitCode, QProcess::ExitStatus status)
{
    if (mStopping) {
        emit stopped();
        return;
    }
    if (mStartFailed) {
        ScheduleStart(KeeperBackOff::Exit::Crash);
        return;
    }
    ScheduleStart(KeeperBackOff::ExitOf(status == QProcess::NormalExit, exitCode),
                  QStringLiteral("%1 ended (%2 %3)")
                      .arg(mProgram, status == QProcess::NormalExit ? QStringLiteral("status") : QStringLiteral("signal"))
                      .arg(exitCode));
}

} // namespace tavrin::keeper
