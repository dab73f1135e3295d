#include "events/EventItem.h"

#include "common/DateText.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "common/WholeNumber.h"
#include "config/client/Configuration.h"
#include "events/MalformedEventException.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace tavrin {

namespace {

// Error numbers of the failures raised here.
constexpr int kWrongKind = 1;
constexpr int kNoData = 2;
constexpr int kNullValue = 3;
constexpr int kNoTime = 4;

[[noreturn]] void Refuse(const QString& key, const QString& kind)
{
    throw MalformedEventException(
        QStringLiteral("The event value \"%1\" cannot be read as %2.").arg(key, kind), kWrongKind,
        QStringLiteral("wrong kind of value"));
}

bool IsNullValue(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool IsIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool IsRealType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

QString RealText(double value)
{
    // Shortest form that reads back to the same double, with a decimal point whatever the locale.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Texts are taken as they stand; numbers and Booleans print in their locale-free form; a null
// reads as the empty text. Lists and dictionaries are refused.
QString ReadText(const QVariant& value, const QString& key)
{
    const int typeId = value.typeId();
    if (typeId == QMetaType::QString)
        return value.toString();
    if (IsNullValue(value))
        return QString();
    if (typeId == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (IsIntegerType(typeId))
        return value.toString();
    if (IsRealType(typeId))
        return RealText(value.toDouble());
    Refuse(key, QStringLiteral("text"));
}

qint64 ReadInteger(const QVariant& value, const QString& key)
{
    const int typeId = value.typeId();
    if (typeId == QMetaType::ULongLong || typeId == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            Refuse(key, QStringLiteral("a 64-bit integer"));
        return qint64(unsignedValue);
    }
    if (IsIntegerType(typeId))
        return value.toLongLong();
    if (IsRealType(typeId)) {
        // A real figure (a rate, say) is rounded to the nearest whole number.
        const double real = std::round(value.toDouble());
        if (std::isfinite(real) && real >= -9223372036854775808.0 && real < 9223372036854775808.0)
            return qint64(real);
    }
    Refuse(key, QStringLiteral("a 64-bit integer"));
}

bool ReadBoolean(const QVariant& value, const QString& key)
{
    if (value.typeId() != QMetaType::Bool)
        Refuse(key, QStringLiteral("a Boolean"));
    return value.toBool();
}

double ReadReal(const QVariant& value, const QString& key)
{
    if (!IsRealType(value.typeId()) && !IsIntegerType(value.typeId()))
        Refuse(key, QStringLiteral("a number"));
    return value.toDouble();
}

// A null where a dictionary belongs is the null-object failure; another kind is refused.
QVariantMap ReadDictionary(const QVariant& value, const QString& key)
{
    if (IsNullValue(value))
        throw NilObjectException(QStringLiteral("The event value \"%1\" is null.").arg(key), kNullValue,
                                 QStringLiteral("null dictionary"));
    if (value.typeId() != QMetaType::QVariantMap)
        Refuse(key, QStringLiteral("a dictionary"));
    return value.toMap();
}

// A null list reads as no list: its section keeps its title line and has no element lines.
QVariantList ReadList(const QVariant& value, const QString& key)
{
    if (IsNullValue(value))
        return {};
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& text : value.toStringList())
            list.append(text);
        return list;
    }
    Refuse(key, QStringLiteral("a list"));
}

enum class Kind { Text, Integer, Boolean, Real };

struct Key {
    const char* name;
    Kind kind = Kind::Text;
};

// The text of one line: tabs, label, value and line end; or a title line when value is unset.
class Lines {
public:
    void Add(int tabs, const QString& label, const QString& value)
    {
        mText += QString(tabs, QLatin1Char('\t'));
        mText += label;
        mText += value;
        mText += mEnd;
    }
    void Title(int tabs, const QString& label) { Add(tabs, label, QString()); }

    // One line per key of the list that the dictionary holds, in the list's order.
    void Keys(const QVariantMap& map, std::initializer_list<Key> keys, int tabs = 0)
    {
        for (const Key& key : keys) {
            const QString name = QString::fromLatin1(key.name);
            const auto found = map.constFind(name);
            if (found == map.constEnd())
                continue;
            Add(tabs, name + QStringLiteral(": "), ValueText(found.value(), name, key.kind));
        }
    }

    static QString ValueText(const QVariant& value, const QString& name, Kind kind)
    {
        switch (kind) {
        case Kind::Integer:
            return QString::number(ReadInteger(value, name));
        case Kind::Boolean:
            return ReadBoolean(value, name) ? QStringLiteral("True") : QStringLiteral("False");
        case Kind::Real:
            return RealText(ReadReal(value, name));
        case Kind::Text:
            break;
        }
        return ReadText(value, name);
    }

    const QString& Text() const { return mText; }

private:
    QString mText;
    const QString mEnd = CR();
};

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
    if (!number)
        Refuse(key, QStringLiteral("a 64-bit integer"));
    return *number;
}

} // namespace

