/*
 * Builds event records from a Qt JSON object or from an object kept by a parsed answer, and writes
 * them out as a dictionary, JSON or text. An event's data waits in one of three forms: a converted
 * map, a Qt JSON object, or a place in a shared answer. The key readers look into whichever form
 * holds it, while Data() converts the whole on first need and lets the source go. A missing or
 * null field leaves the record's default; one of the wrong kind ends the building with an
 * exception.
 */
#include "events/EventItem.h"

#include "common/DateReader.h"
#include "common/DateText.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "common/WholeNumber.h"
#include "events/EventItemValues.h"
#include "events/JsonAnswer.h"
#include "events/MalformedEventException.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace tavrin {

using namespace eventvalues;

namespace {

// Event keys: a missing key or a null leaves the record's default.
// The value under the key, or undefined when the key is absent or holds null (both count as missing).
QJsonValue Present(const QJsonObject& event, QLatin1StringView key)
{
    const auto found = event.constFind(key);
    if (found == event.constEnd() || found->isNull())
        return QJsonValue(QJsonValue::Undefined);
    return *found;
}

qint64 JsonInteger(const QJsonValue& value, const QString& key)
{
    const std::optional<qint64> number = WholeNumber(value);
    // The dereference below relies on Refuse not returning.
    if (!number)
        Refuse(key, QStringLiteral("a 64-bit integer"));
    return *number;
}

qint64 AnswerInteger(simdjson::dom::element value, const QString& key)
{
    const std::optional<qint64> number = JsonAnswer::WholeNumber(value);
    if (!number)
        Refuse(key, QStringLiteral("a 64-bit integer"));
    return *number;
}

// Shared by both EventTime overloads, so a bad time is reported alike whichever form the event
// came from.
[[noreturn]] void RefuseTime(const QString& text)
{
    throw MalformedEventException(QStringLiteral("The event time \"%1\" is not a date.").arg(text), kWrongKind,
                                  QStringLiteral("bad time"));
}

DaemonTime EventTime(const QString& text)
{
    const DaemonTime time = DateFromString(text);
    if (!time.isValid())
        RefuseTime(text);
    return time;
}

// The times of one answer come in a row, mostly within the same second.
DaemonTime EventTime(std::string_view text)
{
    // One reader per thread lasts from call to call, so it can profit from the previous time
    // without being shared between threads.
    thread_local DateReader reader;
    const DaemonTime time = reader.Read(text);
    // The text is converted to a QString only for the error message; a valid time needs no
    // conversion.
    if (!time.isValid())
        RefuseTime(JsonAnswer::Text(text));
    return time;
}

} // namespace

// Fields are checked in the order id, globalID, time, type, data, so with several bad ones the
// first in this order is reported. An exception leaves the constructor, so no half-filled record
// comes out.
EventItem::EventItem(const QJsonObject& event)
{
    if (const QJsonValue value = Present(event, QLatin1StringView("id")); !value.isUndefined())
        id = JsonInteger(value, QStringLiteral("id"));
    if (const QJsonValue value = Present(event, QLatin1StringView("globalID")); !value.isUndefined())
        globalID = JsonInteger(value, QStringLiteral("globalID"));
    if (const QJsonValue value = Present(event, QLatin1StringView("time")); !value.isUndefined()) {
        if (!value.isString())
            Refuse(QStringLiteral("time"), QStringLiteral("text"));
        time = EventTime(value.toString());
    }
    if (const QJsonValue value = Present(event, QLatin1StringView("type")); !value.isUndefined()) {
        if (!value.isString())
            Refuse(QStringLiteral("type"), QStringLiteral("text"));
        type = TextToEventType(value.toString());
    }
    if (const QJsonValue value = Present(event, QLatin1StringView("data")); !value.isUndefined()) {
        if (!value.isObject())
            Refuse(QStringLiteral("data"), QStringLiteral("a dictionary"));
        // An empty object still counts as data, because SetData sets hasData; a null never gets
        // here and leaves hasData as it was.
        SetData(value.toObject());
    }
}

// Converts in place although const: the first call fills mData and later calls return it as it is.
// The reference is to the member itself, so a later SetData changes what it shows.
const QVariantMap& EventItem::Data() const
{
    // Data not yet converted waits in its JSON form; an empty object converts to the empty map.
    if (!mJsonData.isEmpty()) {
        mData = mJsonData.toVariantMap();
        // Emptying the JSON form marks the data as converted; otherwise each call would convert
        // again.
        mJsonData = QJsonObject();
    } else if (mAnswer) {
        mData = JsonAnswer::ToVariantMap(mAnswer->Kept(mAnswerData));
        // Dropping the pointer marks the data as converted and lets the answer be freed once
        // nobody else holds it. It must come after the conversion, which reads from the answer.
        mAnswer.reset();
    }
    return mData;
}

