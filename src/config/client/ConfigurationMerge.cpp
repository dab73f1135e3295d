#include "config/client/ConfigurationMerge.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>

namespace tavrin {

namespace {

QJsonValue MergeValue(const QJsonValue& base, const QJsonValue& mine, const QJsonValue& theirs, const QString& key);
bool HoldsValue(const QJsonValue& base, const QJsonValue& posted, const QJsonValue& theirs, const QString& key);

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

QString IDKeyOf(const QString& listKey)
{
    if (listKey == QLatin1String("folders"))
        return QStringLiteral("id");
    if (listKey == QLatin1String("devices"))
        return QStringLiteral("deviceID");
    return QString();
}

// The entries of a list of objects by their ID, in list order; the first entry of an ID counts.
// Hashed, so lists of many thousand folders are matched in one pass.
struct Entries {
    QStringList order;
    QHash<QString, QJsonValue> byID;

    Entries(const QJsonArray& list, const QString& idKey)
    {
        order.reserve(list.size());
        byID.reserve(list.size());
        for (const QJsonValue& value : list) {
            const QString id = value.toObject().value(idKey).toString();
            if (byID.contains(id))
                continue;
            order.append(id);
            byID.insert(id, value);
        }
    }

    QJsonValue find(const QString& id) const { return byID.value(id, QJsonValue(QJsonValue::Undefined)); }
};

QJsonArray MergeKeyed(const QJsonArray& base, const QJsonArray& mine, const QJsonArray& theirs, const QString& idKey)
{
    const Entries baseEntries(base, idKey);
    const Entries mineEntries(mine, idKey);
    const Entries theirEntries(theirs, idKey);
    QJsonArray merged;
    // Their order first; entries only this process added follow in its order.
    for (const QString& id : theirEntries.order) {
        const QJsonValue value = MergeValue(baseEntries.find(id), mineEntries.find(id), theirEntries.find(id), QString());
        if (!value.isUndefined())
            merged.append(value);
    }
    for (const QString& id : mineEntries.order) {
        if (theirEntries.byID.contains(id))
            continue;
        const QJsonValue value =
            MergeValue(baseEntries.find(id), mineEntries.find(id), QJsonValue(QJsonValue::Undefined), QString());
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
        if (const QString idKey = IDKeyOf(key); !idKey.isEmpty())
            return MergeKeyed(base.toArray(), mine.toArray(), theirs.toArray(), idKey);
        if (AllScalars(base.toArray()) && AllScalars(mine.toArray()) && AllScalars(theirs.toArray()))
            return MergeMembers(base.toArray(), mine.toArray(), theirs.toArray());
    }
    return mine;
}

// Whether theirs shows every change posted made to base. A value that theirs changed to a third
// one counts as taken (the daemon, or another client after it, had the last word there); a value
// theirs still holds as in base does not. An entry posted new counts as taken once theirs lists it,
// whatever the daemon filled in; an entry posted away, once theirs no longer lists it.
bool HoldsValue(const QJsonValue& base, const QJsonValue& posted, const QJsonValue& theirs, const QString& key)
{
    if (posted == base || theirs == posted)
        return true;
    if (posted.isUndefined())
        return theirs.isUndefined();
    if (base.isUndefined())
        return !theirs.isUndefined();
    if (theirs == base)
        return false;
    if (posted.isObject() && theirs.isObject() && base.isObject()) {
        const QJsonObject b = base.toObject();
        const QJsonObject p = posted.toObject();
        const QJsonObject t = theirs.toObject();
        QStringList keys = b.keys();
        for (const QString& k : p.keys())
            if (!b.contains(k))
                keys.append(k);
        return std::all_of(keys.cbegin(), keys.cend(),
                           [&](const QString& k) { return HoldsValue(b.value(k), p.value(k), t.value(k), k); });
    }
    if (posted.isArray() && theirs.isArray() && base.isArray()) {
        if (const QString idKey = IDKeyOf(key); !idKey.isEmpty()) {
            const Entries b(base.toArray(), idKey);
            const Entries p(posted.toArray(), idKey);
            const Entries t(theirs.toArray(), idKey);
            QStringList ids = b.order;
            for (const QString& id : p.order)
                if (!b.byID.contains(id))
                    ids.append(id);
            return std::all_of(ids.cbegin(), ids.cend(),
                               [&](const QString& id) { return HoldsValue(b.find(id), p.find(id), t.find(id), QString()); });
        }
        const QJsonArray b = base.toArray();
        const QJsonArray p = posted.toArray();
        const QJsonArray t = theirs.toArray();
        if (AllScalars(b) && AllScalars(p) && AllScalars(t)) {
            for (const QJsonValue& value : p)
                if (!b.contains(value) && !t.contains(value))
                    return false;
            for (const QJsonValue& value : b)
                if (!p.contains(value) && t.contains(value))
                    return false;
            return true;
        }
    }
    return true;
}

} // namespace

bool ConfigurationMerge::Holds(const QJsonObject& base, const QJsonObject& posted, const QJsonObject& theirs)
{
    return HoldsValue(base, posted, theirs, QString());
}

QJsonObject ConfigurationMerge::Merge(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs)
{
    return MergeObjects(base, mine, theirs);
}

} // namespace tavrin
