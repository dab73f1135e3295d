#pragma once

#include "common/DaemonTime.h"

#include <QString>

namespace tavrin {

// Reads one of the daemon's RFC 3339 time texts ("2021-03-05T14:07:09.123456789+02:00").
// The date must stand at the start and be followed by "T"; the time of day is read whether or not a
// fraction follows the seconds, and the fraction whatever follows it (the daemon drops the fraction
// at whole seconds and may write "Z"). The result keeps the text's fixed offset ("Z" or no offset:
// UTC). A part that is not found counts as 0; a text without a date gives no time (invalid).
// The fraction is kept to the nanosecond; digits beyond the ninth are dropped.
DaemonTime DateFromString(const QString& text);

// Writes a date in the daemon's form with the date's own fields and offset: year (four digits at
// least), month, day, "T", hours, minutes, seconds, the fraction without trailing zeros (none at
// all for a whole second; up to nine digits) and the offset as sign, hours, ":" and minutes. Reads
// back with DateFromString to the same instant. An invalid date throws NilObjectException.
QString DateToText(const DaemonTime& date);

} // namespace tavrin
