// The event records' lines in the event trace: above the configuration client, whose device
// names they show.
#include "tracking/EventTrace.h"

#include "events/EventItem.h"

#include "config/client/Configuration.h"
#include "events/EventItemValues.h"

#include <QStringList>

namespace tavrin {

using namespace eventvalues;

// Trace lines.

namespace {

// Separates the fields of a line; TSTDownloadProgress also joins its first line with it and writes
// its indenting tabs into the texts themselves.
const QChar kTab = QLatin1Char('\t');

// The value under a key as text, or the default when the key is absent.
QString TraceText(const QVariantMap& values, const char* key, const QString& absent = QString())
{
    const QString name = QString::fromLatin1(key);
    const auto found = values.constFind(name);
    // Only an absent key takes the default: a key that is present goes to ReadText whatever its
    // value. Without a given default the label stands alone, as in "reason: " with nothing after
    // it.
    return found == values.constEnd() ? absent : ReadText(found.value(), name);
}

// A required text: an absent key is a failure.
QString TraceRequired(const QVariantMap& values, const char* key)
{
    const QString name = QString::fromLatin1(key);
    const auto found = values.constFind(name);
    // Thrown before anything is returned, so the whole line is lost, not one field. With no "item"
    // key the message reads: The event has no "item".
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
    // An absent count leaves no placeholder, so later fields move up and have to be found by
    // label, not by position. With total 500 and current 20 but no rate, a scan line ends in
    // "total: 500" and "current: 20".
    if (found != values.constEnd())
        fields.append(label + QString::number(ReadInteger(found.value(), name)));
}

// Looks the name up when the line is made, so a line shows the name configured at that moment, not
// one stored with the event.
QString TraceDeviceName(const QString& deviceID)
{
    return Configuration::GetInstance()->GetDeviceNameForID(deviceID);
}

// Shows the folder value as the event carries it, with no lookup in the configuration; an absent
// key reads "folder: --".
QString TraceFolder(const QVariantMap& values)
{
    return QStringLiteral("folder: ") + TraceText(values, "folder", QStringLiteral("--"));
}

} // namespace

// Starts the field list that the formatters extend. An event with globalID 42 at 09:05:07 gives
// "42", "09:05:07" and the name passed in. The name is a parameter because Starting and
// StartupComplete pass a banner instead of their type name.
QStringList EventTrace::TraceHead(const EventItem& event, const QString& name)
{
    if (!event.time.isValid())
        throw NilObjectException(QStringLiteral("The %1 event has no time.").arg(EventTypeToText(event.type)), kNoTime,
                                 QStringLiteral("no time"));
    // The time of day in the zone the date carries (the offset of the daemon's time text).
    return {QString::number(event.globalID), event.time.toDateTime().toString(QStringLiteral("HH:mm:ss")), name};
}

// Picks the formatter by type and nothing more: whether a type is watched, or a rejection already
// shown, is settled in EventTracker before the call. Exceptions from the formatters pass through
// to the caller.
QString EventTrace::GetTST(const EventItem& event)
{
    // A new event type needs a case here as well as its formatter; until then it falls to the
    // default and yields the empty text without any failure.
    switch (qint64(event.type)) {
    case DeviceConnected: return TSTDeviceConnected(event);
    case DeviceDisconnected: return TSTDeviceDisconnected(event);
    case DevicePaused: return TSTDevicePaused(event);
    case DeviceRejected: return TSTDeviceRejected(event);
    case DeviceResumed: return TSTDeviceResumed(event);
    case DownloadProgress: return TSTDownloadProgress(event);
    case FolderCompletion: return TSTFolderCompletion(event);
    case FolderErrors: return TSTFolderErrors(event);
    case FolderRejected: return TSTFolderRejected(event);
    case FolderScanProgress: return TSTFolderScanProgress(event);
    case FolderSummary: return TSTFolderSummary(event);
    case ItemFinished: return TSTItemFinished(event);
    case ItemStarted: return TSTItemStarted(event);
    case RemoteDownloadProgress: return TSTRemoteDownloadProgress(event);
    case Starting: return TSTStarting(event);
    case StartupComplete: return TSTStartupComplete(event);
    case StateChanged: return TSTStateChanged(event);
    default: return QString();
    }
}

// The device name comes from the event itself, unlike in TSTDeviceDisconnected, which has to ask
// the configuration for it.
QString EventTrace::TSTDeviceConnected(const EventItem& event)
{
    // Tested before TraceHead, here and in the other formatters that need data: an event with
    // neither data nor time gives the empty text instead of throwing for the time.
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("DeviceConnected"));
    fields << QStringLiteral("device: ") + TraceText(values, "deviceName")
           << QStringLiteral("id: ") + TraceText(values, "id")
           << QStringLiteral("address: ") + TraceText(values, "addr");
    return fields.join(kTab);
}

