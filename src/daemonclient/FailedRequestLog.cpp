#include "daemonclient/FailedRequestLog.h"

#include "daemonclient/DaemonHttpReply.h"
#include "platform/DebugLog.h"

#include <QUrl>

namespace tavrin {

namespace {
// Where a request went, without its query: IDs and paths in a query are the user's own.
QString Place(const QUrl& url)
{
    return url.host() + QLatin1Char(':') + QString::number(url.port());
}
} // namespace

FailedRequestLog& FailedRequestLog::Get()
{
    static FailedRequestLog log;
    return log;
}

void FailedRequestLog::Note(const DaemonHttpReply& reply, const QByteArray& method)
{
    FailedRequestLog& log = Get();
    if (!reply.hasStatus())
        log.Failed(reply, method);
    else if (log.mFailing)
        log.Answered(reply);
}

void FailedRequestLog::ResetForTests()
{
    Get() = FailedRequestLog();
}

void FailedRequestLog::Failed(const DaemonHttpReply& reply, const QByteArray& method)
{
    ++mFailures;
    if (mFailing)
        return;
    mFailing = true;
    mSince.start();
    platform::DebugLog::Write(QStringLiteral("[DaemonHttp] no answer from the daemon at ") + Place(reply.url())
                              + QStringLiteral(": ") + QString::fromLatin1(method) + QLatin1Char(' ')
                              + reply.url().path() + QStringLiteral(": ") + reply.errorString());
}

void FailedRequestLog::Answered(const DaemonHttpReply& reply)
{
    platform::DebugLog::Write(QStringLiteral("[DaemonHttp] the daemon at ") + Place(reply.url())
                              + QStringLiteral(" answers again, after ") + QString::number(mFailures)
                              + (mFailures == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"))
                              + QStringLiteral(" without an answer in ")
                              + QString::number((mSince.elapsed() + 500) / 1000) + QStringLiteral(" s"));
    mFailing = false;
    mFailures = 0;
}

} // namespace tavrin
