/*
 * Cuts a wait to the time the program has left, counted from a timer started at load, and words
 * the one that expired.
 */
#include "support/HangGuard.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>

namespace {

// Started as the program is loaded, before its first test.
const QElapsedTimer programStart = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
}();

qint64 limitMs()
{
    // Unset or not a number reads as 0, and Ms then cuts nothing.
    static const qint64 limit = qEnvironmentVariableIntValue(HangGuard::kLimitVariable) * qint64(1000);
    return limit;
}

} // namespace

int HangGuard::Ms(int askedMs)
{
    if (limitMs() <= 0)
        return askedMs;
    // With a limit of 120 s and 50 s gone, 120000 - 30000 - 50000 leaves 40000, so a wait of 60000
    // is cut to that.
    const qint64 left = limitMs() - kMarginMs - programStart.elapsed();
    return int(std::clamp<qint64>(left, 0, askedMs));
}

int HangGuard::Step(const QDeadlineTimer& deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 50));
}

QByteArray HangGuard::Expired(const char* waitedFor, int ms, const char* said)
{
    QByteArray words = "'" + QByteArray(waitedFor) + "' did not hold within the wait's "
        + QByteArray::number(ms / 1000.0, 'f', ms % 1000 ? 1 : 0) + " s";
    if (said && *said)
        words += " (" + QByteArray(said) + ')';
    return words;
}
