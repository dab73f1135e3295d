/*
 * Turns one daemon event into the texts of an activity row. Each Make method reads the members it
 * shows, puts a fallback in place of absent or null ones, and sets the one-line text, the kind and
 * a multi-line detail text; a container where a text belongs throws. The time is set separately
 * through SetTime, which keeps the formatted texts of the last second in a static cache shared by
 * all items. That cache has no lock, so the calls belong on one thread.
 */
#include "ui/activity/ActivityListItem.h"

#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "common/Validators.h"
#include "events/EventItem.h"
#include "ui/widgets/Extensions.h"

#include <QLocale>
#include <QStringBuilder>
#include <QStringList>
#include <QVariantList>

#include <cstdlib>
#include <limits>

namespace tavrin {

namespace {

// Shown in place of a member that is absent or null, so the row can still be made.
const QString kUnknown = QStringLiteral("<unknown>");

// Called first by the methods that need the whole map, so an event without data throws before any
// field of the item changes.
const QVariantMap& DataOf(const EventItem& event)
{
    if (!event.hasData)
        throw NilObjectException(QStringLiteral("The event has no data"));
    return event.Data();
}

// The text of a value; the default when it is absent (invalid) or null. Containers are no text.
template <typename Key>
QString TextOfValue(const QVariant& value, const Key& key, const QString& fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    // Only these four container kinds are refused. Numbers and booleans reach toString, so 42
    // becomes "42".
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QVariantHash:
    case QMetaType::QStringList:
        throw RuntimeException(QStringLiteral("The event value \"%1\" is not a text").arg(QString(key)));
    default:
        return value.toString();
    }
}

// The text under the key; the default when the key is absent or null.
QString Text(const QVariantMap& data, const QString& key, const QString& fallback = kUnknown)
{
    // An absent key yields an invalid QVariant, which takes the fallback just as a null does.
    return TextOfValue(data.value(key), key, fallback);
}

// The same, read from the event's data member by member: the file events of a busy daemon come
// by the hundred a second and only these few members are shown.
QString Text(const EventItem& event, const char* key, const QString& fallback = kUnknown)
{
    return TextOfValue(event.DataValue(QLatin1StringView(key)), QLatin1StringView(key), fallback);
}

// The counterpart of DataOf for methods that read single members and do without the whole map.
void RequireData(const EventItem& event)
{
    if (!event.hasData)
        throw NilObjectException(QStringLiteral("The event has no data"));
}

// Puts the platform's line ending between the lines and none after the last.
QString Lines(const QStringList& lines)
{
    return lines.join(Extensions::ToText(Extensions::EndOfLine::Platform));
}

} // namespace

