#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/Poller.h"
#include "daemonclient/Singleton.h"
#include "daemonclient/SkippedEntries.h"
#include "events/EventItem.h"

namespace tavrin {

// Polls the daemon's rejected devices and folders (offers from other devices). Each 200 answer
// is published as an event batch to the observers of the event stream, not to its own list.
class RejectedEvents : public Poller, public Singleton<RejectedEvents> {
    Q_OBJECT
public:
    RejectedEvents() = default;

    const EventItemList& events() const { return mEvents; }
    QVariantMap GetDictionary() const;
    QString GetText() const;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.RejectedEvents"); }
    QUrl RequestUrl() const override;
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    EventItemList mEvents;
    // The daemon lists the same entries on every poll: a malformed one is traced once.
    SkippedEntries mSkipped{QStringLiteral("tavrin.RejectedEvents.ParseEvents")};
    // Made once for the connection settings in use.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/events/rejected")};
};

} // namespace tavrin
