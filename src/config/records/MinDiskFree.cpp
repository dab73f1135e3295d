#include "config/records/MinDiskFree.h"

#include "config/records/JsonFields.h"

namespace tavrin {

MinDiskFree::MinDiskFree(QString unit_, qint64 value_) : unit(std::move(unit_)), value(value_) {}

QJsonObject MinDiskFree::GetDict() const
{
    QJsonObject dict;
    dict.insert(QStringLiteral("unit"), unit);
    dict.insert(QStringLiteral("value"), value);
    return dict;
}

QVariantMap MinDiskFree::GetVariantMap() const
{
    QVariantMap dict;
    dict.insert(QStringLiteral("unit"), unit);
    dict.insert(QStringLiteral("value"), value);
    return dict;
}

MinDiskFree MinDiskFree::FromObject(const QJsonObject& object)
{
    MinDiskFree threshold(QStringLiteral("%"), 1);
    threshold.unit = JsonFields::Text(object, QStringLiteral("unit"), threshold.unit);
    threshold.value = JsonFields::Number(object, QStringLiteral("value"), threshold.value);
    return threshold;
}

} // namespace tavrin