EventItem::EventItem(const QJsonObject& event)
{
    if (const QJsonValue value = Present(event, QLatin1StringView("id")); !value.isUndefined())
        id = JsonInteger(value, QStringLiteral("id"));
    if (const QJsonValue value = Present(event, QLatin1StringView("globalID")); !value.isUndefined())
        globalID = JsonInteger(value, QStringLiteral("globalID"));
    if (const QJsonValue value = Present(event, QLatin1StringView("time")); !value.isUndefined()) {
        if (!value.isString())
            Refuse(QStringLiteral("time"), QStringLiteral("text"));
        time = DateFromString(value.toString());
        if (!time.isValid())
            throw MalformedEventException(
                QStringLiteral("The event time \"%1\" is not a date.").arg(value.toString()), kWrongKind,
                QStringLiteral("bad time"));
    }
    if (const QJsonValue value = Present(event, QLatin1StringView("type")); !value.isUndefined()) {
        if (!value.isString())
            Refuse(QStringLiteral("type"), QStringLiteral("text"));
        type = TextToEventType(value.toString());
    }
    if (const QJsonValue value = Present(event, QLatin1StringView("data")); !value.isUndefined()) {
        if (!value.isObject())
            Refuse(QStringLiteral("data"), QStringLiteral("a dictionary"));
        SetData(value.toObject());
    }
}

const QVariantMap& EventItem::Data() const
{
    // Data not yet converted waits in its JSON form; an empty object converts to the empty map.
    if (!mJsonData.isEmpty()) {
        mData = mJsonData.toVariantMap();
        mJsonData = QJsonObject();
    }
    return mData;
}

QVariant EventItem::DataValue(QLatin1StringView key) const
{
    if (!mJsonData.isEmpty()) {
        const auto found = mJsonData.constFind(key);
        return found == mJsonData.constEnd() ? QVariant() : found->toVariant();
    }
    return mData.value(QString(key));
}

bool EventItem::DataContains(QLatin1StringView key) const
{
    return mJsonData.isEmpty() ? mData.contains(QString(key)) : mJsonData.contains(key);
}

QStringList EventItem::DataKeys() const
{
    return mJsonData.isEmpty() ? mData.keys() : mJsonData.keys();
}

void EventItem::SetData(const QVariantMap& value)
{
    mData = value;
    mJsonData = QJsonObject();
    hasData = true;
}

void EventItem::SetData(const QJsonObject& value)
{
    mData.clear();
    mJsonData = value;
    hasData = true;
}

EventItemPtr EventItem::FromJSON(const QJsonObject& event)
{
    return std::make_shared<const EventItem>(event);
}

QVariantMap EventItem::ToPayload(const EventItemList& events)
{
    return {{PayloadKey(), QVariant::fromValue(events)}};
}

EventItemList EventItem::FromPayload(const QVariantMap& payload)
{
    const QVariant value = payload.value(PayloadKey());
    if (value.metaType() != QMetaType::fromType<EventItemList>())
        return {};
    return value.value<EventItemList>();
}

