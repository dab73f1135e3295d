#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrin::platform {

struct CommandResult {
    bool started = false;   // false when the program could not be started at all
    bool timedOut = false;  // the program was killed after the time-out
    int exitCode = -1;      // the program's exit code; -1 when it did not exit normally
    QByteArray output;      // standard output
    QByteArray errorOutput; // standard error
};

// Runs a program with an argument list, never through a shell, so no path or value can change
// what runs. Blocks until the program ends or the time-out passes (without serving events).
class CommandRunner {
public:
    static CommandResult Run(const QString& program, const QStringList& arguments,
                             int timeoutMs = 30000);
};

} // namespace tavrin::platform
