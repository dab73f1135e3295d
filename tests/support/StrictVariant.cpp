/*
 * Walks two variants side by side, checking type before value at each level, and returns the first
 * difference with its path. Maps and lists recurse; other types are compared whole.
 */
#include "support/StrictVariant.h"

#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>

QString StrictVariant::Difference(const QVariant& expected, const QVariant& actual, const QString& where)
{
    // An int 1 against an expected qlonglong 1 stops here with "$: type int, expected qlonglong".
    if (expected.metaType() != actual.metaType())
        return QStringLiteral("%1: type %2, expected %3")
            .arg(where, QString::fromLatin1(actual.metaType().name()), QString::fromLatin1(expected.metaType().name()));
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap left = expected.toMap();
        const QVariantMap right = actual.toMap();
        // QVariantMap keeps its keys sorted, so insertion order makes no difference. Past this
        // check each key on the left is also on the right.
        if (left.keys() != right.keys())
            return QStringLiteral("%1: keys %2, expected %3")
                .arg(where, right.keys().join(QLatin1Char(',')), left.keys().join(QLatin1Char(',')));
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            // The path grows with each level, as in "$.items[2].name".
            const QString difference = Difference(it.value(), right.value(it.key()), where + QLatin1Char('.') + it.key());
            if (!difference.isEmpty())
                return difference;
        }
        return QString();
    }
    if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList left = expected.toList();
        const QVariantList right = actual.toList();
        if (left.size() != right.size())
            return QStringLiteral("%1: %2 elements, expected %3").arg(where).arg(right.size()).arg(left.size());
        for (qsizetype i = 0; i < left.size(); ++i) {
            const QString difference = Difference(left[i], right[i], where + QStringLiteral("[%1]").arg(i));
            if (!difference.isEmpty())
                return difference;
        }
        return QString();
    }
    // Both types are the same by now, so == has nothing to convert. A type without a text form
    // shows blank in the message, but the difference is still reported.
    if (expected != actual)
        return QStringLiteral("%1: %2, expected %3").arg(where, actual.toString(), expected.toString());
    return QString();
}