// Converts just the member asked for and leaves the rest in its present form. An absent key gives
// an invalid QVariant in each of the three forms.
QVariant EventItem::DataValue(QLatin1StringView key) const
{
    if (!mJsonData.isEmpty()) {
        const auto found = mJsonData.constFind(key);
        return found == mJsonData.constEnd() ? QVariant() : found->toVariant();
    }
    if (mAnswer) {
        simdjson::dom::element value;
        if (!JsonAnswer::Member(mAnswer->Kept(mAnswerData), std::string_view(key.data(), size_t(key.size())), value))
            return QVariant();
        return JsonAnswer::ToVariant(value);
    }
    // Reached with converted data, and also with an empty JSON object or no data at all, where the
    // map has nothing to find.
    return mData.value(QString(key));
}

bool EventItem::DataContains(QLatin1StringView key) const
{
    if (mAnswer) {
        simdjson::dom::element value;
        return JsonAnswer::Member(mAnswer->Kept(mAnswerData), std::string_view(key.data(), size_t(key.size())), value);
    }
    return mJsonData.isEmpty() ? mData.contains(QString(key)) : mJsonData.contains(key);
}

// Gives nothing when the member is absent or is not a dictionary. From an answer, the result
// shares the parsed memory instead of copying it; from the other two forms it holds a map.
std::optional<EventDictionary> EventItem::DataDictionary(QLatin1StringView key) const
{
    if (mAnswer) {
        simdjson::dom::element value;
        if (!JsonAnswer::Member(mAnswer->Kept(mAnswerData), std::string_view(key.data(), size_t(key.size())), value)
            || value.type() != simdjson::dom::element_type::OBJECT)
            return std::nullopt;
        // Keep gives the index by which the dictionary finds its object later. The dictionary
        // holds the answer itself, so it stays readable after this event has converted its data or
        // is gone.
        return EventDictionary(mAnswer, mAnswer->Keep(value.get_object().value_unsafe()));
    }
    const QVariant value = DataValue(key);
    // An absent key arrives here as an invalid QVariant and fails the same test as a value of
    // another kind.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return EventDictionary(value.toMap());
}

QStringList EventItem::DataKeys() const
{
    if (mAnswer)
        return JsonAnswer::Keys(mAnswer->Kept(mAnswerData));
    return mJsonData.isEmpty() ? mData.keys() : mJsonData.keys();
}

// Each SetData fills one form and empties the other two. The readers try the JSON and answer forms
// before the map, so a leftover there would hide the new value.
void EventItem::SetData(const QVariantMap& value)
{
    mData = value;
    mJsonData = QJsonObject();
    mAnswer.reset();
    hasData = true;
}

void EventItem::SetData(const QJsonObject& value)
{
    mData.clear();
    // Kept unconverted until Data() is called. For an empty object all three forms are empty, and
    // hasData alone tells it from an event without data.
    mJsonData = value;
    mAnswer.reset();
    hasData = true;
}

EventItemPtr EventItem::FromJSON(const QJsonObject& event)
{
    return std::make_shared<const EventItem>(event);
}

// Works in two passes: the walk notes the last value of each known key, then the kinds are
// checked. An earlier value of a repeated key is thus never judged: {"id":"x","id":7} gives 7, and
// {"id":7,"id":null} leaves the default. Unknown keys are skipped. The event must be an index that
// this answer's Keep gave out.
EventItemPtr EventItem::FromAnswer(const std::shared_ptr<JsonAnswer>& answer, qsizetype event)
{
    // The members as the Qt JSON object would hold them: the last of a repeated key counts, and a
    // null counts as missing.
    using Type = simdjson::dom::element_type;
    simdjson::dom::element idValue, globalValue, timeValue, typeValue, dataValue;
    // The flags tell which elements were assigned in the walk; the others must not be read.
    bool hasID = false, hasGlobal = false, hasTime = false, hasType = false, hasDataValue = false;
    for (const simdjson::dom::key_value_pair member : answer->Kept(event)) {
        const std::string_view key = member.key;
        if (key == "id") {
            idValue = member.value;
            hasID = true;
        } else if (key == "globalID") {
            globalValue = member.value;
            hasGlobal = true;
        } else if (key == "time") {
            timeValue = member.value;
            hasTime = true;
        } else if (key == "type") {
            typeValue = member.value;
            hasType = true;
        } else if (key == "data") {
            dataValue = member.value;
            hasDataValue = true;
        }
    }
    auto record = std::make_shared<EventItem>();
    if (hasID && !idValue.is_null())
        record->id = AnswerInteger(idValue, QStringLiteral("id"));
    if (hasGlobal && !globalValue.is_null())
        record->globalID = AnswerInteger(globalValue, QStringLiteral("globalID"));
    if (hasTime && !timeValue.is_null()) {
        if (timeValue.type() != Type::STRING)
            Refuse(QStringLiteral("time"), QStringLiteral("text"));
        // The type check above is what allows value_unsafe, which does no check of its own.
        record->time = EventTime(timeValue.get_string().value_unsafe());
    }
    if (hasType && !typeValue.is_null()) {
        if (typeValue.type() != Type::STRING)
            Refuse(QStringLiteral("type"), QStringLiteral("text"));
        record->type = TextToEventType(typeValue.get_string().value_unsafe());
    }
    if (hasDataValue && !dataValue.is_null()) {
        if (dataValue.type() != Type::OBJECT)
            Refuse(QStringLiteral("data"), QStringLiteral("a dictionary"));
        // Only the object's place is recorded; nothing is converted yet. The index has meaning for
        // this answer alone, so the two members are set together, and the shared pointer keeps the
        // parsed memory alive until Data() or SetData releases it.
        record->mAnswerData = answer->Keep(dataValue.get_object().value_unsafe());
        record->mAnswer = answer;
        record->hasData = true;
    }
    return record;
}

