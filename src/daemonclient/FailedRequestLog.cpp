/*
 * Keeps one shared record of requests that ended without an answer and turns it into two log lines
 * per silence. Note feeds it each outcome; SilenceBegan fixes the start and address and writes the
 * first line, and SilenceEnded writes the second and empties the record. Until a silence has been
 * told, an answer empties the record; after that only SilenceEnded or the test reset does.
 */
#include "daemonclient/FailedRequestLog.h"

#include "daemonclient/DaemonHttpReply.h"
#include "platform/DebugLog.h"

#include <chrono>

namespace tavrin {

namespace {
// Where a request went, without its query: IDs and paths in a query are the user's own.
QString Place(const QUrl& url)
{
    return url.host() + QLatin1Char(':') + QString::number(url.port());
}

// Rounds to the nearest second, and a negative span counts as 0: 1499 ms gives "1 s", 1500 ms
// gives "2 s".
QString Seconds(qint64 ms)
{
    return QString::number((qMax<qint64>(ms, 0) + 500) / 1000) + QStringLiteral(" s");
}
} // namespace

FailedRequestLog& FailedRequestLog::Get()
{
    static FailedRequestLog log;
    return log;
}

qint64 FailedRequestLog::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Once the silence is told, an answer leaves the record alone, because SilenceEnded still needs
// its count and start.
void FailedRequestLog::Note(const DaemonHttpReply& reply, const QByteArray& method)
{
    FailedRequestLog& log = Get();
    if (!reply.hasStatus())
        log.Failed(reply, method);
    else if (log.mFailures > 0 && !log.mTold)
        log = FailedRequestLog(); // an answer ends what failed before: no silence
}

void FailedRequestLog::ResetForTests()
{
    Get() = FailedRequestLog();
}

void FailedRequestLog::Failed(const DaemonHttpReply& reply, const QByteArray& method)
{
    ++mFailures;
    // Requests finish in a different order than they were sent, so the send time is worked back
    // from the duration. One sent at 1000 that fails at 9000 replaces one sent at 3000 that failed
    // at 5000.
    const qint64 sentAt = NowMs() - reply.tookMs();
    if (mFirstSentAtMs >= 0 && mFirstSentAtMs <= sentAt)
        return;
    mFirstSentAtMs = sentAt;
    mFirstUrl = reply.url();
    mFirstWhat = QString::fromLatin1(method) + QLatin1Char(' ') + reply.url().path() + QStringLiteral(": ")
                 + reply.errorString();
}

void FailedRequestLog::SilenceBegan(const QUrl& statusUrl, qint64 statusSentAtMs)
{
    FailedRequestLog& log = Get();
    if (log.mTold)
        return;
    log.mTold = true;
    // Counted from the earliest unanswered request; named after the first that failed, whose
    // cause is known, or else after the status request.
    const qint64 now = NowMs();
    // -1 means that no request has failed since the record was last emptied.
    const bool failed = log.mFirstSentAtMs >= 0;
    // The earlier send time wins: with a failure sent at 4000, a status request at 2500 and now at
    // 12000, the silence is 9500 ms, written as "10 s".
    log.mSilentSinceMs = failed && statusSentAtMs >= 0 ? qMin(log.mFirstSentAtMs, statusSentAtMs)
                         : failed                      ? log.mFirstSentAtMs
                         : statusSentAtMs >= 0         ? statusSentAtMs
                                                       : now;
    log.mSilentUrl = failed ? log.mFirstUrl : statusUrl;
    // Nothing failed and nothing answered: the requests still wait.
    const QString what = failed ? log.mFirstWhat : QStringLiteral("GET ") + statusUrl.path() + QStringLiteral(": still waiting");
    platform::DebugLog::Write(QStringLiteral("[DaemonHttp] no answer from the daemon at ") + Place(log.mSilentUrl)
                              + QStringLiteral(" for ") + Seconds(now - log.mSilentSinceMs) + QStringLiteral(": ")
                              + what);
}

void FailedRequestLog::SilenceEnded()
{
    FailedRequestLog& log = Get();
    if (!log.mTold)
        return;
    const QString lasted = Seconds(NowMs() - log.mSilentSinceMs);
    platform::DebugLog::Write(
        QStringLiteral("[DaemonHttp] the daemon at ") + Place(log.mSilentUrl) + QStringLiteral(" answers again, after ")
        + (log.mFailures == 0 ? lasted + QStringLiteral(" without an answer")
                              : QString::number(log.mFailures)
                                    + (log.mFailures == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"))
                                    + QStringLiteral(" without an answer in ") + lasted));
    // Clears the told flag and the count together, so the next silence is told anew and counted
    // from zero.
    log = FailedRequestLog();
}

} // namespace tavrin
