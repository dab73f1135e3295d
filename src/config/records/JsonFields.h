#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "common/RuntimeException.h"

namespace tavrin {

// A text longer than any real field's (JsonFields::kMostTextLength): the entry that holds it is
// not made into a record.
class TextTooLongException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    QString ClassName() const override { return QStringLiteral("TextTooLongException"); }
};

// Strict readers for the daemon's JSON. Each takes the key's value when the key is present and the
// fallback when it is absent; a present value of another JSON kind raises TypeMismatchException.
// A JSON null counts as the field's empty value (the daemon writes null for empty lists).
class JsonFields {
public:
    // The longest text taken from a field into a record: far beyond any real one (a path holds
    // at most 4,096 bytes, a label or a name a line), far below what holds the windows up when
    // they lay it out (a label of 60 MiB took 2.6 GB and half a minute of a core). A longer text,
    // alone or in a list, raises TextTooLongException.
    static constexpr qsizetype kMostTextLength = 32768;

    static QString Text(const QJsonObject& object, const QString& key, const QString& fallback);
    static bool Boolean(const QJsonObject& object, const QString& key, bool fallback);
    // Whole numbers only: a fractional number is a mismatch.
    static qint64 Integer(const QJsonObject& object, const QString& key, qint64 fallback);
    // Any number: a fractional one is rounded to the nearest whole number (the folder windows
    // hand their numbers over as doubles).
    static qint64 Number(const QJsonObject& object, const QString& key, qint64 fallback);
    static QStringList TextList(const QJsonObject& object, const QString& key, const QStringList& fallback);
    // A nested object; a null or a missing value raises NilObjectException, any other kind a
    // TypeMismatchException.
    static QJsonObject Object(const QJsonObject& object, const QString& key);
    static QJsonArray Array(const QJsonObject& object, const QString& key);

    // The object's members whose keys are not among the known ones, as they came.
    static QJsonObject Others(const QJsonObject& object, const QStringList& known);

    // Conversions of one value, used by the readers above and for array elements.
    static QString ToText(const QJsonValue& value, const QString& what);
    static qint64 ToNumber(const QJsonValue& value, const QString& what, bool allowFraction);
    static bool ToBoolean(const QJsonValue& value, const QString& what);
    // A null (or absent) value raises NilObjectException, any other kind but an object a
    // TypeMismatchException.
    static QJsonObject ToObject(const QJsonValue& value, const QString& what);
    // A null value is the empty array; any other kind but an array is a mismatch.
    static QJsonArray ToArray(const QJsonValue& value, const QString& what);
};

} // namespace tavrin
