#pragma once

#include "common/DaemonTime.h"
#include "common/EventTypes.h"
#include "events/EventDictionary.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tavrin {

class EventItem;
class JsonAnswer;
// Records are published once and then only read, so observers share them as constants.
using EventItemPtr = std::shared_ptr<const EventItem>;
using EventItemList = QList<EventItemPtr>;

// One event of the daemon's event stream ("/rest/events", "/rest/events/rejected").
//
// The renderers (one per event type but ConfigSaved) each return the lines of their type: a label
// (the key and ": "), the value and the line end, in the renderer's own key order, nothing for a
// missing key; values below a key are indented by one tab per level. A renderer fails with
// NilObjectException when the event carried no data, and with MalformedEventException when a value
// is not of the kind it reads; it never returns a partial text.
class EventItem {
public:
    // id 0, globalID 0, type ConfigSaved, no time, no data.
    EventItem() = default;
    // Fills each field whose key the event has ("id", "globalID", "time", "type", "data"); a key
    // holding null counts as missing. Throws MalformedEventException when a key holds a value of
    // the wrong kind; a time text that is no date throws as the date parser does.
    explicit EventItem(const QJsonObject& event);

    static EventItemPtr FromJSON(const QJsonObject& event);
    // The same reading of an event object that a parsed answer keeps (JsonAnswer::Keep gave its
    // index); the record's data stays in the answer, shared, until a reader asks for it.
    static EventItemPtr FromAnswer(const std::shared_ptr<JsonAnswer>& answer, qsizetype event);

    // The event stream's payload {"events": list} and its reverse; an absent or foreign "events"
    // entry reads as no events.
    static QString PayloadKey() { return QStringLiteral("events"); }
    static QVariantMap ToPayload(const EventItemList& events);
    static EventItemList FromPayload(const QVariantMap& payload);

    qint64 id = 0;        // the daemon's event number
    qint64 globalID = 0;
    EventTypes type = ConfigSaved;
    DaemonTime time;      // to the nanosecond; invalid when the event had no "time"
    bool hasData = false; // false when the event had no "data" object

    bool HasTime() const { return time.isValid(); }
    // The event's "data" object. JSON integers are held as qlonglong, so 64-bit values stay exact.
    // Data read from the daemon is converted when first asked for: most events of a busy stream
    // are never looked into. Records live on the GUI thread only, so the lazy fill needs no lock.
    const QVariantMap& Data() const;
    void SetData(const QVariantMap& value);
    void SetData(const QJsonObject& value);
    // One member of "data" as Data() would hold it (invalid when absent), converted on its own:
    // a handler that reads a few keys of a large object leaves the rest unconverted.
    QVariant DataValue(QLatin1StringView key) const;
    bool DataContains(QLatin1StringView key) const;
    // The dictionary under a member of "data", to keep: it reads as DataValue(key).toMap() does,
    // converted only as far as it is read. Nothing when the member is absent or no dictionary.
    // It shares the record's answer: a keeper that holds it for long has it take a copy of its
    // own (EventDictionary::TakeOwnCopy).
    std::optional<EventDictionary> DataDictionary(QLatin1StringView key) const;
    // The member names of "data", in order.
    QStringList DataKeys() const;

    // {"id", "globalID", "type" (0..24 as a number), "time" (DaemonTime or null), "data" (map or
    // null)}. A copy: changing it leaves the record as it was.
    QVariantMap GetDictionary() const;
    // Compact JSON: "type" as its name, "time" as the daemon's date text. Throws
    // NilObjectException when the event had no time.
    QString GetJSON() const;
    // Four header lines (id, globalID, time, type), then the lines of the type's renderer.
    // Throws NilObjectException when the event had no time, and whatever the renderer throws.
    QString GetText() const;

    // Renderers, by event type.
    QString DeviceConnectedText() const;
    QString DeviceDisconnectedText() const;
    QString DeviceDiscoveredText() const;
    QString DevicePausedText() const;
    QString DeviceRejectedText() const;
    QString DeviceResumedText() const;
    QString DownloadProgressText() const;
    QString FolderCompletionText() const;
    QString FolderErrorsText() const;
    QString FolderRejectedText() const;
    QString FolderScanProgressText() const;
    QString FolderSummaryText() const;
    QString ItemFinishedText() const;
    QString ItemStartedText() const;
    QString ListenAddressesChangedText() const;
    QString LocalChangeDetectedText() const;
    QString LocalIndexUpdatedText() const;
    QString LoginAttemptText() const;
    QString RemoteChangeDetectedText() const;
    QString RemoteDownloadProgressText() const;
    QString RemoteIndexUpdatedText() const;
    QString StartingText() const;
    // These two give the empty text, not a failure, for an event without data.
    QString StartupCompleteText() const;
    QString StateChangedText() const;

private:
    mutable QVariantMap mData;
    mutable QJsonObject mJsonData;
    // Data read from a parsed answer: the object the answer keeps at mAnswerData.
    mutable std::shared_ptr<const JsonAnswer> mAnswer;
    qsizetype mAnswerData = -1;

    // The renderer of a type; the empty text for ConfigSaved and values outside the enumeration.
    QString RendererText() const;
    const QVariantMap& RequireData() const;
};

} // namespace tavrin

Q_DECLARE_METATYPE(tavrin::EventItemList)
