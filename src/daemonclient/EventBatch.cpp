#include "daemonclient/EventBatch.h"

#include "common/RuntimeException.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/TextDump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavrin {

EventItemList EventBatch::Parse(const QByteArray& body, qint64* highestId)
{
    const QJsonDocument document = DaemonNetwork::ParseJson(body);
    if (!document.isArray())
        throw RuntimeException(QStringLiteral("The daemon's event list is not a JSON array"));
    const QJsonArray array = document.array();
    EventItemList events;
    events.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw RuntimeException(QStringLiteral("An element of the daemon's event list is not an object"));
        const QJsonObject object = element.toObject();
        if (highestId) {
            const QJsonValue id = object.value(QLatin1String("id"));
            if (id.isDouble()) {
                const qint64 value = id.toInteger(qint64(id.toDouble()));
                if (value > *highestId)
                    *highestId = value;
            }
        }
        events.append(EventItem::FromJSON(object));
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
