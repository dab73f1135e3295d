/*
 * Copies the outcome of a finished request out of the reply, so that callers can branch on
 * HasStatus without touching the reply again.
 */
#include "config/client/DaemonReply.h"

#include "daemonclient/DaemonHttpReply.h"

namespace tavrin {

DaemonReply::DaemonReply(const DaemonHttpReply* reply)
{
    mHasStatus = reply->hasStatus();
    mRequestSent = reply->requestSent();
    if (mHasStatus) {
        mStatus = reply->status();
        mBody = reply->body();
    } else {
        // On this path the status stays 0 and the body empty.
        mFailure = RuntimeException(reply->errorString(), int(reply->error()), QStringLiteral("no answer"));
    }
}

RuntimeException DaemonReply::InvalidUtf8Failure()
{
    return RuntimeException(kInvalidUtf8Message, kInvalidUtf8Error, QStringLiteral("invalid UTF-8"));
}

} // namespace tavrin
