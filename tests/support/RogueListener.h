#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

// A listener in the test's own process that takes a port the way another local user would: it
// accepts every connection and keeps every byte sent to it, and never answers.
class RogueListener : public QObject {
public:
    explicit RogueListener(QObject* parent = nullptr);

    // Listens on the address (127.0.0.1 unless given) at this port (0: a port of the test's own,
    // TestPorts, which a daemon may take once this listener is closed).
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    bool isListening() const { return mServer.isListening(); }
    quint16 port() const { return mServer.serverPort(); }
    void close() { mServer.close(); }

    int connections() const { return mConnections; }
    // Connections the other end has closed; what it sent before is in received().
    int closed() const { return mClosed; }
    QByteArray received() const { return mReceived; }
    // Waits up to timeoutMs for a connection to arrive; false when none came.
    bool waitForConnection(int timeoutMs);

private:
    QTcpServer mServer;
    int mConnections = 0;
    int mClosed = 0;
    QByteArray mReceived;
};
