#include "daemonclient/DaemonRun.h"

#include "base/App.h"

#include <utility>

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
    GetInstance()->mRunAnnounced = false;
}

void DaemonRun::StartTimeSeen(const QString& startTime, const QDateTime& started)
{
    if (startTime.isEmpty())
        return;
    // Only the first start time read after another client announced a new run can be that run's:
    // one the same as before means the announced run had been read already.
    const bool announced = std::exchange(mRunAnnounced, false);
    if (startTime == mStartTime)
        return;
    const bool first = mStartTime.isEmpty();
    mStartTime = startTime;
    if (first || announced)
        return;
    App::tracelog(QStringLiteral("tavrin.DaemonRun: the daemon has started again (its start time changed)"));
    emit newRun(started);
}

void DaemonRun::NewRunSeen(const QString& why)
{
    App::tracelog(QStringLiteral("tavrin.DaemonRun: the daemon has started again (") + why + QLatin1Char(')'));
    mRunAnnounced = true;
    emit newRun(QDateTime());
}

void DaemonRun::RestartRequested()
{
    emit restartComing();
}

} // namespace tavrin
