#include "config/client/ConfigurationMerge.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

namespace tavrin {

namespace {

QJsonValue MergeValue(const QJsonValue& base, const QJsonValue& mine, const QJsonValue& theirs, const QString& key);

QJsonObject MergeObjects(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs)
{
    QJsonObject merged;
    QStringList keys = theirs.keys();
    for (const QString& key : mine.keys())
        if (!theirs.contains(key))
            keys.append(key);
    for (const QString& key : std::as_const(keys)) {
        const QJsonValue value = MergeValue(base.value(key), mine.value(key), theirs.value(key), key);
        if (!value.isUndefined())
            merged.insert(key, value);
    }
    return merged;
}

QString IdKeyOf(const QString& listKey)
{
    if (listKey == QLatin1String("folders"))
        return QStringLiteral("id");
    if (listKey == QLatin1String("devices"))
        return QStringLiteral("deviceID");
    return QString();
}

// The entries of a list of objects by their ID; the first entry of an ID counts.
QList<QPair<QString, QJsonValue>> Entries(const QJsonArray& list, const QString& idKey)
{
    QList<QPair<QString, QJsonValue>> entries;
    QStringList seen;
    for (const QJsonValue& value : list) {
        const QString id = value.toObject().value(idKey).toString();
        if (seen.contains(id))
            continue;
        seen.append(id);
        entries.append({id, value});
    }
    return entries;
}

QJsonValue Find(const QList<QPair<QString, QJsonValue>>& entries, const QString& id)
{
    for (const auto& entry : entries)
        if (entry.first == id)
            return entry.second;
    return QJsonValue(QJsonValue::Undefined);
}

QJsonArray MergeKeyed(const QJsonArray& base, const QJsonArray& mine, const QJsonArray& theirs, const QString& idKey)
{
    const auto baseEntries = Entries(base, idKey);
    const auto mineEntries = Entries(mine, idKey);
    const auto theirEntries = Entries(theirs, idKey);
    QJsonArray merged;
    // Their order first; entries only this process added follow in its order.
    for (const auto& entry : theirEntries) {
        const QJsonValue value =
            MergeValue(Find(baseEntries, entry.first), Find(mineEntries, entry.first), entry.second, QString());
        if (!value.isUndefined())
            merged.append(value);
    }
    for (const auto& entry : mineEntries) {
        if (!Find(theirEntries, entry.first).isUndefined())
            continue;
        const QJsonValue value =
            MergeValue(Find(baseEntries, entry.first), entry.second, QJsonValue(QJsonValue::Undefined), QString());
        if (!value.isUndefined())
            merged.append(value);
    }
    return merged;
}

bool AllScalars(const QJsonArray& list)
{
    for (const QJsonValue& value : list)
        if (value.isObject() || value.isArray())
            return false;
    return true;
}

QJsonArray MergeMembers(const QJsonArray& base, const QJsonArray& mine, const QJsonArray& theirs)
{
    QJsonArray merged;
    for (const QJsonValue& value : theirs) {
        // Taken out here: kept by them, dropped by this process.
        if (base.contains(value) && !mine.contains(value))
            continue;
        merged.append(value);
    }
    for (const QJsonValue& value : mine)
        if (!base.contains(value) && !merged.contains(value))
            merged.append(value);
    return merged;
}

QJsonValue MergeValue(const QJsonValue& base, const QJsonValue& mine, const QJsonValue& theirs, const QString& key)
{
    if (mine == base)
        return theirs;
    if (theirs == base || mine == theirs)
        return mine;
    if (mine.isObject() && theirs.isObject())
        return MergeObjects(base.toObject(), mine.toObject(), theirs.toObject());
    if (mine.isArray() && theirs.isArray()) {
        if (const QString idKey = IdKeyOf(key); !idKey.isEmpty())
            return MergeKeyed(base.toArray(), mine.toArray(), theirs.toArray(), idKey);
        if (AllScalars(base.toArray()) && AllScalars(mine.toArray()) && AllScalars(theirs.toArray()))
            return MergeMembers(base.toArray(), mine.toArray(), theirs.toArray());
    }
    return mine;
}

} // namespace

QJsonObject ConfigurationMerge::Merge(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs)
{
    return MergeObjects(base, mine, theirs);
}

} // namespace tavrin
