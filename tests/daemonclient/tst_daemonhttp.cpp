#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "support/OwnNetwork.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "support/TestPorts.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>
#include <utility>

#include <time.h>

using tavrin::DaemonHttp;
using tavrin::DaemonHttpReply;
using tavrin::platform::ConnectionEnds;

namespace {

// Waits for the reply's one finished signal.
bool finish(DaemonHttpReply* reply, int timeoutMs = 10000)
{
    if (reply->isFinished())
        return true;
    QSignalSpy spy(reply, &DaemonHttpReply::finished);
    return spy.wait(timeoutMs) && spy.size() == 1;
}

// A listener that answers every request with the same raw bytes and then closes the connection:
// the shapes of broken answers a daemon dying mid-answer leaves behind. Kept open, it serves one
// request after another on each connection.
class RawServer : public QObject {
public:
    enum Connections { Close, KeepOpen };
    explicit RawServer(QByteArray answer, Connections connections = Close) : mAnswer(std::move(answer))
    {
        mServer.listen(QHostAddress::LocalHost);
        connect(&mServer, &QTcpServer::newConnection, this, [this, connections] {
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                mPeerPorts.append(socket->peerPort());
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connections] {
                    mRequest += socket->readAll();
                    if (!mRequest.endsWith("\r\n\r\n"))
                        return;
                    socket->write(mAnswer);
                    if (connections == Close)
                        socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/rest/system/status").arg(mServer.serverPort())); }
    quint16 port() const { return mServer.serverPort(); }
    const QByteArray& received() const { return mRequest; }
    // The local port of each connection the client made here.
    const QList<quint16>& peerPorts() const { return mPeerPorts; }

private:
    QTcpServer mServer;
    QByteArray mAnswer;
    QByteArray mRequest;
    QList<quint16> mPeerPorts;
};

} // namespace

class TestDaemonHttp : public QObject {
    Q_OBJECT

    StandinDaemon mDaemon;

    QUrl url(const QString& path) const { return QUrl(mDaemon.baseUrl().toString() + path); }

    DaemonHttp::Request get(const QString& path, int timeoutMs = 10000) const
    {
        DaemonHttp::Request request;
        request.url = url(path);
        request.headers = {{"X-API-Key", mDaemon.apiKey().toUtf8()}};
        request.transferTimeoutMs = timeoutMs;
        return request;
    }

private slots:
    void initTestCase()
    {
        if (OwnNetwork::Inside())
            QVERIFY(OwnNetwork::BringLoopbackUp());
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
    }

    void init()
    {
        DaemonHttp::ResetForTests();
        DaemonHttp::SetNewConnectionCheck({});
        mDaemon.clearScripts();
        mDaemon.clearRequests();
    }

    void cleanupTestCase()
    {
        DaemonHttp::SetNewConnectionCheck({});
        DaemonHttp::ResetForTests();
    }

    void everyStatusIsAnAnswerWithItsWholeBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Larger than one read buffer, so the answer arrives over several reads.
        QByteArray large = "[";
        for (int i = 0; i < 20000; ++i)
            large += (i ? "," : "") + QByteArray::number(i) + ".5";
        large += "]";
        QTest::newRow("200, large") << 200 << large;
        QTest::newRow("200, empty") << 200 << QByteArray();
        QTest::newRow("404") << 404 << QByteArray("404 page not found\n");
        QTest::newRow("500") << 500 << QByteArray("\xff not text");
        QTest::newRow("302 is not followed") << 302 << QByteArray("elsewhere");
    }

    void everyStatusIsAnAnswerWithItsWholeBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        mDaemon.script(QStringLiteral("/rest/system/status"), StandinDaemon::Answer::withBody(body, status));
        std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(get(QStringLiteral("/rest/system/status"))));
        QVERIFY(!reply->isFinished());
        QVERIFY(finish(reply.get()));
        QVERIFY(reply->hasStatus());
        QCOMPARE(reply->status(), status);
        QCOMPARE(reply->body(), body);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }

    void answersWithoutAStatusAreFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        // Whether the request went out before it failed: only then may the daemon have acted on it.
        QTest::addColumn<bool>("sent");
        QTest::newRow("refused") << "refused" << QNetworkReply::ConnectionRefusedError << false;
        QTest::newRow("listener not vouched for") << "unchecked" << QNetworkReply::ConnectionRefusedError << false;
        QTest::newRow("no answer within the time-out") << "stalled" << QNetworkReply::TimeoutError << true;
        QTest::newRow("connection dropped") << "dropped" << QNetworkReply::RemoteHostClosedError << true;
    }

    void answersWithoutAStatusAreFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(bool, sent);
        // A request that went well first, so the failing one runs on a handle that has sent before.
        std::unique_ptr<DaemonHttpReply> before(DaemonHttp::Send(get(QStringLiteral("/rest/system/connections"))));
        QVERIFY(finish(before.get()));
        QVERIFY(before->requestSent());
        // A path of its own: the stand-in drops a repeat of a dropped request for a second.
        const QString path = QStringLiteral("/rest/system/discovery");
        DaemonHttp::Request request = get(path, 500);
        if (kind == QLatin1String("refused")) {
            request.url.setPort(TestPorts::Take());
        } else if (kind == QLatin1String("unchecked")) {
            DaemonHttp::SetNewConnectionCheck([](const ConnectionEnds&, QString*) { return false; });
        } else if (kind == QLatin1String("stalled")) {
            mDaemon.script(path, StandinDaemon::Answer::delayed(5000));
        } else {
            mDaemon.script(path, StandinDaemon::Answer::dropped());
        }
        std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(request));
        QVERIFY(finish(reply.get()));
        QVERIFY(!reply->hasStatus());
        QCOMPARE(reply->error(), error);
        QVERIFY(!reply->errorString().isEmpty());
        QVERIFY(reply->body().isEmpty());
        QCOMPARE(reply->requestSent(), sent);
        DaemonHttp::SetNewConnectionCheck({});

        // The path is usable again at once.
        std::unique_ptr<DaemonHttpReply> next(DaemonHttp::Send(get(QStringLiteral("/rest/system/connections"))));
        QVERIFY(finish(next.get()));
        QCOMPARE(next->status(), 200);
    }

    void brokenAnswersAreFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        const QByteArray head = "HTTP/1.1 200 OK\r\nDate: Sun, 13 Dec 2026 19:00:00 GMT\r\n"
                                "Content-Type: application/json; charset=utf-8\r\n";
        QTest::newRow("whole") << head + "Content-Length: 11\r\n\r\n{\"a\": true}" << 200;
        QTest::newRow("without a length, ended by the close") << head + "\r\n{\"a\": true}" << 200;
        QTest::newRow("body shorter than announced") << head + "Content-Length: 100\r\n\r\n{\"a\": true}" << 0;
        QTest::newRow("headers cut") << QByteArray("HTTP/1.1 200 OK\r\nContent-Ty") << 0;
        QTest::newRow("lines ended by a bare line feed")
            << QByteArray("HTTP/1.1 200 OK\ncontent-length: 11\nConnection: close\n\n{\"a\": true}") << 200;
        QTest::newRow("interim answer, then the answer")
            << "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 11\r\n\r\n{\"a\": true}" << 200;
        QTest::newRow("interim answer, then headers cut")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Ty") << 0;
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 0;
    }

    void brokenAnswersAreFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        RawServer server(answer);
        std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Get(server.url(), {}, 5000));
        QVERIFY(finish(reply.get()));
        QCOMPARE(reply->status(), status);
        QCOMPARE(reply->hasStatus(), status != 0);
        QCOMPARE(reply->error() == QNetworkReply::NoError, status != 0);
        if (status)
            QCOMPARE(reply->body(), QByteArray("{\"a\": true}"));
    }

    void requestsGoOutAsGiven()
    {
        DaemonHttp::Request request;
        request.method = "POST";
        request.url = url(QStringLiteral("/rest/system/pause"));
        request.headers = {{"X-API-Key", mDaemon.apiKey().toUtf8()}, {"Content-Type", "application/json"}};
        // Large enough that a client asking for a "100 Continue" first would wait.
        request.body = "{\"deviceId\":\"" + QByteArray(2 * 1024 * 1024, 'A') + "\"}";
        std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(request));
        QVERIFY(finish(reply.get(), 20000));
        QVERIFY(reply->hasStatus());
        const auto seen = mDaemon.requests(QStringLiteral("/rest/system/pause"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().method, QStringLiteral("POST"));
        QCOMPARE(seen.first().body, request.body);
        QCOMPARE(seen.first().header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        QCOMPARE(seen.first().header(QStringLiteral("X-API-Key")), mDaemon.apiKey());

        request.body.clear();
        request.method = "POST";
        std::unique_ptr<DaemonHttpReply> empty(DaemonHttp::Send(request));
        QVERIFY(finish(empty.get()));
        QCOMPARE(mDaemon.requests(QStringLiteral("/rest/system/pause")).last().body, QByteArray());
        QCOMPARE(mDaemon.requests(QStringLiteral("/rest/system/pause")).last().method, QStringLiteral("POST"));
    }

    // Handles, parsed addresses and header lists are kept from one request for the next: each
    // request still goes out as its own, with nothing left over from the one before.
    void eachRequestGoesOutAsItsOwn_data()
    {
        QTest::addColumn<QStringList>("steps"); // "METHOD path[?query] [key] [body]"
        QTest::newRow("post, then get") << QStringList {"POST /rest/system/pause key {\"a\":1}", "GET /rest/system/status key"};
        QTest::newRow("put, then get") << QStringList {"PUT /rest/config/options key {\"b\":2}", "GET /rest/system/status key",
                                                       "GET /rest/system/status key"};
        QTest::newRow("gets, then post") << QStringList {"GET /rest/system/status key", "GET /rest/system/connections key",
                                                         "POST /rest/system/resume key {}"};
        QTest::newRow("delete, then post") << QStringList {"DELETE /rest/cluster/pending/devices?device=X key {}",
                                                           "POST /rest/system/pause key {\"c\":3}"};
        QTest::newRow("key changes") << QStringList {"GET /rest/system/status key", "GET /rest/system/status other",
                                                     "GET /rest/system/status key", "GET /rest/system/status none"};
        // Kept addresses are told apart by their parts, which keep the encoding they were given.
        QTest::newRow("addresses that differ in their encoding")
            << QStringList {"GET /rest/db/browse?prefix=a%2Fb key", "GET /rest/db/browse?prefix=a/b key",
                            "GET /rest/db/browse?prefix=a%2fb key", "GET /rest/db/browse?prefix=a%252Fb key"};
        QStringList queries;
        for (int i = 0; i < 70; ++i)
            queries << QStringLiteral("GET /rest/db/status?folder=f%1 key").arg(i % 66);
        QTest::newRow("more addresses than are kept") << queries;
    }

    void eachRequestGoesOutAsItsOwn()
    {
        QFETCH(QStringList, steps);
        for (const QString& step : std::as_const(steps)) {
            const QStringList parts = step.split(QLatin1Char(' '));
            DaemonHttp::Request request;
            request.method = parts.at(0).toLatin1();
            request.url = url(parts.at(1));
            const QString key = parts.at(2) == QLatin1String("key") ? mDaemon.apiKey() : parts.at(2);
            if (key != QLatin1String("none"))
                request.headers = {{"X-API-Key", key.toUtf8()}};
            if (parts.size() > 3) {
                request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
                request.body = parts.at(3).toUtf8();
            }
            request.transferTimeoutMs = 10000;
            mDaemon.clearRequests();
            std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(request));
            QVERIFY2(finish(reply.get()), qPrintable(step));
            QVERIFY2(reply->hasStatus(), qPrintable(step));
            const auto seen = mDaemon.requests();
            QCOMPARE(seen.size(), 1);
            const QUrl sent(parts.at(1));
            QCOMPARE(seen.first().method, QString::fromLatin1(request.method));
            QCOMPARE(seen.first().path, sent.path());
            QCOMPARE(seen.first().query, sent.query(QUrl::FullyEncoded));
            QCOMPARE(seen.first().body, request.body);
            QCOMPARE(seen.first().header(QStringLiteral("X-API-Key")), key == QLatin1String("none") ? QString() : key);
            QCOMPARE(seen.first().header(QStringLiteral("Content-Type")),
                     request.body.isEmpty() ? QString() : QStringLiteral("application/json"));
        }
    }

    // The daemon is on this machine: a proxy named in the environment never sees a request or
    // its key, whatever the environment excepts from it.
    void noProxyFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("exceptions");
        QTest::newRow("none excepted") << QString();
        QTest::newRow("other hosts excepted") << QStringLiteral("example.org");
    }

    void noProxyFromTheEnvironment()
    {
        QFETCH(QString, exceptions);
        RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", RawServer::KeepOpen);
        const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
        const QList<std::pair<QByteArray, QByteArray>> environment {
            {"http_proxy", proxyUrl}, {"HTTP_PROXY", proxyUrl}, {"all_proxy", proxyUrl}, {"ALL_PROXY", proxyUrl},
            {"no_proxy", exceptions.toUtf8()}, {"NO_PROXY", exceptions.toUtf8()}};
        QList<std::pair<QByteArray, std::optional<QByteArray>>> before;
        for (const auto& [name, value] : environment) {
            before.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                              : std::nullopt});
            qputenv(name.constData(), value);
        }
        const auto restore = qScopeGuard([&before] {
            for (const auto& [name, value] : before) {
                if (value)
                    qputenv(name.constData(), *value);
                else
                    qunsetenv(name.constData());
            }
        });
        for (const QString& path : {QStringLiteral("/rest/system/status"), QStringLiteral("/rest/system/connections")}) {
            std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(get(path)));
            QVERIFY(finish(reply.get()));
            QCOMPARE(reply->status(), 200);
            QCOMPARE(mDaemon.requests(path).size(), 1);
        }
        QVERIFY(proxy.peerPorts().isEmpty());
        QVERIFY(proxy.received().isEmpty());
    }

    void aNewConnectionIsCheckedBeforeTheKeyGoesOut()
    {
        QList<quint16> asked;
        QList<QHostAddress> addresses;
        bool allow = false;
        DaemonHttp::SetNewConnectionCheck([&](const ConnectionEnds& ends, QString* why) {
            asked.append(ends.remotePort);
            addresses.append(ends.remote);
            *why = QStringLiteral("it is nobody we know");
            return allow;
        });

        std::unique_ptr<DaemonHttpReply> refused(DaemonHttp::Send(get(QStringLiteral("/rest/system/status"))));
        QVERIFY(finish(refused.get()));
        QVERIFY(!refused->hasStatus());
        QCOMPARE(refused->error(), QNetworkReply::ConnectionRefusedError);
        // As a closed port, but in words that say what is so: something listens, and nothing went to it.
        QCOMPARE(refused->errorString(), QStringLiteral("Nothing was sent to what listens on the daemon's port: it is nobody we know"));
        QCOMPARE(asked, QList<quint16>{mDaemon.port()});
        // The check is told which address the connection reached.
        QCOMPARE(addresses, QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)});
        // Nothing, the key least of all, reached the listener.
        QVERIFY(mDaemon.requests(QStringLiteral("/rest/system/status")).isEmpty());

        // The refused connection was dropped: the next request needs (and checks) a new one,
        // which then serves every following request without another check.
        allow = true;
        for (int i = 0; i < 4; ++i) {
            std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(get(QStringLiteral("/rest/system/status"))));
            QVERIFY(finish(reply.get()));
            QVERIFY2(reply->status() == 200, qPrintable(reply->errorString()));
        }
        QCOMPARE(asked.size(), 2);
        QCOMPARE(mDaemon.requests(QStringLiteral("/rest/system/status")).size(), 4);

        // A check that throws refuses too; nothing escapes into the loop.
        DaemonHttp::SetNewConnectionCheck([](const ConnectionEnds&, QString*) -> bool { throw std::runtime_error("no process table"); });
        DaemonHttp::ResetForTests();
        std::unique_ptr<DaemonHttpReply> thrown(DaemonHttp::Send(get(QStringLiteral("/rest/system/status"))));
        QVERIFY(finish(thrown.get()));
        QCOMPARE(thrown->error(), QNetworkReply::ConnectionRefusedError);
        QCOMPARE(thrown->errorString(), QStringLiteral("Connection refused"));
    }

    // A new connection to another listener can get the same local port as a kept connection to
    // the daemon (the system reuses a port for a different destination). It is still a new
    // connection: checked, and refused, before the key goes out on it. The system hands out one
    // local port only in a network of this test's own, so the test runs again in one.
    void aNewConnectionFromAKeptOnesLocalPortIsChecked()
    {
        TAVRIN_IN_OWN_NETWORK();

        RawServer daemon("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                         RawServer::KeepOpen);
        RawServer other("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", RawServer::KeepOpen);
        QList<quint16> asked;
        DaemonHttp::SetNewConnectionCheck([&](const ConnectionEnds& ends, QString*) {
            asked.append(ends.remotePort);
            return ends.remotePort == daemon.port();
        });
        // Every connection from now on gets this one local port.
        QVERIFY(OwnNetwork::SetLocalPorts(45000, 45000));

        auto request = [](const QUrl& url) {
            std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Get(url, {{"X-API-Key", "the-key"}}, 5000));
            return finish(reply.get()) ? reply->status() : -1;
        };
        QCOMPARE(request(daemon.url()), 200);
        const QUrl elsewhere(QStringLiteral("http://127.0.0.1:%1/rest/system/status").arg(other.port()));
        DaemonHttpReply* refused = DaemonHttp::Get(elsewhere, {{"X-API-Key", "the-key"}}, 5000);
        std::unique_ptr<DaemonHttpReply> owned(refused);
        QVERIFY(finish(refused));
        QCOMPARE(refused->error(), QNetworkReply::ConnectionRefusedError);
        // The kept connection still serves the daemon, unchecked.
        QCOMPARE(request(daemon.url()), 200);

        QCOMPARE(asked, (QList<quint16>{daemon.port(), other.port()}));
        QTRY_COMPARE(other.peerPorts().size(), 1);
        QCOMPARE(daemon.peerPorts(), QList<quint16>{45000});
        QCOMPARE(other.peerPorts(), QList<quint16>{45000});
        QVERIFY(other.received().isEmpty());
        QVERIFY(daemon.received().contains("the-key"));
    }

    // Nothing listens on the daemon's port, and the system gives out that port alone as a local
    // one: a connection there meets itself, and would read our own request back. Nothing goes
    // out on it whatever the check would say; it fails as a refused one, and its port is free at
    // once for the daemon to listen on.
    void aConnectionThatMeetsItselfCarriesNothing_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("a check that allows every listener") << true;
        QTest::newRow("no check") << false;
    }
    void aConnectionThatMeetsItselfCarriesNothing()
    {
        QFETCH(bool, checked);
        TAVRIN_IN_OWN_NETWORK();

        TestHome home;
        TraceReader::Start();
        constexpr quint16 port = 45001;
        int asked = 0;
        if (checked) {
            DaemonHttp::SetNewConnectionCheck([&](const ConnectionEnds&, QString*) {
                ++asked;
                return true;
            });
        }
        QVERIFY(OwnNetwork::SetLocalPorts(port, port));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/rest/system/status").arg(port));
        std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Get(url, {{"X-API-Key", "the-key"}}, 5000));
        QVERIFY(finish(reply.get()));
        QVERIFY(!reply->hasStatus());
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        QCOMPARE(asked, 0);
        QCOMPARE(TraceReader::Texts().filter(QStringLiteral("the connection met itself")).size(), 1);

        QTcpServer daemon;
        QVERIFY2(daemon.listen(QHostAddress::LocalHost, port), qPrintable(daemon.errorString()));
    }

    void theLongPollHoldsOneConnectionWhileTheOthersGoOn()
    {
        int connections = 0;
        DaemonHttp::SetNewConnectionCheck([&](const ConnectionEnds&, QString*) {
            ++connections;
            return true;
        });
        mDaemon.script(QStringLiteral("/rest/events"), StandinDaemon::Answer::delayed(3000));
        std::unique_ptr<DaemonHttpReply> longPoll(DaemonHttp::Send(get(QStringLiteral("/rest/events"))));
        mDaemon.waitForRequests(QStringLiteral("/rest/events"), 1);
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Send(get(QStringLiteral("/rest/system/status"))));
            QVERIFY(finish(reply.get()));
            QCOMPARE(reply->status(), 200);
            QVERIFY(!longPoll->isFinished());
        }
        QVERIFY(finish(longPoll.get()));
        QCOMPARE(longPoll->status(), 200);
        QCOMPARE(connections, 2);
    }

    // Kept connections rest between requests; one the server closed is replaced by a new one,
    // which often gets the same descriptor number, and nothing keeps watching a closed one (the
    // loop would spin on it).
    void closedConnectionsAreReplacedAndNotWatched()
    {
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 11\r\n\r\n{\"a\": true}";
        RawServer closing(answer);
        for (int i = 0; i < 20; ++i) {
            std::unique_ptr<DaemonHttpReply> reply(DaemonHttp::Get(closing.url(), {}, 5000));
            QVERIFY2(finish(reply.get()), qPrintable(QString::number(i)));
            QCOMPARE(reply->status(), 200);
            std::unique_ptr<DaemonHttpReply> kept(DaemonHttp::Send(get(QStringLiteral("/rest/system/status"))));
            QVERIFY(finish(kept.get()));
            QCOMPARE(kept->status(), 200);
        }
        timespec before {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        QTest::qWait(400);
        timespec after {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        const double usedMs = double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
        QVERIFY2(usedMs < 200, qPrintable(QStringLiteral("%1 ms of processor while idle").arg(usedMs)));
    }

    void aReplyDeletedOnTheWayNeverFinishes()
    {
        mDaemon.script(QStringLiteral("/rest/system/status"), StandinDaemon::Answer::delayed(300));
        QObject owner;
        QPointer<DaemonHttpReply> reply = DaemonHttp::Send(get(QStringLiteral("/rest/system/status")), &owner);
        bool finished = false;
        connect(reply, &DaemonHttpReply::finished, this, [&finished] { finished = true; });
        mDaemon.waitForRequests(QStringLiteral("/rest/system/status"), 1);
        delete reply.data();

        std::unique_ptr<DaemonHttpReply> next(DaemonHttp::Send(get(QStringLiteral("/rest/system/connections"))));
        QVERIFY(finish(next.get()));
        QCOMPARE(next->status(), 200);
        QVERIFY(!finished);
    }
};

QTEST_GUILESS_MAIN(TestDaemonHttp)
#include "tst_daemonhttp.moc"