QVariantMap EventItem::GetDictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("id"), id);
    dictionary.insert(QStringLiteral("globalID"), globalID);
    dictionary.insert(QStringLiteral("type"), qint64(type));
    dictionary.insert(QStringLiteral("time"), HasTime() ? QVariant::fromValue(time) : QVariant::fromValue(nullptr));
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
    object.insert(QStringLiteral("data"),
                  hasData ? QJsonValue(QJsonObject::fromVariantMap(Data())) : QJsonValue(QJsonValue::Null));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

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

const QVariantMap& EventItem::RequireData() const
{
    if (!hasData)
        throw NilObjectException(
            QStringLiteral("The %1 event has no data.").arg(EventTypeToText(type)), kNoData,
            QStringLiteral("no data"));
    return Data();
}

// Device events.

QString EventItem::DeviceConnectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"addr"}, {"id"}, {"deviceName"}, {"clientName"}, {"clientVersion"}, {"type"}});
    return lines.Text();
}

QString EventItem::DeviceDisconnectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"error"}, {"id"}});
    return lines.Text();
}

QString EventItem::DeviceDiscoveredText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    const auto addrs = values.constFind(QStringLiteral("addrs"));
    if (addrs != values.constEnd()) {
        lines.Title(0, QStringLiteral("addrs: "));
        for (const QVariant& address : ReadList(addrs.value(), QStringLiteral("addrs")))
            lines.Add(1, QString(), ReadText(address, QStringLiteral("addrs")));
    }
    return lines.Text();
}

QString EventItem::DevicePausedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"device"}});
    return lines.Text();
}

QString EventItem::DeviceRejectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"address"}, {"name"}, {"device"}});
    return lines.Text();
}

QString EventItem::DeviceResumedText() const
{
    return DevicePausedText();
}

// Folder events.

QString EventItem::FolderCompletionText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"completion"}, {"device"}, {"folder"}});
    return lines.Text();
}

QString EventItem::FolderErrorsText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    const auto errors = values.constFind(QStringLiteral("errors"));
    if (errors != values.constEnd()) {
        for (const QVariant& element : ReadList(errors.value(), QStringLiteral("errors")))
            lines.Keys(ReadDictionary(element, QStringLiteral("errors")), {{"error"}, {"path"}}, 1);
    }
    lines.Keys(values, {{"folder"}});
    return lines.Text();
}

QString EventItem::FolderRejectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"device"}, {"folder"}, {"folderLabel"}});
    return lines.Text();
}

QString EventItem::FolderScanProgressText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"total", Kind::Integer}, {"rate", Kind::Integer}, {"current", Kind::Integer},
                               {"folder"}});
    return lines.Text();
}

QString EventItem::FolderSummaryText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    lines.Keys(values, {{"folder"}});
    const auto summary = values.constFind(QStringLiteral("summary"));
    if (summary != values.constEnd()) {
        lines.Keys(ReadDictionary(summary.value(), QStringLiteral("summary")),
                   {{"globalBytes", Kind::Integer},
                    {"globalDeleted", Kind::Integer},
                    {"globalFiles", Kind::Integer},
                    {"ignorePatterns", Kind::Boolean},
                    {"inSyncBytes", Kind::Integer},
                    {"inSyncFiles", Kind::Integer},
                    {"invalid"},
                    {"localBytes", Kind::Integer},
                    {"localDeleted", Kind::Integer},
                    {"localFiles", Kind::Integer},
                    {"needBytes", Kind::Integer},
                    {"needFiles", Kind::Integer},
                    {"state"},
                    {"stateChanged"},
                    {"version", Kind::Integer}},
                   1);
    }
    return lines.Text();
}

// Transfer and item events.

