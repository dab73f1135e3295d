#pragma once

#include "daemonclient/DaemonHttp.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

namespace tavrin {

// One daemon request's outcome. An answer with any HTTP status has a status and its whole body;
// a request that got none (refused, reset, timed out, cut short) has an error instead.
class DaemonHttpReply : public QObject {
    Q_OBJECT
public:
    ~DaemonHttpReply() override;

    bool isFinished() const { return mFinished; }
    bool hasStatus() const { return mStatus > 0; }
    int status() const { return mStatus; }
    const QByteArray& body() const { return mBody; }
    // The answer was longer than the request's bound: body() holds its first bytes only.
    bool isCut() const { return mCut; }
    QNetworkReply::NetworkError error() const { return mError; }
    const QString& errorString() const { return mErrorString; }
    const QUrl& url() const { return mUrl; }
    // Some of the request went out before it failed (timed out or cut while waiting): the daemon
    // may have acted on it. False when it failed before a byte was sent (refused, not vouched for).
    bool requestSent() const { return mRequestSent; }
    // Why the connection check (DaemonTrust's) held the request back from what listens on the
    // daemon's port, so that nothing of it went out; "" when it did not.
    const QString& heldBack() const { return mHeldBack; }
    // How long a request that got no answer took, from its start to its failure, in ms.
    qint64 tookMs() const { return mTookMs; }

    // Ends the request without a finished() signal.
    void abort();

signals:
    void finished();

private:
    friend class DaemonHttp;
    explicit DaemonHttpReply(const QUrl& url, QObject* parent);

    QUrl mUrl;
    // What was sent, kept for one resend after the daemon's key or port changed under us; its body
    // is what curl sends from.
    DaemonHttp::Request mRequest;
    bool mResent = false;
    QByteArray mBody;
    int mStatus = 0;
    QNetworkReply::NetworkError mError = QNetworkReply::NoError;
    QString mErrorString;
    // Why the connection check held the request back, when it did.
    QString mHeldBack;
    bool mFinished = false;
    bool mHeadersEnded = false;
    bool mRequestSent = false;
    qint64 mTookMs = 0;
    qsizetype mMostBodyBytes = 0;
    bool mCut = false;
    void* mHandle = nullptr;
    void* mHeaders = nullptr;
};

} // namespace tavrin
