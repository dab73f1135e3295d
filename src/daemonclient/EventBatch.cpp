/*
 * Turns one answer of the daemon into event records, and records into a payload or text. Parse
 * tries the fast parser first and goes over to Qt's JSON when that yields no answer. Both loops
 * take the same steps in the same order, so a change to one belongs in the other as well. A bad
 * element goes to skipped and the loop carries on, while a body that is no array throws and yields
 * no records.
 */
#include "daemonclient/EventBatch.h"

#include "common/RuntimeException.h"
#include "common/WholeNumber.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/TextDump.h"
#include "events/JsonAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavrin {

EventItemList EventBatch::Parse(const QByteArray& body, qint64* highestID, SkippedEntries& skipped, bool cut,
                                bool* capped)
{
    // One parse for the whole answer; the records keep it and read their data from it when asked.
    const QByteArray whole = cut ? JsonAnswer::CompleteElements(body, kMostEvents) : body;
    const std::shared_ptr<JsonAnswer> answer = JsonAnswer::Parse(whole);
    if (!answer)
        return ParseWithQt(whole, highestID, skipped, capped);
    simdjson::dom::array array;
    if (answer->Root().get_array().get(array) != simdjson::SUCCESS)
        throw RuntimeException(QStringLiteral("The daemon's event list is not a JSON array"));
    EventItemList events;
    events.reserve(qMin(qsizetype(array.size()), kMostEvents));
    qsizetype read = 0;
    for (const simdjson::dom::element element : array) {
        // Skipped elements count as well. An answer of exactly 5000 ends the loop by itself and
        // leaves capped alone; a 5001st element finds read at 5000, sets capped and stays unread,
        // so its id does not move highestID.
        if (read++ == kMostEvents) {
            if (capped)
                *capped = true;
            break;
        }
        simdjson::dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) {
            skipped.Skip(JsonAnswer::Compact(element), QStringLiteral("An event is not an object"));
            continue;
        }
        // A null id counts as none, as in the record.
        simdjson::dom::element id;
        if (JsonAnswer::Member(object, "id", id) && !id.is_null()) {
            const std::optional<qint64> number = JsonAnswer::WholeNumber(id);
            if (!number) {
                skipped.Skip(JsonAnswer::Compact(element),
                             QStringLiteral("The event id is not a whole number within 64 bits"));
                continue;
            }
            // The id counts before the record is built, so an event that fails below still moves
            // the position, and a caller asking from there does not get it again. The value only
            // grows: starting at 40, the ids 42 and 41 leave 42.
            if (highestID && *number > *highestID)
                *highestID = *number;
        }
        try {
            events.append(EventItem::FromAnswer(answer, answer->Keep(object)));
        } catch (const RuntimeException& e) {
            skipped.Skip(JsonAnswer::Compact(element), e.Message());
        }
    }
    return events;
}

// Gets the body that Parse has already trimmed to whole elements when the answer was cut, so the
// broken tail does not make the whole text fail here.
EventItemList EventBatch::ParseWithQt(const QByteArray& body, qint64* highestID, SkippedEntries& skipped, bool* capped)
{
    if (!DaemonNetwork::IsValidUtf8(body))
        throw RuntimeException(QStringLiteral("The daemon's answer is not valid UTF-8 text"));
    const QJsonDocument document = DaemonNetwork::ParseJson(body);
    if (!document.isArray())
        throw RuntimeException(QStringLiteral("The daemon's event list is not a JSON array"));
    const QJsonArray array = document.array();
    EventItemList events;
    qsizetype read = 0;
    for (const QJsonValue& element : array) {
        if (read++ == kMostEvents) {
            if (capped)
                *capped = true;
            break;
        }
        if (!element.isObject()) {
            skipped.Skip(element, QStringLiteral("An event is not an object"));
            continue;
        }
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        if (!id.isUndefined() && !id.isNull()) {
            const std::optional<qint64> number = WholeNumber(id);
            if (!number) {
                skipped.Skip(element, QStringLiteral("The event id is not a whole number within 64 bits"));
                continue;
            }
            if (highestID && *number > *highestID)
                *highestID = *number;
        }
        // The try stands inside the loop so that a record that throws costs only itself and the
        // events already read are kept.
        try {
            events.append(EventItem::FromJSON(object));
        } catch (const RuntimeException& e) {
            skipped.Skip(element, e.Message());
        }
    }
    return events;
}

QVariantMap EventBatch::Payload(const EventItemList& events)
{
    return EventItem::ToPayload(events);
}

// An empty batch still gives the heading line.
QString EventBatch::Text(const EventItemList& events)
{
    QString text = QStringLiteral("Events:") + TextDump::EndOfLine();
    for (const EventItemPtr& event : events)
        text += event->GetText();
    return text;
}

} // namespace tavrin
