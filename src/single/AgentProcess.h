#pragma once

#include <QString>

namespace tavrin::platform {

// A process the own launch-agent loader knows of, as a pid file's record (or a start it made, or
// a keeper found by what runs) names it: for an agent under its keeper, the keeper, then the kept
// program's pid and path; for one started without a keeper, the program. A number proves nothing
// alone: it may have been reused since, by another user's process too, whose command line may
// name our program. So a process is taken for what the record says only as proved here, and
// signalled only through a descriptor taken before the proof.
struct AgentProcess {
    qint64 pid = 0;
    QString program;
    qint64 programPid = 0;
    QString programPath;
    // Only the start of a keeper this process made is known: it has not named its program yet.
    bool startOnly = false;
    // A keeper's record: its pid file, the lock it holds for its whole life, and by which descriptor.
    QString pidPath;
    QString lockPath;
    int lockDescriptor = -1;
    // Started without a keeper: when (see AgentPidFile). A keeper's program: the keeper's pid.
    qint64 started = 0;
    qint64 parent = 0;

    // A live process of ours with this pid that is what the record says: a keeper that holds its
    // lock; a keeper's program, a child of that keeper; a program started without a keeper, started
    // when the record says.
    bool IsRunning() const;
    // A descriptor of the process, taken before it is proved to be that process: a signal sent
    // through it never reaches another process that took its number since. -1 when not proved.
    int OpenProved() const;
    // The program a keeper's record names, as the keeper's child.
    AgentProcess Program() const;
    // The program a keeper runs while its record lags (it could not write it, or it lies out of
    // reach): the keeper's own child that runs the program its command line names, the keeper
    // proved by its lock and alive all along the look, so its number was its own while its
    // children were read. 0 for none.
    qint64 KeptChild() const;
};

} // namespace tavrin::platform
