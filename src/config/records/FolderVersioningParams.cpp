/*
 * Keeps the six versioning parameters as text and picks out those that belong to a kind. Reading
 * takes in all six keys, but KeysForType() narrows what is written, so values of other kinds stay
 * in the record without reaching the output. Value() and SetValue() map a key to its field for the
 * loops over key lists; a new parameter needs a branch in each, a place in Keys() and a kind that
 * lists it.
 */
#include "config/records/FolderVersioningParams.h"

#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"

#include <QStringList>

namespace tavrin {

namespace {
const QString kCleanoutDays = QStringLiteral("cleanoutDays");
const QString kKeep = QStringLiteral("keep");
const QString kCleanInterval = QStringLiteral("cleanInterval");
const QString kMaxAge = QStringLiteral("maxAge");
const QString kVersionsPath = QStringLiteral("versionsPath");
const QString kCommand = QStringLiteral("command");
} // namespace

FolderVersioningParams::FolderVersioningParams(const std::optional<QJsonObject>& params)
{
    // Without params the six fields stay empty; the defaults below are for an object that lacks
    // keys.
    if (!params)
        return;
    const QJsonObject& dict = *params;
    // The daemon relies on these defaults as they are, the trailing tab of cleanoutDays included.
    cleanoutDays = JsonFields::Text(dict, kCleanoutDays, QStringLiteral("1\t"));
    keep = JsonFields::Text(dict, kKeep, QStringLiteral("5"));
    cleanInterval = JsonFields::Text(dict, kCleanInterval, QStringLiteral("3600"));
    maxAge = JsonFields::Text(dict, kMaxAge, QStringLiteral("31536000"));
    versionsPath = JsonFields::Text(dict, kVersionsPath, QString());
    command = JsonFields::Text(dict, kCommand, QString());
    // Keys() names all six, so a parameter of another kind is not kept as unmodelled: with the
    // kind "simple", a maxAge that was read is not written back.
    unmodelled = JsonFields::Others(dict, Keys());
}

const QStringList& FolderVersioningParams::Keys()
{
    static const QStringList keys{kCleanoutDays, kKeep, kCleanInterval, kMaxAge, kVersionsPath, kCommand};
    return keys;
}

QStringList FolderVersioningParams::KeysForType(const QString& type)
{
    if (type.compare(QLatin1String("trashcan"), Qt::CaseInsensitive) == 0)
        return {kCleanoutDays};
    if (type.compare(QLatin1String("simple"), Qt::CaseInsensitive) == 0)
        return {kKeep};
    if (type.compare(QLatin1String("staggered"), Qt::CaseInsensitive) == 0)
        return {kCleanInterval, kMaxAge, kVersionsPath};
    if (type.compare(QLatin1String("external"), Qt::CaseInsensitive) == 0)
        return {kCommand};
    // An empty or unknown kind has no parameters, so only unmodelled members are written for it.
    return {};
}

QString FolderVersioningParams::Value(const QString& key) const
{
    if (key == kCleanoutDays) return cleanoutDays;
    if (key == kKeep) return keep;
    if (key == kCleanInterval) return cleanInterval;
    if (key == kMaxAge) return maxAge;
    if (key == kVersionsPath) return versionsPath;
    if (key == kCommand) return command;
    // An unknown key gives a null string, not an error.
    return QString();
}

void FolderVersioningParams::SetValue(const QString& key, const QString& value)
{
    if (key == kCleanoutDays) cleanoutDays = value;
    else if (key == kKeep) keep = value;
    else if (key == kCleanInterval) cleanInterval = value;
    else if (key == kMaxAge) maxAge = value;
    else if (key == kVersionsPath) versionsPath = value;
    else if (key == kCommand) command = value;
}

template <class Dict>
Dict FolderVersioningParams::Entries(const QString& type) const
{
    Dict dict;
    RecordEntries::Unmodelled(dict, unmodelled);
    for (const QString& key : KeysForType(type))
        dict.insert(key, Value(key));
    return dict;
}

QJsonObject FolderVersioningParams::GetDict(const QString& type) const
{
    return Entries<QJsonObject>(type);
}

QVariantMap FolderVersioningParams::GetVariantMap(const QString& type) const
{
    return Entries<QVariantMap>(type);
}

void FolderVersioningParams::CopyFrom(const QJsonObject& params)
{
    // Key by key, so a bad value stops the copy there and the keys before it keep their new values.
    for (const QString& key : Keys()) {
        const auto it = params.constFind(key);
        // A key that is absent keeps its present value, unlike in the constructor, which would put
        // a default there.
        if (it != params.constEnd())
            SetValue(key, JsonFields::ToText(*it, key));
    }
}

} // namespace tavrin
