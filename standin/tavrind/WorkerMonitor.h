#pragma once

#include <QByteArray>

// A daemon that serves from a worker child: this process only watches the worker, which runs the
// same program with the same arguments and does all the daemon's work (its listener belongs to
// the worker, not to the process a supervisor started). The monitor ends with the worker and with
// its exit status (or signal); a worker that exits for a restart (status 3) is started again,
// unless the daemon runs under a supervisor (TQNORESTART), which then starts the whole daemon
// again. Stop signals to the monitor go on to the worker; a worker whose monitor is gone (even
// killed) is ended by the system, so no orphan keeps the port.
class WorkerMonitor {
public:
    // The status a daemon exits with when it is to be started again.
    static constexpr int kRestartStatus = 3;

    // True in the worker that a monitor started.
    static bool IsWorker();
    // The worker takes the program's name in the process table, as its monitor has.
    static void TakeProgramName(const char* argv0);
    // Runs the monitor for this program's arguments; returns the exit status to end with (a
    // worker ended by a signal ends the monitor by the same signal instead).
    static int Run(char** argv, bool underSupervisor);
};
