#pragma once

#include "ui/activity/ActivityTypes.h"
#include "ui/widgets/ListItem.h"

#include <QDateTime>
#include <QString>

namespace tavrin {

class EventItem;

// One activity row: a daemon event of five kinds, a daemon error report or an application log
// entry, with its time, a one-line text, a detail text and its kind.
class ActivityListItem : public ListItem {
public:
    // The stored time (invalid: none).
    QDateTime Time() const { return mTime; }
    // Stores the time and derives TimeString, SQLTimeText and SortTime; an invalid date stands
    // for "now" in the derived values while Time() stays invalid.
    void SetTime(const QDateTime& time);

    // These fill rowText, expandedText and Type from the event's data; they neither set the time
    // nor add the row anywhere. An event without data throws NilObjectException, a value of the
    // wrong kind RuntimeException.
    virtual void MakeDeviceConnectedActivity(const EventItem& event);
    virtual void MakeDeviceDisconnectedActivity(const EventItem& event);
    virtual void MakeFolderErrorsActivity(const EventItem& event);
    virtual void MakeItemFinishedActivity(const EventItem& event);
    virtual void MakeItemStartedActivity(const EventItem& event);

    QDateTime mTime;
    QString TimeString;
    qint64 SortTime = 0;
    QString SQLTimeText;
    ActivityTypes Type = ActivityTypes::None;
};

} // namespace tavrin
