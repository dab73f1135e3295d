/*
 * Sorts an object's entries once into numbered slots for the known keys and a remainder; the typed
 * readers then look only at their slot. A slot left undefined means an absent key, which takes the
 * fallback, whereas a JSON null is present and gives the empty value.
 */
#include "config/records/JsonEntries.h"

#include "config/records/JsonFields.h"

namespace tavrin {

JsonEntries::Keys::Keys(const QStringList& names) : mNames(names)
{
    mIndex.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        mIndex.insert(names.at(i), i);
}

// The key table is held by reference, so it must outlive this object.
JsonEntries::JsonEntries(const QJsonObject& object, const Keys& keys)
    : mKeys(keys), mValues(keys.Count(), QJsonValue(QJsonValue::Undefined))
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const int key = keys.Find(it.key());
        if (key >= 0)
            mValues[key] = it.value();
        else
            mOthers.insert(it.key(), it.value());
    }
}

QString JsonEntries::Text(int key, const QString& fallback) const
{
    return Has(key) ? JsonFields::ToText(mValues[key], mKeys.Name(key)) : fallback;
}

bool JsonEntries::Boolean(int key, bool fallback) const
{
    return Has(key) ? JsonFields::ToBoolean(mValues[key], mKeys.Name(key)) : fallback;
}

qint64 JsonEntries::Integer(int key, qint64 fallback) const
{
    return Has(key) ? JsonFields::ToNumber(mValues[key], mKeys.Name(key), false) : fallback;
}

qint64 JsonEntries::Number(int key, qint64 fallback) const
{
    return Has(key) ? JsonFields::ToNumber(mValues[key], mKeys.Name(key), true) : fallback;
}

} // namespace tavrin
