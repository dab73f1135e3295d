#include "daemonclient/FolderStatsSocket.h"

#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/FolderStatsTimer.h"

#include <QJsonObject>

namespace tavrin {

void FolderStatsSocket::RegisterObserver(ObserverInterface* observer)
{
    Poller::RegisterObserver(observer);
    FolderStatsTimer::GetInstance()->setRunning(true);
}

void FolderStatsSocket::RemoveObserver(ObserverInterface* observer)
{
    Poller::RemoveObserver(observer);
    if (ObserverCount() == 0)
        FolderStatsTimer::GetInstance()->setRunning(false);
}

QUrl FolderStatsSocket::RequestUrl() const
{
    return mUrl.Get();
}

void FolderStatsSocket::Event_PageReceived(int /*httpStatus*/, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    // Any status: the windows look their own folder up, so an object without it changes nothing.
    QJsonObject object;
    if (DaemonNetwork::ReadObject(body, object))
        NotifyObservers(object.toVariantMap());
}

} // namespace tavrin
