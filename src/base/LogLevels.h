#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// Severity of an application-log entry. Values 0-5 are the system log's levels emergency to
// notice; 6-8 only ever reach the debug log.
enum class LogLevels : qint64 {
    EMERGENCY = 0,
    ALERT = 1,
    CRITICAL = 2,
    ERROR = 3,
    WARNING = 4,
    NOTICE = 5,
    INFORMATIONAL = 6,
    DEBUG = 7,
    SUCCESS = 8,
};

// The label in brackets, such as "[ERROR]"; a value outside the enumeration gives "[UNKNOWN]".
QString LogLevelLabel(LogLevels level);

} // namespace tavrin
