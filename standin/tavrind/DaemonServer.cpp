/*
 * Serves the daemon's REST interface over loopback HTTP. handleRequest copies a request into an
 * Incoming, and dispatch takes it through fixed stages: control routes, test log, API key check,
 * cut of a repeated request, scripted answers, and at last route, which asks the model. Text and
 * JSON answers both leave through send, which writes the status line and headers itself. A request
 * that has to wait is parked with hold, and recheckHeld tries the parked ones again whenever an
 * event is appended or, under test control, a request is logged. The test control routes change
 * the model, queue scripted answers and read back the request log.
 */
#include "DaemonServer.h"

#include "DaemonModel.h"
#include "Version.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// TAVRIND_TRACE_SERVED=1 prints one line per answer of the event stream: what the client asked
// for, how many events it got and how many it had missed because the buffer had already dropped
// them. A load measurement reads from it how many events the client really read.
void traceServed(qint64 since, const QJsonArray& events)
{
    // Read once, at the first call; setting the variable later in the run has no effect.
    static const bool on = qEnvironmentVariableIntValue("TAVRIND_TRACE_SERVED") == 1;
    if (!on)
        return;
    // An empty answer counts as starting right after since, so it reports nothing missed.
    const qint64 first = events.isEmpty() ? since + 1 : events.first().toObject().value(QStringLiteral("id")).toInteger();
    // With since=10 and a first event of ID 15 the missed count is 15 - 10 - 1 = 4, for IDs 11 to
    // 14. A since of 0 asks from the beginning and reports 0.
    const QByteArray line = "SERVED since=" + QByteArray::number(since) + " count=" + QByteArray::number(events.size())
                            + " missed=" + QByteArray::number(since > 0 ? qMax<qint64>(0, first - since - 1) : 0) + '\n';
    // Flushed per line because stdout into a pipe is buffered, and a reader would otherwise see
    // the lines late.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

const QByteArray kJson = "application/json; charset=utf-8";
// The daemon's device ID, named in the header block of every answer.
QByteArray sDeviceID;
const QByteArray kText = "text/plain; charset=utf-8";

// A status outside the table still gets a phrase, so a scripted code such as 418 yields a complete
// status line.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Gives the method in upper case, the form in which it is logged, compared with a script's method
// and built into the key of a dropped request.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

// A query value that must be a whole number; absent gives the fallback.
bool intParam(const QUrlQuery& query, const QString& key, qint64 fallback, qint64* out)
{
    // Reports through the return value whether the text was a number; range checks such as since
    // >= 0 are left to the caller.
    if (!query.hasQueryItem(key)) {
        *out = fallback;
        return true;
    }
    // Present but empty, non-numeric or too large for 64 bits all clear ok and leave 0 in out. So
    // "since=" is an error, while leaving since out gives the fallback.
    bool ok = false;
    *out = query.queryItemValue(key, QUrl::FullyDecoded).toLongLong(&ok);
    return ok;
}

// Callers tell failure by a non-empty error, since an empty object is also a valid result. error
// is not touched on success, so it must be empty when passed in. An empty body fails to parse, and
// a valid array is refused as well.
QJsonObject parseObject(const QByteArray& body, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return {};
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return {};
    }
    return doc.object();
}

} // namespace

// The first header of that name wins. A missing header and an empty one both come back empty.
QByteArray DaemonServer::Incoming::header(const QByteArray& name) const
{
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return {};
}

DaemonServer::DaemonServer(DaemonModel& model, bool testControl, QObject* parent)
    : QAbstractHttpServer(parent)
    , mModel(model)
    , mSignInCheck(model.home())
    , mTestControl(testControl)
{
    // A new event may be what a waiting /rest/events client asked for, so it is answered at once
    // and not at its timeout.
    connect(&mModel.events(), &EventLog::appended, this, [this] { recheckHeld(); });
}

DaemonServer::~DaemonServer()
{
    // Done here while mHeld and the other members still exist; the QObject base deletes child
    // servers and sockets only after they are gone.
    stopListening();
}

// Listens on the IPv4 loopback address only. On failure it returns false with mPort unchanged, and
// errorText may be null.
bool DaemonServer::startListening(quint16 port, QString* errorText)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        // In the system's words, as a daemon's log shows them.
        if (errorText)
            *errorText = server->serverError() == QAbstractSocket::AddressInUseError
                             ? QStringLiteral("bind: address already in use")
                             : server->errorString();
        // The server is already a child of this object, so a failed one would otherwise stay until
        // the destructor.
        delete server;
        return false;
    }
    bind(server);
    // Port 0 lets the system choose, so the real number is read back. /refuse later listens on
    // this number again.
    mPort = server->serverPort();
    return true;
}

