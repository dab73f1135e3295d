#include "UpdateServer.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QImage>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

QHttpServerResponse page(const QByteArray& body, const QByteArray& contentType = "text/html; charset=utf-8",
                         QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok)
{
    QHttpServerResponse response(contentType, body, status);
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

} // namespace

UpdateServer::UpdateServer(QObject* parent) : QObject(parent), mCutServer(new QTcpServer(this))
{
    // Qt's HTTP server always sends what it announces; a cut transfer needs a socket of our own.
    mCutServer->listen(QHostAddress::LocalHost, 0);
    connect(mCutServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = mCutServer->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answerCut(socket); });
        }
    });
}

void UpdateServer::answerCut(QTcpSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl url(QString::fromLatin1(words.value(1)));
    const QUrlQuery query(url);
    mRequests.append(QJsonObject{
        {QStringLiteral("path"), url.path()},
        {QStringLiteral("query"), url.query(QUrl::FullyEncoded)},
    });
    const qint64 send = qBound(qint64(0), query.queryItemValue(QStringLiteral("send")).toLongLong(), qint64(64) * 1024 * 1024);
    const QByteArray body = FileBytes(send);
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (query.queryItemValue(QStringLiteral("chunked")) == QLatin1String("1")) {
        answer += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(send, 16) + "\r\n" + body + "\r\n";
    } else {
        answer += "Content-Length: " + query.queryItemValue(QStringLiteral("announce")).toLatin1() + "\r\n\r\n" + body;
    }
    socket->write(answer);
    socket->disconnectFromHost();
}

UpdateServer::~UpdateServer() = default;

QByteArray UpdateServer::FileBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

void UpdateServer::record(const QHttpServerRequest& request)
{
    auto header = [&request](const char* name) { return QString::fromUtf8(request.value(QByteArray(name))); };
    mRequests.append(QJsonObject{
        {QStringLiteral("path"), request.url().path()},
        {QStringLiteral("query"), request.url().query(QUrl::FullyEncoded)},
        {QStringLiteral("cacheControl"), header("Cache-Control")},
        {QStringLiteral("pragma"), header("Pragma")},
        {QStringLiteral("authorization"), header("Authorization")},
        {QStringLiteral("xTest"), header("X-Test")},
    });
}

void UpdateServer::addRoutes(QHttpServer& server)
{
    server.afterRequest([this](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        if (request.url().path().startsWith(QLatin1String("/updates/")))
            record(request);
        return std::move(response);
    });
    server.route(QStringLiteral("/__standin/update-requests"), [this] { return QHttpServerResponse(mRequests); });
    server.route(QStringLiteral("/__standin/packet/<arg>"), QHttpServerRequest::Method::Post,
                 [this](const QString& name, const QHttpServerRequest& request) {
                     Packet packet;
                     packet.body = request.body();
                     const QString status = request.query().queryItemValue(QStringLiteral("status"));
                     if (!status.isEmpty())
                         packet.status = status.toInt();
                     mPackets.insert(name, packet);
                     return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
                 });
    server.route(QStringLiteral("/updates/packet/<arg>"), QHttpServerRequest::Method::Get, [this](const QString& name) {
        const auto it = mPackets.constFind(name);
        if (it == mPackets.constEnd())
            return page("no such packet", "text/plain", QHttpServerResponder::StatusCode::NotFound);
        return page(it->body, "text/plain; charset=utf-8", QHttpServerResponder::StatusCode(it->status));
    });
    server.route(QStringLiteral("/updates/notes/utf8"), [] {
        return page(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><h1>Gr\u00fc\u00dfe</h1>"
                                   "<p>Caf\u00e9 \u2014 fetched notes</p></body></html>")
                        .toUtf8());
    });
    server.route(QStringLiteral("/updates/notes/latin1"), [] {
        return page(QStringLiteral("<html><head><meta charset = 'ISO-8859-1'></head><body>"
                                   "<p>Caf\u00e9 cr\u00e8me fetched notes</p></body></html>")
                        .toLatin1(),
                    "text/html");
    });
    server.route(QStringLiteral("/updates/notes/unknown-charset"), [] {
        return page(QStringLiteral("<html><head><meta charset=\"x-no-such-set\"></head><body>"
                                   "<p>Caf\u00e9 fetched notes</p></body></html>")
                        .toUtf8(),
                    "text/html");
    });
    server.route(QStringLiteral("/updates/picture.png"), [](const QHttpServerRequest& request) {
        const QUrlQuery query = request.query();
        const int width = qBound(1, query.queryItemValue(QStringLiteral("w")).toInt(), 2000);
        const int height = qBound(1, query.queryItemValue(QStringLiteral("h")).toInt(), 2000);
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(QColor(40, 110, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return page(bytes, "image/png");
    });
    server.route(QStringLiteral("/updates/redirect/<arg>"), [this](int steps, const QHttpServerRequest& request) {
        if (steps <= 0)
            return page("end of the chain");
        QByteArray location = "/updates/redirect/" + QByteArray::number(steps - 1);
        if (request.query().queryItemValue(QStringLiteral("relative")) == QLatin1String("1"))
            location = QByteArray::number(steps - 1) + "?relative=1";
        else
            location = "http://127.0.0.1:" + QByteArray::number(mPort) + location;
        QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
        response.addHeader(QByteArrayLiteral("Location"), location);
        return response;
    });
    server.route(QStringLiteral("/updates/cut/<arg>"), [this](const QString& name, const QHttpServerRequest& request) {
        QHttpServerResponse response(QHttpServerResponder::StatusCode::TemporaryRedirect);
        response.addHeader(QByteArrayLiteral("Location"),
                           "http://127.0.0.1:" + QByteArray::number(mCutServer->serverPort()) + "/updates/cut/"
                               + QUrl::toPercentEncoding(name) + "?" + request.url().query(QUrl::FullyEncoded).toLatin1());
        return response;
    });
    server.route(QStringLiteral("/updates/status/<arg>"), [](int code) {
        return page("<html><body>status " + QByteArray::number(code) + "</body></html>", "text/html",
                    QHttpServerResponder::StatusCode(code));
    });
    server.route(QStringLiteral("/updates/stall"), [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);   // a kept responder bypasses afterRequest
        mStalled.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
    });
    server.route(QStringLiteral("/updates/file/<arg>"), [](const QString&, const QHttpServerRequest& request) {
        const qint64 size = qBound(qint64(0), request.query().queryItemValue(QStringLiteral("size")).toLongLong(),
                                   qint64(64) * 1024 * 1024);
        return page(FileBytes(size), "application/octet-stream");
    });
}