QVariantMap EventItem::ToPayload(const EventItemList& events)
{
    return {{PayloadKey(), QVariant::fromValue(events)}};
}

EventItemList EventItem::FromPayload(const QVariantMap& payload)
{
    const QVariant value = payload.value(PayloadKey());
    // The stored type must match exactly. A payload without the key, or with something else under
    // it, gives an empty list, not an attempted conversion.
    if (value.metaType() != QMetaType::fromType<EventItemList>())
        return {};
    return value.value<EventItemList>();
}

// The five keys are present in each result: a missing time or missing data is written as null, not
// left out. The type goes in as its number, whereas GetJSON writes its name.
QVariantMap EventItem::GetDictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("id"), id);
    dictionary.insert(QStringLiteral("globalID"), globalID);
    dictionary.insert(QStringLiteral("type"), qint64(type));
    dictionary.insert(QStringLiteral("time"), HasTime() ? QVariant::fromValue(time) : QVariant::fromValue(nullptr));
    // Data() converts data still waiting in another form, so this call also ends the sharing of an
    // answer.
    dictionary.insert(QStringLiteral("data"), hasData ? QVariant(Data()) : QVariant::fromValue(nullptr));
    return dictionary;
}

QString EventItem::GetJSON() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("globalID"), globalID);
    object.insert(QStringLiteral("type"), EventTypeToText(type));
    object.insert(QStringLiteral("time"), DateToText(time));
    // Missing data is written as null and an empty dictionary as {}, so the two stay distinct in
    // the text.
    object.insert(QStringLiteral("data"),
                  hasData ? QJsonValue(QJsonObject::fromVariantMap(Data())) : QJsonValue(QJsonValue::Null));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Writes the four lines common to all events, then whatever the type's own renderer adds. An event
// without a time is refused before anything is built.
QString EventItem::GetText() const
{
    if (!HasTime())
        throw NilObjectException(QStringLiteral("The event has no time."), kNoTime,
                                 QStringLiteral("no time"));
    Lines lines;
    lines.Add(0, QStringLiteral("id: "), QString::number(id));
    lines.Add(0, QStringLiteral("globalID: "), QString::number(globalID));
    lines.Add(0, QStringLiteral("time: "), DateToText(time));
    lines.Add(0, QStringLiteral("type: "), EventTypeToText(type));
    return lines.Text() + RendererText();
}

QString EventItem::RendererText() const
{
    // A type without a case gives an empty string, so GetText then shows the common lines alone.
    switch (qint64(type)) {
    case DeviceConnected: return DeviceConnectedText();
    case DeviceDisconnected: return DeviceDisconnectedText();
    case DeviceDiscovered: return DeviceDiscoveredText();
    case DevicePaused: return DevicePausedText();
    case DeviceRejected: return DeviceRejectedText();
    case DeviceResumed: return DeviceResumedText();
    case DownloadProgress: return DownloadProgressText();
    case FolderCompletion: return FolderCompletionText();
    case FolderErrors: return FolderErrorsText();
    case FolderRejected: return FolderRejectedText();
    case FolderScanProgress: return FolderScanProgressText();
    case FolderSummary: return FolderSummaryText();
    case ItemFinished: return ItemFinishedText();
    case ItemStarted: return ItemStartedText();
    case ListenAddressesChanged: return ListenAddressesChangedText();
    case LocalChangeDetected: return LocalChangeDetectedText();
    case LocalIndexUpdated: return LocalIndexUpdatedText();
    case LoginAttempt: return LoginAttemptText();
    case RemoteChangeDetected: return RemoteChangeDetectedText();
    case RemoteDownloadProgress: return RemoteDownloadProgressText();
    case RemoteIndexUpdated: return RemoteIndexUpdatedText();
    case Starting: return StartingText();
    case StartupComplete: return StartupCompleteText();
    case StateChanged: return StateChangedText();
    default: return QString();
    }
}

// Tests hasData and not emptiness: an event that came with {} passes and gives an empty map, while
// one whose data was null or absent throws. The message names the event type.
const QVariantMap& EventItem::RequireData() const
{
    if (!hasData)
        throw NilObjectException(
            QStringLiteral("The %1 event has no data.").arg(EventTypeToText(type)), kNoData,
            QStringLiteral("no data"));
    return Data();
}

} // namespace tavrin