void DaemonServer::stopListening(QTcpSocket* spared)
{
    // A stopping daemon leaves its waiting clients without an answer.
    const auto held = mHeld;
    // Runs over a copy: abort emits disconnected, whose handler calls release and removes the
    // entry from mHeld during the loop.
    for (const auto& h : held) {
        if (h.socket == spared)
            continue;
        if (h.socket)
            h.socket->abort();
        // Often the disconnect handler has released the entry by now, and a second release finds
        // nothing. It is still needed for an entry whose socket is already gone.
        release(h.id);
    }
    // Closing a server ends listening but leaves accepted connections open. Deletion is deferred
    // because /refuse gets here from inside a request that one of these servers accepted.
    for (QTcpServer* server : servers()) {
        server->close();
        server->deleteLater();
    }
    // Catches the connections that were not held, such as idle keep-alive ones.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        if (socket != spared)
            socket->abort();
    }
}

// Copies what is needed out of the request, since a delayed script answers after this call has
// returned. Returning true for each path leaves the 404 for unknown ones to route.
bool DaemonServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Refreshed per request, so the ID header follows the model if its ID changes.
    sDeviceID = mModel.myID().toLatin1();
    Incoming in;
    in.method = methodName(request.method());
    in.path = request.url().path();
    // Kept in encoded form because the log and the repeat check in dispatch work on the query as
    // text.
    in.rawQuery = request.url().query(QUrl::FullyEncoded);
    in.query = QUrlQuery(request.url());
    in.headers = request.headers();
    in.body = request.body();
    dispatch(in, socket);
    return true;
}

void DaemonServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    sendText(socket, 404, QStringLiteral("404 page not found"));
}

// Does nothing for a null or no longer connected socket, so the callbacks of held requests can
// pass their guarded pointer without a check of their own.
void DaemonServer::send(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // The header block of a daemon in the field: its answers are never just a status line and a
    // length, and a client that reads headers slowly pays for every one of these.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Cache-Control: no-cache, no-store, must-revalidate\r\n";
    // An empty type leaves the header out, as for the empty 200 answers to posts.
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    // The C locale keeps day and month names in English on any system, as HTTP dates require. GMT
    // is quoted text, so the time itself must be UTC.
    head += "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1() + "\r\n";
    head += "Expires: Thu, 01 Jan 1970 00:00:00 GMT\r\n";
    head += "Pragma: no-cache\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "X-Frame-Options: SAMEORIGIN\r\n";
    head += "X-Tavrind-Id: " + sDeviceID + "\r\n";
    head += "X-Tavrind-Version: " + QByteArray("v") + kTavrindVersion + "\r\n";
    head += "X-Xss-Protection: 1; mode=block\r\n";
    // Counts bytes, not characters. The connection stays open, so this length is how the client
    // finds the end of the body.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
    // Pushes the answer towards the system now, because restart, shutdown and /refuse go on to
    // disturb the listener soon after.
    socket->flush();
}

// Anything other than an array is written as an object, so a number, string or null would come out
// as {}.
void DaemonServer::sendJson(QTcpSocket* socket, const QJsonValue& value, int status)
{
    QByteArray body;
    if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    else
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    send(socket, status, body, kJson);
}

// Sends UTF-8 with a closing newline, which is part of the counted length.
void DaemonServer::sendText(QTcpSocket* socket, int status, const QString& text)
{
    send(socket, status, text.toUtf8() + '\n', kText);
}

// Header names are stored in lower case, and of a repeated header the last value stays, whereas
// Incoming::header returns the first. The body is kept twice: as text for easy comparison, and as
// Base64 because bytes that are not UTF-8 do not survive the text form.
void DaemonServer::logRequest(const Incoming& in)
{
    QJsonObject headers;
    for (const auto& pair : in.headers)
        headers.insert(QString::fromLatin1(pair.first).toLower(), QString::fromLatin1(pair.second));
    mRequestLog.append(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(in.method)},
                                   {QStringLiteral("path"), in.path},
                                   {QStringLiteral("query"), in.rawQuery},
                                   {QStringLiteral("headers"), headers},
                                   {QStringLiteral("body"), QString::fromUtf8(in.body)},
                                   {QStringLiteral("bodyBase64"), QString::fromLatin1(in.body.toBase64())},
                                   {QStringLiteral("time"), EventLog::TimeText(EventLog::Now())}});
    // Bounds the log by dropping the oldest entries, so a wait on /requests for more than 5000 can
    // end only by its timeout.
    while (mRequestLog.size() > 5000)
        mRequestLog.removeFirst();
}

