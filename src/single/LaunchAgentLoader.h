#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace tavrin::platform {

// Loads and unloads per-user launch agents given by their property-list file: on macOS through
// launchctl; elsewhere an own loader stands in. It reads the list, starts ProgramArguments with
// EnvironmentVariables added, outputs appended to StandardOutPath / StandardErrorPath, detached,
// and keeps a pid file per label. An agent whose process runs is loaded already; one neither
// KeepAlive nor RunAtLoad is accepted and not run (no scheduler here). A KeepAlive agent runs
// under the keeper (tavrin-keeper), which starts the program again after each exit as launchd
// does, and counts as loaded while its keeper runs: while it holds its lock (by the instance
// lock's rule; KeeperProcesses), found by its record or by what runs, wherever its record lies,
// when it keeps the agent's home. The program itself is only started as CheckedProgram allows. A
// process is signalled only when proved the agent's, through a descriptor of it: a keeper by its
// lock, never one a record names by number and start time alone (a program started without a
// keeper is stopped only by the process that started it). Unloading stops the keeper, then the
// program. Both answer with an exit code like the real command: 0 for success.
class LaunchAgentLoader {
public:
    static int Load(const QString& plistPath);
    // Loads this application's own agent: ownText gives its list as the application writes it.
    // The list is read from our Library through the folders the check of the way down opened; one
    // that would run anything but what ownText runs (another program, other arguments or
    // environment), that cannot be read or that another user could have changed is written again
    // with ownText first (rewritten, when given, then says so and why), and a keeper still running
    // something else is stopped. Nothing else is ever run for it: 1 when the list is missing or
    // cannot be had.
    static int LoadOwn(const QString& plistPath, const std::function<QByteArray()>& ownText, QString* rewritten = nullptr);
    // Fails (not 0), with why in words, when the agent's processes cannot be stopped or its keeper
    // cannot be proved gone; its record then stays.
    static int Unload(const QString& plistPath, QString* why = nullptr);

    // The own loader's pid of the running agent with this label (its keeper's for a KeepAlive
    // agent), or 0; -1 when a holder that is not proved the keeper (the superuser's, or one not
    // visible from here) holds the agent's lock.
    static qint64 RunningPid(const QString& label);
    // The pid of the agent's program itself, or 0 (also while its keeper waits to start it again).
    // A keeper's program is its own child, the keeper proved by its lock: the one the record names,
    // or, while the record lags behind (the keeper could not write it, and tries again), the
    // child that runs the keeper's program. Never a process known by its pid or name alone.
    static qint64 ProgramPid(const QString& label);
    // The pid file of the agent with this label, which its keeper writes and holds a lock beside
    // (the same name and ".lock") for its whole life.
    static QString PidFilePath(const QString& label);
    // Whether a keeper runs whose record does not say what it runs (or not as that keeper's).
    static bool RecordLags(const QString& label);
    // Asks a KeepAlive agent that waits to start its program again (backing off after quick
    // exits) to start it now, wherever its keeper's record lies; a running program is left alone,
    // and so is a keeper that does not take the request yet (still starting). True when the
    // request was made.
    static bool StartNow(const QString& label);
    // Where the own loader keeps its pid files and the keepers' locks: the profile's folder in the
    // user's runtime folder (RuntimeFolder), never in the profile, which users and tools move,
    // remove and restore; "" when no private runtime folder can be had.
    static QString StateFolder();
    // Makes the state folder when it is missing; "" when it can be used, else why not (the
    // sentence for the user). Nothing on macOS.
    static QString TakeStateFolder();

    // Ends what this process started of any agent (each keeper with its program, each program
    // started without one), whatever became of its records: a start that hands over to an earlier
    // instance leaves nothing it started. Nothing on macOS.
    static void EndStartedHere();

    // Replaces both commands; verb is "load" or "unload". An empty handler restores them.
    using Handler = std::function<int(const QString& verb, const QString& plistPath)>;
    static void SetHandlerForTests(Handler handler);
};

} // namespace tavrin::platform
