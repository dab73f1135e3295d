#pragma once

#include "common/DaemonTime.h"

#include <QString>
#include <QtGlobal>

namespace tavrin {

// Bytes per second between two readings of a byte counter: the difference of the counts over the
// time between the dates, to the nanosecond. Equal or reversed dates give 0 (there is no rate over
// no time). An invalid date throws NilObjectException.
double CalculateBandwidth(const DaemonTime& earlier, const DaemonTime& later, qint64 earlierBytes,
                          qint64 laterBytes);

// A rate in bytes per second as a bit rate with decimal units, two decimals at most:
// 1250 -> "10 Kbps", 0 -> "0 bps". A value at a threshold takes that unit; rounding comes after.
QString BandwidthDisplay(double bytesPerSecond);

// A byte count with decimal units, two decimals at most; below one million bytes in kilobytes:
// 500 -> "0.5 KB", 1536000 -> "1.54 MB", 999999 -> "1000 KB".
QString DataDisplay(double bytes);

} // namespace tavrin
