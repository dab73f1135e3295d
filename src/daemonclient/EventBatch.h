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
    // The most elements read from one answer: the observers handle a batch in one go on the GUI
    // thread, so a flood of events waits for the next poll instead of holding the window.
    static constexpr qsizetype kMostEvents = 5000;

    // Parses the body (a JSON array of event objects) into records in reply order, element by
    // element: a malformed element is handed to skipped and left out, the others are kept. When
    // highestID is given it grows to the highest "id" read, also the id of an element that is
    // malformed elsewhere; an element whose "id" is no whole number within 64 bits is skipped
    // without moving it. Throws tavrin::RuntimeException when the body is not UTF-8, not JSON or
    // not an array. cut: the body is the start of a longer answer; the elements that ended within
    // it are read, the one it ends in is left for a later answer. Past kMostEvents elements the
    // rest is left unread too, and capped (when given) is set.
    static EventItemList Parse(const QByteArray& body, qint64* highestID, SkippedEntries& skipped, bool cut = false,
                               bool* capped = nullptr);

private:
    // The same reading with Qt's JSON, for an answer the fast parser refuses.
    static EventItemList ParseWithQt(const QByteArray& body, qint64* highestID, SkippedEntries& skipped, bool* capped);

public:
    // {"events": the records}: the batch payload that the event stream's observers receive.
    static QVariantMap Payload(const EventItemList& events);

    // "Events:" and the multi-line text of every record.
    static QString Text(const EventItemList& events);
};

} // namespace tavrin
