#include "config/client/ConfigurationMerge.h"

#include "common/Validators.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace tavrin {

namespace {

using Removed = ConfigurationMerge::Removed;

// removed: where the changes not made are told; given for the top level only, so a folder's own
// list of shares is never taken for the list of devices.
QJsonValue MergeValue(const QJsonValue& base, const QJsonValue& mine, const QJsonValue& theirs, const QString& key,
                      QList<Removed>* removed);
bool HoldsValue(const QJsonValue& base, const QJsonValue& posted, const QJsonValue& theirs, const QString& key);

// known, own: the entry as last read from the daemon and as edited here; the name is the one it
// was known by.
void Tell(QList<Removed>* removed, Removed::Kind kind, const QString& id, const QJsonObject& known,
          const QJsonObject& own)
{
    if (!removed)
        return;
    const QLatin1String nameKey = kind == Removed::Kind::Folder ? QLatin1String("label") : QLatin1String("name");
    QString name = known.value(nameKey).toString();
    if (name.isEmpty())
        name = own.value(nameKey).toString();
    if (name.isEmpty())
        name = id;
    const auto same = [&](const Removed& told) {
        return told.kind == kind && (kind == Removed::Kind::Folder ? told.id == id : SameDeviceID(told.id, id));
    };
    if (std::none_of(removed->cbegin(), removed->cend(), same))
        removed->append(Removed{kind, id, name});
}

QJsonObject MergeObjects(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs,
                         QList<Removed>* removed)
{
    QJsonObject merged;
    QStringList keys = theirs.keys();
    for (const QString& key : mine.keys())
        if (!theirs.contains(key))
            keys.append(key);
    for (const QString& key : std::as_const(keys)) {
        const QJsonValue value = MergeValue(base.value(key), mine.value(key), theirs.value(key), key, removed);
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

QJsonArray MergeKeyed(const QJsonArray& base, const QJsonArray& mine, const QJsonArray& theirs, const QString& idKey,
                      QList<Removed>* removed)
{
    const Entries baseEntries(base, idKey);
    const Entries mineEntries(mine, idKey);
    const Entries theirEntries(theirs, idKey);
    QJsonArray merged;
    // Their order first; entries only this process added follow in its order.
    for (const QString& id : theirEntries.order) {
        const QJsonValue value =
            MergeValue(baseEntries.find(id), mineEntries.find(id), theirEntries.find(id), QString(), nullptr);
        if (!value.isUndefined())
            merged.append(value);
    }
    for (const QString& id : mineEntries.order) {
        if (theirEntries.byID.contains(id))
            continue;
        const QJsonValue own = mineEntries.find(id);
        const QJsonValue before = baseEntries.find(id);
        if (!before.isUndefined()) {
            // Listed when the edit was made, gone now: another client removed it, and a change
            // made to it here would bring it back whole, under its old settings.
            if (own != before)
                Tell(removed, idKey == QLatin1String("id") ? Removed::Kind::Folder : Removed::Kind::Device, id,
                     before.toObject(), own.toObject());
            continue;
        }
        merged.append(own);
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

QJsonValue MergeValue(const QJsonValue& base, const QJsonValue& mine, const QJsonValue& theirs, const QString& key,
                      QList<Removed>* removed)
{
    if (mine == base)
        return theirs;
    if (theirs == base || mine == theirs)
        return mine;
    if (mine.isObject() && theirs.isObject())
        return MergeObjects(base.toObject(), mine.toObject(), theirs.toObject(), nullptr);
    if (mine.isArray() && theirs.isArray()) {
        if (const QString idKey = IDKeyOf(key); !idKey.isEmpty())
            return MergeKeyed(base.toArray(), mine.toArray(), theirs.toArray(), idKey, removed);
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

QSet<QString> DeviceKeysIn(const QJsonObject& configuration)
{
    QSet<QString> keys;
    for (const QJsonValue& device : configuration.value(QLatin1String("devices")).toArray())
        keys.insert(DeviceIDKey(device.toObject().value(QLatin1String("deviceID")).toString()));
    return keys;
}

// The share of folderID with the device of key deviceKey in configuration, or undefined.
QJsonValue ShareIn(const QJsonObject& configuration, const QString& folderID, const QString& deviceKey)
{
    for (const QJsonValue& folder : configuration.value(QLatin1String("folders")).toArray()) {
        if (folder.toObject().value(QLatin1String("id")).toString() != folderID)
            continue;
        for (const QJsonValue& share : folder.toObject().value(QLatin1String("devices")).toArray())
            if (DeviceIDKey(share.toObject().value(QLatin1String("deviceID")).toString()) == deviceKey)
                return share;
        break;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject DeviceIn(const QJsonObject& configuration, const QString& deviceKey)
{
    for (const QJsonValue& device : configuration.value(QLatin1String("devices")).toArray())
        if (DeviceIDKey(device.toObject().value(QLatin1String("deviceID")).toString()) == deviceKey)
            return device.toObject();
    return {};
}

// A folder share naming a device the merged configuration does not list: the daemon would be told
// to share with a device it no longer knows. Only a share the daemon holds itself naming a device
// its own list lacks is its own affair, and stays.
void DropSharesOfGoneDevices(QJsonObject& merged, const QJsonObject& base, const QJsonObject& mine,
                             const QJsonObject& theirs, QList<Removed>* removed)
{
    const QSet<QString> listed = DeviceKeysIn(merged);
    const QSet<QString> theirDevices = DeviceKeysIn(theirs);
    QJsonArray folders = merged.value(QLatin1String("folders")).toArray();
    bool changed = false;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        QJsonObject folder = folders.at(i).toObject();
        const QString folderID = folder.value(QLatin1String("id")).toString();
        QJsonArray shares = folder.value(QLatin1String("devices")).toArray();
        const qsizetype before = shares.size();
        for (qsizetype j = shares.size() - 1; j >= 0; --j) {
            const QString deviceID = shares.at(j).toObject().value(QLatin1String("deviceID")).toString();
            const QString key = DeviceIDKey(deviceID);
            if (listed.contains(key) || (!theirDevices.contains(key) && !ShareIn(theirs, folderID, key).isUndefined()))
                continue;
            shares.removeAt(j);
            // Shared here with a device removed elsewhere meanwhile: that share is not made.
            const QJsonValue own = ShareIn(mine, folderID, key);
            if (!own.isUndefined() && own != ShareIn(base, folderID, key)) {
                Tell(removed, Removed::Kind::Device, deviceID, DeviceIn(base, key), DeviceIn(mine, key));
            }
        }
        if (shares.size() != before) {
            folder.insert(QLatin1String("devices"), shares);
            folders.replace(i, folder);
            changed = true;
        }
    }
    if (changed)
        merged.insert(QLatin1String("folders"), folders);
}

} // namespace

bool ConfigurationMerge::Holds(const QJsonObject& base, const QJsonObject& posted, const QJsonObject& theirs)
{
    return HoldsValue(base, posted, theirs, QString());
}

QJsonObject ConfigurationMerge::Merge(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs,
                                      QList<Removed>* removed)
{
    QJsonObject merged = MergeObjects(base, mine, theirs, removed);
    // Whole configurations only: a folder's own "devices" are its shares.
    if (merged.contains(QLatin1String("folders")) && merged.contains(QLatin1String("devices")))
        DropSharesOfGoneDevices(merged, base, mine, theirs, removed);
    return merged;
}

} // namespace tavrin
