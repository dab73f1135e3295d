#include "events/EventDictionary.h"

#include "events/JsonAnswer.h"

#include <utility>

namespace tavrin {

EventDictionary::EventDictionary(const QVariantMap& map) : mMap(map)
{
}

EventDictionary::EventDictionary(std::shared_ptr<const JsonAnswer> answer, qsizetype object)
    : mAnswer(std::move(answer)), mObject(object)
{
}

bool EventDictionary::Find(std::string_view key, QVariant* value) const
{
    simdjson::dom::element element;
    if (!JsonAnswer::Member(mAnswer->Kept(mObject), key, element))
        return false;
    if (value)
        *value = JsonAnswer::ToVariant(element);
    return true;
}

bool EventDictionary::isEmpty() const
{
    return mAnswer ? mAnswer->Kept(mObject).size() == 0 : mMap.isEmpty();
}

bool EventDictionary::contains(const QString& key) const
{
    if (!mAnswer)
        return mMap.contains(key);
    const QByteArray name = key.toUtf8();
    return Find(std::string_view(name.constData(), size_t(name.size())), nullptr);
}

bool EventDictionary::contains(QLatin1StringView key) const
{
    if (!mAnswer)
        return mMap.contains(QString(key));
    return Find(std::string_view(key.data(), size_t(key.size())), nullptr);
}

QVariant EventDictionary::value(const QString& key, const QVariant& fallback) const
{
    if (!mAnswer)
        return mMap.value(key, fallback);
    const QByteArray name = key.toUtf8();
    QVariant value;
    return Find(std::string_view(name.constData(), size_t(name.size())), &value) ? value : fallback;
}

QVariant EventDictionary::value(QLatin1StringView key) const
{
    if (!mAnswer)
        return mMap.value(QString(key));
    QVariant value;
    Find(std::string_view(key.data(), size_t(key.size())), &value);
    return value;
}

QVariantMap EventDictionary::toMap() const
{
    return mAnswer ? JsonAnswer::ToVariantMap(mAnswer->Kept(mObject)) : mMap;
}

} // namespace tavrin
