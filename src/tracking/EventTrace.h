#pragma once

#include <QString>
#include <QStringList>

namespace tavrin {

class EventItem;

// The one-line trace form of an event record: TAB-separated fields, the head (globalID, the time
// of day in the event's own offset, the type name) then the type's labelled fields;
// DownloadProgress adds indented lines per folder and file. Device IDs are shown with the
// configured device names. Types without a formatter give the empty text, and so does every
// formatter but Starting and StartupComplete for an event without data. A value that cannot be
// read throws (NilObjectException, MalformedEventException): no partial line.
class EventTrace {
public:
    EventTrace() = delete;

    static QString GetTST(const EventItem& event);

    // Trace formatters, by event type.
    static QString TSTDeviceConnected(const EventItem& event);
    static QString TSTDeviceDisconnected(const EventItem& event);
    static QString TSTDevicePaused(const EventItem& event);
    static QString TSTDeviceRejected(const EventItem& event);
    static QString TSTDeviceResumed(const EventItem& event);
    static QString TSTDownloadProgress(const EventItem& event);
    static QString TSTFolderCompletion(const EventItem& event);
    static QString TSTFolderErrors(const EventItem& event);
    static QString TSTFolderRejected(const EventItem& event);
    static QString TSTFolderScanProgress(const EventItem& event);
    static QString TSTFolderSummary(const EventItem& event);
    static QString TSTItemFinished(const EventItem& event);
    static QString TSTItemStarted(const EventItem& event);
    static QString TSTRemoteDownloadProgress(const EventItem& event);
    static QString TSTStarting(const EventItem& event);
    static QString TSTStartupComplete(const EventItem& event);
    static QString TSTStateChanged(const EventItem& event);

private:
    // globalID, the time of day and the given name: the first three fields of a trace line.
    static QStringList TraceHead(const EventItem& event, const QString& name);
};

} // namespace tavrin
