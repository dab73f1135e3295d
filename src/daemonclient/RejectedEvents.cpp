/*
 * Turns each 200 answer into stored events and passes them to the observers of Events; with
 * another status or a failed parse, nothing is published.
 */
#include "daemonclient/RejectedEvents.h"

#include "common/RuntimeException.h"
#include "daemonclient/EventBatch.h"
#include "daemonclient/Events.h"

namespace tavrin {

QUrl RejectedEvents::RequestUrl() const
{
    return mUrl.Get();
}

void RejectedEvents::Event_PageReceived(int httpStatus, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    if (httpStatus != 200)
        return;
    try {
        TraceEvent(QStringLiteral(".ParseEvents"));
        // If Parse throws, the assignment never happens, so mEvents keeps the batch of the last
        // good answer.
        mEvents = EventBatch::Parse(body, nullptr, mSkipped, answerCut());
    } catch (const RuntimeException&) {
        return;
    }
    Events::GetInstance()->NotifyObservers(GetDictionary());
}

QVariantMap RejectedEvents::GetDictionary() const
{
    return EventBatch::Payload(mEvents);
}

QString RejectedEvents::GetText() const
{
    return EventBatch::Text(mEvents);
}

} // namespace tavrin
