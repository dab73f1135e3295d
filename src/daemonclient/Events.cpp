#include "daemonclient/Events.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "daemonclient/EventBatch.h"
#include "daemonclient/DaemonRun.h"

#include <QTimer>

#include <utility>

#include <QUrlQuery>

namespace tavrin {

Events::Events() : Poller(kTransferTimeoutMs)
{
    connect(DaemonRun::GetInstance(), &DaemonRun::newRun, this, &Events::ResetPosition);
}

void Events::ResetPosition(const QDateTime& started)
{
    if (state() == States::Outstanding) {
        // A request from the start is already the new run's; one from an old position is not.
        mDropAnswer = mSentSince > 0;
        mLastID = 0;
        mReadTo = 0;
        return;
    }
    if (mLastID == 0) {
        mReadTo = 0;
        return; // the next poll reads from the start anyway
    }
    if (started.isValid() && mFromStartAt.isValid() && mFromStartAt >= started)
        return; // read from the start of this very run already
    mLastID = 0;
    mReadTo = 0;
    Check();
}

QUrl Events::RequestUrl() const
{
    const QUrl& url = mUrl.Get();
    if (mLastID <= 0)
        return url;
    // A quiet stream asks from the same position time after time.
    if (mSinceUrlID != mLastID || mSinceUrlVersion != mUrl.Version()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("since"), QString::number(mLastID));
        query.addQueryItem(QStringLiteral("timeout"), QStringLiteral("2"));
        mSinceUrl = url;
        mSinceUrl.setQuery(query);
        mSinceUrlID = mLastID;
        mSinceUrlVersion = mUrl.Version();
    }
    return mSinceUrl;
}

void Events::Event_PageReceived(int /*httpStatus*/, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    if (mDropAnswer) {
        // Asked from a position of a run that has ended: ask again from the start.
        mDropAnswer = false;
        mLastID = 0;
        QTimer::singleShot(0, this, &Events::Check);
        return;
    }
    EventItemList events;
    qint64 highest = mLastID;
    try {
        TraceEvent(QStringLiteral(".ParseEvents"));
        // Only an answer that is a JSON array replaces the batch: another answer publishes
        // nothing, so no observer sees the previous batch a second time. Within the array a
        // malformed event is skipped and the others go out. Of an answer cut at its bound the
        // events that arrived whole go out; the position moves past them only, so the next poll
        // asks for the rest. The parser refuses a body that is not UTF-8.
        bool capped = false;
        events = EventBatch::Parse(body, &highest, mSkipped, answerCut(), &capped);
        if (capped && !std::exchange(mCapTraced, true))
            App::tracelog(QStringLiteral("tavrin.Events.ParseEvents read the first ")
                          + QString::number(EventBatch::kMostEvents)
                          + QStringLiteral(" events of an answer; the next poll asks for the rest"));
    } catch (const RuntimeException&) {
        return;
    }
    if (mSentSince > 0) {
        for (const EventItemPtr& event : std::as_const(events)) {
            if (event && event->id > 0 && event->id <= mSentSince) {
                // IDs that run backwards come from a daemon that started again: read from its start.
                mFromStartAt = QDateTime();
                DaemonRun::GetInstance()->NewRunSeen(QStringLiteral("its event ids ran backwards"));
                return;
            }
        }
    }
    // The daemon keeps a bounded window of recent events: when the first id it gives is not the
    // one after the last read, those between fell out of it before this poll. A read from the
    // start after a failed request is weighed against what was read before the failure.
    const qint64 readBefore = mSentSince > 0 ? mSentSince : mReadTo;
    qint64 firstID = 0;
    for (const EventItemPtr& event : std::as_const(events)) {
        if (event && event->id > 0) {
            firstID = event->id;
            break;
        }
    }
    const bool lost = readBefore > 0 && firstID - 1 > readBefore;
    mLastID = highest;
    if (highest > 0)
        mReadTo = highest;
    if (mSentSince == 0)
        mFromStartAt = QDateTime::currentDateTime();
    mEvents = std::move(events);
    NotifyObservers(GetDictionary());
    if (lost && !App::IsClosing) {
        App::tracelog(QStringLiteral("tavrin.Events: the daemon no longer held events ") + QString::number(readBefore + 1)
                      + QStringLiteral(" to ") + QString::number(firstID - 1)
                      + QStringLiteral("; the configuration and the folder states are read again"));
        emit eventsLost();
    }
}

void Events::Event_Error()
{
    Poller::Event_Error();
    mDropAnswer = false;
    mFromStartAt = QDateTime();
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
