/*
 * Fetches one URL at a time over a blocking socket: send writes the request, parses the answer's
 * head and body by hand, and the public calls keep the part of its Response they need. One
 * deadline covers connecting, reading and the single repeat after a 401. send resets status,
 * error, connection kind and credentials first, so the getters describe the last request only.
 * GetRedirectAddress goes through GetHeaders once per step, and each step has the full time-out.
 */
#include "update/HTTPSSocket.h"

#include "platform/WholeFile.h"
#include "update/BodyCap.h"
#include "update/UrlCredentials.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUrl>

namespace Updater {

namespace {

// The floor of 1 turns an expired deadline into a very short wait and keeps -1, which Qt's waits
// read as "no time-out", from reaching them.
int remainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

// Reads from the socket until `enough` says the buffer holds what is needed, the peer closes,
// or the deadline passes. True when `enough` was met.
bool readUntil(QSslSocket& socket, QByteArray& buffer, const QDeadlineTimer& deadline,
               const std::function<bool(const QByteArray&)>& enough)
{
    // The test comes before any read, so bytes that arrived together with the headers can satisfy
    // it without touching the socket.
    while (!enough(buffer)) {
        // Waiting bytes are drained before the connection state is looked at; otherwise the last
        // data of a peer that has already closed would be lost.
        if (socket.bytesAvailable() > 0) {
            buffer += socket.readAll();
            continue;
        }
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return enough(buffer);
        // A failed wait means a close or a time-out. Whatever came in with it is still added
        // before the final test.
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return enough(buffer += socket.readAll());
    }
    return true;
}

// The body of a chunked transfer, or none when it is not complete.
std::optional<QByteArray> dechunk(const QByteArray& data)
{
    // Keeps no state and parses from the start on every call. For "4\r\nWiki\r\n0\r\n\r\n" the
    // size line ends at 1, so pos becomes 3; the 4 bytes and their closing line break reach to 9,
    // where size 0 ends the body as "Wiki". Trailers after the last chunk are not waited for.
    QByteArray body;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        // None tells the caller to read on; an empty body that is complete is a value, not none.
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // The size is hexadecimal and anything after ';' is an extension to drop: "1A;x=y" gives
        // 26.
        const qint64 size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return body;   // malformed: what arrived so far
        pos = lineEnd + 2;
        if (size == 0)
            return body;
        if (data.size() < pos + size + 2)
            return std::nullopt;
        body += data.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

// The first match wins. A missing header and one with an empty value look the same to the caller.
QByteArray HTTPSSocket::HeaderValue(const Headers& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Makes at most two rounds, each on a new socket because the request asks the server to close the
// connection. A Response with answered still false means failure, with the reason in mError.
HTTPSSocket::Response HTTPSSocket::send(const QString& method, const QString& urlText, int timeoutSeconds,
                                        bool headersOnly)
{
    Response response;
    mStatus = 0;
    mError.clear();
    // Preparation: connection kind, credentials out of the URL.
    mSecure = ForceSecure || UrlCredentials::IsSecure(urlText);
    const UrlCredentials split = UrlCredentials::Split(urlText);
    mUsername = split.username;
    mPassword = split.password;
    const QUrl url(split.url.trimmed());
    // The default counts only when the URL names no port.
    mPort = quint16(url.port(mSecure ? 443 : 80));
    if (!url.isValid() || url.host().isEmpty()) {
        mError = QStringLiteral("The address is not valid");
        return response;
    }
    // Refused before a connection is opened. ForceSecure makes mSecure true even for an http URL,
    // so such a URL passes here.
    if (split.hasCredentials && !mSecure) {
        mError = QStringLiteral("Credentials are only sent over https");
        return response;
    }

    // Made outside the loop, so the repeat after a 401 gets only the time the first round left. A
    // negative time-out counts as 0.
    const QDeadlineTimer deadline(qint64(qMax(0, timeoutSeconds)) * 1000);
    QByteArray authorization;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSslSocket socket;
        // The request is written only after waitForEncrypted has seen the handshake finish, so no
        // header goes out unencrypted on this branch.
        if (mSecure) {
            socket.connectToHostEncrypted(url.host(), mPort);
            if (!socket.waitForEncrypted(remainingMs(deadline))) {
                mError = socket.errorString();
                return response;
            }
        } else {
            socket.connectToHost(url.host(), mPort);
            if (!socket.waitForConnected(remainingMs(deadline))) {
                mError = socket.errorString();
                return response;
            }
        }
        // The request line takes path and query without the fragment, and needs at least "/": an
        // empty path with query a=1 becomes "/?a=1".
        QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        // port() without a default is -1 when the URL names none, so Host carries a port only if
        // the URL did.
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        QByteArray request = method.toLatin1() + ' ' + target + " HTTP/1.1\r\nHost: " + host
                             + "\r\nCache-Control: private, no-cache, max-age=0\r\nPragma: no-cache\r\n"
                               "Connection: close\r\n";
        if (!authorization.isEmpty())
            request += "Authorization: " + authorization + "\r\n";
        request += "\r\n";
        socket.write(request);
        socket.flush();

        QByteArray data;
        // This read may run past the blank line; the surplus is the start of the body and goes on
        // in rest.
        if (!readUntil(socket, data, deadline, [](const QByteArray& b) { return b.contains("\r\n\r\n"); })) {
            mError = QStringLiteral("No answer");
            return response;
        }
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        // Splitting at '\n' leaves a '\r' on the lines, which the trimmed() calls below remove.
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        static const QRegularExpression statusLine(QStringLiteral("^HTTP/\\d(?:\\.\\d)?\\s+(\\d{3})"));
        const auto match = statusLine.match(QString::fromLatin1(lines.value(0).trimmed()));
        if (!match.hasMatch()) {
            mError = QStringLiteral("Not an HTTP answer");
            return response;
        }
        // Drops the 401 and its headers left from the first round.
        response = Response();
        response.answered = true;
        response.status = match.captured(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                response.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
        }
        mStatus = response.status;
        QByteArray rest = data.mid(headerEnd + 4);

        // Only the first round is answered, so refused credentials end with the second 401
        // returned to the caller. The owner's callback is asked first and the URL's credentials
        // are the fallback. If neither answers, the 401 is an ordinary response, body included.
        if (response.status == 401 && authorization.isEmpty() && attempt == 0) {
            const QByteArray challenge = HeaderValue(response.headers, "WWW-Authenticate");
            static const QRegularExpression realmPattern(QStringLiteral("realm=\"([^\"]*)\""));
            const QString realm = realmPattern.match(QString::fromUtf8(challenge)).captured(1);
            QString name;
            QString password;
            bool answer = false;
            if (authenticationRequired && authenticationRequired(realm, response.headers, name, password)) {
                answer = true;
            } else if (!mUsername.isEmpty()) {
                name = QString::fromUtf8(mUsername);
                password = QString::fromUtf8(mPassword);
                answer = true;
            }
            // Basic credentials travel only inside a secure connection.
            if (answer && mSecure && challenge.trimmed().toLower().startsWith("basic")) {
                // Name "a" and password "b" are joined to "a:b" and sent as "YTpi".
                authorization = "Basic " + (name.toUtf8() + ':' + password.toUtf8()).toBase64();
                continue;
            }
        }
        // GetHeaders also sends GET; it returns here with the rest of the body unread, and the
        // socket is dropped.
        if (headersOnly || method == QLatin1String("HEAD"))
            return response;

        // Chunked is tested first, so it wins when the server sends a Content-Length as well.
        const QByteArray transfer = HeaderValue(response.headers, "Transfer-Encoding").toLower();
        const QByteArray lengthText = HeaderValue(response.headers, "Content-Length");
        // A body that is cut, or larger than the cap, is no answer: nothing of it is kept.
        auto failed = [this](const QString& error) {
            mError = error;
            mStatus = 0;
            return Response();
        };
        // The extra 64 KiB leaves room for chunk size lines, which fill the raw buffer but are not
        // body. The exact cap is tested on the body itself afterwards.
        const auto overCap = [](const QByteArray& b) { return b.size() > BodyCap::kMaxPageBytes + 64 * 1024; };
        if (transfer.contains("chunked")) {
            readUntil(socket, rest, deadline, [&](const QByteArray& b) { return overCap(b) || dechunk(b).has_value(); });
            const std::optional<QByteArray> body = dechunk(rest);
            // Reading stopped without a whole body; the size of the raw buffer tells an oversized
            // transfer from one that closed or ran out of time.
            if (!body)
                return overCap(rest) ? failed(BodyCap::TooLarge()) : failed(QStringLiteral("The transfer was cut"));
            if (body->size() > BodyCap::kMaxPageBytes)
                return failed(BodyCap::TooLarge());
            response.body = *body;
        } else if (!lengthText.isEmpty()) {
            bool ok = false;
            const qint64 length = lengthText.trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                return failed(QStringLiteral("The answer's length is not readable"));
            // Tested before reading, so an announced oversize costs no further transfer.
            if (length > BodyCap::kMaxPageBytes)
                return failed(BodyCap::TooLarge());
            readUntil(socket, rest, deadline, [length](const QByteArray& b) { return b.size() >= length; });
            if (rest.size() < length)
                return failed(BodyCap::EndedEarly(rest.size(), length));
            // Bytes beyond the announced length are cut off. A length of 0 meets the test above at
            // once and gives an empty body.
            response.body = rest.left(length);
        } else {
            // Without a length the close of the connection marks the end of the body, so a socket
            // still connected afterwards means that time ran out.
            readUntil(socket, rest, deadline, overCap);
            if (overCap(rest) || rest.size() > BodyCap::kMaxPageBytes)
                return failed(BodyCap::TooLarge());
            if (socket.state() == QAbstractSocket::ConnectedState)
                return failed(QStringLiteral("No whole answer within the time-out"));
            response.body = rest;
        }
        return response;
    }
    return response;
}

// The status is not looked at: a 404 page comes back like any other body, and HTTPStatusCode tells
// them apart.
QByteArray HTTPSSocket::Get(const QString& url, int timeoutSeconds)
{
    return send(QStringLiteral("GET"), url, timeoutSeconds, false).body;
}

bool HTTPSSocket::Get(const QString& url, const QString& filePath, int timeoutSeconds)
{
    // The whole body is in memory before the file is touched, so the page cap applies here too and
    // a failed transfer writes nothing.
    const Response response = send(QStringLiteral("GET"), url, timeoutSeconds, false);
    if (!response.answered)
        return false;
    return tavrin::WholeFile::Write(filePath, response.body);
}

std::optional<HTTPSSocket::Headers> HTTPSSocket::GetHeaders(const QString& url, int timeoutSeconds)
{
    const Response response = send(QStringLiteral("GET"), url, timeoutSeconds, true);
    if (!response.answered)
        return std::nullopt;
    return response.headers;
}

QString HTTPSSocket::GetRedirectAddress(const QString& url, int timeoutSeconds, int redirectLimit)
{
    if (url.isEmpty())
        return url;
    QString current = url;
    // With a limit of 2 the counter goes 2, 1, 0 and the loop stops at the second address, which
    // is returned without being requested.
    int counter = redirectLimit;
    for (;;) {
        const std::optional<Headers> headers = GetHeaders(current, timeoutSeconds);
        // A step that fails returns the last address reached, not an empty one.
        if (!headers)
            break;
        const QString location = QString::fromUtf8(HeaderValue(*headers, "Location")).trimmed();
        if (location.isEmpty())
            break;
        // The base has its credentials taken out, so a relative Location does not inherit them.
        // Path "/a/b" with Location "c" gives "/a/c".
        const QUrl base(UrlCredentials::Split(current).url.trimmed());
        const QUrl next = base.resolved(QUrl(location));
        // The resolved address is tested, because a relative Location has no scheme of its own and
        // takes over https from the base.
        if (UrlCredentials::IsSecure(current) && next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            break;
        current = QUrl(location).isRelative() ? next.toString() : location;
        if (redirectLimit > 0 && --counter == 0)
            break;
    }
    return current.trimmed();
}

} // namespace Updater
