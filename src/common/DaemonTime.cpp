/*
 * Keeps a time as a whole second plus a separate nanosecond count, and converts, subtracts and
 * orders such pairs. Both constructors strip the milliseconds from mSecond, and the other methods
 * rely on that: the fraction lives in mNanosecond alone and is never counted twice. Input that a
 * constructor rejects leaves the members at their defaults, which is the invalid time.
 */
#include "common/DaemonTime.h"

#include <limits>

namespace tavrin {

namespace {

constexpr int kNanosecondsPerSecond = 1000000000;
constexpr int kNanosecondsPerMillisecond = 1000000;

// Readers that only show a date ask the QVariant for a QDateTime.
[[maybe_unused]] const bool kConverterRegistered =
    QMetaType::registerConverter<DaemonTime, QDateTime>(&DaemonTime::toDateTime);

QDateTime WholeSecondOf(const QDateTime& dateTime)
{
    const int millisecond = dateTime.time().msec();
    return millisecond == 0 ? dateTime : dateTime.addMSecs(-millisecond);
}

} // namespace

DaemonTime::DaemonTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return;
    mSecond = WholeSecondOf(dateTime);
    mNanosecond = dateTime.time().msec() * kNanosecondsPerMillisecond;
}

DaemonTime::DaemonTime(const QDateTime& dateTime, int nanosecond)
{
    if (!dateTime.isValid() || nanosecond < 0 || nanosecond >= kNanosecondsPerSecond)
        return;
    mSecond = WholeSecondOf(dateTime);
    mNanosecond = nanosecond;
}

DaemonTime DaemonTime::CurrentTime()
{
    return DaemonTime(QDateTime::currentDateTime());
}

QDateTime DaemonTime::toDateTime() const
{
    if (!isValid())
        return QDateTime();
    return mSecond.addMSecs(mNanosecond / kNanosecondsPerMillisecond);
}

double DaemonTime::secondsTo(const DaemonTime& later) const
{
    // From 9.999999999 s to 10.000000001 s this gives 1 second and -999999998 nanoseconds, which
    // add up to 2 nanoseconds below.
    const qint64 seconds = mSecond.secsTo(later.mSecond);
    const qint64 nanoseconds = qint64(later.mNanosecond) - mNanosecond;
    // Counted in whole nanoseconds while they fit 64 bits (some 290 years), so that a span of a few
    // nanoseconds across a second boundary loses nothing to rounding.
    constexpr qint64 kMaxExactSeconds = std::numeric_limits<qint64>::max() / kNanosecondsPerSecond - 1;
    // Beyond this range the product could overflow; the bound's "- 1" leaves room for adding the
    // nanosecond difference.
    if (seconds > -kMaxExactSeconds && seconds < kMaxExactSeconds)
        return double(seconds * kNanosecondsPerSecond + nanoseconds) / kNanosecondsPerSecond;
    return double(seconds) + double(nanoseconds) / kNanosecondsPerSecond;
}

bool DaemonTime::operator==(const DaemonTime& other) const
{
    if (!isValid() || !other.isValid())
        return isValid() == other.isValid();
    return mSecond == other.mSecond && mNanosecond == other.mNanosecond;
}

bool DaemonTime::operator<(const DaemonTime& other) const
{
    // An invalid time sorts before every valid one, and two invalid times are equal, so the order
    // stays consistent with operator==.
    if (!isValid() || !other.isValid())
        return !isValid() && other.isValid();
    if (mSecond != other.mSecond)
        return mSecond < other.mSecond;
    return mNanosecond < other.mNanosecond;
}

} // namespace tavrin
