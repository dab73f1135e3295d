/*
 * Parses a JSON body once with simdjson and turns its values into Qt ones on demand. Parse fills
 * an answer that owns the document; readers then look up members or convert elements, with
 * ToVariant and ToVariantMap calling each other down the nesting. Elements and kept objects point
 * into that document, so they are valid only while the answer lives. CompleteElements stands
 * apart: it works on raw bytes and makes a cut array parseable.
 */
#include "events/JsonAnswer.h"

#include "common/WholeNumber.h"

#include <QMap>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tavrin {

namespace {

// A small answer reuses one parser's buffers; a large one gets its own, so the memory it needed
// goes with it instead of staying with the parser.
constexpr size_t kReusedParserBytes = 1024 * 1024;
// 2^63: the first double past the qint64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// One parser per thread, built on first use, so parses on different threads do not share buffers.
simdjson::dom::parser& SmallAnswerParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

} // namespace

std::shared_ptr<JsonAnswer> JsonAnswer::Parse(const QByteArray& body)
{
    // The parse writes into the answer's own document, not the parser's, so the next use of the
    // shared parser leaves earlier answers intact.
    auto answer = std::make_shared<JsonAnswer>();
    const size_t length = size_t(body.size());
    // The parser reads a little past the end; a body with that much room is parsed where it lies.
    const bool copy = size_t(body.capacity() - body.size()) < simdjson::SIMDJSON_PADDING;
    simdjson::error_code error = simdjson::SUCCESS;
    if (length <= kReusedParserBytes) {
        error = SmallAnswerParser().parse_into_document(answer->mDocument, body.constData(), length, copy).get(answer->mRoot);
    } else {
        simdjson::dom::parser parser;
        error = parser.parse_into_document(answer->mDocument, body.constData(), length, copy).get(answer->mRoot);
    }
    if (error != simdjson::SUCCESS)
        return nullptr;
    // Atomic because bodies may be parsed on several threads. A refused body has returned by now
    // and uses up no number.
    static std::atomic<quint64> parsed{0};
    answer->mBytes = body.size();
    answer->mSerial = ++parsed;
    return answer;
}

qsizetype JsonAnswer::Keep(simdjson::dom::object object) const
{
    mKept.push_back(object);
    return qsizetype(mKept.size() - 1);
}

QVariant JsonAnswer::ToVariant(simdjson::dom::element value)
{
    using Type = simdjson::dom::element_type;
    // The type tested here is what makes each value_unsafe() below valid: it skips the error
    // check, so a case must ask for its own type only.
    switch (value.type()) {
    case Type::NULL_VALUE:
        return QVariant::fromValue(nullptr);
    case Type::BOOL:
        return bool(value.get_bool().value_unsafe());
    case Type::INT64:
        return qlonglong(value.get_int64().value_unsafe());
    case Type::UINT64:
        // Past the 64-bit signed range the Qt reader holds a double.
        return double(value.get_uint64().value_unsafe());
    case Type::DOUBLE: {
        // The Qt reader holds a whole number written as a real (1.0, 1e3, -0.0) as an integer
        // when it fits 64 bits.
        const double real = value.get_double().value_unsafe();
        // The upper bound is strict because 2^63 itself does not fit: 1e3 gives 1000, while 2.5
        // and 9223372036854775808.0 stay doubles.
        if (std::trunc(real) == real && real >= -kTwoTo63 && real < kTwoTo63)
            return qlonglong(real);
        return real;
    }
    case Type::STRING:
        return Text(value.get_string().value_unsafe());
    case Type::ARRAY: {
        QVariantList list;
        const simdjson::dom::array array = value.get_array().value_unsafe();
        list.reserve(qsizetype(array.size()));
        for (const simdjson::dom::element element : array)
            list.append(ToVariant(element));
        return list;
    }
    case Type::OBJECT:
        return ToVariantMap(value.get_object().value_unsafe());
    }
    return QVariant();
}

// The common signed case skips the QVariant. A real goes through ToVariant first, so 5.0 is
// already the integer 5 when the namespace's WholeNumber judges it; the qualified name keeps the
// call from finding this method again.
std::optional<qint64> JsonAnswer::WholeNumber(simdjson::dom::element value)
{
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::INT64:
        return value.get_int64().value_unsafe();
    case Type::UINT64: // only past the signed range
    case Type::DOUBLE:
        return tavrin::WholeNumber(ToVariant(value));
    default:
        return std::nullopt;
    }
}

QVariantMap JsonAnswer::ToVariantMap(simdjson::dom::object object)
{
    QVariantMap map;
    for (const simdjson::dom::key_value_pair member : object)
        map.insert(Text(member.key), ToVariant(member.value));
    return map;
}

// The loop runs on after a match so that the last duplicate wins, as in ToVariantMap. When the key
// is absent, value is left untouched.
bool JsonAnswer::Member(simdjson::dom::object object, std::string_view key, simdjson::dom::element& value)
{
    bool found = false;
    for (const simdjson::dom::key_value_pair member : object) {
        if (member.key == key) {
            value = member.value;
            found = true;
        }
    }
    return found;
}

QStringList JsonAnswer::Keys(simdjson::dom::object object)
{
    QStringList keys;
    keys.reserve(qsizetype(object.size()));
    for (const simdjson::dom::key_value_pair member : object)
        keys.append(Text(member.key));
    // Sorting brings repeated names together, which std::unique needs to drop them.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Only a comma proves that an element ended: [{"a":1,"b":2},{"c" gives [{"a":1,"b":2}], and even
// the whole array [1,2] gives [1]. The input must start with the array's own bracket, as depth 1
// is taken to be its level. A mostElements of 0 sets no limit, since the count is first compared
// at 1.
QByteArray JsonAnswer::CompleteElements(const QByteArray& cut, qsizetype mostElements)
{
    qsizetype lastComma = -1;
    qsizetype commas = 0;
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (qsizetype i = 0; i < cut.size(); ++i) {
        const char c = cut.at(i);
        // Brackets and commas inside a string must not count, and an escaped quote must not end
        // it.
        if (inText) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
            continue;
        }
        switch (c) {
        case '"': inText = true; break;
        case '[':
        case '{': ++depth; break;
        case ']':
        case '}': --depth; break;
        case ',':
            if (depth == 1) {
                lastComma = i;
                if (++commas == mostElements)
                    i = cut.size(); // enough elements: the rest is not looked at
            }
            break;
        default: break;
        }
    }
    if (lastComma < 0)
        return QByteArrayLiteral("[]");
    QByteArray complete;
    // The spare room lets Parse read this body in place instead of copying it.
    complete.reserve(lastComma + 1 + qsizetype(simdjson::SIMDJSON_PADDING));
    complete.append(cut.constData(), lastComma);
    complete.append(']');
    return complete;
}

} // namespace tavrin
