#pragma once

#include "platform/KeeperBackOff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tavrin::keeper {

class KeptHome;

// The kept program: started, and started again after every exit at the back-off's pace (a program
// that cannot stay up is not started every few seconds for as long as the cause lasts; one that
// exits to be restarted is back within one throttle interval). Nothing is started while the
// profile's folder is gone or refused as a start refuses it (KeptHome::Follow): noted once while
// its cause lasts, and looked at again every second, so the program runs as soon as the folder
// is back, whatever its back-off says. Before each start the
// program and every argument that names an item of our tree (the daemon's home) are judged from the root
// down, as CheckedProgram judges a program: a refusal is a failed start. Its logs are opened
// here, never by their paths in the child, and private; the keeper's own notes go to the error
// log too.
class ProgramRunner : public QObject {
    Q_OBJECT
public:
    ProgramRunner(const QString& program, const QStringList& arguments, const QString& outPath, const QString& errPath,
                  const QString& workDir, qint64 throttleMs, KeptHome& home, QObject* parent = nullptr);

    void Start();
    // Cuts a wait short; a running program is left alone.
    void StartNow();
    // Stops the program (SIGTERM, SIGKILL 5 s later) and starts it no more; stopped() follows.
    void Stop();
    // The running program's pid, 0 while it waits.
    qint64 ProgramPid() const;

signals:
    // The program started (its pid) or ended and waits (0).
    void programChanged(qint64 pid);
    void stopped();

private:
    void ScheduleStart(platform::KeeperBackOff::Exit exit, const QString& exitLine = QString());
    // The home is away (KeptHome::Follow): the next look at it comes soon.
    void WaitForHome();
    void OnFinished(int exitCode, QProcess::ExitStatus status);
    void OpenLogs();
    // Once the home was just followed and may be written in.
    void NotesToLog();
    void CloseLogs();

    QString mProgram;
    QStringList mArguments;
    QString mOutPath;
    QString mErrPath;
    KeptHome& mHome;
    QString mAway; // why the home was not followed at the last start, "" when it was
    QProcess mChild;
    platform::KeeperBackOff mBackOff;
    QElapsedTimer mSinceStart;
    QTimer mRestart;
    // Open only while the child starts; -1 for none.
    int mLogs[2] = {-1, -1};
    bool mStopping = false;
    // The started child ends at once because its program could not be run: that start has been
    // noted as failed, and its end is the same failure, not a second one.
    bool mStartFailed = false;
};

} // namespace tavrin::keeper
