#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QAuthenticator;

namespace Updater {

// The update component's asynchronous HTTP client, on the application's one network manager.
// One request at a time: each Get cancels the running one first. Every request goes out with
// "Cache-Control: private, no-cache, max-age=0" and "Pragma: no-cache" and no other header of an
// earlier request; certificates are always validated; a redirect never leads from https to http.
// Credentials in the URL are taken out of it and used only to answer the server's authentication
// request from the same host; a URL that carries credentials is refused over plain http.
// A reply that carries an HTTP status arrives as PageReceived / FileReceived whatever the code;
// only a request without a whole answer (refused, reset, stalled, refused certificate, a body
// shorter than announced or cut by a closed connection, a body over the cap) is an Error.
class HTTPSocketAsync : public QObject {
    Q_OBJECT
public:
    explicit HTTPSocketAsync(QObject* parent = nullptr);
    ~HTTPSocketAsync() override;

    // Fetches the URL into memory.
    void Get(const QString& url);
    // Downloads the URL into the file at filePath (created or truncated).
    void Get(const QString& url, const QString& filePath);
    // Cancels the running request; nothing more is reported for it.
    void Disconnect();
    bool IsBusy() const { return mReply != nullptr; }

    // A header for the next request only if the client did not clear them all; it always does.
    void SetRequestHeader(const QByteArray& name, const QByteArray& value) { mHeaders.insert(name, value); }
    // How long a request may go without receiving anything before it fails (default 30 s).
    void SetTransferTimeout(int ms) { mTransferTimeoutMs = ms; }
    // The most a body may hold: kept in memory (feed, notes, picture) or written to a file (a
    // release archive). A larger body, announced or received, ends the request with an Error
    // and nothing of it is kept. In memory: BodyCap's page cap; to a file: far above any real
    // release.
    static constexpr qint64 kMaxFileBytes = qint64(1024) * 1024 * 1024;
    void SetMaxBodyBytes(qint64 bytes) { mMaxBodyBytes = bytes; }

    // The owner may answer an authentication request: fill name and password and return true.
    std::function<bool(const QString& realm, QString& name, QString& password)> authenticationRequired;

signals:
    void PageReceived(const QString& url, qint64 status, const QByteArray& content);
    void FileReceived(const QString& url, qint64 status, const QString& filePath);
    // A request that ended without an HTTP answer.
    void Error(QNetworkReply::NetworkError code, const QString& message);
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes);

private:
    void start(const QString& url, const QString& filePath);
    void onFinished();
    void onAuthentication(QNetworkReply* reply, QAuthenticator* authenticator);
    void failLater(const QString& message, QNetworkReply::NetworkError code = QNetworkReply::ProtocolUnknownError);
    // Takes what arrived; false when the request was ended for exceeding the cap.
    bool take(QNetworkReply* reply);
    bool overCap(qint64 bytes);

    QPointer<QNetworkReply> mReply;
    std::unique_ptr<QFile> mFile;
    // Where mFile was made (a QFile opened on a descriptor has no name).
    QString mFilePath;
    QMap<QByteArray, QByteArray> mHeaders;
    QByteArray mUsername;
    QByteArray mPassword;
    QUrl mRequestUrl;
    int mTransferTimeoutMs = 30000;
    qint64 mMaxBodyBytes = -1;   // -1: the cap of the request's kind
    qint64 mCap = 0;
    qint64 mReceived = 0;
    QByteArray mBody;
    int mGeneration = 0;
};

} // namespace Updater
