#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace tavrin {

class DaemonHttpReply;

// The one request path to the daemon: every poller, the configuration client, the folder
// pollers, the system controller and the sign-in hand-over send through it. Requests run on
// the GUI thread's loop over kept-alive connections (the event long-poll holds one while the
// others share another), and answers are read in large buffers, not a byte per system call.
class DaemonHttp {
public:
    struct Request {
        QByteArray method = "GET";
        // Taken per request, so a changed port or address is used from the next request on.
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The whole exchange, connection included, must end within this time.
        int transferTimeoutMs = 30000;
        // The most body bytes read (0: no bound). A longer answer is cut there and its transfer
        // ended: the reply keeps the status and the first bytes, and says it was cut.
        qsizetype mostBodyBytes = 0;
    };

    // Starts the request; the reply emits finished() once, from the event loop, never from
    // within this call. The caller owns the reply (deleting it aborts the request silently).
    static DaemonHttpReply* Send(const Request& request, QObject* parent = nullptr);
    static DaemonHttpReply* Get(const QUrl& url, QList<QPair<QByteArray, QByteArray>> headers,
                                int transferTimeoutMs, QObject* parent = nullptr);
    // A GET with the API key as it is now in "X-API-Key", as the pollers send it.
    static DaemonHttpReply* GetWithKey(const QUrl& url, int transferTimeoutMs, QObject* parent,
                                       qsizetype mostBodyBytes = 0);
    // A request with "Accept" and "Content-Type" set to JSON and the API key as it is now in
    // "X-API-Key", as the configuration client and the system controller send them.
    static Request JsonRequest(const QByteArray& method, const QUrl& url, int transferTimeoutMs);

    // Asked once for each new connection, after it is established and before the first request
    // (with its API key) goes out on it. A false answer fails that request as a refused
    // connection would and drops the connection. By default the check is DaemonTrust's: the
    // listener must belong to the daemon we supervise.
    using ConnectionCheck = std::function<bool(quint16 port)>;
    static void SetNewConnectionCheck(ConnectionCheck check);

    // Drops every request and every kept connection (tests; the check stays as set).
    static void ResetForTests();

private:
    friend class DaemonHttpReply;
    class Engine;
    static void Abandon(DaemonHttpReply* reply);
};

} // namespace tavrin