QString EventItem::DownloadProgressText() const
{
    const QVariantMap& folders = RequireData();
    Lines lines;
    for (auto folder = folders.constBegin(); folder != folders.constEnd(); ++folder) {
        lines.Add(0, QStringLiteral("folder: "), folder.key());
        const QVariantMap files = ReadDictionary(folder.value(), folder.key());
        for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
            lines.Add(1, QStringLiteral("file: "), file.key());
            lines.Keys(ReadDictionary(file.value(), file.key()),
                       {{"Total", Kind::Integer},
                        {"Pulling", Kind::Integer},
                        {"CopiedFromOrigin", Kind::Integer},
                        {"Reused", Kind::Integer},
                        {"CopiedFromElsewhere", Kind::Integer},
                        {"Pulled", Kind::Integer},
                        {"BytesTotal", Kind::Integer},
                        {"BytesDone", Kind::Integer}},
                       2);
        }
    }
    return lines.Text();
}

QString EventItem::ItemStartedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"item"}, {"folder"}, {"type"}, {"action"}});
    return lines.Text();
}

QString EventItem::ItemFinishedText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    lines.Keys(values, {{"item"}, {"folder"}});
    const auto error = values.constFind(QStringLiteral("error"));
    if (error != values.constEnd()) {
        // A null error means the item finished without one.
        lines.Add(0, QStringLiteral("error: "),
                  IsNullValue(error.value()) ? QStringLiteral("null")
                                              : ReadText(error.value(), QStringLiteral("error")));
    }
    lines.Keys(values, {{"type"}, {"action"}});
    return lines.Text();
}

// Listen addresses: a title line per section, the URL parts of every address at one tab, also for
// the addresses inside the "wan" and "lan" lists.

namespace {

void AddressLines(Lines& lines, const QVariant& value, const QString& key)
{
    const QVariantMap address = ReadDictionary(value, key);
    for (const char* textKey : {"Fragment", "RawQuery", "Scheme", "Path", "RawPath"}) {
        const QString name = QString::fromLatin1(textKey);
        if (address.contains(name))
            lines.Add(1, name + QStringLiteral(": "), ReadText(address.value(name), name));
    }
    const auto user = address.constFind(QStringLiteral("User"));
    if (user != address.constEnd()) {
        if (IsNullValue(user.value()))
            lines.Add(1, QStringLiteral("User:"), QString());
        else
            lines.Add(1, QStringLiteral("User: "), ReadText(user.value(), QStringLiteral("User")));
    }
    lines.Keys(address, {{"ForceQuery", Kind::Boolean}, {"Host"}, {"Opaque"}}, 1);
}

} // namespace

QString EventItem::ListenAddressesChangedText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    const auto address = values.constFind(QStringLiteral("address"));
    if (address != values.constEnd()) {
        lines.Title(0, QStringLiteral("address: "));
        AddressLines(lines, address.value(), QStringLiteral("address"));
    }
    for (const QString& section : {QStringLiteral("wan"), QStringLiteral("lan")}) {
        const auto list = values.constFind(section);
        if (list == values.constEnd())
            continue;
        lines.Title(0, section + QStringLiteral(": "));
        for (const QVariant& element : ReadList(list.value(), section))
            AddressLines(lines, element, section);
    }
    return lines.Text();
}

// Change, index, login, start-up and state events.

QString EventItem::LocalChangeDetectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"action"}, {"folderID"}, {"label"}, {"path"}, {"type"}});
    return lines.Text();
}

QString EventItem::LocalIndexUpdatedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"folder"}, {"items", Kind::Integer}});
    return lines.Text();
}

QString EventItem::LoginAttemptText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"username"}, {"success", Kind::Boolean}});
    return lines.Text();
}

QString EventItem::RemoteChangeDetectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"type"}, {"action"}, {"path"}, {"label"}, {"folderID"}, {"modifiedBy"}});
    return lines.Text();
}

QString EventItem::RemoteDownloadProgressText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    const auto state = values.constFind(QStringLiteral("state"));
    if (state != values.constEnd()) {
        lines.Title(0, QStringLiteral("state: "));
        const QVariantMap files = ReadDictionary(state.value(), QStringLiteral("state"));
        for (auto file = files.constBegin(); file != files.constEnd(); ++file)
            lines.Add(1, file.key() + QStringLiteral(": "), QString::number(ReadInteger(file.value(), file.key())));
    }
    lines.Keys(values, {{"device"}, {"folder"}});
    return lines.Text();
}

