#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QHttpServer;
class QTcpServer;
class QTcpSocket;
class QHttpServerRequest;
class QHttpServerResponder;

// The update server as the update component sees it, for tests and the demo. Routes under
// /updates/:
//   notes/utf8, notes/latin1 (ISO-8859-1 bytes with a meta charset), notes/unknown-charset
//   picture.png?w=W&h=H         a PNG of that size
//   redirect/N[?relative=1]      302 to redirect/N-1 (absolute unless relative), N = 0 answers 200
//   status/CODE                  that status with a short HTML body
//   stall                        never answers
//   file/NAME?size=N             N bytes, byte i = (i * 31 + 7) mod 256 (see FileBytes)
//   cut/NAME?announce=N&send=M[&chunked=1]
//                                307 to a plain socket of this server that answers 200 with a
//                                Content-Length of N (or as chunked, with one chunk of M bytes and
//                                no last chunk), sends M bytes of FileBytes and closes the
//                                connection: a transfer cut short, as a failing server leaves it
//   packet/NAME                  the bytes last posted to /__standin/packet/NAME, with the status
//                                posted (?status=N, default 200); 404 before any post. Tests sign
//                                the packets they post with keys they make themselves.
// Test aid: /__standin/update-requests lists every request to /updates/ with its path, query
// and the headers Cache-Control, Pragma, Authorization and X-Test.
class UpdateServer : public QObject {
    Q_OBJECT
public:
    explicit UpdateServer(QObject* parent = nullptr);
    ~UpdateServer() override;

    void addRoutes(QHttpServer& server);
    void setPort(quint16 port) { mPort = port; }

    static QByteArray FileBytes(qint64 size);

private:
    void record(const QHttpServerRequest& request);
    void answerCut(QTcpSocket* socket);

    quint16 mPort = 0;
    QTcpServer* mCutServer = nullptr;
    std::vector<std::unique_ptr<QHttpServerResponder>> mStalled;
    QJsonArray mRequests;
    struct Packet {
        QByteArray body;
        int status = 200;
    };
    QHash<QString, Packet> mPackets;
};