// The order of the stages matters. Control requests come first, so they are not logged, need no
// API key and cannot be scripted. Without test control their paths answer like any unknown one.
void DaemonServer::dispatch(const Incoming& in, QTcpSocket* socket)
{
    if (in.path.startsWith(QLatin1String("/__standin/"))) {
        if (mTestControl)
            routeControl(in, socket);
        else
            sendText(socket, 404, QStringLiteral("404 page not found"));
        return;
    }
    // The log (with its API-key headers) is kept only for tests.
    if (mTestControl) {
        // Logged ahead of the key check, so a request that ends in 403, a drop or a scripted
        // answer is on record too.
        logRequest(in);
        // The request just logged may be the one a held /requests call is waiting for; that call
        // is answered before this request is.
        recheckHeld();
    }

    // /rest/auth is exempt because it is where a client without the key obtains it.
    if (in.path.startsWith(QLatin1String("/rest/")) && in.path != QLatin1String("/rest/auth")) {
        const QByteArray key = in.header("X-API-Key");
        // An empty key is refused separately, so it fails even if the active key were empty.
        if (key.isEmpty() || QString::fromUtf8(key) != mModel.activeApiKey()) {
            sendText(socket, 403, QStringLiteral("Forbidden: missing or wrong API key"));
            return;
        }
    }
    // HTTP clients may silently resend a request whose connection was cut, which would hide a
    // scripted drop. The same method, path and query within a second is therefore cut too, once:
    // after a drop at 5000 ms a repeat at 5400 is cut and one at 5600 passes. At 6000 the first
    // repeat passes as well.
    const QByteArray requestKey = in.method + ' ' + in.path.toUtf8() + '?' + in.rawQuery.toUtf8();
    if (!mDroppedKey.isEmpty() && requestKey == mDroppedKey
        && QDateTime::currentMSecsSinceEpoch() - mDroppedAt < 1000) {
        mDroppedKey.clear();
        socket->abort();
        return;
    }
    // Scripts come after the key check, so under /rest/ they answer only requests that passed it,
    // /rest/auth aside.
    if (applyScript(in, socket))
        return;
    route(in, socket);
}