QString EventItem::RemoteIndexUpdatedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"device"}, {"folder"}, {"items", Kind::Integer}});
    return lines.Text();
}

QString EventItem::StartingText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"home"}});
    return lines.Text();
}

QString EventItem::StartupCompleteText() const
{
    if (!hasData)
        return QString();
    Lines lines;
    lines.Keys(Data(), {{"myID"}});
    return lines.Text();
}

QString EventItem::StateChangedText() const
{
    if (!hasData)
        return QString();
    Lines lines;
    lines.Keys(Data(), {{"folder"}, {"from"}, {"duration", Kind::Real}, {"to"}});
    return lines.Text();
}

// Trace lines.

namespace {

const QChar kTab = QLatin1Char('\t');

// The value under a key as text, or the default when the key is absent.
QString TraceText(const QVariantMap& values, const char* key, const QString& absent = QString())
{
    const QString name = QString::fromLatin1(key);
    const auto found = values.constFind(name);
    return found == values.constEnd() ? absent : ReadText(found.value(), name);
}

// A required text: an absent key is a failure.
QString TraceRequired(const QVariantMap& values, const char* key)
{
    const QString name = QString::fromLatin1(key);
    const auto found = values.constFind(name);
    if (found == values.constEnd())
        throw NilObjectException(QStringLiteral("The event has no \"%1\".").arg(name), kNoData,
                                 QStringLiteral("missing value"));
    return ReadText(found.value(), name);
}

// A count field (label, then plain decimal digits), left out when the key is absent.
void TraceCount(QStringList& fields, const QVariantMap& values, const char* key, const QString& label)
{
    const QString name = QString::fromLatin1(key);
    const auto found = values.constFind(name);
    if (found != values.constEnd())
        fields.append(label + QString::number(ReadInteger(found.value(), name)));
}

QString TraceDeviceName(const QString& deviceID)
{
    return Configuration::GetInstance()->GetDeviceNameForID(deviceID);
}

QString TraceFolder(const QVariantMap& values)
{
    return QStringLiteral("folder: ") + TraceText(values, "folder", QStringLiteral("--"));
}

} // namespace

QStringList EventItem::TraceHead(const QString& name) const
{
    if (!time.isValid())
        throw NilObjectException(QStringLiteral("The %1 event has no time.").arg(EventTypeToText(type)), kNoTime,
                                 QStringLiteral("no time"));
    // The time of day in the zone the date carries (the offset of the daemon's time text).
    return {QString::number(globalID), time.toDateTime().toString(QStringLiteral("HH:mm:ss")), name};
}

QString EventItem::GetTST() const
{
    switch (qint64(type)) {
    case DeviceConnected: return TSTDeviceConnected();
    case DeviceDisconnected: return TSTDeviceDisconnected();
    case DevicePaused: return TSTDevicePaused();
    case DeviceRejected: return TSTDeviceRejected();
    case DeviceResumed: return TSTDeviceResumed();
    case DownloadProgress: return TSTDownloadProgress();
    case FolderCompletion: return TSTFolderCompletion();
    case FolderErrors: return TSTFolderErrors();
    case FolderRejected: return TSTFolderRejected();
    case FolderScanProgress: return TSTFolderScanProgress();
    case FolderSummary: return TSTFolderSummary();
    case ItemFinished: return TSTItemFinished();
    case ItemStarted: return TSTItemStarted();
    case RemoteDownloadProgress: return TSTRemoteDownloadProgress();
    case Starting: return TSTStarting();
    case StartupComplete: return TSTStartupComplete();
    case StateChanged: return TSTStateChanged();
    default: return QString();
    }
}

QString EventItem::TSTDeviceConnected() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("DeviceConnected"));
    fields << QStringLiteral("device: ") + TraceText(values, "deviceName")
           << QStringLiteral("id: ") + TraceText(values, "id")
           << QStringLiteral("address: ") + TraceText(values, "addr");
    return fields.join(kTab);
}

