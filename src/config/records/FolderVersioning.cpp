/*
 * Reads and writes a folder's versioning record. The kind in type decides which parameters count,
 * so it is handed to params whenever they are written, while FolderVersioningParams holds all six
 * values whatever the kind. FromObject() fills the record, the two dictionary forms share
 * Entries(), and GetText() lists the parameters of the kind.
 */
#include "config/records/FolderVersioning.h"

#include "common/LocalizedConstants.h"
#include "common/TypeMismatchException.h"
#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"

namespace tavrin {

FolderVersioning::FolderVersioning(QString type_, const std::optional<QJsonObject>& params_)
    : type(std::move(type_)), params(params_) {}

template <class Dict>
Dict FolderVersioning::Entries() const
{
    Dict dict;
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("type"), type);
    // The form is chosen at compile time, so JSON nests a QJsonObject and the variant form a
    // QVariantMap.
    if constexpr (RecordEntries::kIsJson<Dict>)
        dict.insert(QStringLiteral("params"), params.GetDict(type));
    else
        dict.insert(QStringLiteral("params"), params.GetVariantMap(type));
    return dict;
}

QJsonObject FolderVersioning::GetDict() const
{
    return Entries<QJsonObject>();
}

QVariantMap FolderVersioning::GetVariantMap() const
{
    return Entries<QVariantMap>();
}

QString FolderVersioning::GetText() const
{
    const QString lineEnd = CR();
    QString text;
    for (const QString& key : FolderVersioningParams::KeysForType(type))
        text += QLatin1Char('\t') + key + QStringLiteral(": \t") + params.Value(key) + lineEnd;
    return text;
}

void FolderVersioning::SetParams(const QJsonObject& newParams)
{
    params.CopyFrom(newParams);
}

FolderVersioning FolderVersioning::FromObject(const QJsonObject& object)
{
    FolderVersioning versioning;
    versioning.type = JsonFields::Text(object, QStringLiteral("type"), versioning.type);
    const auto it = object.constFind(QStringLiteral("params"));
    // An absent or null "params" leaves all six values empty, whereas an empty object {} brings in
    // the defaults, such as "5" for keep.
    if (it != object.constEnd() && !it->isNull()) {
        if (!it->isObject())
            throw TypeMismatchException(QStringLiteral("\"params\" should be an object"));
        versioning.params = FolderVersioningParams(it->toObject());
    }
    versioning.unmodelled = JsonFields::Others(object, {QStringLiteral("type"), QStringLiteral("params")});
    return versioning;
}

} // namespace tavrin
