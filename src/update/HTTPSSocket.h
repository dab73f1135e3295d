#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace Updater {

// The update component's blocking HTTP client, for the synchronous check. It talks HTTP/1.1 over
// a socket whose own blocking waits need no event loop, so nothing else runs while it waits.
// Before every request it picks a secure connection (port 443) or a plain one (port 80) from the
// URL ("https://" in any case; a port in the URL wins), sets the two no-cache headers, and takes
// a "name:password@" part out of the URL to answer the server's authentication request with.
// Certificates are always validated; credentials never go over a plain connection. A body over
// the page cap (BodyCap), like one shorter than announced or cut by a closed connection, counts as
// no answer.
class HTTPSSocket {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Every request uses a secure connection on port 443, whatever the URL says.
    bool ForceSecure = false;
    // The owner may answer an authentication request: fill name and password and return true.
    std::function<bool(const QString& realm, const Headers& headers, QString& name, QString& password)>
        authenticationRequired;

    // The response body, or "" when no answer came within timeoutSeconds.
    QByteArray Get(const QString& url, int timeoutSeconds);
    // The body written to filePath; true when a response arrived and the file was written.
    bool Get(const QString& url, const QString& filePath, int timeoutSeconds);
    // The response headers, none when no answer came.
    std::optional<Headers> GetHeaders(const QString& url, int timeoutSeconds);

    // The end of the URL's redirect chain, at most redirectLimit steps away (0 or less: no
    // limit). A relative "Location" is resolved against the address it came from; a redirect
    // from https to plain http is not followed.
    QString GetRedirectAddress(const QString& url, int timeoutSeconds, int redirectLimit);

    // The status of the last response, 0 when none arrived (nor a whole one).
    int HTTPStatusCode() const { return mStatus; }
    QString ErrorString() const { return mError; }
    // What the last request's preparation chose.
    bool Secure() const { return mSecure; }
    quint16 Port() const { return mPort; }

    static QByteArray HeaderValue(const Headers& headers, const QByteArray& name);

private:
    struct Response {
        bool answered = false;
        int status = 0;
        Headers headers;
        QByteArray body;
    };
    Response send(const QString& method, const QString& url, int timeoutSeconds, bool headersOnly);

    bool mSecure = false;
    quint16 mPort = 80;
    int mStatus = 0;
    QString mError;
    QByteArray mUsername;
    QByteArray mPassword;
};

} // namespace Updater