QString EventTrace::TSTDeviceDisconnected(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("DeviceDisconnected"));
    // Read once, as it serves both as the key of the name lookup and as the "id: " field. An
    // absent ID is looked up as the empty text.
    const QString id = TraceText(values, "id");
    fields << QStringLiteral("device: ") + TraceDeviceName(id) << QStringLiteral("id: ") + id
           << QStringLiteral("reason: ") + TraceText(values, "error");
    return fields.join(kTab);
}

namespace {
// Paused and resumed read alike: the configured name only when there is one, then the ID.
QString PausedOrResumed(QStringList fields, const QVariantMap& values)
{
    // These two types carry the ID under "device", where DeviceConnected and DeviceDisconnected
    // have it under "id".
    const QString id = TraceText(values, "device");
    const QString name = TraceDeviceName(id);
    // The line has five fields with a configured name (the head's three, "device: " and "id: ")
    // and four without one, so the ID is the last field in both cases.
    if (!name.isEmpty())
        fields << QStringLiteral("device: ") + name;
    fields << QStringLiteral("id: ") + id;
    return fields.join(kTab);
}
} // namespace

QString EventTrace::TSTDevicePaused(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    // The head is made before the call, so the shared function receives finished fields and
    // differs for the two types only in the name they hold.
    return PausedOrResumed(TraceHead(event, QStringLiteral("DevicePaused")), event.Data());
}

QString EventTrace::TSTDeviceResumed(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    return PausedOrResumed(TraceHead(event, QStringLiteral("DeviceResumed")), event.Data());
}

QString EventTrace::TSTDeviceRejected(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("DeviceRejected"));
    // Nothing is looked up here: the "device" value is shown as it comes, and the name is the one
    // the event carries.
    fields << QStringLiteral("device: ") + TraceText(values, "device")
           << QStringLiteral("name: ") + TraceText(values, "name")
           << QStringLiteral("address: ") + TraceText(values, "address");
    return fields.join(kTab);
}

// Builds one text of several lines: the head, then one line per folder, each followed by a line
// per file. The maps iterate in key order, so folders and files come out sorted by key, not in the
// order of arrival.
QString EventTrace::TSTDownloadProgress(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    // The order of the pairs is the order on the line, and each label ends in the space before its
    // number. A file with only Total 12 and Pulled 4 ends in " total: 12 pulled: 4".
    static const std::initializer_list<std::pair<const char*, const char*>> counters = {
        {"Total", "total: "},       {"Pulling", "pulling: "}, {"Pulled", "pulled: "},
        {"BytesTotal", "bT: "},     {"BytesDone", "bD: "},    {"CopiedFromOrigin", "cfo: "},
        {"Reused", "reused: "},     {"CopiedFromElsewhere", "cfe: "}};
    const QVariantMap& values = event.Data();
    QStringList lines{TraceHead(event, QStringLiteral("DownloadProgress")).join(kTab)};
    for (auto folder = values.constBegin(); folder != values.constEnd(); ++folder) {
        // Added before the files are read, so a folder with an empty file map still shows its own
        // line.
        lines.append(QStringLiteral("\tfolder: ") + folder.key());
        const QVariantMap files = ReadDictionary(folder.value(), folder.key());
        for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
            const QVariantMap figures = ReadDictionary(file.value(), file.key());
            QString line = QStringLiteral("\t\tfile: ") + file.key();
            for (const auto& [key, label] : counters) {
                const QString name = QString::fromLatin1(key);
                const auto found = figures.constFind(name);
                // A missing counter is passed over, not shown as zero; a file without any of them
                // keeps just its name.
                if (found == figures.constEnd())
                    continue;
                line += QLatin1Char(' ') + QString::fromLatin1(label)
                        + QString::number(ReadInteger(found.value(), name));
            }
            lines.append(line);
        }
    }
    // Joined without a line end after the last line: EventTracker adds that one, and so writes the
    // whole block as a single record.
    return lines.join(CR());
}

QString EventTrace::TSTFolderCompletion(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("FolderCompletion"));
    // The completion has no label, so it is known by its place as the last field; "--" holds that
    // place when the key is absent.
    fields << TraceFolder(values)
           << QStringLiteral("device: ") + TraceDeviceName(TraceText(values, "device"))
           << TraceText(values, "completion", QStringLiteral("--"));
    return fields.join(kTab);
}

QString EventTrace::TSTFolderErrors(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("FolderErrors"));
    fields << TraceFolder(values);
    // No "errors" key is accepted, and the line then ends with the folder.
    const auto errors = values.constFind(QStringLiteral("errors"));
    if (errors != values.constEnd()) {
        // The type is checked first because toList() turns a value it cannot convert into an empty
        // list, which would read as a folder without errors. A null under the key is refused too,
        // unlike an absent key.
        if (errors.value().typeId() != QMetaType::QVariantList)
            Refuse(QStringLiteral("errors"), QStringLiteral("a list"));
        for (const QVariant& entry : errors.value().toList()) {
            // Each error adds two fields to the same line: with two errors it has eight, the
            // head's three, the folder, and two pairs of path and error.
            const QVariantMap error = ReadDictionary(entry, QStringLiteral("errors"));
            fields << QStringLiteral("path: ") + TraceText(error, "path", QStringLiteral("--"))
                   << QStringLiteral("error: ") + TraceText(error, "error", QStringLiteral("--"));
        }
    }
    return fields.join(kTab);
}

