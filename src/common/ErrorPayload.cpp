/*
 * Turns a RuntimeException into a map whose single key "error" holds a map of its details, writing
 * a debug log line on the way. The QObject overload only looks up the reporter's class name, empty
 * for a null reporter, and hands over to the other.
 */
#include "common/ErrorPayload.h"

#include "platform/DebugLog.h"

#include <QObject>

namespace tavrin {

QVariantMap ParseRuntimeException(const RuntimeException& error, const QObject* reporter)
{
    return ParseRuntimeException(error, reporter ? QString::fromLatin1(reporter->metaObject()->className())
                                                 : QString());
}

QVariantMap ParseRuntimeException(const RuntimeException& error, const QString& reporterClass)
{
    const qint64 number = error.ErrorNumber();
    // The log line carries class, message and number; the reason goes only into the map.
    platform::DebugLog::Write(QLatin1Char('[') + reporterClass + QLatin1String("] ") + error.Message()
                              + QLatin1String(": ") + QString::number(number));

    QVariantMap inner;
    inner.insert(QStringLiteral("number"), number);
    inner.insert(QStringLiteral("message"), error.Message());
    inner.insert(QStringLiteral("reason"), error.Reason());
    inner.insert(QStringLiteral("class"), reporterClass);
    return QVariantMap{{QStringLiteral("error"), inner}};
}

} // namespace tavrin
