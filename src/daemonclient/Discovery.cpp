/*
 * Reads the daemon's discovery answer into a list of devices and hands it to the observers as one
 * map. The answer is built up in a local list and takes the place of discoveryCache only when all
 * of it could be read, so one malformed entry keeps the whole previous list and nobody is
 * notified.
 */
#include "daemonclient/Discovery.h"

#include "common/RuntimeException.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/JsonRead.h"
#include "daemonclient/TextDump.h"

#include <QJsonDocument>

namespace tavrin {

QUrl Discovery::RequestUrl() const
{
    return mUrl.Get();
}

void Discovery::Event_PageReceived(int /*httpStatus*/, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    // Idle comes before any reading, so none of the early returns below leaves the request marked
    // as outstanding.
    setState(States::Idle);
    if (!DaemonNetwork::IsValidUtf8(body))
        return;
    QList<Discovered> cache;
    try {
        const QJsonDocument document = DaemonNetwork::ParseJson(body);
        if (!document.isObject())
            throw RuntimeException(QStringLiteral("The daemon's discovery cache is not a JSON object"));
        const QJsonObject devices = document.object();
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if (!it.value().isObject())
                throw RuntimeException(QStringLiteral("The discovery entry of ") + it.key()
                                       + QStringLiteral(" is not an object"));
            const QJsonObject entry = it.value().toObject();
            Discovered record;
            record.deviceID = it.key();
            // A device without "addresses" is kept with an empty list; only an entry of the wrong
            // type rejects the answer.
            if (entry.contains(QLatin1String("addresses"))) {
                for (const QJsonValue& address : JsonRead::Array(entry, QStringLiteral("addresses"))) {
                    if (!address.isString())
                        throw RuntimeException(QStringLiteral("An address of ") + it.key()
                                               + QStringLiteral(" is not a string"));
                    record.addresses.append(address.toString());
                }
            }
            cache.append(record);
        }
    } catch (const RuntimeException&) {
        // The list of the last answer read whole stays.
        return;
    }
    // The list must be replaced first, since GetDictionary reads it. An empty object is a whole
    // answer too: it clears the list, and the observers get an empty map.
    discoveryCache = cache;
    NotifyObservers(GetDictionary());
}

QVariantMap Discovery::GetDictionary() const
{
    QVariantMap dictionary;
    for (const Discovered& record : discoveryCache)
        dictionary.insert(record.deviceID, QVariantMap{{QStringLiteral("addresses"), record.addresses}});
    return dictionary;
}

QString Discovery::GetText() const
{
    QString text = QStringLiteral("Discovery:") + TextDump::EndOfLine();
    for (const Discovered& record : discoveryCache)
        text += record.GetText();
    return text;
}

} // namespace tavrin
