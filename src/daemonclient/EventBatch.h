#pragma once

#include "daemonclient/SkippedEntries.h"
#include "events/EventItem.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace tavrin {

// The reading of one answer of the daemon's event lists into event records, shared by the
// event stream and the rejected-events poller.
class EventBatch {
public:
    // Parses the body (already checked as UTF-8; a JSON array of event objects) into records in
    // reply order, element by element: a malformed element is handed to skipped and left out, the
    // others are kept. When highestId is given it grows to the highest "id" read, also the id of
    // an element that is malformed elsewhere; an element whose "id" is no whole number within 64
    // bits is skipped without moving it. Throws tavrin::RuntimeException when the body is not
    // JSON or not an array.
    static EventItemList Parse(const QByteArray& body, qint64* highestId, SkippedEntries& skipped);

    // {"events": the records}: the batch payload that the event stream's observers receive.
    static QVariantMap Payload(const EventItemList& events);

    // "Events:" and the multi-line text of every record.
    static QString Text(const EventItemList& events);
};

} // namespace tavrin
