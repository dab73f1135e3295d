#pragma once

#include "base/LogLevels.h"

#include <QDateTime>
#include <QString>

namespace tavrin {

// One entry of the application log.
class LogEntry {
public:
    // Now, INFORMATIONAL, empty message.
    LogEntry();

    // "yyyy-MM-dd HH:mm:ss [LABEL]: message", the date in its own time zone.
    QString GetTextRepresentation() const;
    // Copies the entry to the system log (severities 0-5, prefixed "VOZIVODUV ") or, while
    // debugging is on, to the debug log (6-8, as label, ": ", message). Nothing while system
    // logging is off.
    void LogToSystem() const;

    QDateTime mDate;
    LogLevels mSeverity = LogLevels::INFORMATIONAL;
    QString mMessage;
};

} // namespace tavrin