QString EventItem::TSTDeviceDisconnected() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("DeviceDisconnected"));
    const QString id = TraceText(values, "id");
    fields << QStringLiteral("device: ") + TraceDeviceName(id) << QStringLiteral("id: ") + id
           << QStringLiteral("reason: ") + TraceText(values, "error");
    return fields.join(kTab);
}

namespace {
// Paused and resumed read alike: the configured name only when there is one, then the ID.
QString PausedOrResumed(QStringList fields, const QVariantMap& values)
{
    const QString id = TraceText(values, "device");
    const QString name = TraceDeviceName(id);
    if (!name.isEmpty())
        fields << QStringLiteral("device: ") + name;
    fields << QStringLiteral("id: ") + id;
    return fields.join(kTab);
}
} // namespace

QString EventItem::TSTDevicePaused() const
{
    if (!hasData)
        return QString();
    return PausedOrResumed(TraceHead(QStringLiteral("DevicePaused")), Data());
}

QString EventItem::TSTDeviceResumed() const
{
    if (!hasData)
        return QString();
    return PausedOrResumed(TraceHead(QStringLiteral("DeviceResumed")), Data());
}

QString EventItem::TSTDeviceRejected() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("DeviceRejected"));
    fields << QStringLiteral("device: ") + TraceText(values, "device")
           << QStringLiteral("name: ") + TraceText(values, "name")
           << QStringLiteral("address: ") + TraceText(values, "address");
    return fields.join(kTab);
}

QString EventItem::TSTDownloadProgress() const
{
    if (!hasData)
        return QString();
    static const std::initializer_list<std::pair<const char*, const char*>> counters = {
        {"Total", "total: "},       {"Pulling", "pulling: "}, {"Pulled", "pulled: "},
        {"BytesTotal", "bT: "},     {"BytesDone", "bD: "},    {"CopiedFromOrigin", "cfo: "},
        {"Reused", "reused: "},     {"CopiedFromElsewhere", "cfe: "}};
    const QVariantMap& values = Data();
    QStringList lines{TraceHead(QStringLiteral("DownloadProgress")).join(kTab)};
    for (auto folder = values.constBegin(); folder != values.constEnd(); ++folder) {
        lines.append(QStringLiteral("\tfolder: ") + folder.key());
        const QVariantMap files = ReadDictionary(folder.value(), folder.key());
        for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
            const QVariantMap figures = ReadDictionary(file.value(), file.key());
            QString line = QStringLiteral("\t\tfile: ") + file.key();
            for (const auto& [key, label] : counters) {
                const QString name = QString::fromLatin1(key);
                const auto found = figures.constFind(name);
                if (found == figures.constEnd())
                    continue;
                line += QLatin1Char(' ') + QString::fromLatin1(label)
                        + QString::number(ReadInteger(found.value(), name));
            }
            lines.append(line);
        }
    }
    return lines.join(CR());
}

QString EventItem::TSTFolderCompletion() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("FolderCompletion"));
    fields << TraceFolder(values)
           << QStringLiteral("device: ") + TraceDeviceName(TraceText(values, "device"))
           << TraceText(values, "completion", QStringLiteral("--"));
    return fields.join(kTab);
}

QString EventItem::TSTFolderErrors() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("FolderErrors"));
    fields << TraceFolder(values);
    const auto errors = values.constFind(QStringLiteral("errors"));
    if (errors != values.constEnd()) {
        if (errors.value().typeId() != QMetaType::QVariantList)
            Refuse(QStringLiteral("errors"), QStringLiteral("a list"));
        for (const QVariant& entry : errors.value().toList()) {
            const QVariantMap error = ReadDictionary(entry, QStringLiteral("errors"));
            fields << QStringLiteral("path: ") + TraceText(error, "path", QStringLiteral("--"))
                   << QStringLiteral("error: ") + TraceText(error, "error", QStringLiteral("--"));
        }
    }
    return fields.join(kTab);
}

QString EventItem::TSTFolderRejected() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("FolderRejected"));
    const QString device = TraceText(values, "device");
    fields << TraceFolder(values) << TraceText(values, "folderLabel")
           << QStringLiteral("device: ") + TraceDeviceName(device) + QStringLiteral(" (") + device
                  + QLatin1Char(')');
    return fields.join(kTab);
}

