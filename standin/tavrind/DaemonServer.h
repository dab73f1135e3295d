#pragma once

#include "SignInCheck.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QUrlQuery>

#include <functional>
#include <memory>

class DaemonModel;
class QTcpSocket;
class QTimer;

// The daemon's REST interface on 127.0.0.1, with the API-key check, the event long-poll and,
// with test control switched on, the routes under /__standin/ that tests drive it with.
// Answers are written straight to the socket, so any status, any body bytes and a dropped
// connection are all possible.
class DaemonServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Incoming {
        QByteArray method;
        QString path;
        QString rawQuery;
        QUrlQuery query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    DaemonServer(DaemonModel& model, bool testControl, QObject* parent = nullptr);
    ~DaemonServer() override;

    bool startListening(quint16 port, QString* errorText);
    // Closes the listener and cuts every connection but the spared one.
    void stopListening(QTcpSocket* spared = nullptr);
    quint16 port() const { return mPort; }
    int restarts() const { return mRestarts; }
    void countRestart() { ++mRestarts; }

signals:
    void restartRequested();
    void shutdownRequested();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Script {
        QByteArray method;
        int status = -1;            // -1: the route's own answer
        bool hasBody = false;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        int delayMs = 0;
        bool drop = false;
        int times = 1;
    };
    struct Held {
        int id = 0;
        QPointer<QTcpSocket> socket;
        QTimer* timer = nullptr;
        QMetaObject::Connection onDisconnect;
        std::function<bool()> ready;     // answers and returns true once it can
        std::function<void()> expire;    // answers when the timer runs out
    };

    void dispatch(const Incoming& in, QTcpSocket* socket);
    void route(const Incoming& in, QTcpSocket* socket);
    void routeControl(const Incoming& in, QTcpSocket* socket);
    void logRequest(const Incoming& in);
    bool applyScript(const Incoming& in, QTcpSocket* socket);

    void hold(QTcpSocket* socket, int timeoutMs, std::function<bool()> ready, std::function<void()> expire);
    void release(int id);
    void recheckHeld();

    static void send(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType);
    static void sendJson(QTcpSocket* socket, const QJsonValue& value, int status = 200);
    static void sendText(QTcpSocket* socket, int status, const QString& text);

    void serveEvents(const Incoming& in, QTcpSocket* socket);
    QJsonArray matchingRequests(const QString& path) const;

    DaemonModel& mModel;
    SignInCheck mSignInCheck;
    bool mTestControl;
    quint16 mPort = 0;
    int mRestarts = 0;
    int mNextHeld = 1;
    QList<Held> mHeld;
    QMap<QString, QList<Script>> mScripts;
    QJsonArray mRequestLog;
    // A client resends a request once when a reused connection closes without an answer; the
    // resend of a dropped request is dropped too, so the client sees the drop.
    QByteArray mDroppedKey;
    qint64 mDroppedAt = 0;
};
