#pragma once

#include <QDateTime>
#include <QMetaType>

namespace tavrin {

// A daemon time to the nanosecond: the date and time of its whole second, in the fixed offset
// that the daemon wrote, and the nanoseconds of its fraction. QDateTime alone keeps milliseconds,
// which loses the daemon's digits and makes short intervals 0.
//
// This is the form in which the daemon clients hold and publish their times ("time" of an event,
// "when" of an error, "at" of a connection sample, the status "startTime"). A QVariant holding one
// converts to QDateTime (to the millisecond) for readers that only show the date.
class DaemonTime {
public:
    // No time: isValid() is false.
    DaemonTime() = default;
    // The date-time's own milliseconds become the nanoseconds.
    DaemonTime(const QDateTime& dateTime); // NOLINT: a QDateTime is a daemon time to the millisecond
    // The whole second of dateTime (its milliseconds are dropped) and the nanoseconds 0..999,999,999;
    // a value outside that range gives no time.
    DaemonTime(const QDateTime& dateTime, int nanosecond);

    static DaemonTime CurrentTime();

    bool isValid() const { return mSecond.isValid(); }
    // The date-time to the millisecond (the fraction truncated), in the time's own offset.
    QDateTime toDateTime() const;
    // The date-time of the whole second, in the time's own offset.
    const QDateTime& wholeSecond() const { return mSecond; }
    int nanosecond() const { return mNanosecond; }
    int offsetFromUtc() const { return mSecond.offsetFromUtc(); }

    // The seconds from this time to a later one (negative when it is earlier), nanoseconds included.
    // Both times must be valid.
    double secondsTo(const DaemonTime& later) const;

    // Times are equal when they are the same instant, whatever their offsets.
    bool operator==(const DaemonTime& other) const;
    bool operator!=(const DaemonTime& other) const { return !(*this == other); }
    bool operator<(const DaemonTime& other) const;

private:
    QDateTime mSecond;
    int mNanosecond = 0;
};

} // namespace tavrin

Q_DECLARE_METATYPE(tavrin::DaemonTime)
