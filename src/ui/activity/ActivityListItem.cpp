#include "ui/activity/ActivityListItem.h"

#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "common/Validators.h"
#include "events/EventItem.h"
#include "ui/widgets/Extensions.h"

#include <QLocale>
#include <QStringList>
#include <QVariantList>

namespace tavrin {

namespace {

const QString kUnknown = QStringLiteral("<unknown>");

const QVariantMap& DataOf(const EventItem& event)
{
    if (!event.hasData)
        throw NilObjectException(QStringLiteral("The event has no data"));
    return event.Data();
}

// The text under the key; the default when the key is absent or null. Containers are no text.
QString Text(const QVariantMap& data, const QString& key, const QString& fallback = kUnknown)
{
    const auto it = data.constFind(key);
    if (it == data.constEnd() || it->isNull())
        return fallback;
    switch (it->typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QVariantHash:
    case QMetaType::QStringList:
        throw RuntimeException(QStringLiteral("The event value \"%1\" is not a text").arg(key));
    default:
        return it->toString();
    }
}

QString Lines(const QStringList& lines)
{
    return lines.join(Extensions::ToText(Extensions::EndOfLine::Platform));
}

} // namespace

void ActivityListItem::SetTime(const QDateTime& time)
{
    mTime = time;
    const QDateTime t = time.isValid() ? time : QDateTime::currentDateTime();
    TimeString = QLocale().toString(t.toLocalTime(), QLocale::ShortFormat);
    SQLTimeText = t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    SortTime = t.toMSecsSinceEpoch() / 1000;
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

void ActivityListItem::MakeFolderErrorsActivity(const EventItem& event)
{
    const QVariantMap& data = DataOf(event);
    const QString folder = Text(data, QStringLiteral("folder"));
    QStringList lines{QStringLiteral("Folder Errors"), QStringLiteral("folder ") + qwrap(folder)};
    QString count;
    const auto it = data.constFind(QStringLiteral("errors"));
    if (it != data.constEnd()) {
        if (it->typeId() != QMetaType::QVariantList)
            throw RuntimeException(QStringLiteral("The folder errors are not a list"));
        const QVariantList errors = it->toList();
        count = errors.size() == 1 ? QStringLiteral("1 error") : QString::number(errors.size()) + QStringLiteral(" errors");
        for (const QVariant& element : errors) {
            if (element.typeId() != QMetaType::QVariantMap)
                throw RuntimeException(QStringLiteral("A folder error is not a dictionary"));
            const QVariantMap error = element.toMap();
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

void ActivityListItem::MakeItemFinishedActivity(const EventItem& event)
{
    const QVariantMap& data = DataOf(event);
    const QString item = Text(data, QStringLiteral("item"));
    const QString folder = Text(data, QStringLiteral("folder"));
    const QString action = Text(data, QStringLiteral("action"));
    const QString type = Text(data, QStringLiteral("type"));
    const auto error = data.constFind(QStringLiteral("error"));
    if (error != data.constEnd() && !error->isNull()) {
        rowText = QStringLiteral("File Error: ") + qwrap(item) + QStringLiteral(" in folder ") + qwrap(folder);
        Type = ActivityTypes::FileError;
        expandedText = Lines({QStringLiteral("File Error"), QStringLiteral("File Name: ") + qwrap(item),
                              QStringLiteral("Error: ") + Text(data, QStringLiteral("error")),
                              QStringLiteral("Type: ") + type, QStringLiteral("Action: ") + action,
                              QStringLiteral("Folder: ") + qwrap(folder)});
        return;
    }
    rowText = QStringLiteral("File Finished: ") + qwrap(item) + QStringLiteral(" in folder ") + qwrap(folder);
    Type = ActivityTypes::FileFinished;
    expandedText = Lines({QStringLiteral("File Finished"), QStringLiteral("File Name: ") + qwrap(item),
                          QStringLiteral("Type: ") + type, QStringLiteral("Action: ") + action,
                          QStringLiteral("Folder: ") + qwrap(folder)});
}

void ActivityListItem::MakeItemStartedActivity(const EventItem& event)
{
    const QVariantMap& data = DataOf(event);
    const QString item = Text(data, QStringLiteral("item"));
    const QString folder = Text(data, QStringLiteral("folder"));
    const QString action = Text(data, QStringLiteral("action"));
    const QString type = Text(data, QStringLiteral("type"));
    rowText = QStringLiteral("File Started: ") + qwrap(item) + QStringLiteral(" in folder ") + qwrap(folder);
    Type = ActivityTypes::FileStarted;
    expandedText = Lines({QStringLiteral("File Started"), QStringLiteral("File Name: ") + qwrap(item),
                          QStringLiteral("File Type: ") + type, QStringLiteral("Action: ") + action,
                          QStringLiteral("Folder: ") + qwrap(folder)});
}

} // namespace tavrin