// Returns false when no script fits and the request should take its normal route, true once a
// script has taken it over, even if the answer is still delayed.
bool DaemonServer::applyScript(const Incoming& in, QTcpSocket* socket)
{
    auto it = mScripts.find(in.path);
    if (it == mScripts.end())
        return false;
    QList<Script>& queue = it.value();
    int index = -1;
    // The oldest script that fits wins; an empty method fits any request.
    for (int i = 0; i < queue.size(); ++i) {
        if (queue.at(i).method.isEmpty() || queue.at(i).method == in.method) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    // A copy, because the lines below may remove the entry and even the whole queue it lives in.
    const Script script = queue.at(index);
    // Used up on the match, not on the answer: a client that leaves during the delay has still
    // spent one. With times 2 the first match leaves 1 and the second removes the script.
    if (--queue[index].times <= 0)
        queue.removeAt(index);
    // Erasing ends the life of queue, a reference into the map, so it must not be used below.
    if (queue.isEmpty())
        mScripts.erase(it);

    auto answer = [this, script, in](QTcpSocket* s) {
        if (!s)
            return;
        // A drop goes before any status. Without either, the script is a mere delay and the real
        // route answers. A scripted status carries a Content-Type only if a body was given, even
        // an empty one.
        if (script.drop) {
            mDroppedKey = in.method + ' ' + in.path.toUtf8() + '?' + in.rawQuery.toUtf8();
            mDroppedAt = QDateTime::currentMSecsSinceEpoch();
            s->abort();
        }
        else if (script.status >= 0)
            send(s, script.status, script.body, script.hasBody || !script.body.isEmpty() ? script.contentType : QByteArray());
        else
            route(in, s);
    };
    if (script.delayMs > 0) {
        // The socket may be deleted during the delay; the guard then turns null and answer
        // returns.
        QPointer<QTcpSocket> guard(socket);
        // The ready test is constantly false, so a recheck cannot end the delay early; the timer
        // or a disconnect does.
        hold(socket, script.delayMs, [] { return false; }, [answer, guard] { answer(guard.data()); });
    } else {
        answer(socket);
    }
    return true;
}

// Parks a request until one of three things happens: ready returns true, the timeout runs expire,
// or the client disconnects. ready must have sent the answer itself before it returns true, and
// must send nothing when it returns false.
void DaemonServer::hold(QTcpSocket* socket, int timeoutMs, std::function<bool()> ready, std::function<void()> expire)
{
    Held h;
    // The handlers below carry this number and not a position, since positions in mHeld shift as
    // other entries leave.
    h.id = mNextHeld++;
    h.socket = socket;
    h.ready = std::move(ready);
    h.expire = std::move(expire);
    h.timer = new QTimer(this);
    h.timer->setSingleShot(true);
    const int id = h.id;
    connect(h.timer, &QTimer::timeout, this, [this, id] {
        for (const auto& held : mHeld) {
            if (held.id == id) {
                // Copied first because release destroys the entry that owns it. Releasing before
                // the call matters too: expire may run route, which can hold the same socket again
                // under a new number.
                auto expire = held.expire;
                release(id);
                expire();
                return;
            }
        }
    });
    // A client that goes away while we wait gets nothing; forget it before its socket is gone.
    h.onDisconnect = connect(socket, &QTcpSocket::disconnected, this, [this, id] { release(id); });
    // The timer fires from the event loop only, so the entry is in mHeld by the time it can, even
    // with a timeout of 0.
    h.timer->start(timeoutMs);
    mHeld.append(h);
}

// Forgets a held request without answering it or closing its socket. An unknown id is ignored, so
// the timer, a disconnect and a recheck may all come to it.
void DaemonServer::release(int id)
{
    for (int i = 0; i < mHeld.size(); ++i) {
        if (mHeld.at(i).id == id) {
            mHeld.at(i).timer->stop();
            // Deferred because this may run inside the timer's own timeout signal.
            mHeld.at(i).timer->deleteLater();
            // A keep-alive socket outlives its request; without this each long poll on it would
            // leave another handler behind.
            disconnect(mHeld.at(i).onDisconnect);
            mHeld.removeAt(i);
            return;
        }
    }
}

// Works on a copy, since an answer may close a socket and so change mHeld. Each entry is looked up
// again by id before use, so one released earlier in the loop is not answered.
void DaemonServer::recheckHeld()
{
    const auto held = mHeld;
    for (const auto& h : held) {
        bool stillHeld = false;
        for (const auto& current : mHeld)
            stillHeld = stillHeld || current.id == h.id;
        if (!stillHeld)
            continue;
        if (!h.socket) {
            release(h.id);
            continue;
        }
        // ready has sent the answer when it returns true, so just the bookkeeping is left.
        if (h.ready())
            release(h.id);
    }
}

// A long poll: matching events are sent at once, otherwise the request is held until some arrive
// or the timeout passes. Malformed or negative numbers get a 400 before anything is looked up.
void DaemonServer::serveEvents(const Incoming& in, QTcpSocket* socket)
{
    qint64 since = 0, timeout = 60, limit = 0;
    if (!intParam(in.query, QStringLiteral("since"), 0, &since) || since < 0) {
        sendText(socket, 400, QStringLiteral("invalid since"));
        return;
    }
    if (!intParam(in.query, QStringLiteral("timeout"), 60, &timeout) || timeout < 0) {
        sendText(socket, 400, QStringLiteral("invalid timeout"));
        return;
    }
    if (!intParam(in.query, QStringLiteral("limit"), 0, &limit) || limit < 0) {
        sendText(socket, 400, QStringLiteral("invalid limit"));
        return;
    }
    QStringList types;
    const QString filter = in.query.queryItemValue(QStringLiteral("events"), QUrl::FullyDecoded);
    // Empty parts are skipped, so "A,,B" asks for A and B.
    if (!filter.isEmpty())
        types = filter.split(QLatin1Char(','), Qt::SkipEmptyParts);

    const QJsonArray now = mModel.events().since(since, static_cast<int>(limit), types);
    // A timeout of 0 turns the call into a plain query, answered even when there is nothing to
    // send.
    if (!now.isEmpty() || timeout == 0) {
        traceServed(since, now);
        sendJson(socket, now);
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    DaemonModel* model = &mModel;
    // Seconds are capped at 3600 before the conversion, giving at most 3,600,000 ms. Uncapped,
    // 3,000,000 seconds would make 3,000,000,000 ms, more than an int holds.
    hold(
        socket, static_cast<int>(qMin<qint64>(timeout, 3600) * 1000),
        [guard, model, since, limit, types] {
            // Asks with the same since, limit and types as the first lookup, so an event of an
            // unwanted type leaves the request waiting.
            const QJsonArray ready = model->events().since(since, static_cast<int>(limit), types);
            if (ready.isEmpty())
                return false;
            traceServed(since, ready);
            sendJson(guard.data(), ready);
            return true;
        },
        [guard, since] {
            // A timeout is no error: the client gets an empty array with status 200 and can ask
            // again with the same since.
            traceServed(since, QJsonArray());
            sendJson(guard.data(), QJsonArray());
        });
}

// Compares the whole path first and the method after it, so a known path with the wrong method
// gives 405 and an unknown path falls through to the 404 at the end.
void DaemonServer::route(const Incoming& in, QTcpSocket* socket)
{
    const QString& p = in.path;
    const bool get = in.method == "GET";
    const bool post = in.method == "POST";
    auto methodNotAllowed = [socket] { sendText(socket, 405, QStringLiteral("Method Not Allowed")); };

    if (p == QLatin1String("/rest/auth")) {
        if (!post)
            return methodNotAllowed();
        QString error;
        const QJsonObject body = parseObject(in.body, &error);
        if (!error.isEmpty())
            return sendText(socket, 400, QStringLiteral("invalid request body: ") + error);
        const QJsonValue token = body.value(QStringLiteral("token"));
        if (!token.isString() || token.toString().isEmpty())
            return sendText(socket, 403, QStringLiteral("invalid device token"));
        // The key opens the whole configuration: it goes only for a token the sign-in service
        // issued for this device, never for one that merely looks like a token.
        QPointer<QTcpSocket> guard(socket);
        // The verdict comes through a callback, so the socket is guarded in case the client has
        // left by then. This wait is not in mHeld and has no timeout here.
        mSignInCheck.check(token.toString(), mModel.myID(), [this, guard](SignInCheck::Verdict verdict) {
            if (!guard)
                return;
            if (verdict == SignInCheck::Verdict::Refused)
                return sendText(guard, 403, QStringLiteral("invalid device token"));
            // Kept apart from a refusal, so a client can tell a bad token from a check that did
            // not take place.
            if (verdict == SignInCheck::Verdict::Unavailable)
                return sendText(guard, 502, QStringLiteral("the sign-in service could not check the device token"));
            // Hands out the active key, the one dispatch compares with, and not a posted key that
            // waits for the next start.
            sendJson(guard, QJsonObject{{QStringLiteral("apiKey"), mModel.activeApiKey()},
                                        {QStringLiteral("success"), true}});
        });
        return;
    }
    if (p == QLatin1String("/rest/events")) {
        if (!get)
            return methodNotAllowed();
        return serveEvents(in, socket);
    }
    if (p == QLatin1String("/rest/events/rejected")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, mModel.rejectedJson());
    }
    if (p == QLatin1String("/rest/system/status")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, mModel.statusJson());
    }
    if (p == QLatin1String("/rest/system/connections")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, mModel.connectionsJson());
    }
    if (p == QLatin1String("/rest/system/discovery")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, mModel.discoveryJson());
    }
    if (p == QLatin1String("/rest/system/error")) {
        if (get)
            return sendJson(socket, mModel.errorsJson());
        if (post) {
            // The body is the message itself as plain text, not JSON; the empty time and level 0
            // are passed on to the model.
            mModel.addError(QString::fromUtf8(in.body).trimmed(), {}, 0);
            return send(socket, 200, {}, {});
        }
        return methodNotAllowed();
    }
    if (p == QLatin1String("/rest/system/error/clear")) {
        if (!post)
            return methodNotAllowed();
        mModel.clearErrors();
        return send(socket, 200, {}, {});
    }
    if (p == QLatin1String("/rest/system/config")) {
        // Sent as the text the configuration gives, without passing through sendJson.
        if (get)
            return send(socket, 200, mModel.config().jsonText(), kJson);
        if (!post)
            return methodNotAllowed();
        QString error;
        const QJsonObject body = parseObject(in.body, &error);
        if (!error.isEmpty())
            return sendText(socket, 400, QStringLiteral("invalid configuration: ") + error);
        bool malformed = false;
        if (!mModel.postConfiguration(body, &error, &malformed))
            return sendText(socket, malformed ? 400 : 500, error);
        return send(socket, 200, {}, {});
    }
    if (p == QLatin1String("/rest/system/config/insync")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, QJsonObject{{QStringLiteral("configInSync"), mModel.inSync()}});
    }
    if (p == QLatin1String("/rest/system/pause") || p == QLatin1String("/rest/system/resume")) {
        if (!post)
            return methodNotAllowed();
        // Without the parameter the name is empty, which pauses or resumes all devices.
        const QString device = in.query.queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded);
        // One branch serves both paths: "/rest/system/resume" does not end in "pause", so it
        // passes false.
        if (!mModel.setPaused(device, p.endsWith(QLatin1String("pause"))))
            return sendText(socket, 404, QStringLiteral("device not found"));
        return send(socket, 200, {}, {});
    }
    if (p == QLatin1String("/rest/system/restart")) {
        if (!post)
            return methodNotAllowed();
        sendJson(socket, QJsonObject{{QStringLiteral("ok"), QStringLiteral("restarting")}});
        // The signal waits for the next turn of the event loop, so the answer is written and this
        // handler has returned before anyone acts on it. Shutdown below does the same.
        QTimer::singleShot(0, this, &DaemonServer::restartRequested);
        return;
    }
    if (p == QLatin1String("/rest/system/shutdown")) {
        if (!post)
            return methodNotAllowed();
        sendJson(socket, QJsonObject{{QStringLiteral("ok"), QStringLiteral("shutting down")}});
        QTimer::singleShot(0, this, &DaemonServer::shutdownRequested);
        return;
    }
    if (p == QLatin1String("/rest/svc/report")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, mModel.reportJson());
    }
    if (p == QLatin1String("/rest/stats/folder")) {
        if (!get)
            return methodNotAllowed();
        return sendJson(socket, mModel.folderStatsJson());
    }
    if (p == QLatin1String("/rest/db/status") || p == QLatin1String("/rest/db/need")) {
        if (!get)
            return methodNotAllowed();
        // Both database queries need a known folder, so the 400 for a missing name and the 404 for
        // an unknown one are settled before they part.
        const QString folder = in.query.queryItemValue(QStringLiteral("folder"), QUrl::FullyDecoded);
        if (folder.isEmpty())
            return sendText(socket, 400, QStringLiteral("missing folder"));
        if (!mModel.hasFolder(folder))
            return sendText(socket, 404, QStringLiteral("no such folder"));
        if (p.endsWith(QLatin1String("status")))
            return sendJson(socket, mModel.dbStatusJson(folder));
        // Pages count from 1, and a request without parameters gets the first 100 entries.
        qint64 page = 1, perPage = 100;
        if (!intParam(in.query, QStringLiteral("page"), 1, &page) || page < 1)
            return sendText(socket, 400, QStringLiteral("invalid page"));
        if (!intParam(in.query, QStringLiteral("perpage"), 100, &perPage) || perPage < 1)
            return sendText(socket, 400, QStringLiteral("invalid perpage"));
        return sendJson(socket, mModel.dbNeedJson(folder, static_cast<int>(page), static_cast<int>(perPage)));
    }
    sendText(socket, 404, QStringLiteral("404 page not found"));
}

