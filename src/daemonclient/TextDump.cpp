/*
 * Formats the line ends and date-times that dumps share; an invalid time becomes an empty string.
 */
#include "daemonclient/TextDump.h"

#include "common/LocalizedConstants.h"

namespace tavrin {

QString TextDump::EndOfLine()
{
    return CR();
}

QString TextDump::DateTime(const DaemonTime& when)
{
    if (!when.isValid())
        return QString();
    return when.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace tavrin
