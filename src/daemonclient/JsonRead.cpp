/*
 * Reads members of a JSON object strictly: each reader checks the type first and throws a
 * RuntimeException through WrongType instead of converting or using a default. A missing member
 * reads as undefined and a null one as null, so both fail the check just like a wrong type. A
 * caller therefore gets a real value or an exception.
 */
#include "daemonclient/JsonRead.h"

#include "common/DateText.h"
#include "common/RuntimeException.h"
#include "common/WholeNumber.h"

namespace tavrin {

// Always throws; the readers rely on that, as they go on to use the value without a further test.
void JsonRead::WrongType(const QString& key, const char* expected)
{
    throw RuntimeException(QStringLiteral("The member \"") + key + QStringLiteral("\" is not ")
                           + QLatin1String(expected));
}

qint64 JsonRead::Integer(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        WrongType(key, "a number");
    // Being a number is not enough: one that WholeNumber gives no value for is refused with its
    // own message.
    const std::optional<qint64> number = WholeNumber(value);
    if (!number)
        WrongType(key, "a whole number within 64 bits");
    return *number;
}

double JsonRead::Number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        WrongType(key, "a number");
    return value.toDouble();
}

bool JsonRead::Boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        WrongType(key, "true or false");
    return value.toBool();
}

QString JsonRead::Text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        WrongType(key, "a string");
    return value.toString();
}

QJsonObject JsonRead::Object(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        WrongType(key, "an object");
    return value.toObject();
}

QJsonArray JsonRead::Array(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        WrongType(key, "an array");
    return value.toArray();
}

// Two errors are possible: a member that is no string is reported by its key, a string that is no
// date by its text.
DaemonTime JsonRead::Date(const QJsonObject& object, const QString& key)
{
    return Date(Text(object, key));
}

DaemonTime JsonRead::Date(const QString& text)
{
    const DaemonTime date = DateFromString(text);
    if (!date.isValid())
        throw RuntimeException(QStringLiteral("\"") + text + QStringLiteral("\" is not a date"));
    return date;
}

} // namespace tavrin
