/*
 * Reads typed values out of JSON objects and refuses those of the wrong kind. The readers of
 * single values look up the key, hand out the fallback when it is absent, and leave the checks of
 * kind, null and length to the conversions, which callers can also use directly. Failures surface
 * as exceptions that name the field, so no partly converted value is returned.
 */
#include "config/records/JsonFields.h"

#include "common/NilObjectException.h"
#include "common/TypeMismatchException.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace tavrin {

namespace {

QString KindName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    // Reached for an undefined value, as from a lookup of an absent key, so a mismatch message can
    // still name it.
    return QStringLiteral("undefined");
}

// Length is counted in UTF-16 units: 32768 pass, 32769 raise. The text is never cut short.
QString Capped(QString text, const QString& what)
{
    if (text.size() > JsonFields::kMostTextLength)
        throw TextTooLongException(QStringLiteral("\"%1\" holds %2 characters, more than the %3 taken from a field")
                                       .arg(what)
                                       .arg(text.size())
                                       .arg(JsonFields::kMostTextLength));
    return text;
}

// Being noreturn, it lets the callers go on after their kind check without a return of their own.
[[noreturn]] void Mismatch(const QString& what, const QString& expected, const QJsonValue& value)
{
    throw TypeMismatchException(QStringLiteral("\"%1\" should be %2 but is %3").arg(what, expected, KindName(value)));
}

} // namespace

QString JsonFields::ToText(const QJsonValue& value, const QString& what)
{
    // Null is tested before the kind, since it would otherwise be reported as a mismatch.
    if (value.isNull())
        return QString();
    if (!value.isString())
        Mismatch(what, QStringLiteral("a text"), value);
    return Capped(value.toString(), what);
}

qint64 JsonFields::ToNumber(const QJsonValue& value, const QString& what, bool allowFraction)
{
    if (value.isNull())
        return 0;
    if (!value.isDouble())
        Mismatch(what, QStringLiteral("a number"), value);
    // Integers parsed from JSON text are held as 64-bit integers, so large values stay exact.
    const qint64 asInteger = value.toInteger(0);
    if (asInteger != 0 || value.toDouble() == 0.0)
        return asInteger;
    const double number = value.toDouble();
    // A number too large for 64 bits, such as 1e19, also stops here when fractions are not
    // allowed.
    if (!allowFraction || !std::isfinite(number))
        Mismatch(what, QStringLiteral("a whole number"), value);
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, while 0.4 becomes 0.
    const double rounded = std::round(number);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        Mismatch(what, QStringLiteral("a 64-bit whole number"), value);
    return static_cast<qint64>(rounded);
}

QString JsonFields::Text(const QJsonObject& object, const QString& key, const QString& fallback)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? fallback : ToText(*it, key);
}

bool JsonFields::ToBoolean(const QJsonValue& value, const QString& what)
{
    if (value.isNull())
        return false;
    if (!value.isBool())
        Mismatch(what, QStringLiteral("a Boolean"), value);
    return value.toBool();
}

bool JsonFields::Boolean(const QJsonObject& object, const QString& key, bool fallback)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? fallback : ToBoolean(*it, key);
}

qint64 JsonFields::Integer(const QJsonObject& object, const QString& key, qint64 fallback)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? fallback : ToNumber(*it, key, false);
}

qint64 JsonFields::Number(const QJsonObject& object, const QString& key, qint64 fallback)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? fallback : ToNumber(*it, key, true);
}

QStringList JsonFields::TextList(const QJsonObject& object, const QString& key, const QStringList& fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return fallback;
    const QJsonValue value = *it;
    // A null list is empty and does not take the fallback, which is for an absent key alone.
    if (value.isNull())
        return {};
    if (!value.isArray())
        Mismatch(key, QStringLiteral("an array of texts"), value);
    const QJsonArray array = value.toArray();
    // The whole list is built before it replaces anything, so a bad element changes nothing.
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        // Elements are stricter than single fields: a null one is a mismatch here, not an empty
        // text. The [] suffix in the message shows that an element is meant.
        if (!element.isString())
            Mismatch(key + QStringLiteral("[]"), QStringLiteral("a text"), element);
        list.append(Capped(element.toString(), key + QStringLiteral("[]")));
    }
    return list;
}

QJsonObject JsonFields::ToObject(const QJsonValue& value, const QString& what)
{
    if (value.isNull() || value.isUndefined())
        throw NilObjectException(QStringLiteral("\"%1\" holds no object").arg(what));
    if (!value.isObject())
        Mismatch(what, QStringLiteral("an object"), value);
    return value.toObject();
}

QJsonObject JsonFields::Object(const QJsonObject& object, const QString& key)
{
    return ToObject(object.value(key), key);
}

QJsonArray JsonFields::ToArray(const QJsonValue& value, const QString& what)
{
    if (value.isNull())
        return {};
    if (!value.isArray())
        Mismatch(what, QStringLiteral("an array"), value);
    return value.toArray();
}

QJsonArray JsonFields::Array(const QJsonObject& object, const QString& key)
{
    // An absent key gives an undefined value, and ToArray takes only null as empty, so an absent
    // key is a mismatch. A caller with an optional array has to test for the key first.
    return ToArray(object.value(key), key);
}

QJsonObject JsonFields::Others(const QJsonObject& object, const QStringList& known)
{
    QJsonObject others;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key()))
            others.insert(it.key(), it.value());
    }
    return others;
}

} // namespace tavrin
