#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <string_view>

namespace tavrin {

class JsonAnswer;

// A dictionary from an event's data that is kept for later, converted to QVariants only as far as
// it is read: a folder's last summary, say, of which a busy stream brings many and the list reads
// a few figures. Read from a parsed answer it shares the answer (see EventItem::DataDictionary).
// Reads as the QVariantMap that EventItem::Data() would hold.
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

private:
    QVariantMap mMap;
    std::shared_ptr<const JsonAnswer> mAnswer;
    qsizetype mObject = -1;

    bool Find(std::string_view key, QVariant* value) const;
};

} // namespace tavrin
