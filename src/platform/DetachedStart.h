#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavrin::platform {

// A program started detached from this process, so that it outlives it: a grandchild in a session
// of its own, which nothing of ours waits for. Qt's own detached start runs no child set-up, so
// there the program kept every descriptor this process held without the close-on-exec flag for its
// whole life; here it holds only standard input (the null device), output and error, and has no
// signal blocked or ignored.
class DetachedStart {
public:
    struct Setup {
        // Its whole environment; one that inherits from this process gives it this process's.
        QProcessEnvironment environment{QProcessEnvironment::InheritFromParent};
        // Where it runs: "" for /.
        QString workingDirectory;
        // Where its standard output and error are appended (made 0600 when missing, never written
        // through a link at the name): "" for the null device.
        QString outPath;
        QString errPath;
    };

    // Runs in the new process once all is set up, with its environment: runs the program in place
    // of the process, and returns (the error number) only when it could not. System calls only.
    using Exec = std::function<int(char* const* environment)>;

    // Starts the program (its path; a relative one from this process's working folder) with the
    // arguments. Its pid, or 0 with why (when given) saying the system's reason.
    static qint64 Start(const QString& program, const QStringList& arguments, const Setup& setup, QString* why);
    // The same for a program that exec runs (an opened file, say).
    static qint64 Start(const Exec& exec, const Setup& setup, QString* why);
};

} // namespace tavrin::platform
