#pragma once

#include "events/EventItem.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace tavrin {

// The reading of one answer of the daemon's event lists into event records, shared by the
// event stream and the rejected-events poller.
class EventBatch {
public:
    // Parses the body (already checked as UTF-8; a JSON array of event objects) into records in reply order.
    // When highestId is given it grows to the highest "id" read, element by element, so ids read
    // before a bad element count. Throws tavrin::RuntimeException when the body is not JSON,
    // not an array, or an element is malformed.
    static EventItemList Parse(const QByteArray& body, qint64* highestId);

    // {"events": the records}: the batch payload that the event stream's observers receive.
    static QVariantMap Payload(const EventItemList& events);

    // "Events:" and the multi-line text of every record.
    static QString Text(const EventItemList& events);
};

} // namespace tavrin
