#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace tavrin {

// Which run of the daemon the clients talk to. A daemon that stopped and started again (killed and
// brought back by the keeper, or restarted on request) has a new start time, numbers its events
// from 1 and may hold a configuration that differs from the one last read: the clients that keep
// positions or copies hear of it here.
class DaemonRun : public QObject {
    Q_OBJECT
public:
    static DaemonRun* GetInstance();
    // Tests only: no start time is known afterwards.
    static void ForgetForTests();

    // The status poller reports each start time it reads; a different one from before is a new run.
    void StartTimeSeen(const QString& startTime, const QDateTime& started);
    // A client saw a new run some other way (its event ids ran backwards). The next start time
    // the status poller reads is then that run's, already announced.
    void NewRunSeen(const QString& why);
    // The daemon answered our own restart request: the run that answered is about to end.
    void RestartRequested();

signals:
    // A new run is answering now; started is when it began (invalid when not known).
    void newRun(const QDateTime& started);
    // A run ends shortly because we asked; the next one is not up yet.
    void restartComing();

private:
    DaemonRun() = default;
    QString mStartTime;
    bool mRunAnnounced = false;
};

} // namespace tavrin
