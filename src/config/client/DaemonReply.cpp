#include "config/client/DaemonReply.h"

#include "common/ConnectionSettings.h"

#include "daemonclient/DaemonHttpReply.h"

namespace tavrin {

DaemonReply::DaemonReply(const DaemonHttpReply* reply)
{
    mHasStatus = reply->hasStatus();
    if (mHasStatus) {
        mStatus = reply->status();
        mBody = reply->body();
    } else {
        mFailure = RuntimeException(reply->errorString(), int(reply->error()), QStringLiteral("no answer"));
    }
}

DaemonHttp::Request DaemonReply::PrepareRequest(const QUrl& url, int transferTimeoutMs)
{
    DaemonHttp::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"},
                       {"Content-Type", "application/json"},
                       {"X-API-Key", mAPIKey.toUtf8()}};
    request.transferTimeoutMs = transferTimeoutMs;
    return request;
}

RuntimeException DaemonReply::InvalidUtf8Failure()
{
    return RuntimeException(kInvalidUtf8Message, kInvalidUtf8Error, QStringLiteral("invalid UTF-8"));
}

} // namespace tavrin
