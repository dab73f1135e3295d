// tavrin-keeper: keeps one program running, as launchd does for a KeepAlive agent.
//
//   tavrin-keeper PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM (its environment is the keeper's but for TAVRIN_AGENT_VARIABLES, which names the
// agent's own variables to the loader; standard output and error appended to the given files, ""
// for none; the keeper's own notes go to the error file too) and starts it again after every exit: at once when the last start is
// at least the throttle interval (10 s; TAVRIN_KEEPER_THROTTLE_MS, for tests) ago, else when it
// is. A program that keeps crashing that soon (its port taken, say) waits twice as long each time,
// up to 12 throttle intervals; an exit for a restart (status 3) never waits longer than one
// interval, and a run of two intervals or more brings the wait back to one (KeeperBackOff).
// SIGUSR1 ends a wait at once (the application saw its cause go, or the user needs the program).
// PIDFILE holds the keeper's pid and program, then the running program's pid (0 while it
// waits) and path, and the descriptor by which the keeper holds PIDFILE.lock: held while the
// keeper runs (it is what proves a keeper alive) and removed when it ends, so a second keeper for
// the same PIDFILE leaves at once (status 3); so does one that finds an older keeper still holding
// the lock it took, whatever became of the lock's name. A keeper puts back its lock's name, its
// record and their folder when they are taken away, as soon as their folder takes them again. A
// PIDFILE that cannot be written is written again, backing off, until it can. SIGTERM or SIGINT
// stop the program and then the keeper; should the keeper die otherwise, the program is sent
// SIGTERM by the system.

#include "platform/AgentPidFile.h"
#include "platform/CheckedProgram.h"
#include "platform/InstanceLock.h"
#include "platform/KeeperBackOff.h"
#include "platform/KeeperProcesses.h"
#include "platform/PrivateFiles.h"
#include "platform/StandardStreams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <utility>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int sSignalPipe[2] = {-1, -1};

constexpr char kStopByte = 1;
constexpr char kStartNowByte = 2;

// A handler must neither block (a full pipe: the byte already there says enough) nor change the
// errno of the code it interrupted.
void writeSignalByte(char byte)
{
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(sSignalPipe[1], &byte, 1);
    errno = saved;
}

void onStopSignal(int)
{
    writeSignalByte(kStopByte);
}

void onStartNowSignal(int)
{
    writeSignalByte(kStartNowByte);
}

