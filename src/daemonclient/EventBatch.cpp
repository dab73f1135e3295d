#include "daemonclient/EventBatch.h"

#include "common/RuntimeException.h"
#include "common/WholeNumber.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/TextDump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavrin {

EventItemList EventBatch::Parse(const QByteArray& body, qint64* highestId, SkippedEntries& skipped)
{
    const QJsonDocument document = DaemonNetwork::ParseJson(body);
    if (!document.isArray())
        throw RuntimeException(QStringLiteral("The daemon's event list is not a JSON array"));
    const QJsonArray array = document.array();
    EventItemList events;
    events.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            skipped.Skip(element, QStringLiteral("An event is not an object"));
            continue;
        }
        const QJsonObject object = element.toObject();
        // A null id counts as none, as in the record.
        const QJsonValue id = object.value(QLatin1String("id"));
        if (!id.isUndefined() && !id.isNull()) {
            const std::optional<qint64> number = WholeNumber(id);
            if (!number) {
                skipped.Skip(element, QStringLiteral("The event id is not a whole number within 64 bits"));
                continue;
            }
            if (highestId && *number > *highestId)
                *highestId = *number;
        }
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

QString EventBatch::Text(const EventItemList& events)
{
    QString text = QStringLiteral("Events:") + TextDump::EndOfLine();
    for (const EventItemPtr& event : events)
        text += event->GetText();
    return text;
}

} // namespace tavrin
