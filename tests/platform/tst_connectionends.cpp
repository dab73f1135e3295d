// The ends of a connection, and the rule every probe of the daemon goes by: a connection whose
// local address and port are its peer's met itself, and nobody answered it.
#include "platform/ConnectionEnds.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tavrin::platform::ConnectionEnds;

namespace {

// A socket the kernel connects to itself: bound to a port, then connected to that same port
// (the simultaneous open of one socket with itself). -1 when that fails; the port is set.
int connectedToItself(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

class TestConnectionEnds : public QObject {
    Q_OBJECT
private slots:
    void reachedItselfOnlyWhenBothEndsAreOne_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<bool>("itself");
        QTest::newRow("IPv4 loopback, one port") << "127.0.0.1" << 45000 << "127.0.0.1" << 45000 << true;
        QTest::newRow("IPv6 loopback, one port") << "::1" << 45000 << "::1" << 45000 << true;
        QTest::newRow("one end in its IPv6 form") << "::ffff:127.0.0.1" << 45000 << "127.0.0.1" << 45000 << true;
        QTest::newRow("another local port") << "127.0.0.1" << 45001 << "127.0.0.1" << 45000 << false;
        QTest::newRow("another loopback address") << "127.0.0.2" << 45000 << "127.0.0.1" << 45000 << false;
        QTest::newRow("a peer that reset the connection") << "127.0.0.1" << 45000 << "" << 0 << false;
        QTest::newRow("a socket not connected") << "" << 0 << "" << 0 << false;
    }
    void reachedItselfOnlyWhenBothEndsAreOne()
    {
        QFETCH(QString, local);
        QFETCH(int, localPort);
        QFETCH(QString, remote);
        QFETCH(int, remotePort);
        QFETCH(bool, itself);
        const ConnectionEnds ends {QHostAddress(local), quint16(localPort), QHostAddress(remote), quint16(remotePort)};
        QCOMPARE(ends.ReachedItself(), itself);
    }

    // A real connection to itself is told from one that reached a listener on the same machine.
    void aSocketThatMetItselfIsToldFromOneThatReachedAListener()
    {
        quint16 port = 0;
        const int itself = connectedToItself(port);
        QVERIFY(itself >= 0);
        const ConnectionEnds ends = ConnectionEnds::Of(itself);
        ConnectionEnds::ResetOnClose(itself);
        ::close(itself);
        QCOMPARE(ends.localPort, port);
        QCOMPARE(ends.remotePort, port);
        QVERIFY(ends.ReachedItself());

        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(client.waitForConnected(60000));
        const ConnectionEnds reached = ConnectionEnds::Of(client.socketDescriptor());
        QCOMPARE(reached.remotePort, listener.serverPort());
        QCOMPARE(reached.localPort, client.localPort());
        QVERIFY(!reached.ReachedItself());
    }

    // Closed with a reset, a connection that met itself leaves its port at once: the daemon can
    // listen there right after a probe met itself on it.
    void aResetOnCloseLeavesThePortAtOnce()
    {
        quint16 port = 0;
        const int itself = connectedToItself(port);
        QVERIFY(itself >= 0);
        ConnectionEnds::ResetOnClose(itself);
        ::close(itself);
        QTcpServer daemon;
        QVERIFY2(daemon.listen(QHostAddress::LocalHost, port), qPrintable(daemon.errorString()));
    }
};

QTEST_GUILESS_MAIN(TestConnectionEnds)
#include "tst_connectionends.moc"
