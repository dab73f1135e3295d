#pragma once

#include "common/EventTypes.h"
#include "base/ObserverInterface.h"
#include "events/EventItem.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tavrin {

// Turns the daemon's event stream and error list into trace records for the event watcher: each
// watched event as its trace line, each daemon error as an "ERROR" record, and marker records
// typed by the user. Records go to two outputs switched on their own: the watcher's text area
// (outputField) and the day's event log "tavrin-events-YYYY-MM-DD.txt" in Documents, appended to.
// A scanning<->idle change is not written; a rejected folder-and-device pair and a rejected
// device are written once until the daemon's next Starting event.
class EventTracker : public ObserverInterface {
public:
    // Registers with the event stream, then with the errors poller.
    EventTracker();
    ~EventTracker() override;

    // Appends one record to the text area. The window sets it before any payload can arrive.
    std::function<void(const QString& record)> outputField;
    bool textOutputActive = true;
    bool FileOutputActive() const { return fileOutputActive; }
    // Called when a failed write turned file output off, so the switch can show it.
    std::function<void()> fileOutputStopped;

    // The default watched types and their display texts, index for index.
    QList<EventTypes> watchedTypes;
    QStringList typeStrings;

    // Tests only: the clock that dates markers and the event log's name.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    void Update(const QVariantMap& payload) override;
    void ParseEvents(const QVariantMap& payload);
    void ParseErrors(const QVariantMap& payload);

    // The event record: its trace line and the line end, to the outputs that are on.
    void outputText(const EventItem& item);
    // A marker record holding the text; nothing when both outputs are off.
    void outputText(const QString& text);

    static bool IdleScanningChange(const EventItem& item);
    bool typeIsActive(EventTypes type) const;
    void addEventType(EventTypes type);
    void removeEventType(EventTypes type);
    void addAllEventTypes();
    void removeAllEventTypes();

    // File output on: makes the file name from today's date when there is none, opens it for
    // appending; an open failure turns file output off again and forgets the name.
    void startFileOutput();
    // File output off; the file name is kept, so the next start appends to the same file.
    void stopFileOutput();
    void createOutputFile();
    // The event log's path; empty before createOutputFile.
    QString FilePath() const { return fileOut; }

private:
    QString fileOut;
    bool fileOutputActive = false;
    QHash<QString, bool> rejectedDevices;
    QHash<QString, bool> rejectedFolders;
    std::unique_ptr<QFile> streamOut;

    // The file is unbuffered: each record reaches the system, or fails, as it is written.
    void Write(const QString& record);
    void FileWriteFailed();
    void ParseEvent(const EventItem& item);
};

} // namespace tavrin
