#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <type_traits>

namespace tavrin::RecordEntries {

// The records write their entries once, into either dictionary: the JSON object posted to the
// daemon (QJsonObject) or the map the configuration's observers receive (QVariantMap), built
// directly because converting a large configuration's JSON took most of the publishing time.

template <class Dict>
inline constexpr bool kIsJson = std::is_same_v<Dict, QJsonObject>;

// A list of texts in the dictionary's own list form.
template <class Dict>
auto Texts(const QStringList& texts)
{
    if constexpr (kIsJson<Dict>) {
        return QJsonArray::fromStringList(texts);
    } else {
        QVariantList list;
        list.reserve(texts.size());
        for (const QString& text : texts)
            list.append(text);
        return list;
    }
}

// The members of the daemon's JSON that a record does not model, written back beside its own
// entries so that a post never resets a setting made elsewhere. Written first: a record's own
// entry wins should one ever carry the same key.
template <class Dict>
void Unmodelled(Dict& dict, const QJsonObject& members)
{
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        if constexpr (kIsJson<Dict>)
            dict.insert(it.key(), it.value());
        else
            dict.insert(it.key(), it.value().toVariant());
    }
}

// A nested record in the dictionary's form.
template <class Dict, class Record>
Dict Nested(const Record& record)
{
    if constexpr (kIsJson<Dict>)
        return record.GetDict();
    else
        return record.GetVariantMap();
}

// A list of nested records in the dictionary's list form.
template <class Dict, class Records>
auto NestedList(const Records& records)
{
    std::conditional_t<kIsJson<Dict>, QJsonArray, QVariantList> list;
    for (const auto& record : records)
        list.append(Nested<Dict>(record));
    return list;
}

} // namespace tavrin::RecordEntries
