#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/Poller.h"
#include "daemonclient/Singleton.h"
#include "daemonclient/SkippedEntries.h"
#include "events/EventItem.h"

namespace tavrin {

// The client of the daemon's event stream: asks for the events after the highest id seen and
// publishes each answer as one batch {"events": records}. The rejected-events poller publishes
// through this poller's observers too.
class Events : public Poller, public Singleton<Events> {
    Q_OBJECT
public:
    // Well above the stream's own 2-second long-poll.
    static constexpr int kTransferTimeoutMs = 30000;

    Events();

    // The stream position: the highest event id seen since the last reset; 0 = none known.
    qint64 lastID() const { return mLastID; }
    // The system controller sets it back to 0 when the daemon answers a restart.
    void setLastID(qint64 id) { mLastID = id; mReadTo = id; }
    // A new daemon run numbers its events from 1: asks for all of them at once. An answer still
    // out was asked with the old position and is dropped.
    // started: when the new run began; a position read from the start after that is kept.
    void ResetPosition(const QDateTime& started = {});

    // The records of the last answer that was read whole.
    const EventItemList& events() const { return mEvents; }
    // That answer was read from the start of the daemon's run (the first poll, or after a reset or
    // a failed request): it brings older events once more.
    bool eventsFromStart() const { return mSentSince == 0; }

    QVariantMap GetDictionary() const;
    QString GetText() const;

signals:
    // The daemon no longer held events that came after the last ones read (its window of recent
    // events had moved past them): what they reported has to be read again. Emitted once per
    // answer that shows such a gap, after its batch has been published.
    void eventsLost();

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Events"); }
    QUrl RequestUrl() const override;
    void WillSend() override { mSentSince = mLastID; mDropAnswer = false; }
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;
    void Event_Error() override;

private:
    EventItemList mEvents;
    qint64 mLastID = 0;
    // The highest id read in this daemon run; unlike the position it outlives a failed request,
    // so a read from the start that follows one still shows what was lost meanwhile.
    qint64 mReadTo = 0;
    // The position the outstanding request asked from, and whether its answer is to be dropped.
    qint64 mSentSince = 0;
    bool mDropAnswer = false;
    // When an answer read from the start last came in (invalid after a failed request).
    QDateTime mFromStartAt;
    SkippedEntries mSkipped{QStringLiteral("tavrin.Events.ParseEvents")};
    bool mCapTraced = false;
    // The URLs of the requests, made again when the connection settings or the position change.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/events")};
    mutable QUrl mSinceUrl;
    mutable qint64 mSinceUrlID = 0;
    mutable quint64 mSinceUrlVersion = 0;
};

} // namespace tavrin
