#include "daemonclient/AnswerObject.h"

#include "common/RuntimeException.h"
#include "common/WholeNumber.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/JsonRead.h"
#include "events/JsonAnswer.h"

#include <QJsonDocument>

#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// An object inside a parsed answer, which it keeps alive.
struct AnswerObject::Fast {
    Fast(std::shared_ptr<JsonAnswer> parsed, simdjson::dom::object inside)
        : answer(std::move(parsed)), object(inside)
    {
    }

    std::shared_ptr<JsonAnswer> answer;
    simdjson::dom::object object;

    // The last name looked up and what was found: readers ask whether a member is there and
    // then read it, and the second question is answered without a second pass.
    mutable QString lastKey;
    mutable bool lastFound = false;
    mutable simdjson::dom::element lastValue;
    // The members in their order, listed at the first lookup by an ASCII name: a reader looks up
    // most of an object's members, and the list is quicker to go through than the parsed object.
    mutable std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
    mutable bool indexed = false;

    // The member's value, the last one when the key is repeated. The names asked for are ASCII
    // and compared as they are; another is compared in UTF-8.
    bool Member(const QString& key, simdjson::dom::element& value) const
    {
        if (lastKey.isNull() || lastKey != key) {
            lastKey = key;
            lastFound = Find(key, lastValue);
        }
        if (lastFound)
            value = lastValue;
        return lastFound;
    }

    bool Find(const QString& key, simdjson::dom::element& value) const
    {
        if (!QtPrivate::isAscii(key)) {
            const QByteArray name = key.toUtf8();
            return JsonAnswer::Member(object, std::string_view(name.constData(), size_t(name.size())), value);
        }
        if (!indexed) {
            members.reserve(object.size());
            for (const simdjson::dom::key_value_pair member : object)
                members.emplace_back(member.key, member.value);
            indexed = true;
        }
        // From the end: the last of a repeated name counts.
        for (auto member = members.crbegin(); member != members.crend(); ++member) {
            if (SameAsciiName(member->first, key)) {
                value = member->second;
                return true;
            }
        }
        return false;
    }

    static bool SameAsciiName(std::string_view name, const QString& key)
    {
        if (name.size() != size_t(key.size()))
            return false;
        const QChar* at = key.constData();
        for (const char c : name) {
            if (at->unicode() != uchar(c))
                return false;
            ++at;
        }
        return true;
    }
};

namespace {
using Type = simdjson::dom::element_type;

bool IsNumber(simdjson::dom::element value)
{
    return value.type() == Type::INT64 || value.type() == Type::UINT64 || value.type() == Type::DOUBLE;
}
} // namespace

AnswerObject::AnswerObject(const QJsonObject& object) : mQt(object) {}

AnswerObject AnswerObject::FromBody(const QByteArray& body, const QString& notAnObject)
{
    if (std::shared_ptr<JsonAnswer> answer = JsonAnswer::Parse(body)) {
        if (!answer->Root().is_object())
            throw RuntimeException(notAnObject);
        AnswerObject read;
        read.mFast = std::make_shared<const Fast>(answer, answer->Root().get_object().value_unsafe());
        return read;
    }
    // Refused by the fast parser: the Qt reader's verdict stands.
    const QJsonDocument document = DaemonNetwork::ParseJson(body);
    if (!document.isObject())
        throw RuntimeException(notAnObject);
    return AnswerObject(document.object());
}

bool AnswerObject::contains(const QString& key) const
{
    if (!mFast)
        return mQt.contains(key);
    simdjson::dom::element value;
    return mFast->Member(key, value);
}

QStringList AnswerObject::keys() const
{
    return mFast ? JsonAnswer::Keys(mFast->object) : mQt.keys();
}

bool AnswerObject::IsObject(const QString& key) const
{
    if (!mFast)
        return mQt.value(key).isObject();
    simdjson::dom::element value;
    return mFast->Member(key, value) && value.type() == Type::OBJECT;
}

qint64 AnswerObject::Integer(const QString& key) const
{
    if (!mFast)
        return JsonRead::Integer(mQt, key);
    simdjson::dom::element value;
    if (!mFast->Member(key, value) || !IsNumber(value))
        JsonRead::WrongType(key, "a number");
    const std::optional<qint64> number = WholeNumber(JsonAnswer::ToVariant(value));
    if (!number)
        JsonRead::WrongType(key, "a whole number within 64 bits");
    return *number;
}

double AnswerObject::Number(const QString& key) const
{
    if (!mFast)
        return JsonRead::Number(mQt, key);
    simdjson::dom::element value;
    if (!mFast->Member(key, value) || !IsNumber(value))
        JsonRead::WrongType(key, "a number");
    switch (value.type()) {
    case Type::INT64: return double(value.get_int64().value_unsafe());
    case Type::UINT64: return double(value.get_uint64().value_unsafe());
    default: return value.get_double().value_unsafe();
    }
}

bool AnswerObject::Boolean(const QString& key) const
{
    if (!mFast)
        return JsonRead::Boolean(mQt, key);
    simdjson::dom::element value;
    if (!mFast->Member(key, value) || value.type() != Type::BOOL)
        JsonRead::WrongType(key, "true or false");
    return value.get_bool().value_unsafe();
}

QString AnswerObject::Text(const QString& key) const
{
    if (!mFast)
        return JsonRead::Text(mQt, key);
    simdjson::dom::element value;
    if (!mFast->Member(key, value) || value.type() != Type::STRING)
        JsonRead::WrongType(key, "a string");
    return JsonAnswer::Text(value.get_string().value_unsafe());
}

DaemonTime AnswerObject::Date(const QString& key) const
{
    return JsonRead::Date(Text(key));
}

AnswerObject AnswerObject::Object(const QString& key) const
{
    if (!mFast)
        return AnswerObject(JsonRead::Object(mQt, key));
    simdjson::dom::element value;
    if (!mFast->Member(key, value) || value.type() != Type::OBJECT)
        JsonRead::WrongType(key, "an object");
    AnswerObject inner;
    inner.mFast = std::make_shared<const Fast>(mFast->answer, value.get_object().value_unsafe());
    return inner;
}

QVariantMap AnswerObject::ObjectAsMap(const QString& key) const
{
    if (!mFast)
        return JsonRead::Object(mQt, key).toVariantMap();
    simdjson::dom::element value;
    if (!mFast->Member(key, value) || value.type() != Type::OBJECT)
        JsonRead::WrongType(key, "an object");
    return JsonAnswer::ToVariantMap(value.get_object().value_unsafe());
}

} // namespace tavrin