// Takes the sort key in whole seconds, then reuses or rebuilds the two texts. A time 1500 ms after
// the epoch gives SortTime 1; a following one at 1900 ms gives 1 too and takes the cached texts,
// since neither format shows milliseconds.
void ActivityListItem::SetTime(const QDateTime& time)
{
    mTime = time;
    const QDateTime t = time.isValid() ? time : QDateTime::currentDateTime();
    SortTime = t.toMSecsSinceEpoch() / 1000;
    // A busy daemon's events come by the hundred within one second, and each conversion to local
    // time asks the system for its time zone again: the texts of the last second are kept.
    struct SecondTexts {
        // No time can yield this value after the division by 1000, so the first call fills the
        // cache.
        qint64 second = std::numeric_limits<qint64>::min();
        QLocale locale;
        QByteArray zone;
        // Tells an unset TZ from an empty one, which the byte array alone would not: a null array
        // compares equal to an empty text.
        bool hasZone = false;
        QString shortText;
        QString sqlText;
    };
    static SecondTexts last;
    // Compared without copies: this runs for every file event.
    const QLocale locale;
    // On Unix-like systems local time follows this variable, so a change of it has to drop the
    // cached texts.
    const char* zone = std::getenv("TZ");
    const bool sameZone = zone ? last.hasZone && last.zone == zone : !last.hasZone;
    // Times before 1970 rebuild on every call, because the division rounds toward zero: -500 ms
    // and 500 ms both give second 0.
    if (last.second != SortTime || last.locale != locale || !sameZone || t.toMSecsSinceEpoch() < 0) {
        const QDateTime local = t.toLocalTime();
        last.second = SortTime;
        last.locale = locale;
        // A copy, because the pointer from getenv may not survive a later change of the
        // environment.
        last.zone = zone;
        last.hasZone = zone != nullptr;
        // The short form follows the user's locale and fills the list's time column; the fixed
        // form below is the tip of that column.
        last.shortText = QLocale().toString(local, QLocale::ShortFormat);
        last.sqlText = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    TimeString = last.shortText;
    SQLTimeText = last.sqlText;
}

void ActivityListItem::MakeDeviceConnectedActivity(const EventItem& event)
{
    const QVariantMap& data = DataOf(event);
    const QString name = Text(data, QStringLiteral("deviceName"));
    const QString addr = Text(data, QStringLiteral("addr"));
    const QString id = Text(data, QStringLiteral("id"));
    rowText = QStringLiteral("Device ") + qwrap(name) + QStringLiteral(" connected ") + pwrap(addr);
    Type = ActivityTypes::DeviceConnected;
    expandedText = Lines({QStringLiteral("Device Connected"), QStringLiteral("Device Name: ") + qwrap(name),
                          QStringLiteral("Device ID: ") + splitDeviceID(id), QStringLiteral("Device Address: ") + addr});
}

void ActivityListItem::MakeDeviceDisconnectedActivity(const EventItem& event)
{
    const QVariantMap& data = DataOf(event);
    // Falls back to an empty text instead of the placeholder, so the row text can leave the name
    // out altogether.
    const QString name = Text(data, QStringLiteral("deviceName"), QString());
    const QString error = Text(data, QStringLiteral("error"));
    const QString id = Text(data, QStringLiteral("id"));
    const QString reason = pwrap(QStringLiteral("Error: ") + error);
    rowText = name.isEmpty() ? QStringLiteral("Device was disconnnected. ") + reason
                             : QStringLiteral("Device ") + qwrap(name) + QStringLiteral(" was disconnnected. ") + reason;
    Type = ActivityTypes::DeviceDisconnected;
    expandedText = Lines({QStringLiteral("Device Disconnected"), QStringLiteral("Device ID: ") + splitDeviceID(id),
                          QStringLiteral("Error: ") + error});
}

// Collects the detail lines while counting the errors. One error with both members gives four
// lines (heading, folder, error, path) and the count "1 error". The item's fields are set only
// after the loop, so a malformed entry throws and leaves the item as it was.
void ActivityListItem::MakeFolderErrorsActivity(const EventItem& event)
{
    const QVariantMap& data = DataOf(event);
    const QString folder = Text(data, QStringLiteral("folder"));
    QStringList lines{QStringLiteral("Folder Errors"), QStringLiteral("folder ") + qwrap(folder)};
    // Stays empty when the event has no errors member; an empty list gives "0 errors" instead.
    QString count;
    const auto it = data.constFind(QStringLiteral("errors"));
    if (it != data.constEnd()) {
        // The member may be absent, but once present it has to be a list.
        if (it->typeId() != QMetaType::QVariantList)
            throw RuntimeException(QStringLiteral("The folder errors are not a list"));
        const QVariantList errors = it->toList();
        count = errors.size() == 1 ? QStringLiteral("1 error") : QString::number(errors.size()) + QStringLiteral(" errors");
        for (const QVariant& element : errors) {
            if (element.typeId() != QMetaType::QVariantMap)
                throw RuntimeException(QStringLiteral("A folder error is not a dictionary"));
            const QVariantMap error = element.toMap();
            // Both parts are optional: an entry with only a path adds one line, and an entry with
            // neither adds none but is still counted above.
            if (error.contains(QStringLiteral("error")))
                lines.append(QStringLiteral("Error: ") + Text(error, QStringLiteral("error")));
            if (error.contains(QStringLiteral("path")))
                lines.append(QStringLiteral("Path: ") + qwrap(Text(error, QStringLiteral("path"))));
        }
    }
    rowText = QStringLiteral("Folder Error: folder ") + qwrap(folder) + QStringLiteral(" ") + pwrap(count);
    Type = ActivityTypes::FolderErrors;
    expandedText = Lines(lines);
}

// One event type yields two kinds of row: an error member that is present and not null makes a
// FileError, otherwise the row is a FileFinished.
void ActivityListItem::MakeItemFinishedActivity(const EventItem& event)
{
    RequireData(event);
    const QString item = Text(event, "item");
    const QString folder = Text(event, "folder");
    const QString action = Text(event, "action");
    const QString type = Text(event, "type");
    const QVariant error = event.DataValue(QLatin1StringView("error"));
    if (error.isValid() && !error.isNull()) {
        rowText = QStringLiteral("File Error: ") + qwrap(item) + QStringLiteral(" in folder ") + qwrap(folder);
        Type = ActivityTypes::FileError;
        expandedText = Lines({QStringLiteral("File Error"), QStringLiteral("File Name: ") + qwrap(item),
                              QStringLiteral("Error: ") + Text(event, "error"),
                              QStringLiteral("Type: ") + type, QStringLiteral("Action: ") + action,
                              QStringLiteral("Folder: ") + qwrap(folder)});
        return;
    }
    // Built in one go, each name written out once: a busy daemon's file events come by the
    // hundred a second.
    const QString shownItem = qwrap(item);
    const QString shownFolder = qwrap(folder);
    // With QStringBuilder the % operators form one expression, which is turned into a string in a
    // single allocation on assignment.
    rowText = QStringLiteral("File Finished: ") % shownItem % QStringLiteral(" in folder ") % shownFolder;
    Type = ActivityTypes::FileFinished;
    // The same separator that Lines uses, fetched once for the four places below.
    const QString end = Extensions::ToText(Extensions::EndOfLine::Platform);
    expandedText = QStringLiteral("File Finished") % end % QStringLiteral("File Name: ") % shownItem % end
                   % QStringLiteral("Type: ") % type % end % QStringLiteral("Action: ") % action % end
                   % QStringLiteral("Folder: ") % shownFolder;
}

// Built like the success branch of MakeItemFinishedActivity; no error member is looked at, and the
// type line is labelled "File Type".
void ActivityListItem::MakeItemStartedActivity(const EventItem& event)
{
    RequireData(event);
    const QString item = Text(event, "item");
    const QString folder = Text(event, "folder");
    const QString action = Text(event, "action");
    const QString type = Text(event, "type");
    const QString shownItem = qwrap(item);
    const QString shownFolder = qwrap(folder);
    rowText = QStringLiteral("File Started: ") % shownItem % QStringLiteral(" in folder ") % shownFolder;
    Type = ActivityTypes::FileStarted;
    const QString end = Extensions::ToText(Extensions::EndOfLine::Platform);
    expandedText = QStringLiteral("File Started") % end % QStringLiteral("File Name: ") % shownItem % end
                   % QStringLiteral("File Type: ") % type % end % QStringLiteral("Action: ") % action % end
                   % QStringLiteral("Folder: ") % shownFolder;
}

} // namespace tavrin
