/*
 * Filters daemon events and errors and writes them as text records to a text area and a log file.
 * The constructor registers with both sources; Update then splits each payload, ParseEvent drops
 * unwatched, repeated or idle/scanning events, and the rest go through EventTrace::GetTST. Every
 * record ends in Write, which looks at the two output switches. A failed file write switches the
 * file off and leaves the text area running. While text output is on, outputField has to be set
 * before the first record arrives.
 */
#include "tracking/EventTrace.h"
#include "tracking/EventTracker.h"

#include "base/TraceLog.h"
#include "common/DaemonTime.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "daemonclient/Errors.h"
#include "daemonclient/Events.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QVariantList>

#include <exception>
#include <utility>

#include <unistd.h>

namespace tavrin {

namespace {

// Feeds both public lists, the types through addAllEventTypes and the texts through the
// constructor, so one entry keeps the two in step. A type added here is watched by default and
// needs a case in EventTrace::GetTST to show a line.
const QList<std::pair<EventTypes, const char*>>& Defaults()
{
    static const QList<std::pair<EventTypes, const char*>> defaults = {
        {StateChanged, "State Changed"},
        {FolderSummary, "Folder Summary"},
        {FolderErrors, "Folder Errors"},
        {FolderCompletion, "Folder Completion"},
        {FolderScanProgress, "Folder Scan Progress"},
        {ItemFinished, "Item Finished"},
        {ItemStarted, "Item Started"},
        {DownloadProgress, "Download Progress"},
        {RemoteDownloadProgress, "Remote Download Progress"},
        {FolderRejected, "Folder Rejected"},
        {DeviceRejected, "Device Rejected"},
        {DeviceConnected, "Device Connected"},
        {DeviceDisconnected, "Device Disconnected"},
        {DevicePaused, "Device Paused"},
        {DeviceResumed, "Device Resumed"},
        {Starting, "tavrind Starting"},
        {StartupComplete, "tavrind Startup Complete"},
    };
    return defaults;
}

const QString kStars = QStringLiteral("****************");

QString DataText(const EventItem& item, const char* key)
{
    // A missing value counts as the empty text.
    return item.DataValue(QLatin1StringView(key)).toString();
}

// The error's date (the daemon time the errors poller publishes, or a plain date-time) as
// "YYYY-MM-DD HH:MM:SS" in its own offset; empty when it has none (a null "when" counts as none).
QString ErrorTime(const QVariant& when)
{
    // Stays invalid when the value is of neither type, a plain text for instance, and the return
    // then gives the empty text.
    QDateTime date;
    if (when.metaType() == QMetaType::fromType<DaemonTime>())
        date = when.value<DaemonTime>().toDateTime();
    else if (when.typeId() == QMetaType::QDateTime)
        date = when.toDateTime();
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

EventTracker::EventTracker()
{
    // The lists are filled before the two registrations, so a payload delivered from then on finds
    // the watched types in place.
    addAllEventTypes();
    for (const auto& entry : Defaults())
        typeStrings.append(QString::fromLatin1(entry.second));
    Events::GetInstance()->RegisterObserver(this);
    Errors::GetInstance()->RegisterObserver(this);
}

EventTracker::~EventTracker() = default;

void EventTracker::Update(const QVariantMap& payload)
{
    // The two keys are tested independently: a payload with both has its events written first,
    // then its errors.
    if (payload.contains(EventItem::PayloadKey()))
        ParseEvents(payload);
    if (payload.contains(QStringLiteral("errors")))
        ParseErrors(payload);
}

void EventTracker::ParseEvents(const QVariantMap& payload)
{
    // With both outputs off the batch is not even unpacked, so no rejection in it is noted as
    // seen.
    if (!textOutputActive && !fileOutputActive)
        return;
    const EventItemList events = EventItem::FromPayload(payload); // const: no copy of the shared list
    for (const EventItemPtr& item : events) {
        if (!item)
            continue;
        // One event that cannot be traced costs its own record, not the rest of the batch.
        try {
            ParseEvent(*item);
        } catch (const RuntimeException& error) {
            TraceLog::Write(QStringLiteral("EventTracker: event %1 not traced: %2")
                                .arg(QString::number(item->globalID), error.Message()));
        } catch (const std::exception& error) {
            TraceLog::Write(QStringLiteral("EventTracker: event %1 not traced: %2")
                                .arg(QString::number(item->globalID), QString::fromUtf8(error.what())));
        }
    }
}

void EventTracker::ParseEvent(const EventItem& item)
{
    // Done before the watch test, so a restart of the daemon forgets the old rejections even when
    // Starting itself is not watched.
    if (item.type == Starting) {
        rejectedFolders.clear();
        rejectedDevices.clear();
    }
    // An unwatched rejection returns here without being noted, so the same one can still be
    // written once its type is watched.
    if (!typeIsActive(item.type))
        return;
    switch (qint64(item.type)) {
    case StateChanged:
        if (IdleScanningChange(item))
            return;
        break;
    case FolderRejected: {
        if (!item.hasData)
            throw NilObjectException(QStringLiteral("The FolderRejected event has no data."));
        // Folder "docs" from device "ABC" gives the key "docsABC" and from "DEF" "docsDEF", so
        // each device's offer is written once.
        const QString key = DataText(item, "folder") + DataText(item, "device");
        if (rejectedFolders.contains(key))
            return;
        // Noted before the line is made: later repeats are dropped even if tracing this one
        // throws.
        rejectedFolders.insert(key, true);
        break;
    }
    case DeviceRejected: {
        if (!item.hasData)
            throw NilObjectException(QStringLiteral("The DeviceRejected event has no data."));
        const QString key = DataText(item, "device");
        if (rejectedDevices.contains(key))
            return;
        rejectedDevices.insert(key, true);
        break;
    }
    default:
        break;
    }
    outputText(item);
}

void EventTracker::ParseErrors(const QVariantMap& payload)
{
    if (!textOutputActive && !fileOutputActive)
        return;
    const QVariantList errors = payload.value(QStringLiteral("errors")).toList();
    for (const QVariant& entry : errors) {
        // An entry that is no map becomes an empty one and still gives a record, with an empty
        // time and the message "<unknown>".
        const QVariantMap error = entry.toMap();
        const QString time = error.contains(QStringLiteral("when")) ? ErrorTime(error.value(QStringLiteral("when")))
                                                                    : QString();
        const QString message = error.contains(QStringLiteral("message"))
                                    ? error.value(QStringLiteral("message")).toString()
                                    : QStringLiteral("<unknown>");
        Write(QStringLiteral("ERROR\t") + time + QStringLiteral("\tError: ") + message + CR());
    }
}

void EventTracker::outputText(const EventItem& item)
{
    // The trace text is complete before Write begins, so an exception from GetTST leaves both
    // outputs untouched.
    Write(EventTrace::GetTST(item) + CR());
}

void EventTracker::outputText(const QString& text)
{
    if (!textOutputActive && !fileOutputActive)
        return;
    const QString timeOfDay = now().toString(QStringLiteral("HH:mm:ss"));
    // A marker typed at 14:30:00 has four fields: stars, "14:30:00", stars, then the text.
    Write(kStars + QLatin1Char('\t') + timeOfDay + QLatin1Char('\t') + kStars + QLatin1Char('\t') + text + CR());
}

void EventTracker::Write(const QString& record)
{
    if (textOutputActive) {
        // Thrown before the file is reached, so without a text area the record goes to neither
        // output.
        if (!outputField)
            throw NilObjectException(QStringLiteral("The event tracker has no text area."));
        outputField(record);
    }
    if (fileOutputActive && streamOut) {
        const QByteArray bytes = record.toUtf8();
        // Compared in bytes, not characters, since UTF-8 may need several per character. A short
        // write counts as a failure just as an error does.
        if (streamOut->write(bytes) != bytes.size())
            FileWriteFailed();
    }
}

void EventTracker::FileWriteFailed()
{
    // Traced once: the switch goes off, so no later record tries the file again.
    TraceLog::Write(QStringLiteral("EventTracker: the event log %1 could not be written (%2); writing it is turned off")
                        .arg(fileOut, streamOut->errorString()));
    // Comes after the trace line, which still needs streamOut for its error text, and before the
    // callback, which then finds FileOutputActive() false.
    stopFileOutput();
    if (fileOutputStopped)
        fileOutputStopped();
}

bool EventTracker::IdleScanningChange(const EventItem& item)
{
    if (!item.hasData)
        throw NilObjectException(QStringLiteral("The StateChanged event has no data."));
    const QString from = DataText(item, "from");
    const QString to = DataText(item, "to");
    // The comparison is exact and works both ways; a change such as "idle" to "syncing" is not
    // matched and gets written.
    return (from == QLatin1String("scanning") && to == QLatin1String("idle"))
           || (from == QLatin1String("idle") && to == QLatin1String("scanning"));
}

bool EventTracker::typeIsActive(EventTypes type) const
{
    return watchedTypes.contains(type);
}

void EventTracker::addEventType(EventTypes type)
{
    watchedTypes.append(type);
}

void EventTracker::removeEventType(EventTypes type)
{
    // Takes out one entry only: addEventType does not look for duplicates, so a type added twice
    // stays watched until removed twice.
    watchedTypes.removeOne(type);
}

void EventTracker::addAllEventTypes()
{
    QList<EventTypes> types;
    for (const auto& entry : Defaults())
        types.append(entry.first);
    // Replaces the whole list, so earlier removals and duplicates are gone afterwards.
    watchedTypes = types;
}

void EventTracker::removeAllEventTypes()
{
    // Stops event records only; errors and markers do not pass the watch test.
    watchedTypes.clear();
}

void EventTracker::startFileOutput()
{
    fileOutputActive = true;
    if (fileOut.isEmpty())
        createOutputFile();
    if (fileOut.isEmpty()) {
        fileOutputActive = false;
        return;
    }
    // A second start while the log is open keeps the open file.
    if (streamOut)
        return;
    auto file = std::make_unique<QFile>(fileOut);
    // Opened from its folder's descriptor: a link at its name is replaced, never written through.
    const int fd = platform::PrivateFiles::OpenAppending(fileOut);
    // Unbuffered, so a full disk shows at the record that did not fit.
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        // The descriptor was obtained before the QFile tried to take it over, so a failed open
        // leaves it to be closed here.
        if (fd >= 0)
            ::close(fd);
        // Nothing is shown: the switch reads off and the next start takes the date anew.
        fileOutputActive = false;
        fileOut.clear();
        return;
    }
    // Set only after a successful open, so a non-null streamOut stands for an open log.
    streamOut = std::move(file);
}

void EventTracker::stopFileOutput()
{
    fileOutputActive = false;
    // Destroying the QFile closes the log; fileOut stays for the next start.
    streamOut.reset();
}

void EventTracker::createOutputFile()
{
    // Only builds the path from the clock's date; the file itself is opened by startFileOutput.
    const QString date = now().date().toString(QStringLiteral("yyyy-MM-dd"));
    fileOut = QDir(platform::SpecialFolders::Documents())
                  .filePath(QStringLiteral("tavrin-events-") + date + QStringLiteral(".txt"));
}

} // namespace tavrin
