/*
 * Turns a log entry into text and sends it to the system's logs. The entry is stamped when it is
 * made, not when it is written. LogToSystem picks one destination by severity, and LogLevelLabel
 * gives the tag for the text form and the debug log.
 */
#include "base/LogEntry.h"

#include "common/ConnectionSettings.h"
#include "platform/DebugLog.h"
#include "platform/SystemLog.h"

namespace tavrin {

QString LogLevelLabel(LogLevels level)
{
    switch (level) {
    case LogLevels::EMERGENCY: return QStringLiteral("[EMERGENCY]");
    case LogLevels::ALERT: return QStringLiteral("[ALERT]");
    case LogLevels::CRITICAL: return QStringLiteral("[CRITICAL]");
    case LogLevels::ERROR: return QStringLiteral("[ERROR]");
    case LogLevels::WARNING: return QStringLiteral("[WARNING]");
    case LogLevels::NOTICE: return QStringLiteral("[NOTICE]");
    case LogLevels::INFORMATIONAL: return QStringLiteral("[INFORMATIONAL]");
    case LogLevels::DEBUG: return QStringLiteral("[DEBUG]");
    case LogLevels::SUCCESS: return QStringLiteral("[SUCCESS]");
    }
    // Reached by a number that matches no enumerator; there is no default case above.
    return QStringLiteral("[UNKNOWN]");
}

LogEntry::LogEntry() : mDate(QDateTime::currentDateTime()) {}

QString LogEntry::GetTextRepresentation() const
{
    return mDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + LogLevelLabel(mSeverity)
           + QStringLiteral(": ") + mMessage;
}

void LogEntry::LogToSystem() const
{
    if (!mSystemLoggingEnabled)
        return;
    const qint64 level = static_cast<qint64>(mSeverity);
    // Levels 0 to 5 go to the system log as 1000 to 1005, so 3 is written as 1003. Other levels
    // reach the debug log, and only while debugging is on.
    if (level >= 0 && level <= 5) {
        platform::SystemLog::Write(int(1000 + level), QStringLiteral("VOZIVODUV ") + mMessage);
        return;
    }
    if (mDebuggingEnabled)
        platform::DebugLog::Write(LogLevelLabel(mSeverity) + QStringLiteral(": ") + mMessage);
}

} // namespace tavrin
