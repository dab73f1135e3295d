#include "daemonclient/Errors.h"

#include "common/RuntimeException.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/JsonRead.h"
#include "daemonclient/TextDump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace tavrin {

QUrl Errors::RequestUrl() const
{
    return mUrl.Get();
}

void Errors::Event_PageReceived(int /*httpStatus*/, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    if (!DaemonNetwork::IsValidUtf8(body))
        return;
    QList<Error> fresh;
    QStringList freshKeys; // in answer order
    QSet<QString> freshSet;
    try {
        const QJsonDocument document = DaemonNetwork::ParseJson(body);
        if (!document.isObject())
            throw RuntimeException(QStringLiteral("The daemon's error list is not a JSON object"));
        const QJsonObject object = document.object();
        const QJsonValue list = object.value(QLatin1String("errors"));
        if (!list.isUndefined() && !list.isNull()) {
            for (const QJsonValue& entry : JsonRead::Array(object, QStringLiteral("errors"))) {
                if (!entry.isObject()) {
                    mSkipped.Skip(entry, QStringLiteral("An error is not an object"));
                    continue;
                }
                const QJsonObject fields = entry.toObject();
                Error error;
                QString key;
                try {
                    key = fields.contains(QLatin1String("when")) ? JsonRead::Text(fields, QStringLiteral("when"))
                                                                 : QString();
                    if (pastErrors.contains(key) || freshSet.contains(key))
                        continue;
                    // An entry without a time has no date; its empty key still marks it as reported.
                    if (!key.isEmpty())
                        error.when = JsonRead::Date(key);
                    if (fields.contains(QLatin1String("message")))
                        error.message = JsonRead::Text(fields, QStringLiteral("message"));
                } catch (const RuntimeException& e) {
                    // Not reported, so not seen: the daemon may list a good error under its time.
                    mSkipped.Skip(entry, e.Message());
                    continue;
                }
                fresh.append(error);
                freshKeys.append(key);
                freshSet.insert(key);
            }
        }
    } catch (const RuntimeException&) {
        // An answer that is no JSON object, or whose "errors" is no list: nothing of it counts as
        // reported, its errors go out once a later answer reads.
        return;
    }
    errorItems = fresh;
    if (errorItems.isEmpty())
        return;
    NotifyObservers(GetDictionary());
    for (const QString& key : freshKeys)
        pastErrors.insert(key);
}

QVariantMap Errors::GetDictionary() const
{
    QVariantList errors;
    for (const Error& error : errorItems)
        errors.append(error.GetDictionary());
    return QVariantMap{{QStringLiteral("errors"), errors}};
}

QString Errors::GetText() const
{
    QString text = QStringLiteral("Errors:") + TextDump::EndOfLine();
    for (const Error& error : errorItems)
        text += error.GetText();
    return text;
}

} // namespace tavrin