QString EventTrace::TSTFolderRejected(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("FolderRejected"));
    const QString device = TraceText(values, "device");
    // The label field has no caption and stays as an empty field when absent, so the line has six
    // fields in every case. The device shows both name and ID, as in "device: Laptop (ABC)".
    fields << TraceFolder(values) << TraceText(values, "folderLabel")
           << QStringLiteral("device: ") + TraceDeviceName(device) + QStringLiteral(" (") + device
                  + QLatin1Char(')');
    return fields.join(kTab);
}

QString EventTrace::TSTFolderScanProgress(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("FolderScanProgress"));
    fields << TraceFolder(values);
    // Each of the three counts appears only when its key is present, in this fixed order.
    TraceCount(fields, values, "total", QStringLiteral("total: "));
    TraceCount(fields, values, "rate", QStringLiteral("rate: "));
    TraceCount(fields, values, "current", QStringLiteral("current: "));
    return fields.join(kTab);
}

QString EventTrace::TSTFolderSummary(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("FolderSummary"));
    fields << TraceFolder(values);
    // The figures sit one level down, in the "summary" dictionary, while the folder is a key of
    // the event itself. Without a summary the line ends after the folder.
    const auto found = values.constFind(QStringLiteral("summary"));
    if (found != values.constEnd()) {
        const QVariantMap summary = ReadDictionary(found.value(), QStringLiteral("summary"));
        // These labels have no space after the colon, so 1024 global bytes read "gb:1024".
        TraceCount(fields, summary, "globalBytes", QStringLiteral("gb:"));
        TraceCount(fields, summary, "inSyncBytes", QStringLiteral("isb:"));
        TraceCount(fields, summary, "localBytes", QStringLiteral("lb:"));
        TraceCount(fields, summary, "needBytes", QStringLiteral("nb:"));
        // State and invalid are texts and keep their fields when the key is absent, state with
        // "--" and invalid with nothing after its label, while the counts around them drop out.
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
    // Item, type and action are required: one missing key throws and no line is made. Only the
    // folder may be absent, shown as "--".
    fields << TraceFolder(values) << QStringLiteral("item: ") + TraceRequired(values, "item")
           << QStringLiteral("type: ") + TraceRequired(values, "type")
           << QStringLiteral("action: ") + TraceRequired(values, "action");
}
} // namespace

QString EventTrace::TSTItemFinished(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("ItemFinished"));
    ItemFields(fields, values);
    // Three outcomes are kept apart: no key adds no field, a null value adds "error: null", and
    // other values add their text.
    const auto error = values.constFind(QStringLiteral("error"));
    if (error != values.constEnd()) {
        // The null test has to precede ReadText, so that a null is written as a word and not
        // handed over to be read as text.
        if (IsNullValue(error.value()))
            fields << QStringLiteral("error: null");
        else
            fields << QStringLiteral("error: ") + ReadText(error.value(), QStringLiteral("error"));
    }
    return fields.join(kTab);
}

QString EventTrace::TSTItemStarted(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    QStringList fields = TraceHead(event, QStringLiteral("ItemStarted"));
    // Nothing is added after the shared fields; an "error" key is looked for only in
    // TSTItemFinished.
    ItemFields(fields, event.Data());
    return fields.join(kTab);
}

QString EventTrace::TSTRemoteDownloadProgress(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    QStringList fields = TraceHead(event, QStringLiteral("RemoteDownloadProgress"));
    // Only the folder is read; whatever else the event carries does not appear on the line.
    fields << TraceFolder(event.Data());
    return fields.join(kTab);
}

// The two banners stand swapped, as the watcher has always shown them.
QString EventTrace::TSTStarting(const EventItem& event)
{
    // The banner takes the place of the type name, so the line is the head's three fields alone.
    // An event without a valid time still throws in TraceHead.
    return TraceHead(event, QStringLiteral("TAVRIND STARTUP COMPLETE")).join(kTab);
}

QString EventTrace::TSTStartupComplete(const EventItem& event)
{
    return TraceHead(event, QStringLiteral("TAVRIND IS STARTING")).join(kTab);
}

QString EventTrace::TSTStateChanged(const EventItem& event)
{
    if (!event.hasData)
        return QString();
    const QVariantMap& values = event.Data();
    QStringList fields = TraceHead(event, QStringLiteral("StateChanged"));
    // Writes whatever pair of states it is given; EventTracker drops the changes between scanning
    // and idle before it asks for a line.
    fields << TraceFolder(values) << QStringLiteral("from: ") + TraceText(values, "from")
           << QStringLiteral("to: ") + TraceText(values, "to");
    return fields.join(kTab);
}

} // namespace tavrin
