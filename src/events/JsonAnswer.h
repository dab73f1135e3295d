#pragma once

// Included by sources only: the fast parser's header is large, so the record's own header keeps
// to a forward declaration.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

// One daemon answer parsed once. The values read from it point into it, so the records of a batch
// share one answer and convert a value to a QVariant only when a reader asks for it. The values
// convert exactly as the Qt JSON reader's toVariant() gives them: whole numbers within 64 bits as
// qlonglong, other numbers as double, null as a nullptr QVariant, objects as QVariantMap with the
// last of a repeated key winning.
class JsonAnswer {
public:
    // Null for a body this parser refuses. Besides what is no UTF-8 or no JSON, it refuses a few
    // things the Qt reader takes (a whole number past 64 bits, an escaped lone surrogate), so the
    // caller hands a refused body to the Qt reader, whose verdict stands: bad input is treated
    // as it always was.
    static std::shared_ptr<JsonAnswer> Parse(const QByteArray& body);

    simdjson::dom::element Root() const { return mRoot; }

    // The length of the body parsed.
    qsizetype Bytes() const { return mBytes; }
    // Answers are numbered from 1 in the order they were parsed, so a keeper can tell which of
    // the answers it holds came earlier.
    quint64 Serial() const { return mSerial; }

    // An object of the answer kept for a later reader: the index is its handle. Readers of a
    // published answer keep objects too, so keeping counts as reading.
    qsizetype Keep(simdjson::dom::object object) const;
    simdjson::dom::object Kept(qsizetype index) const { return mKept[size_t(index)]; }

    static QVariant ToVariant(simdjson::dom::element value);
    // A number that is a whole number within 64 bits, as WholeNumber reads its QVariant; nothing
    // for any other value.
    static std::optional<qint64> WholeNumber(simdjson::dom::element value);
    static QVariantMap ToVariantMap(simdjson::dom::object object);
    static QString Text(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
    // The member's value, the last one when the key is repeated; false when absent.
    static bool Member(simdjson::dom::object object, std::string_view key, simdjson::dom::element& value);
    // The member names in the order QJsonObject::keys() gives them: sorted, each once.
    static QStringList Keys(simdjson::dom::object object);
    // The value's (an element's or an object's) compact JSON text.
    template <typename Value>
    static QByteArray Compact(Value value)
    {
        const std::string text = simdjson::minify(value);
        return QByteArray(text.data(), qsizetype(text.size()));
    }

    // The complete elements at the start of a JSON array cut short: its bytes up to the last comma
    // between its own elements, then "]", at most mostElements of them. Gives "[]" when not even
    // the first element ended.
    static QByteArray CompleteElements(const QByteArray& cut, qsizetype mostElements);

private:
    simdjson::dom::document mDocument;
    simdjson::dom::element mRoot;
    mutable std::vector<simdjson::dom::object> mKept;
    qsizetype mBytes = 0;
    quint64 mSerial = 0;
};

} // namespace tavrin
