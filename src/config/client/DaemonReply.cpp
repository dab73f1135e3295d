#include "config/client/DaemonReply.h"

#include "common/ConnectionSettings.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace tavrin {

DaemonReply::DaemonReply(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    mHasStatus = status.isValid();
    if (mHasStatus) {
        mStatus = status.toInt();
        mBody = reply->readAll();
    } else {
        mFailure = RuntimeException(reply->errorString(), int(reply->error()), QStringLiteral("no answer"));
    }
}

void DaemonReply::PrepareRequest(QNetworkRequest& request, int transferTimeoutMs)
{
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-API-Key", mAPIKey.toUtf8());
    request.setTransferTimeout(transferTimeoutMs);
}

RuntimeException DaemonReply::InvalidUtf8Failure()
{
    return RuntimeException(kInvalidUtf8Message, kInvalidUtf8Error, QStringLiteral("invalid UTF-8"));
}

} // namespace tavrin
