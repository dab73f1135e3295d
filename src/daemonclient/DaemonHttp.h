#pragma once

#include "platform/ConnectionEnds.h"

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
        // Sent once more after the daemon's key or port changed under us (see below). False for
        // a body made from the daemon's configuration as last read: that changed too.
        bool resendAfterReread = true;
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
    // connection would, with the reason the check gives in why as its error text, and drops the
    // connection. It is given the connection's ends. By default the check is DaemonTrust's: the
    // socket at the other end must belong to the daemon we supervise.
    using ConnectionCheck = std::function<bool(const platform::ConnectionEnds& ends, QString* why)>;
    static void SetNewConnectionCheck(ConnectionCheck check);

    // Told of each request's outcome (an answer with any status, or none and why) after any
    // resend and before its client hears; of requests that end at one moment, the answers first:
    // what the daemon said then, it said before it failed. A refused connection is known at once,
    // with no time-out to wait for. The status poller sets it, to tell from these whether the
    // daemon answers; an empty notice tells no one.
    using OutcomeNotice = std::function<void(const DaemonHttpReply& reply)>;
    static void SetOutcomeNotice(OutcomeNotice notice);

    // A request that the daemon refused for its key (403), or whose connection was refused, is
    // sent once more when config.xml, read again (ConnectionReread), names another key or port:
    // the daemon did nothing with it, and another tool may have changed both and restarted it.

    // Drops every request and every kept connection, and lets the next failure read config.xml
    // at once (tests; the check stays as set).
    static void ResetForTests();

private:
    friend class DaemonHttpReply;
    class Engine;
    static void Abandon(DaemonHttpReply* reply);
};

} // namespace tavrin
