/*
 * Accepts connections on a QTcpServer and records, through signals, how many came, how many closed
 * and what they sent. The counts move only while the event loop runs.
 */
#include "support/RogueListener.h"

#include "support/TestPorts.h"

#include <QSignalSpy>
#include <QTcpSocket>

RogueListener::RogueListener(QObject* parent) : QObject(parent)
{
    connect(&mServer, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several pending connections, so the queue is emptied each time.
        while (QTcpSocket* socket = mServer.nextPendingConnection()) {
            ++mConnections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // The bytes of all connections go into one buffer, in the order they are read.
                mReceived += socket->readAll();
            });
            connect(socket, &QTcpSocket::disconnected, this, [this] { ++mClosed; });
        }
    });
}

bool RogueListener::listen(quint16 port, const QHostAddress& address)
{
    return mServer.listen(address, port != 0 ? port : TestPorts::Take());
}

bool RogueListener::waitForConnection(int timeoutMs)
{
    // A connection already accepted gives no new signal, so waiting for one could time out.
    if (mConnections > 0)
        return true;
    QSignalSpy arrived(&mServer, &QTcpServer::newConnection);
    return arrived.wait(timeoutMs) || mConnections > 0;
}