// An empty path returns the whole log; otherwise the path must match exactly, without its query.
QJsonArray DaemonServer::matchingRequests(const QString& path) const
{
    if (path.isEmpty())
        return mRequestLog;
    QJsonArray out;
    for (const auto& entry : mRequestLog)
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            out.append(entry);
    return out;
}

void DaemonServer::routeControl(const Incoming& in, QTcpSocket* socket)
{
    // The slash stays, so "/__standin/events" becomes "/events".
    const QString p = in.path.mid(QStringLiteral("/__standin").size());
    const bool post = in.method == "POST";
    QString error;
    QJsonValue body;
    // With an empty body the value stays undefined and reads as an empty object, which lets
    // /refuse and /insync run on their defaults.
    if (post && !in.body.isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(in.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return sendText(socket, 400, QStringLiteral("invalid JSON: ") + parseError.errorString());
        body = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    // A single object counts as a list of one, so a test may post either form. No body gives one
    // empty object, which /script then refuses for its missing path.
    auto items = [&body] {
        return body.isArray() ? body.toArray() : QJsonArray{body.toObject()};
    };

    if (p == QLatin1String("/events") && post) {
        QJsonArray appended;
        for (const auto& item : items()) {
            const QJsonObject e = item.toObject();
            const QDateTime time = e.contains(QStringLiteral("time"))
                                       ? QDateTime::fromString(e.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
                                       : QDateTime();
            appended.append(mModel.events().append(e.value(QStringLiteral("type")).toString(),
                                                   e.value(QStringLiteral("data")), time));
        }
        return sendJson(socket, QJsonObject{{QStringLiteral("events"), appended}});
    }
    if (p == QLatin1String("/errors") && post) {
        for (const auto& item : items()) {
            const QJsonObject e = item.toObject();
            mModel.addError(e.value(QStringLiteral("message")).toString(), e.value(QStringLiteral("when")).toString(),
                            e.value(QStringLiteral("level")).toInteger());
        }
        return sendJson(socket, mModel.errorsJson());
    }
    if (p == QLatin1String("/errors/clear") && post) {
        mModel.clearErrors();
        return sendJson(socket, mModel.errorsJson());
    }
    if (p == QLatin1String("/rejected") && post) {
        QJsonArray appended;
        for (const auto& item : items()) {
            const QJsonObject e = item.toObject();
            appended.append(mModel.addRejected(e.value(QStringLiteral("type")).toString(),
                                               e.value(QStringLiteral("data")).toObject()));
        }
        return sendJson(socket, QJsonObject{{QStringLiteral("events"), appended}});
    }
    if (p == QLatin1String("/script") && post) {
        for (const auto& item : items()) {
            const QJsonObject s = item.toObject();
            const QString path = s.value(QStringLiteral("path")).toString();
            if (path.isEmpty())
                return sendText(socket, 400, QStringLiteral("script needs a path"));
            Script script;
            // Upper case, to match what methodName gives; left out, it stays empty and fits any
            // method.
            script.method = s.value(QStringLiteral("method")).toString().toUpper().toLatin1();
            // -1 stands for no scripted status, which lets the real route answer, for instance
            // after a delay.
            script.status = s.value(QStringLiteral("status")).toInt(-1);
            // Base64 takes precedence over a plain body and can carry bytes that JSON text cannot.
            // hasBody marks a body that was given but is empty.
            if (s.contains(QStringLiteral("bodyBase64"))) {
                script.body = QByteArray::fromBase64(s.value(QStringLiteral("bodyBase64")).toString().toLatin1());
                script.hasBody = true;
            } else if (s.contains(QStringLiteral("body"))) {
                const QJsonValue b = s.value(QStringLiteral("body"));
                // A string is sent as it stands, arrays and objects as compact JSON; a number,
                // boolean or null becomes {}.
                script.body = b.isString() ? b.toString().toUtf8()
                              : b.isArray() ? QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact);
                script.hasBody = true;
            }
            if (s.contains(QStringLiteral("contentType")))
                script.contentType = s.value(QStringLiteral("contentType")).toString().toLatin1();
            script.delayMs = s.value(QStringLiteral("delayMs")).toInt(0);
            script.drop = s.value(QStringLiteral("drop")).toBool(false);
            // At least 1, so 0 or a negative count still means one use.
            script.times = qMax(1, s.value(QStringLiteral("times")).toInt(1));
            // Scripts for a path queue up in order. A 500 with times 2 followed by a 503 gives
            // 500, 500, 503 and then the real answer.
            mScripts[path].append(script);
        }
        return sendJson(socket, QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (p == QLatin1String("/refuse") && post) {
        // Every packet to the port reset for a moment while the daemon runs on: new connections
        // are refused and open ones cut, but this one, which is answered.
        const int ms = qMax(0, body.toObject().value(QStringLiteral("ms")).toInt(300));
        // Spares the calling socket so the answer below can still go out; held requests of other
        // clients are cut without one.
        stopListening(socket);
        sendJson(socket, QJsonObject{{QStringLiteral("ok"), true}});
        // Takes the port by value and listens on the same number again, so clients find the daemon
        // where it was. The line on stdout tells a watching process that it is back.
        QTimer::singleShot(ms, this, [this, port = mPort] {
            QString error;
            if (startListening(port, &error))
                std::puts("LISTENING");
            else
                std::fprintf(stderr, "tavrind: cannot listen on 127.0.0.1:%u: %s\n", unsigned(port), qPrintable(error));
            // Null flushes all output streams, which covers both the stdout and the stderr case.
            std::fflush(nullptr);
        });
        return;
    }
    if (p == QLatin1String("/script/clear") && post) {
        mScripts.clear();
        return sendJson(socket, QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (p == QLatin1String("/insync") && post) {
        // A missing or non-boolean value counts as in sync.
        mModel.setInSync(body.toObject().value(QStringLiteral("configInSync")).toBool(true));
        return sendJson(socket, QJsonObject{{QStringLiteral("configInSync"), mModel.inSync()}});
    }
    if (p == QLatin1String("/requests") && in.method == "GET") {
        const QString path = in.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        qint64 count = 0, timeoutMs = 0;
        // The results are not checked: a malformed number leaves 0, which means no waiting.
        intParam(in.query, QStringLiteral("count"), 0, &count);
        intParam(in.query, QStringLiteral("timeoutMs"), 0, &timeoutMs);
        // Answers at once unless there is something to wait for. With count=2, timeoutMs=5000 and
        // one match logged, the call is held until a second arrives; at the timeout it returns the
        // one it has. Control requests are not logged, so the call does not count itself.
        if (count <= 0 || matchingRequests(path).size() >= count || timeoutMs <= 0)
            return sendJson(socket, matchingRequests(path));
        QPointer<QTcpSocket> guard(socket);
        hold(
            socket, static_cast<int>(timeoutMs),
            [this, guard, path, count] {
                const QJsonArray found = matchingRequests(path);
                if (found.size() < count)
                    return false;
                sendJson(guard.data(), found);
                return true;
            },
            [this, guard, path] { sendJson(guard.data(), matchingRequests(path)); });
        return;
    }
    if (p == QLatin1String("/requests/clear") && post) {
        mRequestLog = QJsonArray();
        return sendJson(socket, QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (p == QLatin1String("/state") && in.method == "GET") {
        return sendJson(socket, QJsonObject{{QStringLiteral("port"), mPort},
                                            {QStringLiteral("apiKey"), mModel.activeApiKey()},
                                            {QStringLiteral("myID"), mModel.myID()},
                                            {QStringLiteral("home"), mModel.home()},
                                            {QStringLiteral("lastEventID"), mModel.events().lastID()},
                                            {QStringLiteral("configInSync"), mModel.inSync()},
                                            {QStringLiteral("restarts"), mRestarts}});
    }
    if (p == QLatin1String("/connection") && post) {
        const QJsonObject c = body.toObject();
        const QString device = c.value(QStringLiteral("device")).toString();
        // Without "connected" the connection state is left alone, so a test can add traffic by
        // itself. Missing byte counts add 0.
        if (c.contains(QStringLiteral("connected")))
            mModel.setConnected(device, c.value(QStringLiteral("connected")).toBool(),
                                c.value(QStringLiteral("address")).toString(QStringLiteral("tcp://127.0.0.2:21100")));
        mModel.addTraffic(device, c.value(QStringLiteral("inBytes")).toInteger(), c.value(QStringLiteral("outBytes")).toInteger());
        return sendJson(socket, mModel.connectionsJson());
    }
    if (p == QLatin1String("/discovery") && post) {
        const QJsonObject d = body.toObject();
        mModel.setDiscovery(d.value(QStringLiteral("device")).toString(), d.value(QStringLiteral("addresses")).toArray());
        return sendJson(socket, mModel.discoveryJson());
    }
    if (p == QLatin1String("/folder") && post) {
        const QJsonObject f = body.toObject();
        const QString id = f.value(QStringLiteral("folder")).toString();
        if (!mModel.hasFolder(id))
            return sendText(socket, 404, QStringLiteral("no such folder"));
        DaemonModel::FolderFigures& figures = mModel.figures(id);
        // Changes a figure only if the post names it, so a partial post leaves the others as they
        // were.
        auto take = [&f](const char* key, qint64& field) {
            if (f.contains(QLatin1String(key)))
                field = f.value(QLatin1String(key)).toInteger();
        };
        take("globalBytes", figures.globalBytes);
        take("globalFiles", figures.globalFiles);
        take("globalDirectories", figures.globalDirectories);
        take("localBytes", figures.localBytes);
        take("localFiles", figures.localFiles);
        take("localDirectories", figures.localDirectories);
        if (f.contains(QStringLiteral("needed")))
            figures.needed = f.value(QStringLiteral("needed")).toArray();
        if (f.contains(QStringLiteral("lastFile")))
            figures.lastFile = f.value(QStringLiteral("lastFile")).toObject();
        if (f.contains(QStringLiteral("lastScan")))
            figures.lastScan = QDateTime::fromString(f.value(QStringLiteral("lastScan")).toString(), Qt::ISODateWithMs);
        // State and summary come after the figures, so whatever the model reports from them
        // already has the new numbers.
        if (f.contains(QStringLiteral("state")))
            mModel.setFolderState(id, f.value(QStringLiteral("state")).toString());
        if (f.value(QStringLiteral("summary")).toBool(false))
            mModel.emitFolderSummary(id);
        return sendJson(socket, mModel.dbStatusJson(id));
    }
    // A known control path with the wrong method ends here too, with 404 and not 405, because each
    // branch tests path and method together.
    sendText(socket, 404, QStringLiteral("no such control route"));
}
