/*
 * Turns the build's ISO date text into a local date and time, with 1970 as fallback.
 */
#include "base/BuildInfo.h"

#ifndef TAVRIN_BUILD_DATE
#define TAVRIN_BUILD_DATE "1970-01-01T00:00:00"
#endif

namespace tavrin {

QDateTime BuildInfo::BuildDate()
{
    QDateTime date = QDateTime::fromString(QStringLiteral(TAVRIN_BUILD_DATE), Qt::ISODate);
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

} // namespace tavrin
