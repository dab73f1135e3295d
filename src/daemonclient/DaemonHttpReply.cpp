/*
 * Ends a daemon request early, on request or on deletion, leaving a cancelled outcome without
 * emitting finished().
 */
#include "daemonclient/DaemonHttpReply.h"

#include "daemonclient/DaemonHttp.h"

namespace tavrin {

DaemonHttpReply::DaemonHttpReply(const QUrl& url, QObject* parent) : QObject(parent), mUrl(url) {}

DaemonHttpReply::~DaemonHttpReply()
{
    abort();
}

void DaemonHttpReply::abort()
{
    if (mHandle)
        DaemonHttp::Abandon(this);
    // A reply that already finished keeps its own error, so a late or repeated abort() doesn't
    // overwrite it.
    if (!mFinished) {
        mFinished = true;
        mError = QNetworkReply::OperationCanceledError;
        mErrorString = QStringLiteral("Operation canceled");
    }
}

} // namespace tavrin
