#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

namespace tavrin {

class JsonAnswer;

// A dictionary from an event's data that is kept for later, converted to QVariants only as far as
// it is read: a folder's last summary, say, of which a busy stream brings many and the list reads
// a few figures. Read from a parsed answer it shares the answer (see EventItem::DataDictionary).
// Reads as the QVariantMap that EventItem::Data() would hold.
//
// A kept dictionary can live for hours (a quiet folder's last summary), and each keeper's may come
// from another answer: a busy stream's answers of a megabyte or more would stay in memory, one for
// every folder. So a keeper lets it share a large answer only while it is recent, then has it
// take a copy of its own (TakeOwnCopy); a busy folder's summary is replaced long before.
class EventDictionary {
public:
    EventDictionary() = default;
    EventDictionary(const QVariantMap& map); // NOLINT: a converted dictionary is one too
    // An object that the answer keeps (JsonAnswer::Keep gave its index).
    EventDictionary(std::shared_ptr<const JsonAnswer> answer, qsizetype object);

    bool isEmpty() const;
    bool contains(const QString& key) const;
    // Invalid (or fallback) when the key is absent, as QVariantMap::value gives it.
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    // The same for a key known in advance, without a conversion of the key.
    bool contains(QLatin1StringView key) const;
    QVariant value(QLatin1StringView key) const;
    QVariantMap toMap() const;
    // Members as whole numbers within 64 bits (see common/WholeNumber), read in one pass and
    // without QVariants: numbers[i] for keys[i], `absent` when there is no such member, nothing
    // for a member of another kind.
    void WholeNumbers(std::initializer_list<QLatin1StringView> keys, qint64 absent,
                      std::optional<qint64>* numbers) const;

    // Whether it shares an answer too large to hold for long; never once it has its own copy.
    bool SharesLargeAnswer() const;
    // The serial of the answer it shares (JsonAnswer::Serial); 0 when it shares none.
    quint64 AnswerSerial() const;
    // Stops sharing the answer: keeps its own compact copy of the dictionary and reads as before.
    void TakeOwnCopy();

private:
    QVariantMap mMap;
    std::shared_ptr<const JsonAnswer> mAnswer;
    qsizetype mObject = -1;
    bool mOwnCopy = false;

    bool Find(std::string_view key, QVariant* value) const;
};

} // namespace tavrin