void note(const QString& text)
{
    std::fprintf(stderr, "tavrin-keeper: %s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    // Started with standard error closed, its notes would go into whatever took that number.
    tavrin::platform::StandardStreams::OpenClosedOnNull();
    // A session of its own: the hang-up or interrupt of the application's terminal is not ours.
    ::setsid();
    ::signal(SIGHUP, SIG_IGN);
    QCoreApplication app(argc, argv);
    // Meant for whoever compares this keeper with its agent (it stays in our own start-up
    // environment), not for the program.
    qunsetenv(tavrin::platform::AgentPidFile::kAgentVariables);
    const QStringList args = app.arguments();
    if (args.size() < 7 || args.at(5) != QLatin1String("--") || args.at(6).isEmpty()) {
        note(QStringLiteral("usage: tavrin-keeper PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]"));
        return 2;
    }
    const QString pidFile = args.at(1);
    const QString outPath = args.at(2);
    const QString errPath = args.at(3);
    const QString workDir = args.at(4);
    const QString program = args.at(6);
    // The keeper's notes go to the program's error log, opened as the program's logs are (openLogs).
    if (!errPath.isEmpty()) {
        const int notes = tavrin::platform::PrivateFiles::OpenAppending(errPath);
        if (notes >= 0) {
            ::dup2(notes, STDERR_FILENO);
            ::close(notes);
        }
    }

    const QByteArray keeperProgram = QByteArray(argv[0]);
    int throttleMs = 10000;
    if (qEnvironmentVariableIsSet("TAVRIN_KEEPER_THROTTLE_MS")) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("TAVRIN_KEEPER_THROTTLE_MS", &ok);
        if (ok && value >= 0)
            throttleMs = value;
    }

    // One keeper for each pid file, so never two daemons on one home, whatever a start makes of
    // the pid file: the lock is held for the keeper's life and goes with its process. It is taken
    // as the application's instance lock is: a leftover that others could open (and lock, to keep
    // every keeper out) counts only while a process of ours holds it.
    tavrin::platform::InstanceLock lock(pidFile + QStringLiteral(".lock"));
    switch (lock.Take()) {
    case tavrin::platform::InstanceLock::Outcome::Taken:
        if (!lock.Note().isEmpty())
            note(lock.Note());
        break;
    case tavrin::platform::InstanceLock::Outcome::Held:
        note(QStringLiteral("another keeper already runs for %1 (%2); this one leaves").arg(pidFile, lock.Holder()));
        return 3;
    case tavrin::platform::InstanceLock::Outcome::Failed:
        note(QStringLiteral("cannot take the lock %1.lock: %2").arg(pidFile, lock.Error()));
        return 1;
    }
    // The name is not the lock: one removed, with its folder, or replaced by a link under a live
    // keeper leaves that keeper holding the file it took. The oldest keeper stays (two starting at
    // once each see the other).
    const QList<tavrin::platform::KeeperProcesses::Keeper> keepers = tavrin::platform::KeeperProcesses::Find(pidFile);
    if (!keepers.isEmpty() && keepers.first().pid != QCoreApplication::applicationPid()) {
        note(QStringLiteral("another keeper already runs for %1 (process %2, holding its lock though the lock's name was "
                            "taken away); this one leaves")
                 .arg(pidFile)
                 .arg(keepers.first().pid));
        return 3;
    }

    if (::pipe2(sSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    ::signal(SIGTERM, onStopSignal);
    ::signal(SIGINT, onStopSignal);
    ::signal(SIGUSR1, onStartNowSignal);

    QProcess child;
    child.setProgram(program);
    child.setArguments(args.mid(7));
    child.setWorkingDirectory(workDir.isEmpty() ? QStringLiteral("/") : workDir);
    child.setStandardInputFile(QProcess::nullDevice());
    // The logs are opened here, never by their paths in the child: a link at a log's name is
    // replaced and what it leads to is never written. Until a log is given, output is discarded.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    // Logs are for their owner only: a daemon that traces its events writes its API key into its
    // log. One that cannot be opened would keep the program from starting at all: it runs with
    // that output discarded, and the reason goes to the keeper's own error output. -1 for none.
    auto openLog = [](const QString& path) {
        if (path.isEmpty())
            return -1;
        QString error;
        const int fd = tavrin::platform::PrivateFiles::OpenLog(path, &error);
        if (fd < 0)
            note(error);
        return fd;
    };
    // The keeper's own notes go to the error log as well; again at every start, so a log rotated
    // away is replaced by a private one.
    auto openLogs = [&](int (&logs)[2]) {
        logs[0] = openLog(outPath);
        logs[1] = openLog(errPath);
        if (logs[1] >= 0)
            ::dup2(logs[1], STDERR_FILENO);
    };
    auto closeLogs = [](int (&logs)[2]) {
        for (int& fd : logs) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    };
    int logs[2] = {-1, -1};
    const auto childSetup = [&logs] {
        // The program ends with its keeper, however the keeper ends; it gets the default signals back.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        if (logs[0] >= 0)
            ::dup2(logs[0], STDOUT_FILENO);
        if (logs[1] >= 0)
            ::dup2(logs[1], STDERR_FILENO);
    };

    // Whole or not at all: an empty pid file would make the application start a second keeper.
    // One that could not be written (a full disk, its folder not writable for a moment, a folder
    // at its name) is written again until it is, the latest state each time, the tries further
    // apart the longer it fails: a record naming a program that ended would stay wrong until the
    // next start. Nothing is timed while the record is good.
    constexpr int kFirstRecordRetryMs = 200;
    constexpr int kMostRecordRetryMs = 3200;
    QTimer recordRetry;
    recordRetry.setSingleShot(true);
    int recordRetryMs = kFirstRecordRetryMs;
    qint64 recordedPid = 0;
    QString recordFailure; // noted once for as long as it lasts
    auto writePidFile = [&](qint64 programPid) {
        recordedPid = programPid;
        tavrin::platform::AgentPidFile::Record record;
        record.pid = QCoreApplication::applicationPid();
        record.program = QString::fromLocal8Bit(keeperProgram);
        record.programPid = programPid;
        record.programPath = program;
        record.lockDescriptor = lock.Descriptor();
        QString error;
        if (tavrin::platform::AgentPidFile::Write(pidFile, record, &error)) {
            recordRetry.stop();
            recordRetryMs = kFirstRecordRetryMs;
            if (!std::exchange(recordFailure, QString()).isEmpty())
                note(QStringLiteral("record written again: %1").arg(pidFile));
            return;
        }
        if (error != recordFailure)
            note(QStringLiteral("record not written, trying again until it is: %1").arg(error));
        recordFailure = error;
        if (!recordRetry.isActive()) {
            recordRetry.start(recordRetryMs);
            recordRetryMs = qMin(recordRetryMs * 2, kMostRecordRetryMs);
        }
    };
    QObject::connect(&recordRetry, &QTimer::timeout, &app, [&] { writePidFile(recordedPid); });

    bool stopping = false;
    QElapsedTimer sinceStart;
    QTimer restartTimer;
    restartTimer.setSingleShot(true);

    // A program that cannot stay up (its port held by another, a damaged database) is not started
    // again and again every few seconds for as long as the cause lasts; one that exits to be
    // restarted is back within one throttle interval, whatever failed before.
    tavrin::platform::KeeperBackOff backOff(throttleMs);
    // An exit's line in the error log, if given, ends with the run and the wait it brought.
    auto scheduleStart = [&](tavrin::platform::KeeperBackOff::Exit exit, const QString& exitLine = QString()) {
        const qint64 ranMs = sinceStart.isValid() ? sinceStart.elapsed() : 0;
        const qint64 wait = sinceStart.isValid() ? backOff.NextWait(ranMs, exit) : 0;
        if (!exitLine.isEmpty())
            note(exitLine + QStringLiteral(" after %1 ms; starting it again in %2 ms").arg(ranMs).arg(wait));
        writePidFile(0);
        restartTimer.start(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
    };
    // The started child ends at once because its program could not be run: that start has been
    // noted as failed, and its end is the same failure, not a second one.
    bool startFailed = false;
    auto start = [&]() {
        if (stopping)
            return;
        sinceStart.start();
        startFailed = false;
        // Never a program in our tree that another user could have put there or changed: the file
        // checked is the file started, whatever its path names by then.
        tavrin::platform::CheckedProgram checked(program);
        if (!checked.IsOpen()) {
            note(QStringLiteral("cannot start %1: %2").arg(program, checked.Refusal().isEmpty() ? checked.Failure() : checked.Refusal()));
            scheduleStart(tavrin::platform::KeeperBackOff::Exit::Crash);
            return;
        }
        checked.Prepare(child, args.mid(7), childSetup);
        openLogs(logs);
        child.start();
        const bool running = child.waitForStarted(5000);
        closeLogs(logs);
        if (!running) {
            note(QStringLiteral("cannot start %1: %2").arg(program, child.errorString()));
            scheduleStart(tavrin::platform::KeeperBackOff::Exit::Crash);
            return;
        }
        QString why;
        if (!checked.Started(&why)) {
            // The child ends at once: its end starts the next try.
            note(QStringLiteral("cannot start %1: %2").arg(program, why));
            startFailed = true;
            return;
        }
        writePidFile(child.processId());
    };
    QObject::connect(&restartTimer, &QTimer::timeout, &app, start);
    QObject::connect(&child, &QProcess::finished, &app, [&](int exitCode, QProcess::ExitStatus status) {
        if (stopping) {
            app.quit();
            return;
        }
        if (startFailed) {
            scheduleStart(tavrin::platform::KeeperBackOff::Exit::Crash);
            return;
        }
        scheduleStart(tavrin::platform::KeeperBackOff::ExitOf(status == QProcess::NormalExit, exitCode),
                      QStringLiteral("%1 ended (%2 %3)")
                          .arg(program, status == QProcess::NormalExit ? QStringLiteral("status") : QStringLiteral("signal"))
                          .arg(exitCode));
    });

    // What was taken from under this keeper (its lock's name, its record, their folder) is put
    // back once the folder changes and takes it again: the system tells of each change of the
    // folder and of the one holding it, so nothing is looked at while nothing happens. A folder
    // whose own folder is gone too (the profile removed) is not made again.
    const QString stateFolder = QFileInfo(pidFile).absolutePath();
    QFileSystemWatcher stateWatcher;
    auto watchState = [&] {
        for (const QString& folder : {stateFolder, QFileInfo(stateFolder).absolutePath()}) {
            if (!stateWatcher.directories().contains(folder) && QFileInfo(folder).isDir())
                stateWatcher.addPath(folder);
        }
    };
    auto heal = [&] {
        if (stopping)
            return;
        if (!QFileInfo::exists(stateFolder) && QFileInfo(QFileInfo(stateFolder).absolutePath()).isDir())
            tavrin::platform::PrivateFiles::MakeFolder(stateFolder);
        watchState();
        const int held = lock.Descriptor();
        if (lock.Renew() != tavrin::platform::InstanceLock::Outcome::Taken)
            return;
        const bool renewed = lock.Descriptor() != held;
        if (renewed)
            note(QStringLiteral("the lock %1.lock was taken away under this keeper; put back").arg(pidFile));
        const tavrin::platform::AgentPidFile::Record recorded = tavrin::platform::AgentPidFile::Read(pidFile);
        if (renewed || recorded.pid != QCoreApplication::applicationPid() || recorded.lockDescriptor != lock.Descriptor())
            writePidFile(child.state() == QProcess::NotRunning ? 0 : child.processId());
    };
    QObject::connect(&stateWatcher, &QFileSystemWatcher::directoryChanged, &app, heal);
    watchState();

    QSocketNotifier stopNotifier(sSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&]() {
        // All that came, at once: a stop among requests to start is still a stop.
        bool stop = false;
        char bytes[64];
        ssize_t count = 0;
        while ((count = ::read(sSignalPipe[0], bytes, sizeof bytes)) > 0 || (count < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < count; ++i)
                stop = stop || bytes[i] == kStopByte;
        }
        if (stopping)
            return;
        if (!stop) {
            // Only a wait is cut short; a running program is left alone.
            if (restartTimer.isActive()) {
                restartTimer.stop();
                start();
            }
            return;
        }
        stopping = true;
        restartTimer.stop();
        recordRetry.stop();
        if (child.state() == QProcess::NotRunning) {
            app.quit();
            return;
        }
        child.terminate();
        QTimer::singleShot(5000, &app, [&]() { child.kill(); });
    });

    start();
    return app.exec();
}
