#pragma once

#include "events/EventDictionary.h"
#include "ui/widgets/ListItem.h"

#include <QVariantMap>

#include <functional>
#include <optional>

namespace tavrin {

// A row of the folder lists: the folder's configuration entry and what the list shows or
// tracks of it. The folder list controller builds and updates it.
class FolderListItem : public ListItem {
public:
    // Four lines "Label: ", "ID: ", "Path: ", "Type: " joined by the platform line ending, as
    // the row's tip text (TipText).
    virtual void SetExpandedText();

    // A download progress of this folder was seen in the last 30 seconds. Writing true records
    // one now; writing false changes nothing (the flag ends by itself).
    bool CurrentlyDownloading() const;
    void SetCurrentlyDownloading(bool value);
    // The same for another device downloading from this folder.
    bool CurrentlyUploading() const;
    void SetCurrentlyUploading(bool value);
    // Downloading or uploading.
    bool CurrentlySyncing() const;
    // The folder was paused: no transfer goes on in it, so both flags end now.
    void EndTransfers();

    // The clock of the transfer flags: milliseconds on the monotonic clock, which the wall clock's
    // steps (by the user or a time service) do not move. Tests replace it (nullptr restores the
    // monotonic clock).
    static qint64 Now();
    static void SetClockForTests(std::function<qint64()> clock);

    QVariantMap data;              // the folder's configuration entry under the daemon's keys
    QString ErrorMessage;          // the folder's last error
    QString id;
    bool InSync = false;
    QString Label;
    std::optional<qint64> LastDownloadProgressEvent;       // by Now()
    std::optional<qint64> LastRemoteDownloadProgressEvent; // by Now()
    // The status dot the folder list last drew for this folder (a picture name); empty before the
    // first drawing. A change that leaves the dot as drawn needs no repaint.
    QString PaintedDot;
    QString Path;
    bool Paused = false;
    // Paused by this application, and the daemon has not said "paused" yet: a state it reports
    // meanwhile was sent before the pause.
    bool PauseUnconfirmed = false;
    // Resumed by this application, and the daemon has said no word but "paused" since: that word
    // was sent before the resume.
    bool ResumeUnconfirmed = false;
    QString PausedReason;
    QString State;                 // the daemon's state word
    EventDictionary Summary;       // data of the folder's last summary event
    QString Type;

protected:
    // The four tip lines, each value written out as a tip draws it.
    QString TipText() const;
};

} // namespace tavrin
