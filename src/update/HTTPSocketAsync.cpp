/*
 * Runs one GET at a time on the shared network manager and gathers the reply in memory or in a
 * file. start checks the address and sends the request, take stores each piece as it arrives, and
 * onFinished decides between a page, a file and an error. A running request is dropped through
 * Disconnect. mReply and mGeneration mark what is current: handlers ignore a reply that is not
 * mReply, and a delayed error from an older generation is not emitted.
 */
#include "update/HTTPSocketAsync.h"

#include "daemonclient/DaemonNetwork.h"
#include "platform/PrivateFiles.h"
#include "update/BodyCap.h"
#include "update/UrlCredentials.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

#include <unistd.h>

namespace Updater {

HTTPSocketAsync::HTTPSocketAsync(QObject* parent) : QObject(parent)
{
    // The manager is shared, so this signal also comes for replies of other users;
    // onAuthentication passes over those.
    connect(&tavrin::DaemonNetwork::Manager(), &QNetworkAccessManager::authenticationRequired, this,
            &HTTPSocketAsync::onAuthentication);
}

HTTPSocketAsync::~HTTPSocketAsync()
{
    // The reply belongs to the manager, not to this object, and would otherwise go on running.
    Disconnect();
}

void HTTPSocketAsync::Get(const QString& url)
{
    // An empty path is start's sign to keep the body in memory.
    start(url, QString());
}

void HTTPSocketAsync::Get(const QString& url, const QString& filePath)
{
    start(url, filePath);
}

void HTTPSocketAsync::Disconnect()
{
    // Makes an Error still queued by failLater stale.
    ++mGeneration;
    if (QNetworkReply* reply = mReply.data()) {
        // The order matters: abort() emits finished at once, so the reply is forgotten and
        // disconnected first, or onFinished would report a cancelled request. deleteLater is
        // needed because this can run inside one of the reply's own signals.
        mReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // The file is closed but not removed; overCap and take delete it themselves after this call.
    if (mFile) {
        mFile->close();
        mFile.reset();
    }
}

void HTTPSocketAsync::failLater(const QString& message, QNetworkReply::NetworkError code)
{
    // The zero timer makes Error arrive from the event loop, after Get has returned. Call this
    // after Disconnect, not before: Disconnect raises the generation, and the captured number
    // would no longer match.
    const int generation = mGeneration;
    QTimer::singleShot(0, this, [this, generation, message, code] {
        if (generation == mGeneration)
            emit Error(code, message);
    });
}

bool HTTPSocketAsync::overCap(qint64 bytes)
{
    // A body of exactly mCap bytes is allowed. True means that the request is already gone and its
    // Error queued, so the caller must stop.
    if (bytes <= mCap)
        return false;
    // Noted before Disconnect, which resets mFile.
    const bool toFile = mFile != nullptr;
    const QString path = mFilePath;
    Disconnect();
    if (toFile)
        QFile::remove(path);
    mBody.clear();
    failLater(BodyCap::TooLarge(mCap), QNetworkReply::UnknownContentError);
    return true;
}

bool HTTPSocketAsync::take(QNetworkReply* reply)
{
    const QByteArray chunk = reply->readAll();
    // Counted before storing, so the piece that crosses the cap is not kept: with a cap of 100, 90
    // received and 20 more arriving, 110 ends the request.
    mReceived += chunk.size();
    if (overCap(mReceived))
        return false;
    if (mFile) {
        // A short write, as on a full disk, ends the request. The message is read first because
        // Disconnect destroys mFile.
        if (mFile->write(chunk) != chunk.size()) {
            const QString message = mFile->errorString();
            const QString path = mFilePath;
            Disconnect();
            QFile::remove(path);
            failLater(message);
            return false;
        }
    } else {
        mBody += chunk;
    }
    return true;
}

void HTTPSocketAsync::start(const QString& urlText, const QString& filePath)
{
    Disconnect();
    // Nothing of an earlier request or of the owner survives.
    mHeaders.clear();
    mUsername.clear();
    mPassword.clear();
    const UrlCredentials split = UrlCredentials::Split(urlText);
    // Strict mode rejects a malformed address instead of repairing it. The scheme is tested
    // separately because a relative address is valid to QUrl.
    const QUrl url(split.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        // Shows the address after the split, so that credentials do not land in the message.
        failLater(QStringLiteral("The address is not valid: ") + split.url);
        return;
    }
    if (split.hasCredentials && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        failLater(QStringLiteral("Credentials are only sent over https"));
        return;
    }
    mUsername = split.username;
    mPassword = split.password;
    mRequestUrl = url;

    mHeaders.insert("Cache-Control", "private, no-cache, max-age=0");
    mHeaders.insert("Pragma", "no-cache");
    QNetworkRequest request(url);
    for (auto it = mHeaders.cbegin(); it != mHeaders.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(mTransferTimeoutMs);

    if (!filePath.isEmpty()) {
        // A new file, made beside the name and renamed over it: a link there is replaced.
        QString reason;
        const int fd = tavrin::platform::PrivateFiles::CreateAnew(filePath, &reason);
        mFile = std::make_unique<QFile>();
        // After a successful open mFile owns the descriptor and closes it; when open fails it is
        // closed here by hand.
        if (fd < 0 || !mFile->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            const QString message = fd < 0 ? reason : mFile->errorString();
            if (fd >= 0)
                ::close(fd);
            mFile.reset();
            failLater(message);
            return;
        }
        mFilePath = filePath;
    }
    // A limit set by the owner wins, 0 included. Otherwise the kind of request decides, so mFile
    // must be settled before this line.
    mCap = mMaxBodyBytes >= 0 ? mMaxBodyBytes : mFile ? kMaxFileBytes : BodyCap::kMaxPageBytes;
    mReceived = 0;
    mBody.clear();
    QNetworkReply* reply = tavrin::DaemonNetwork::Manager().get(request);
    mReply = reply;
    connect(reply, &QNetworkReply::finished, this, &HTTPSocketAsync::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &HTTPSocketAsync::ReceiveProgress);
    // A body announced larger than the cap is not fetched at all.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // Without an announced length the value is 0 and passes; take then counts what really
        // arrives.
        if (reply == mReply)
            overCap(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QIODevice::readyRead, this, [this, reply] {
        if (reply == mReply)
            take(reply);
    });
}

void HTTPSocketAsync::onFinished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != mReply)
        return;
    // Collects bytes not yet read. On false the request has been ended and its Error queued, so
    // nothing more may be emitted here.
    if (!take(reply))
        return;
    // Reply, file and body leave the members before any signal goes out, so a slot may start the
    // next Get without its Disconnect touching this result.
    mReply = nullptr;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString url = reply->url().toString();
    std::unique_ptr<QFile> file = std::move(mFile);
    const QByteArray body = std::exchange(mBody, QByteArray());
    QNetworkReply::NetworkError error = reply->error();
    QString message = reply->errorString();
    // A status alone is no whole answer: a connection that failed mid-body, or a body shorter
    // than its announced length, is a failed transfer. (A compressed body's length is that of
    // its compressed form, so only a plain body is measured.)
    const bool failedMidway = error != QNetworkReply::NoError
                              && (error < QNetworkReply::ContentAccessDenied
                                  || (error >= QNetworkReply::ProtocolUnknownError && error < QNetworkReply::InternalServerError));
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // 600 bytes received of 1000 announced become a closed-connection error, even with status 200.
    if (status.isValid() && !failedMidway && announced.isValid() && (encoding.isEmpty() || encoding == "identity")
        && mReceived < announced.toLongLong()) {
        error = QNetworkReply::RemoteHostClosedError;
        message = BodyCap::EndedEarly(mReceived, announced.toLongLong());
    } else if (status.isValid() && !failedMidway) {
        // Clears the error Qt attached to a status such as 404, so that it goes out as a normal
        // answer.
        error = QNetworkReply::NoError;
    }
    if (!status.isValid() || error != QNetworkReply::NoError) {
        if (file) {
            file->close();
            QFile::remove(mFilePath);
        }
        emit Error(error, message);
        return;
    }
    if (file) {
        file->close();
        // The file may hold an error page; the receiver has to look at the status.
        emit FileReceived(url, status.toLongLong(), mFilePath);
        return;
    }
    emit PageReceived(url, status.toLongLong(), body);
}

void HTTPSocketAsync::onAuthentication(QNetworkReply* reply, QAuthenticator* authenticator)
{
    if (!reply || reply != mReply)
        return;
    QString name;
    QString password;
    // The owner is asked first; the URL's credentials are used only if it declines.
    if (authenticationRequired && authenticationRequired(authenticator->realm(), name, password)) {
        authenticator->setUser(name);
        authenticator->setPassword(password);
        return;
    }
    // The URL's own credentials answer only its own host, over https.
    const QUrl asked = reply->url();
    // A redirect may have led elsewhere, so the address now asking is compared with the one
    // requested. port(443) makes a missing port equal to an explicit 443. Returning without an
    // answer lets the 401 through as the result.
    if (mUsername.isEmpty() || asked.scheme() != QLatin1String("https") || asked.host() != mRequestUrl.host()
        || asked.port(443) != mRequestUrl.port(443))
        return;
    authenticator->setUser(QString::fromUtf8(mUsername));
    authenticator->setPassword(QString::fromUtf8(mPassword));
}

} // namespace Updater
