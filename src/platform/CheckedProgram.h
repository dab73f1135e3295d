#pragma once

#include "platform/CommandRunner.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <sys/types.h>

class QProcess;

namespace tavrin::platform {

// The one way the daemon program (any program in our own Library tree) is run: opened without
// following links inside the Library, checked as opened (ProgramPathCheck says what is checked),
// and that very file run, whatever its path names meanwhile. Started with standard input, output
// or error closed, it still runs: its own descriptors never take their numbers.
class CheckedProgram {
public:
    explicit CheckedProgram(const QString& path);
    ~CheckedProgram();
    CheckedProgram(const CheckedProgram&) = delete;
    CheckedProgram& operator=(const CheckedProgram&) = delete;

    QString Path() const { return mPath; }
    // Opened and checked: it may run.
    bool IsOpen() const { return mFd >= 0; }
    // The item that keeps it from running, why, and how to mend it ("/home/a/.local/share can be
    // changed by other users (owner a, group staff, mode 0775; ...). Mend it with: chmod g-w
    // /home/a/.local/share"); "" when none does.
    QString Refusal() const { return mRefusal; }
    // Why it could not even be opened (missing, not readable): the system's reason; "" otherwise.
    QString Failure() const { return mFailure; }

    // Runs it with the arguments, never through a shell, with standard input from the null device,
    // and waits at most timeoutMs for it to end (then kills it); standard output and error are
    // collected. A refused or unopened program is not started.
    CommandResult Run(const QStringList& arguments, int timeoutMs);

    // Has the process run this opened file, with its arguments, in place of its program: childSetup
    // runs in the child first. Call Started once the process has started. The process keeps the
    // environment of this one.
    void Prepare(QProcess& process, const QStringList& arguments, std::function<void()> childSetup = {});
    // After the prepared process started: whether the file runs; else why not.
    bool Started(QString* why);

    // Starts it detached from this process (a session of its own), with the environment,
    // working folder and standard output and error appended to the given files ("" for the null
    // device). Its pid, or 0 with why saying why not.
    qint64 StartDetached(const QStringList& arguments, const QProcessEnvironment& environment,
                         const QString& workingDirectory, const QString& outPath, const QString& errPath, QString* why);

    // The check alone, for a program or a folder on its way: the refusal, "" when nothing is
    // wrong or an item is not there.
    static QString Unsafe(const QString& path);

    // What the user is told when the daemon program is not run: unsafe names the item and why.
    static QString DaemonProgramRefusal(const QString& unsafe);
    // The error number of a failure to ask the daemon program for its version because it may not
    // be run.
    static constexpr int kDaemonProgramRefused = 3;

private:
    // argv, the path first, made before any fork.
    void SetArguments(const QStringList& arguments);
    // In the child: runs the opened file; the error number when it could not.
    int Exec(char* const* environment) const;
    // The same, reporting that number into mReport and ending the child.
    void ExecInChild(char* const* environment) const;
    // Starts the program with standard input from the null device and its output into the pipes
    // (made here); its pid once it runs, else -1 with why saying why not.
    pid_t ForkForRun(int (&out)[2], int (&err)[2], QByteArray* why);

    QString mPath;
    int mFd = -1;
    bool mScript = false;
    QString mRefusal;
    QString mFailure;
    // Made before the fork: the child only calls the system.
    std::vector<QByteArray> mArgumentBytes;
    std::vector<char*> mArgv;
    int mReport[2] = {-1, -1};
};

} // namespace tavrin::platform
