#pragma once

#include "base/LogEntry.h"
#include "base/SubjectInterface.h"

#include <QDateTime>
#include <QList>

namespace tavrin {

// The application log: every entry is kept in memory for the life of the process, copied to the
// system or debug log, and published to the observers as
// {"date", "severity", "message", "logEntryText"}.
class Logger : public SubjectInterface {
public:
    static Logger* GetInstance();
    // Tests only: drops the instance so the next GetInstance makes a fresh one.
    static void ResetForTests();

    // Dropped while the application is closing.
    void Log(const QDateTime& date, LogLevels severity, const QString& message);

    const QList<LogEntry>& Entries() const { return mLogs; }

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Logger"); }
    // Log() already drops entries while closing; what it accepted is always delivered.
    bool PublishesWhileClosing() const override { return true; }

private:
    Logger() = default;
    QList<LogEntry> mLogs;
};

} // namespace tavrin
