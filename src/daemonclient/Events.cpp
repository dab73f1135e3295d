#include "daemonclient/Events.h"

#include "app/App.h"
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/EventBatch.h"

#include <QUrlQuery>

namespace tavrin {

Events::Events() : Poller(kTransferTimeoutMs) {}

QUrl Events::RequestUrl() const
{
    QUrl url(GetConnectionString() + QStringLiteral("/rest/events"));
    if (mLastID > 0) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("since"), QString::number(mLastID));
        query.addQueryItem(QStringLiteral("timeout"), QStringLiteral("2"));
        url.setQuery(query);
    }
    return url;
}

void Events::Event_PageReceived(int /*httpStatus*/, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    if (!DaemonNetwork::IsValidUtf8(body))
        return;
    try {
        TraceEvent(QStringLiteral(".ParseEvents"));
        // Only an answer that is a JSON array replaces the batch: another answer publishes
        // nothing, so no observer sees the previous batch a second time. Within the array a
        // malformed event is skipped and the others go out.
        mEvents = EventBatch::Parse(body, &mLastID, mSkipped);
    } catch (const RuntimeException&) {
        return;
    }
    NotifyObservers(GetDictionary());
}

void Events::Event_Error()
{
    Poller::Event_Error();
    mLastID = 0;
}

QVariantMap Events::GetDictionary() const
{
    return EventBatch::Payload(mEvents);
}

QString Events::GetText() const
{
    return EventBatch::Text(mEvents);
}

} // namespace tavrin
