#include "events/EventDictionary.h"

#include "common/WholeNumber.h"
#include "events/JsonAnswer.h"

#include <QVarLengthArray>

#include <utility>

namespace tavrin {

namespace {

// A dictionary that shares an answer up to this size may keep it for as long as it likes.
constexpr qsizetype kMostSharedAnswerBytes = 64 * 1024;

} // namespace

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

void EventDictionary::WholeNumbers(std::initializer_list<QLatin1StringView> keys, qint64 absent,
                                   std::optional<qint64>* numbers) const
{
    if (!mAnswer) {
        for (const QLatin1StringView key : keys) {
            const auto found = mMap.constFind(QString(key));
            *numbers++ = found == mMap.constEnd() ? absent : tavrin::WholeNumber(*found);
        }
        return;
    }
    // A large dictionary (a folder summary has some twenty members) is walked once, not once a
    // key; the last of a repeated key counts, as everywhere.
    QVarLengthArray<simdjson::dom::element, 8> values(qsizetype(keys.size()));
    QVarLengthArray<bool, 8> found(qsizetype(keys.size()), false);
    for (const simdjson::dom::key_value_pair member : mAnswer->Kept(mObject)) {
        qsizetype i = 0;
        for (const QLatin1StringView key : keys) {
            if (member.key == std::string_view(key.data(), size_t(key.size()))) {
                values[i] = member.value;
                found[i] = true;
            }
            ++i;
        }
    }
    for (qsizetype i = 0; i < found.size(); ++i)
        numbers[i] = found[i] ? JsonAnswer::WholeNumber(values[i]) : std::optional<qint64>(absent);
}

bool EventDictionary::SharesLargeAnswer() const
{
    return mAnswer && !mOwnCopy && mAnswer->Bytes() > kMostSharedAnswerBytes;
}

quint64 EventDictionary::AnswerSerial() const
{
    return mAnswer ? mAnswer->Serial() : 0;
}

void EventDictionary::TakeOwnCopy()
{
    if (!mAnswer || mOwnCopy)
        return;
    // Written out and read again costs less than converting every value.
    const simdjson::dom::object object = mAnswer->Kept(mObject);
    std::shared_ptr<const JsonAnswer> copy = JsonAnswer::Parse(JsonAnswer::Compact(object));
    if (copy) {
        mObject = copy->Keep(copy->Root().get_object().value_unsafe());
        mAnswer = std::move(copy);
        mOwnCopy = true;
        return;
    }
    // What one parse read, the next reads too; should it not, the converted map serves.
    mMap = toMap();
    mAnswer.reset();
    mObject = -1;
}

} // namespace tavrin
