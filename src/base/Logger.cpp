/*
 * Makes the single log on first use and passes each accepted entry to the system or debug log,
 * then to memory, then to the observers.
 */
#include "base/Logger.h"

#include "base/App.h"

#include <memory>

namespace tavrin {

namespace {
std::unique_ptr<Logger>& instanceSlot()
{
    static std::unique_ptr<Logger> instance;
    return instance;
}
} // namespace

Logger* Logger::GetInstance()
{
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new Logger());
    return slot.get();
}

void Logger::ResetForTests()
{
    // Cleared first, as App::logging would dangle once the slot frees the instance; a pointer to
    // another logger is kept.
    if (App::logging == instanceSlot().get())
        App::logging = nullptr;
    instanceSlot().reset();
}

void Logger::Log(const QDateTime& date, LogLevels severity, const QString& message)
{
    if (App::IsClosing)
        return;
    LogEntry entry;
    entry.mDate = date;
    entry.mSeverity = severity;
    entry.mMessage = message;
    entry.LogToSystem();
    // Stored before the observers are told, so one that reads Entries() already finds this entry.
    mLogs.append(entry);

    QVariantMap payload;
    payload.insert(QStringLiteral("date"), date);
    payload.insert(QStringLiteral("severity"), static_cast<qint64>(severity));
    payload.insert(QStringLiteral("message"), message);
    payload.insert(QStringLiteral("logEntryText"), entry.GetTextRepresentation());
    NotifyObservers(payload);
}

} // namespace tavrin
