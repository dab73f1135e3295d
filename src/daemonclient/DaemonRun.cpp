#include "daemonclient/DaemonRun.h"

#include "base/App.h"

namespace tavrin {

DaemonRun* DaemonRun::GetInstance()
{
    // Never torn down: the clients that listen drop their connections when they go.
    static DaemonRun* instance = new DaemonRun();
    return instance;
}

void DaemonRun::ForgetForTests()
{
    GetInstance()->mStartTime.clear();
}

void DaemonRun::StartTimeSeen(const QString& startTime, const QDateTime& started)
{
    if (startTime.isEmpty() || startTime == mStartTime)
        return;
    const bool first = mStartTime.isEmpty();
    mStartTime = startTime;
    if (first)
        return;
    App::tracelog(QStringLiteral("tavrin.DaemonRun: the daemon has started again (its start time changed)"));
    emit newRun(started);
}

void DaemonRun::NewRunSeen(const QString& why)
{
    App::tracelog(QStringLiteral("tavrin.DaemonRun: the daemon has started again (") + why + QLatin1Char(')'));
    emit newRun(QDateTime());
}

void DaemonRun::RestartRequested()
{
    emit restartComing();
}

} // namespace tavrin
