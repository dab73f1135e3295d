#pragma once

#include <QString>
#include <QVariant>

// Compares two variants with their types: QVariant's own == takes a qlonglong 1 and an int 1, or
// a QString and a QByteArray, as equal, which hides a payload that changed its types.
class StrictVariant {
public:
    // Empty when both hold the same types and values all the way down, otherwise where and how
    // they first differ.
    static QString Difference(const QVariant& expected, const QVariant& actual, const QString& where = QStringLiteral("$"));
};
