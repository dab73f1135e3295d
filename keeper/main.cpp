// tavrin-keeper: keeps one program running, as launchd does for a KeepAlive agent.
//
//   tavrin-keeper PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM (its environment is the keeper's but for TAVRIN_AGENT_VARIABLES, which names the
// agent's own variables to the loader; standard output and error appended to the given files, ""
// for none; the keeper's own notes go to the error file too, each on a line of its own) and starts it again after every exit: at once when the last start is
// at least the throttle interval (10 s; TAVRIN_KEEPER_THROTTLE_MS, for tests) ago, else when it
// is. A program that keeps crashing that soon (its port taken, say) waits twice as long each time,
// up to 12 throttle intervals; an exit for a restart (status 3) never waits longer than one
// interval, and a run of two intervals or more brings the wait back to one (KeeperBackOff).
// SIGUSR1 ends a wait at once (the application saw its cause go, or the user needs the program).
// PIDFILE holds the keeper's pid and program, then the running program's pid (0 while it
// waits) and path, and the descriptor by which the keeper holds PIDFILE.lock: held while the
// keeper runs (it is what proves a keeper alive) and removed when it ends, with PIDFILE and then
// their folder when nothing else is left in it. A second keeper for the same PIDFILE leaves at once
// (status 3); so does one that finds an older keeper of its agent holding the lock it took,
// whatever became of the lock's name. PIDFILE's folder is the profile's folder in
// the user's runtime folder, outside the profile: the keeper never makes, moves or removes a folder
// of the profile. A keeper puts back its lock's name, its record and their folder when they are
// taken away (a folder others can change is not used), the folder only inside the private folder
// above it that the keeper started in and holds (locked shared, so cleaners pass it over): where
// another stands in that one's place, nothing is made and that is noted once. It rewrites a record that says anything but
// what it should, a few looks a second at most however busy the folder (StateWatch, StateMend).
// The watch on the folder is a shortcut: while it cannot be set (the user's inotify instances all
// taken, the folder or the one above it moved away or unreadable) the keeper looks once a second,
// a few stats, and sets the watch again as soon as it can. A
// PIDFILE that cannot be written is written again, backing off, until it can; nothing else brings
// a try sooner (RetryPace). A lasting cause is noted once: what cannot be done, once while it
// lasts; what is put back again and again, or a cause that comes and goes, once an episode and
// then how many more times, which is also written when the keeper ends (RepeatedNote). SIGTERM or SIGINT stop the program and then the keeper; should the
// keeper die otherwise, the program is sent SIGTERM by the system.
//
// main() only wires the parts: ProgramRunner runs the program, KeeperRecord says what the record
// should say, StateWatch and StateMend keep the folder, lock and record, KeeperSignals turns the
// signals into events, KeptHome holds the program's home.

#include "KeeperNote.h"
#include "KeeperRecord.h"
#include "KeeperSignals.h"
#include "KeptHome.h"
#include "ProgramRunner.h"
#include "StateMend.h"

#include "platform/AgentPidFile.h"
#include "single/KeptFolder.h"
#include "single/InstanceLock.h"
#include "single/KeeperProcesses.h"
#include "platform/OrphanReaper.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "single/RuntimeFolder.h"
#include "platform/StateWatch.h"
#include "platform/StandardStreams.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::keeper::KeeperNote;
using tavrin::platform::InstanceLock;