QString EventItem::TSTFolderScanProgress() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("FolderScanProgress"));
    fields << TraceFolder(values);
    TraceCount(fields, values, "total", QStringLiteral("total: "));
    TraceCount(fields, values, "rate", QStringLiteral("rate: "));
    TraceCount(fields, values, "current", QStringLiteral("current: "));
    return fields.join(kTab);
}

QString EventItem::TSTFolderSummary() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("FolderSummary"));
    fields << TraceFolder(values);
    const auto found = values.constFind(QStringLiteral("summary"));
    if (found != values.constEnd()) {
        const QVariantMap summary = ReadDictionary(found.value(), QStringLiteral("summary"));
        TraceCount(fields, summary, "globalBytes", QStringLiteral("gb:"));
        TraceCount(fields, summary, "inSyncBytes", QStringLiteral("isb:"));
        TraceCount(fields, summary, "localBytes", QStringLiteral("lb:"));
        TraceCount(fields, summary, "needBytes", QStringLiteral("nb:"));
        fields << QStringLiteral("state: ") + TraceText(summary, "state", QStringLiteral("--"));
        TraceCount(fields, summary, "globalFiles", QStringLiteral("gf:"));
        TraceCount(fields, summary, "inSyncFiles", QStringLiteral("isf:"));
        TraceCount(fields, summary, "localFiles", QStringLiteral("lf:"));
        TraceCount(fields, summary, "needFiles", QStringLiteral("nf:"));
        TraceCount(fields, summary, "globalDeleted", QStringLiteral("gd:"));
        TraceCount(fields, summary, "localDeleted", QStringLiteral("ld:"));
        fields << QStringLiteral("invalid: ") + TraceText(summary, "invalid");
    }
    return fields.join(kTab);
}

namespace {
// Folder, item, type and action: the fields ItemStarted and ItemFinished share.
void ItemFields(QStringList& fields, const QVariantMap& values)
{
    fields << TraceFolder(values) << QStringLiteral("item: ") + TraceRequired(values, "item")
           << QStringLiteral("type: ") + TraceRequired(values, "type")
           << QStringLiteral("action: ") + TraceRequired(values, "action");
}
} // namespace

QString EventItem::TSTItemFinished() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("ItemFinished"));
    ItemFields(fields, values);
    const auto error = values.constFind(QStringLiteral("error"));
    if (error != values.constEnd()) {
        if (IsNullValue(error.value()))
            fields << QStringLiteral("error: null");
        else
            fields << QStringLiteral("error: ") + ReadText(error.value(), QStringLiteral("error"));
    }
    return fields.join(kTab);
}

QString EventItem::TSTItemStarted() const
{
    if (!hasData)
        return QString();
    QStringList fields = TraceHead(QStringLiteral("ItemStarted"));
    ItemFields(fields, Data());
    return fields.join(kTab);
}

QString EventItem::TSTRemoteDownloadProgress() const
{
    if (!hasData)
        return QString();
    QStringList fields = TraceHead(QStringLiteral("RemoteDownloadProgress"));
    fields << TraceFolder(Data());
    return fields.join(kTab);
}

// The two banners stand swapped, as the watcher has always shown them.
QString EventItem::TSTStarting() const
{
    return TraceHead(QStringLiteral("TAVRIND STARTUP COMPLETE")).join(kTab);
}

QString EventItem::TSTStartupComplete() const
{
    return TraceHead(QStringLiteral("TAVRIND IS STARTING")).join(kTab);
}

QString EventItem::TSTStateChanged() const
{
    if (!hasData)
        return QString();
    const QVariantMap& values = Data();
    QStringList fields = TraceHead(QStringLiteral("StateChanged"));
    fields << TraceFolder(values) << QStringLiteral("from: ") + TraceText(values, "from")
           << QStringLiteral("to: ") + TraceText(values, "to");
    return fields.join(kTab);
}

} // namespace tavrin
