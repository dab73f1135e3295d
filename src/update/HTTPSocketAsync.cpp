#include "update/HTTPSocketAsync.h"

#include "daemonclient/DaemonNetwork.h"
#include "update/UrlCredentials.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace Vanu {

HTTPSocketAsync::HTTPSocketAsync(QObject* parent) : QObject(parent)
{
    connect(&tavrin::DaemonNetwork::Manager(), &QNetworkAccessManager::authenticationRequired, this,
            &HTTPSocketAsync::onAuthentication);
}

HTTPSocketAsync::~HTTPSocketAsync()
{
    Disconnect();
}

void HTTPSocketAsync::Get(const QString& url)
{
    start(url, QString());
}

void HTTPSocketAsync::Get(const QString& url, const QString& filePath)
{
    start(url, filePath);
}

void HTTPSocketAsync::Disconnect()
{
    ++mGeneration;
    if (QNetworkReply* reply = mReply.data()) {
        mReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (mFile) {
        mFile->close();
        mFile.reset();
    }
}

void HTTPSocketAsync::failLater(const QString& message)
{
    const int generation = mGeneration;
    QTimer::singleShot(0, this, [this, generation, message] {
        if (generation == mGeneration)
            emit Error(QNetworkReply::ProtocolUnknownError, message);
    });
}

void HTTPSocketAsync::start(const QString& urlText, const QString& filePath)
{
    Disconnect();
    // Nothing of an earlier request or of the owner survives.
    mHeaders.clear();
    mUsername.clear();
    mPassword.clear();
    const UrlCredentials split = UrlCredentials::Split(urlText);
    const QUrl url(split.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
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
        mFile = std::make_unique<QFile>(filePath);
        if (!mFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString message = mFile->errorString();
            mFile.reset();
            failLater(message);
            return;
        }
    }
    QNetworkReply* reply = tavrin::DaemonNetwork::Manager().get(request);
    mReply = reply;
    connect(reply, &QNetworkReply::finished, this, &HTTPSocketAsync::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &HTTPSocketAsync::ReceiveProgress);
    if (mFile) {
        connect(reply, &QIODevice::readyRead, this, [this, reply] {
            if (reply == mReply && mFile)
                mFile->write(reply->readAll());
        });
    }
}

void HTTPSocketAsync::onFinished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != mReply)
        return;
    mReply = nullptr;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString url = reply->url().toString();
    std::unique_ptr<QFile> file = std::move(mFile);
    if (!status.isValid()) {
        if (file) {
            file->close();
            file->remove();
        }
        emit Error(reply->error(), reply->errorString());
        return;
    }
    if (file) {
        file->write(reply->readAll());
        file->close();
        emit FileReceived(url, status.toLongLong(), file->fileName());
        return;
    }
    emit PageReceived(url, status.toLongLong(), reply->readAll());
}

void HTTPSocketAsync::onAuthentication(QNetworkReply* reply, QAuthenticator* authenticator)
{
    if (!reply || reply != mReply)
        return;
    QString name;
    QString password;
    if (authenticationRequired && authenticationRequired(authenticator->realm(), name, password)) {
        authenticator->setUser(name);
        authenticator->setPassword(password);
        return;
    }
    // The URL's own credentials answer only its own host, over https.
    const QUrl asked = reply->url();
    if (mUsername.isEmpty() || asked.scheme() != QLatin1String("https") || asked.host() != mRequestUrl.host()
        || asked.port(443) != mRequestUrl.port(443))
        return;
    authenticator->setUser(QString::fromUtf8(mUsername));
    authenticator->setPassword(QString::fromUtf8(mPassword));
}

} // namespace Vanu