namespace {

// The folder at path, held open (locked shared where it can be); -1 when it cannot be opened as
// the folder itself (a link stands there, say): then nothing is ever made in it.
int holdAbove(const QString& path)
{
    const int held = tavrin::platform::RuntimeFolder::HoldBase(path);
    return held >= 0 ? held : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        KeeperNote::Write(QStringLiteral("usage: tavrin-keeper PIDFILE STDOUT STDERR WORKDIR -- PROGRAM [ARGUMENTS...]"));
        return 2;
    }
    const QString pidFile = args.at(1);
    const QString outPath = args.at(2);
    const QString errPath = args.at(3);
    const QString workDir = args.at(4);
    const QString program = args.at(6);
    // The keeper's notes go to the program's error log, opened as the program's logs are.
    if (!errPath.isEmpty()) {
        const int notes = tavrin::platform::PrivateFiles::OpenAppending(errPath);
        if (notes >= 0) {
            ::dup2(notes, STDERR_FILENO);
            ::close(notes);
        }
    }
    // The program's home (the folder named after "-home"), held for the keeper's life: what it
    // keeps is known by that folder whatever its path becomes.
    const qsizetype homeAt = args.indexOf(QStringLiteral("-home"), 7);
    const QString home = homeAt > 0 && homeAt + 1 < args.size() ? QDir(workDir).absoluteFilePath(args.at(homeAt + 1)) : QString();
    tavrin::keeper::KeptHome kept(home);
    int throttleMs = 10000;
    if (qEnvironmentVariableIsSet("TAVRIN_KEEPER_THROTTLE_MS")) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("TAVRIN_KEEPER_THROTTLE_MS", &ok);
        if (ok && value >= 0)
            throttleMs = value;
    }

    // The folder above the keeper's own (the user's private runtime folder) is held for the
    // keeper's life: a shared lock on it keeps age-based cleaners of /tmp away, and the keeper's
    // folder is made again only in it, never in whatever stands at its path after it was taken
    // away. The state folder is reached without following a link at its name, and never used when
    // others can change it: what another user could swap is no record and no lock of ours.
    const QString folderPath = QFileInfo(pidFile).absolutePath();
    const int above = holdAbove(QFileInfo(folderPath).path());
    // Once it ends, its lock gone, its folder goes too when nothing else is left in it (the
    // application's lock may live there): the row keeps only the profiles in use.
    const QByteArray folderName = QFile::encodeName(QFileInfo(folderPath).fileName());
    const auto removeFolder = qScopeGuard([&] {
        if (above >= 0)
            ::unlinkat(above, folderName.constData(), AT_REMOVEDIR);
    });

    // One keeper for each pid file, so never two daemons on one home, whatever a start makes of
    // the pid file: the lock is held for the keeper's life and goes with its process. It is taken
    // as the application's instance lock is: a leftover that others could open (and lock, to keep
    // every keeper out) counts only while a process of ours holds it. Another keeper that ends may
    // remove the folder between its making and the lock's taking: it is made again, and the lock
    // tried again.
    InstanceLock lock(pidFile + QStringLiteral(".lock"));
    InstanceLock::Outcome taken = InstanceLock::Outcome::Failed;
    for (int round = 0; round < 5 && taken == InstanceLock::Outcome::Failed; ++round) {
        const tavrin::platform::KeptFolder::Opened folder = tavrin::platform::KeptFolder::OpenUnder(above, folderPath, true);
        if (folder.fd < 0) {
            KeeperNote::Write(folder.aboveGone                ? QStringLiteral("the folder %1 is gone").arg(QFileInfo(folderPath).path())
                              : !folder.aboveChanged.isEmpty() ? folder.aboveChanged
                              : !folder.refusal.isEmpty()      ? folder.refusal
                                                               : folder.error);
            return 1;
        }
        ::close(folder.fd);
        taken = lock.Take();
        struct stat there {};
        if (::lstat(QFile::encodeName(folderPath).constData(), &there) == 0 || errno != ENOENT)
            break;
    }
    switch (taken) {
    case InstanceLock::Outcome::Taken:
        if (!lock.Note().isEmpty())
            KeeperNote::Write(lock.Note());
        break;
    case InstanceLock::Outcome::Held:
        // The superuser's holder is named as what it is, no keeper of ours: whatever it runs, no
        // keeper of this user's runs beside it.
        KeeperNote::Write(lock.HolderIsSuperuser()
                              ? QStringLiteral("the lock %1.lock is held by %2: no keeper of this user's runs beside it; this one "
                                               "leaves")
                                    .arg(pidFile, lock.Holder())
                              : QStringLiteral("another keeper already runs for %1 (%2); this one leaves").arg(pidFile, lock.Holder()));
        return 3;
    case InstanceLock::Outcome::Failed:
        KeeperNote::Write(QStringLiteral("cannot take the lock %1.lock: %2").arg(pidFile, lock.Error()));
        return 1;
    }
    // The name is not the lock: one removed, with its folder, or replaced by a link under a live
    // keeper leaves that keeper holding the file it took. The oldest keeper stays, and so does one
    // of the same agent that keeps its record elsewhere (started while the profile's folder was
    // another): the one that keeps the same home. Each looks once it holds its own lock, and an
    // older one of this very program that holds none yet is waited for: it takes its lock and
    // stays (finding this one younger), or it leaves. So two that start at once never both stay,
    // whichever looks first. A younger one that already runs (its look done, its signal handlers
    // set) stays too: it looked before this one was a keeper at all (this one's process held
    // still between its start and the keeper's program, say); one still in its look is waited for.
    const qint64 self = tavrin::platform::ProcessFamily::Own();
    struct stat ownProgram {};
    ::stat("/proc/self/exe", &ownProgram);
    using tavrin::platform::KeeperProcesses;
    using tavrin::platform::ProcessFamily;
    const auto starting = [&](const KeeperProcesses::Keeper& keeper) {
        struct stat its {};
        return keeper.lockDescriptor < 0 && ::stat(QStringLiteral("/proc/%1/exe").arg(keeper.pid).toLatin1().constData(), &its) == 0
               && its.st_dev == ownProgram.st_dev && its.st_ino == ownProgram.st_ino;
    };
    for (const QDeadlineTimer patience(10000);; QThread::msleep(20)) {
        const QList<KeeperProcesses::Keeper> keepers = KeeperProcesses::OfAgent(QFileInfo(pidFile).completeBaseName(), home, pidFile);
        const auto me = std::find_if(keepers.cbegin(), keepers.cend(), [self](const auto& keeper) { return keeper.pid == self; });
        const auto runs = [&](const KeeperProcesses::Keeper& keeper) {
            return keeper.lockDescriptor >= 0 && (&keeper - keepers.constData() < me - keepers.cbegin() || ProcessFamily::Catches(keeper.pid, SIGUSR1));
        };
        const auto holding = std::find_if(keepers.cbegin(), keepers.cend(), [&](const auto& keeper) { return keeper.pid != self && runs(keeper); });
        if (holding != keepers.cend()) {
            KeeperNote::Write(QStringLiteral("another keeper already runs for %1 (process %2, holding its lock at %3.lock); "
                                             "this one leaves")
                                  .arg(pidFile)
                                  .arg(holding->pid)
                                  .arg(holding->pidFile));
            return 3;
        }
        auto other = std::find_if(keepers.cbegin(), me, starting);
        const bool older = other != me;
        if (!older)
            other = me == keepers.cend() ? me : std::find_if(me + 1, keepers.cend(), [](const auto& keeper) { return keeper.lockDescriptor >= 0; });
        if (other == keepers.cend() || other == me)
            break;
        // One stopped (SIGSTOP) before it took its lock, or before it ran anything, would keep
        // every other out for as long as it stays so, and once let go could take a lock of its own
        // in another folder, or start its program: ended now, it has run nothing, and this one
        // looks again.
        const QString named = (older ? QStringLiteral("another keeper started before this one for %1 (process %2)")
                                     : QStringLiteral("another keeper for %1 (process %2)"))
                                  .arg(other->pidFile)
                                  .arg(other->pid);
        if (ProcessFamily::StatOf(other->pid).state == 'T') {
            KeeperProcesses::End(*other);
            KeeperNote::Write(QStringLiteral("%1 was stopped before it %2; it was ended")
                                  .arg(named, older ? QStringLiteral("took its lock") : QStringLiteral("started its program")));
        }
        if (patience.hasExpired()) {
            KeeperNote::Write(QStringLiteral("%1 has not %2 in 10 s; this one leaves")
                                  .arg(named, older ? QStringLiteral("taken its lock") : QStringLiteral("started its program")));
            return 3;
        }
    }

    tavrin::keeper::KeeperSignals requests;
    if (!requests.Install())
        return 1;
    // Started first of a pid namespace, it inherits what its program leaves: reaped.
    tavrin::platform::OrphanReaper::InstallWhereInherited(&app);

    tavrin::platform::AgentPidFile::Record should;
    should.pid = self;
    should.program = QString::fromLocal8Bit(argv[0]);
    should.programPath = program;
    should.lockDescriptor = lock.Descriptor();
    tavrin::keeper::KeeperRecord record(pidFile, should);
    const QFileInfo pidInfo(pidFile);
    tavrin::platform::StateWatch watch(pidInfo.absolutePath(),
                                     {QFile::encodeName(pidInfo.fileName()), QFile::encodeName(pidInfo.fileName() + QStringLiteral(".lock"))});
    tavrin::keeper::StateMend mend(above, pidFile, lock, record, watch);
    tavrin::keeper::ProgramRunner runner(program, args.mid(7), outPath, errPath, workDir, throttleMs, kept);

    QObject::connect(&watch, &tavrin::platform::StateWatch::changed, &mend, &tavrin::keeper::StateMend::Look);
    QObject::connect(&runner, &tavrin::keeper::ProgramRunner::programChanged, &mend, [&](qint64 pid) {
        record.SetProgramPid(pid);
        mend.Look();
    });
    QObject::connect(&requests, &tavrin::keeper::KeeperSignals::startNowAsked, &runner, &tavrin::keeper::ProgramRunner::StartNow);
    QObject::connect(&requests, &tavrin::keeper::KeeperSignals::stopAsked, &app, [&] {
        mend.Stop();
        runner.Stop();
    });
    QObject::connect(&runner, &tavrin::keeper::ProgramRunner::stopped, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    watch.Watch();
    runner.Start();
    const int code = app.exec();
    // Its record goes with it, while it still holds the lock: no other keeper of it wrote one since.
    const int folder = above >= 0 ? ::openat(above, folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (folder >= 0 && tavrin::platform::AgentPidFile::ReadIn(folder, folderPath, pidInfo.fileName()).pid == should.pid)
        ::unlinkat(folder, QFile::encodeName(pidInfo.fileName()).constData(), 0);
    if (folder >= 0)
        ::close(folder);
    return code;
}
