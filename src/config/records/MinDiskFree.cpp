/*
 * Holds an amount with its unit and converts it from and to the daemon's JSON. One template fills
 * both dictionary forms, so the two cannot drift apart.
 */
#include "config/records/MinDiskFree.h"

#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"

namespace tavrin {

MinDiskFree::MinDiskFree(QString unit_, qint64 value_) : unit(std::move(unit_)), value(value_) {}

template <class Dict>
Dict MinDiskFree::Entries() const
{
    Dict dict;
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("unit"), unit);
    dict.insert(QStringLiteral("value"), value);
    return dict;
}

QJsonObject MinDiskFree::GetDict() const
{
    return Entries<QJsonObject>();
}

QVariantMap MinDiskFree::GetVariantMap() const
{
    return Entries<QVariantMap>();
}

MinDiskFree MinDiskFree::FromObject(const QJsonObject& object)
{
    // The defaults are set first and then serve as the fallbacks: {"value": 2.5} gives "%" and 3,
    // since Number rounds.
    MinDiskFree threshold(QStringLiteral("%"), 1);
    threshold.unit = JsonFields::Text(object, QStringLiteral("unit"), threshold.unit);
    threshold.value = JsonFields::Number(object, QStringLiteral("value"), threshold.value);
    threshold.unmodelled = JsonFields::Others(object, {QStringLiteral("unit"), QStringLiteral("value")});
    return threshold;
}

} // namespace tavrin
