// The API key goes only to the daemon our keeper runs: the real keeper and the stand-in daemon
// over real HTTP, a listener that takes the daemon's port while the daemon is down, and what the
// check costs. Also: a daemon's ConfigSaved event, which carries the key, never reaches a trace or
// the event log whole.

#include "base/App.h"
#include "app/AppShell.h"
#include "base/Logger.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonTrust.h"
#include "daemonclient/Events.h"
#include "base/ObserverInterface.h"
#include "daemonclient/Status.h"
#include "events/EventItem.h"
#include "tracking/EventTracker.h"
#include "single/LaunchAgentLoader.h"
#include "single/RuntimeFolder.h"
#include "provisioning/LaunchControl.h"
#include "platform/ListenerOwner.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "support/AsAUser.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ForkedPiece.h"
#include "support/HidepidChild.h"
#include "support/InstanceStarts.h"
#include "support/LockingProcess.h"
#include "support/TestFiles.h"
#include "support/PayloadRecorder.h"
#include "support/RogueListener.h"
#include "support/StandinDaemon.h"
#include "support/TestAgent.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"
#include "support/TraceReader.h"
#include "support/TestPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using tavrin::DaemonTrust;
using tavrin::States;
using tavrin::platform::ConnectionEnds;

namespace {

QStringList refusalTraces()
{
    return TraceReader::Texts().filter(QStringLiteral("Nothing sent to the daemon's port"));
}

// The daemon's launch agent as the installer writes it, but running the stand-in daemon on a
// port of its own, serving from a worker child (as real daemons may), and with a keeper that waits
// a minute before it starts a dead daemon again.
TestAgent::Options daemonAgent(quint16 port)
{
    TestAgent::Options options;
    options.label = tavrin::LaunchControl::Label();
    options.program = QStringLiteral(TAVRIN_STANDIN_DIR "/tavrind");
    options.arguments = {QStringLiteral("--port"), QString::number(port), QStringLiteral("--worker")};
    options.environment = {{QStringLiteral("TQNORESTART"), QStringLiteral("1")},
                           {QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("60000")}};
    return options;
}

// A chain of processes, each started by the one before: one of them listens on a loopback port,
// as that process's user or as another. They end when the test closes their input.
class ProcessChain {
public:
    // levels processes; the one at listenAt listens (as uid when it is not -1), on port (any when 0).
    bool start(int levels, int listenAt, int uid = -1, quint16 port = 0)
    {
        static const char* script = R"(
import os, socket, sys
levels, listen_at, uid, port = map(int, sys.argv[1:5])
level, server = 0, None
while True:
    if level == listen_at:
        if uid >= 0:
            os.setuid(uid)
        server = socket.socket()
        # As a daemon binds (and a taken test port was checked): a connection of the port's last
        # user left waiting out its close does not keep it.
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(8)
        print("port", server.getsockname()[1], flush=True)
    print("pid", level, os.getpid(), flush=True)
    if level + 1 >= levels or os.fork() != 0:
        break
    if server:
        server.close()
        server = None
    level += 1
sys.stdin.read()
)";
        // The system's interpreter: a wrapper found first on the path may take long to start.
        const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                     : QStringLiteral("python3");
        mProcess.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(levels),
                                                   QString::number(listenAt), QString::number(uid), QString::number(port)});
        // (Hang guards only: beside a busy machine's other work an interpreter takes seconds to start.)
        if (!mProcess.waitForStarted(60000))
            return false;
        const int lines = levels + (listenAt >= 0 ? 1 : 0);
        QByteArray output;
        while (output.count('\n') < lines) {
            if (!mProcess.waitForReadyRead(60000))
                return false;
            output += mProcess.readAllStandardOutput();
        }
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "port")
                mPort = quint16(words.value(1).toUInt());
            else if (words.value(0) == "pid")
                mPids.insert(words.value(1).toInt(), words.value(2).toLongLong());
        }
        return mPids.size() == levels;
    }
    ~ProcessChain()
    {
        mProcess.closeWriteChannel();
        if (!mProcess.waitForFinished(3000)) {
            mProcess.kill();
            mProcess.waitForFinished(3000);
        }
    }
    qint64 pid(int level) const { return mPids.value(level); }
    quint16 port() const { return mPort; }

private:
    QProcess mProcess;
    QMap<int, qint64> mPids;
    quint16 mPort = 0;
};

// A connection as the client makes one, with nothing sent on it: its ends are what the check is
// given. A plain socket, so that a child process can make one too.
class Connection {
public:
    Connection(const QHostAddress& address, quint16 port)
    {
        sockaddr_storage to{};
        socklen_t length = 0;
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        if (isV4) {
            auto* in = reinterpret_cast<sockaddr_in*>(&to);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(v4);
            length = sizeof(sockaddr_in);
        } else {
            auto* in = reinterpret_cast<sockaddr_in6*>(&to);
            in->sin6_family = AF_INET6;
            in->sin6_port = htons(port);
            const Q_IPV6ADDR v6 = address.toIPv6Address();
            std::memcpy(&in->sin6_addr, v6.c, sizeof v6.c);
            length = sizeof(sockaddr_in6);
        }
        mFd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (mFd >= 0 && ::connect(mFd, reinterpret_cast<const sockaddr*>(&to), length) == 0)
            mEnds = ConnectionEnds::Of(mFd);
    }
    Connection(quint16 port) : Connection(QHostAddress(QHostAddress::LocalHost), port) {}
    ~Connection()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const ConnectionEnds& ends() const { return mEnds; }

private:
    int mFd = -1;
    ConnectionEnds mEnds;
};

} // namespace

class TestDaemonTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mHome.isValid());
        AppShell::ResetForTests();
        TraceReader::Start();
    }
    void init() { DaemonTrust::ResetForTests(); }
    void cleanup() { DaemonClientTestEnv::ResetAll(); }

    // The whole story with the real keeper: its daemon gets the key; once the daemon is killed and
    // another listener takes the port before the keeper starts it again, the poller and the
    // configuration client fail as against a closed port, the status telling the check's reason,
    // and the listener receives nothing.
    void aListenerOnTheDaemonsPortWhileItIsDownReceivesNoKey()
    {
        const quint16 port = TestPorts::Take();
        QVERIFY(port != 0);
        const TestAgent agent(mHome.path(), daemonAgent(port));
        QCOMPARE(tavrin::platform::LaunchAgentLoader::Load(agent.plist), 0);
        // Gone with the test, list and home: the home is the program's for all its tests, and a
        // later test's failed request would wake this agent's daemon.
        auto unload = qScopeGuard([&] {
            tavrin::platform::LaunchAgentLoader::Unload(agent.plist);
            QFile::remove(agent.plist);
            QDir(agent.support).removeRecursively();
        });

        QTRY_VERIFY_WITH_TIMEOUT(DaemonTrust::DaemonPid() > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, nullptr), 10000);
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mPort = port;
        tavrin::mAPIKey = TestFiles::ApiKeyOf(QDir(agent.support).filePath(QStringLiteral("config.xml")));
        QVERIFY(!tavrin::mAPIKey.isEmpty());

        // The keeper's daemon is trusted: the poller reads its status.
        PayloadRecorder status;
        tavrin::Status::GetInstance()->RegisterObserver(&status);
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 10000);
        QVERIFY(!tavrin::mMyID.isEmpty());

        const qint64 daemonPid = DaemonTrust::DaemonPid();
        QVERIFY(TestProcesses::Signal(daemonPid, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(DaemonTrust::DaemonPid() == 0, 10000);
        RogueListener rogue;
        QTRY_VERIFY_WITH_TIMEOUT(rogue.isListening() || rogue.listen(port), 60000);

        const qsizetype tracesBefore = refusalTraces().size();
        PayloadRecorder config;
        tavrin::Configuration::GetInstance()->RegisterObserver(&config);
        const int statusBefore = status.count();
        tavrin::Status::GetInstance()->Check();
        tavrin::Configuration::GetInstance()->RequestConfiguration();
        // Each client's own failure handling ran: the configuration client publishes its error,
        // the poller is free again and published no status, only that the daemon does not answer.
        QTRY_COMPARE_WITH_TIMEOUT(config.count(), 1, 10000);
        QVERIFY(config.last().contains(QStringLiteral("error")));
        // Held back, as the status asked a moment later is, with the check's reason for the windows
        // that say the daemon is silent.
        QTRY_COMPARE(status.payloads.mid(statusBefore),
                     (QList<QVariantMap>{{{"daemonHeldBack", QStringLiteral("the daemon is not running under its keeper")}},
                                         {{"daemonAnswering", false}}}));
        QTRY_COMPARE(tavrin::Status::GetInstance()->state(), States::Idle);
        // Polls go on while the daemon is down: the reason is traced once.
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE(tavrin::Status::GetInstance()->state(), States::Idle);
        // The listener may see a connection opened; nothing goes out on it once it fails the check.
        (void)rogue.waitForConnection(300);
        QVERIFY(rogue.received().isEmpty());
        QCOMPARE(refusalTraces().size(), tracesBefore + 1);
        QVERIFY2(refusalTraces().last().contains(QStringLiteral("not running")), qPrintable(refusalTraces().last()));
        // Nothing listens there now: a refused request is no held back one.
        rogue.close();
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE(status.payloads.last(), (QVariantMap{{"daemonHeldBack", QString()}}));

        tavrin::Status::GetInstance()->RemoveObserver(&status);
        tavrin::Configuration::GetInstance()->RemoveObserver(&config);
        tavrin::Configuration::ResetForTests();
    }

    // A start that cannot see its keeper (in a pid namespace of its own, as in a sandbox that shares
    // the network but not the processes): a holder it cannot see keeps the keeper's lock, and its
    // daemon listens on the port config.xml names. The user's own listener there gets the key over
    // real HTTP; another user's does not, nor one on another port, nor any while the holder is seen
    // and is no keeper; each refusal says what is so.
    void aDaemonWhoseKeeperCannotBeSeen_data()
    {
        QTest::addColumn<QString>("listener");  // "daemon", "other user", "other port"
        QTest::addColumn<bool>("holderSeen");    // the lock's holder is a process of ours that is no keeper
        QTest::addColumn<QString>("refusal");    // "" when the key goes
        QTest::newRow("the user's daemon") << QStringLiteral("daemon") << false << QString();
        QTest::newRow("another user's listener") << QStringLiteral("other user") << false
                                                 << QStringLiteral("the daemon's keeper cannot be seen from here (its lock is held by a "
                                                                   "holder that cannot be seen from here), and the socket listening on "
                                                                   "port %1 of 127.0.0.1 was made by user id 65534, not by user id %2");
        QTest::newRow("the user's listener on a port config.xml does not name")
            << QStringLiteral("other port") << false
            << QStringLiteral("the daemon's keeper cannot be seen from here, and port %1 is not the one its configuration names");
        QTest::newRow("the lock held by a process that is seen and is no keeper")
            << QStringLiteral("daemon") << true << QStringLiteral("which is no keeper of tavrind");
    }
    void aDaemonWhoseKeeperCannotBeSeen()
    {
        QFETCH(QString, listener);
        QFETCH(bool, holderSeen);
        QFETCH(QString, refusal);
        const QString pidFile = tavrin::platform::LaunchAgentLoader::PidFilePath(tavrin::LaunchControl::Label());
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(tavrin::platform::LaunchAgentLoader::StateFolder()));
        QVERIFY(TestFiles::Write(pidFile + QStringLiteral(".lock"), "1\ntavrin-keeper\nelsewhere\n"));
        auto removeLock = qScopeGuard([&] { QFile::remove(pidFile + QStringLiteral(".lock")); });
        LockingProcess holder(pidFile + QStringLiteral(".lock"), holderSeen ? LockingProcess::Kind::Locks : LockingProcess::Kind::HiddenLocks);
        QString why;
        QVERIFY2(holder.Ready(&why), qPrintable(why));
        // The daemon in the profile's own home, where its config.xml names its port.
        StandinDaemon daemon;
        daemon.setHomePath(App::supportFolder());
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        auto removeHome = qScopeGuard([&] {
            daemon.stop();
            QDir(App::supportFolder()).removeRecursively();
        });
        quint16 port = daemon.port();
        ProcessChain other;
        if (listener != QLatin1String("daemon")) {
            if (listener == QLatin1String("other user") && ::geteuid() != 0)
                QSKIP("only root can run a process as another user");
            port = TestPorts::Take();
            QVERIFY(other.start(1, 0, listener == QLatin1String("other user") ? 65534 : -1, port));
        }
        // Another user's listener on the very port config.xml names (the daemon read it before).
        const QString config = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
        if (listener == QLatin1String("other user"))
            QVERIFY(TestFiles::Write(config, TestFiles::Read(config).replace(":" + QByteArray::number(daemon.port()), ":" + QByteArray::number(port))));
        QVERIFY(DaemonClientTestEnv::Fresh(daemon));
        tavrin::mPort = port;
        // Not vouched for: it stands for the daemon a keeper out of sight runs.
        DaemonTrust::ForgetPidForTests(daemon.pid());
        // Looked at as a user does: the superuser would see into the hidden holder (and, so
        // looking, would not see into the superuser's own processes).
        std::optional<AsAUser> user;
        if (!holderSeen)
            QVERIFY(user.emplace().ok());
        QCOMPARE(DaemonTrust::DaemonPid(), qint64(0));

        QString expected = refusal;
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(port);
        if (expected.contains(QLatin1String("%2")))
            expected = expected.arg(::getuid());
        QString checked;
        const Connection connection(port);
        QCOMPARE(DaemonTrust::MaySendSecrets(connection.ends(), &checked), refusal.isEmpty());
        // Sent there only, not again to the port config.xml names.
        tavrin::DaemonHttp::Request request =
            tavrin::DaemonHttp::JsonRequest("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/rest/system/status").arg(port)), 10000);
        request.resendAfterReread = false;
        std::unique_ptr<tavrin::DaemonHttpReply> reply(tavrin::DaemonHttp::Send(request));
        QSignalSpy finished(reply.get(), &tavrin::DaemonHttpReply::finished);
        QVERIFY(finished.wait(HangGuard::Ms()));
        const QList<StandinDaemon::Request> received = daemon.requests(QStringLiteral("/rest/system/status"));
        if (refusal.isEmpty()) {
            QVERIFY2(reply->status() == 200, qPrintable(reply->errorString()));
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().header(QStringLiteral("X-API-Key")), daemon.apiKey());
            return;
        }
        QVERIFY(!reply->hasStatus());
        QVERIFY(received.isEmpty());
        QVERIFY2(checked.contains(expected), qPrintable(checked));
        QVERIFY2(reply->errorString().startsWith(QStringLiteral("Nothing was sent to what listens on the daemon's port: "))
                     && reply->errorString().contains(expected),
                 qPrintable(reply->errorString()));
    }

    // A start in a pid namespace of its own that kept the system's /proc sees the keeper and its
    // daemon there, by numbers of another pid namespace, which prove nothing here: the user's own
    // listener on the port config.xml names, which the keeper's daemon holds, is trusted all the same.
    void aKeeperSeenThroughTheSystemsProc()
    {
        const quint16 port = TestPorts::Take();
        QVERIFY(port != 0);
        const TestAgent agent(mHome.path(), daemonAgent(port));
        QCOMPARE(tavrin::platform::LaunchAgentLoader::Load(agent.plist), 0);
        auto unload = qScopeGuard([&] {
            tavrin::platform::LaunchAgentLoader::Unload(agent.plist);
            QFile::remove(agent.plist);
            QDir(agent.support).removeRecursively();
        });
        QTRY_VERIFY_WITH_TIMEOUT(DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, nullptr), 10000);

        HidepidChild start(::geteuid(), false, true, true);
        const QByteArray said = start.Run([port] {
            QString why;
            const Connection connection(port);
            const bool trusted = DaemonTrust::MaySendSecrets(connection.ends(), &why);
            return QByteArray(tavrin::platform::ProcessFamily::TableIsOurs() ? "its own /proc; " : "another's /proc; ")
                   + (trusted ? QByteArray("trusted") : "refused: " + why.toUtf8());
        });
        if (!start.Refusal().isEmpty())
            QSKIP(qPrintable(start.Refusal()));
        QCOMPARE(said, QByteArray("another's /proc; trusted"));
    }

    // A request held back ends as one to a closed port does: no status, the same error, reported
    // through the reply's own signal after the caller has connected to it; but its text says what
    // is so (something listens there, and nothing was sent to it), not that the port refused.
    void aHeldBackRequestFailsLikeARefusedConnection()
    {
        const quint16 port = TestPorts::Take();
        // Where the client goes: a failure sends nothing again elsewhere.
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mPort = port;
        auto finish = [port](const QByteArray& secretHeader) {
            tavrin::DaemonHttp::Request request;
            request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/rest/system/status").arg(port));
            if (!secretHeader.isEmpty())
                request.headers = {{secretHeader, "the-secret"}};
            std::unique_ptr<tavrin::DaemonHttpReply> reply(tavrin::DaemonHttp::Send(request));
            QSignalSpy finished(reply.get(), &tavrin::DaemonHttpReply::finished);
            if (!finished.wait(5000))
                return QStringList{QStringLiteral("no finished signal")};
            return QStringList{QString::number(reply->hasStatus()), QString::number(reply->error()),
                               reply->errorString(), QString::number(finished.size())};
        };
        const QStringList refused = finish({});
        // The same port, now held by a process that is not the daemon.
        RogueListener rogue;
        QVERIFY(rogue.listen(port));
        QStringList heldBack = refused;
        heldBack[2] = QStringLiteral("Nothing was sent to what listens on the daemon's port: the daemon is not running under its keeper");
        QCOMPARE(finish("X-API-Key"), heldBack);
        QCOMPARE(finish({}), heldBack);
        QVERIFY(rogue.received().isEmpty());
        QCOMPARE(refused.at(1), QString::number(QNetworkReply::ConnectionRefusedError));
        QCOMPARE(refused.at(2), QStringLiteral("Connection refused"));
    }

    // The check itself: only sockets of the trusted process pass, on every loopback and wildcard
    // address a connection to the daemon can reach, whether the connection still waits in the
    // listener's queue or the process took it. A connection that waited when the listener closed
    // has no other end any more, and nothing listens there.
    void onlyTheTrustedProcessesListenerPasses_data()
    {
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<QHostAddress>("connectTo");
        const QHostAddress v4(QHostAddress::LocalHost);
        const QHostAddress v6(QHostAddress::LocalHostIPv6);
        QTest::newRow("127.0.0.1") << v4 << v4;
        QTest::newRow("::1") << v6 << v6;
        QTest::newRow("0.0.0.0") << QHostAddress(QHostAddress::AnyIPv4) << v4;
        QTest::newRow("dual stack, reached on 127.0.0.1") << QHostAddress(QHostAddress::Any) << v4;
        QTest::newRow("dual stack, reached on ::1") << QHostAddress(QHostAddress::Any) << v6;
        QTest::newRow("127.0.0.2") << QHostAddress(QStringLiteral("127.0.0.2")) << QHostAddress(QStringLiteral("127.0.0.2"));
    }
    void onlyTheTrustedProcessesListenerPasses()
    {
        QFETCH(QHostAddress, address);
        QFETCH(QHostAddress, connectTo);
        QTcpServer ours;
        if (!ours.listen(address))
            QSKIP("This address cannot be listened on here");
        const quint16 port = ours.serverPort();
        const Connection taken(connectTo, port);
        const Connection waiting(connectTo, port);
        QString why;
        // Nobody is vouched for: this process is not the daemon.
        QVERIFY(!DaemonTrust::MaySendSecrets(taken.ends(), &why));
        QVERIFY(!DaemonTrust::ListenerProven(connectTo, port, &why));
        DaemonTrust::TrustPidForTests(QCoreApplication::applicationPid());
        auto forget = qScopeGuard([] { DaemonTrust::ForgetPidForTests(QCoreApplication::applicationPid()); });
        QVERIFY2(DaemonTrust::ListenerProven(connectTo, port, &why), qPrintable(why));
        QVERIFY2(DaemonTrust::MaySendSecrets(taken.ends(), &why), qPrintable(why));
        // Taken: its own socket, in this process's files.
        QVERIFY(ours.waitForNewConnection(10000));
        std::unique_ptr<QTcpSocket> accepted(ours.nextPendingConnection());
        QVERIFY(accepted);
        accepted->setParent(nullptr);
        QCOMPARE(accepted->peerPort(), taken.ends().localPort);
        QVERIFY2(DaemonTrust::MaySendSecrets(taken.ends(), &why), qPrintable(why));
        ours.close();
        QVERIFY2(DaemonTrust::MaySendSecrets(taken.ends(), &why), qPrintable(why));
        QVERIFY(!DaemonTrust::MaySendSecrets(waiting.ends(), &why));
        QVERIFY2(why.contains(QStringLiteral("was closed at its other end")), qPrintable(why));
        QVERIFY(!DaemonTrust::ListenerProven(connectTo, port, &why));
        QCOMPARE(why, QStringLiteral("nothing listens on port %1 of %2").arg(port).arg(connectTo.toString()));
    }

    // A connection made to another process's listener, which then closes, the daemon listening
    // there after it: what listens looks trusted now, but the connection's other end is not the
    // daemon's (the other process took it, and may have closed it again), or there is none (it
    // waited in the other's queue, which the kernel resets with its listener). Nothing goes out on
    // it; a new connection reaches the daemon, which gets the key over real HTTP.
    void aConnectionIsJudgedByItsOwnOtherEnd_data()
    {
        QTest::addColumn<int>("taken");      // 0: left waiting; 1: taken; 2: taken and closed
        QTest::addColumn<QString>("refusal");
        QTest::newRow("left waiting in the other's queue") << 0 << QStringLiteral("was closed at its other end");
        QTest::newRow("taken by the other")
            << 1 << QStringLiteral("the socket that took the connection on port %1 of 127.0.0.1 does not belong to process");
        QTest::newRow("taken and closed by the other") << 2 << QStringLiteral("was closed at its other end");
    }
    void aConnectionIsJudgedByItsOwnOtherEnd()
    {
        QFETCH(int, taken);
        QFETCH(QString, refusal);
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        const quint16 port = daemon.port();
        daemon.stop();
        std::unique_ptr<QTcpSocket> accepted;
        std::optional<Connection> connection;
        {
            // Another process's, as far as the daemon goes: this test's own.
            QTcpServer other;
            QVERIFY2(other.listen(QHostAddress::LocalHost, port), qPrintable(other.errorString()));
            connection.emplace(port);
            QVERIFY(connection->ends().Made());
            if (taken > 0) {
                QVERIFY(other.waitForNewConnection(10000));
                accepted.reset(other.nextPendingConnection());
                QVERIFY(accepted);
                // Kept open when its listener goes.
                accepted->setParent(nullptr);
            }
            if (taken > 1)
                accepted->abort();
        }
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        QCOMPARE(daemon.port(), port);
        QString why;
        QVERIFY2(DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, &why), qPrintable(why));
        QVERIFY(!DaemonTrust::MaySendSecrets(connection->ends(), &why));
        QVERIFY2(why.contains(refusal.contains(QLatin1String("%1")) ? refusal.arg(port) : refusal), qPrintable(why));

        QVERIFY(DaemonClientTestEnv::Fresh(daemon));
        std::unique_ptr<tavrin::DaemonHttpReply> reply(tavrin::DaemonHttp::Send(
            tavrin::DaemonHttp::JsonRequest("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/rest/system/status").arg(port)), 10000)));
        QSignalSpy finished(reply.get(), &tavrin::DaemonHttpReply::finished);
        QVERIFY(finished.wait(HangGuard::Ms()));
        QVERIFY2(reply->status() == 200, qPrintable(reply->errorString()));
        const QList<StandinDaemon::Request> received = daemon.requests(QStringLiteral("/rest/system/status"));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().header(QStringLiteral("X-API-Key")), daemon.apiKey());
    }

    // In a user namespace that maps nobody, every user's socket reads as made by the one id this
    // start has there too: the owner of a socket proves nothing, and nothing gets the key, though
    // the daemon listens and its socket would otherwise be the user's.
    void inAUserNamespaceThatMapsNobodyNothingIsProven()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        const quint16 port = daemon.port();
        // A user namespace of its own that maps nobody, as `unshare -U` makes one.
        const auto mapsNobody = [] {
            return ::unshare(CLONE_NEWUSER) == 0 ? QByteArray() : "no user namespace can be made here: " + QByteArray(std::strerror(errno));
        };
        QString refusal;
        const QByteArray said = ForkedPiece::Run(
            mapsNobody,
            [&] {
                // Not vouched for, nor traced from the child.
                DaemonTrust::ForgetPidForTests(daemon.pid());
                App::tracingOn = false;
                const Connection connection(port);
                QString trust;
                QString made;
                const bool trusted = DaemonTrust::MaySendSecrets(connection.ends(), &trust);
                const bool madeBy = tavrin::platform::ListenerOwner::MadeBy(connection.ends(), qint64(::getuid()), &made);
                return (trusted ? QByteArray("trusted") : "refused: " + trust.toUtf8()) + '\n'
                       + (madeBy ? QByteArray("made by us") : "not proven: " + made.toUtf8());
            },
            &refusal);
        if (!refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        const QByteArray unmapped = "this start runs in a user namespace that gives its user no id of its own (there the user is user id "
                                    + TestFiles::Read(QStringLiteral("/proc/sys/kernel/overflowuid")).trimmed()
                                    + ", as is every user the namespace does not map)";
        QCOMPARE(said, "refused: whose a process or a socket is cannot be told here: " + unmapped + "\nnot proven: who made a socket "
                       "proves nothing here: " + unmapped);
    }

    // A start in such a namespace, or in one that maps the user to the very id it gives every
    // user it does not map, does what it does where it cannot keep a private folder: its box says
    // so as it is and what to do, and it makes nothing (no folder of the row, no keeper, no profile).
    void aStartInAUserNamespaceThatMapsNobodyMakesNothing_data()
    {
        const QString overflow = QString::fromLatin1(TestFiles::Read(QStringLiteral("/proc/sys/kernel/overflowuid")).trimmed());
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("words");
        QTest::newRow("maps nobody") << QStringLiteral("-U") << QStringLiteral("that gives its user no id of its own (there the user is user id %1").arg(overflow);
        QTest::newRow("maps the user to the overflow id")
            << QStringLiteral("--map-user=%1").arg(overflow)
            << QStringLiteral("that maps its user to user id %1, the id it also gives every user it does not map").arg(overflow);
    }
    void aStartInAUserNamespaceThatMapsNobodyMakesNothing()
    {
        QFETCH(QString, map);
        QFETCH(QString, words);
        if (QProcess::execute(QStringLiteral("unshare"), {map, QStringLiteral("true")}) != 0)
            QSKIP(qPrintable(QStringLiteral("no such user namespace can be made here (unshare %1 refused)").arg(map)));
        const QString row = qEnvironmentVariable(tavrin::platform::RuntimeFolder::kRootForTests);
        QVERIFY(!row.isEmpty());
        const QStringList rowBefore = InstanceStarts::Listing(row);
        const QStringList homeBefore = InstanceStarts::Listing(mHome.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral("unshare"), {map, InstanceStarts::AppProgram()});
        const auto stop = qScopeGuard([&app] { InstanceStarts::Stop(app); });
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += app.readAllStandardError()).contains("tavrin cannot start"), said.constData(), 60000);
        QVERIFY2(said.contains("it cannot tell its own files and daemon from other users': this start runs in a user namespace "
                               + words.toUtf8())
                     && said.contains("Start tavrin outside that namespace, or in one that maps your user id to another id."),
                 said.constData());
        // It waits in its box, having made nothing.
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(InstanceStarts::Listing(row), rowBefore);
        QCOMPARE(InstanceStarts::Listing(mHome.path()), homeBefore);
    }

    // A daemon may serve from a worker it started: a listener of the vouched-for process's child or
    // grandchild is the daemon's. One of its parent's, of another program of the same user or of
    // a child that runs as another user is not.
    void aListenerOfAProcessTheDaemonStarted_data()
    {
        QTest::addColumn<int>("levels");     // processes in the chain, each started by the one before
        QTest::addColumn<int>("listenAt");   // the one that listens
        QTest::addColumn<int>("trusted");    // the one vouched for; -1: a program outside the chain
        QTest::addColumn<int>("uid");        // the listener's user; -1: the test's
        QTest::addColumn<bool>("expected");
        QTest::newRow("the process itself") << 1 << 0 << 0 << -1 << true;
        QTest::newRow("its worker child") << 2 << 1 << 0 << -1 << true;
        QTest::newRow("its grandchild") << 3 << 2 << 0 << -1 << true;
        QTest::newRow("its parent") << 2 << 0 << 1 << -1 << false;
        QTest::newRow("another program of the same user") << 2 << 1 << -1 << -1 << false;
        QTest::newRow("its child running as another user") << 2 << 1 << 0 << 65534 << false;
    }
    void aListenerOfAProcessTheDaemonStarted()
    {
        QFETCH(int, levels);
        QFETCH(int, listenAt);
        QFETCH(int, trusted);
        QFETCH(int, uid);
        QFETCH(bool, expected);
        if (uid >= 0 && ::geteuid() != 0)
            QSKIP("only root can run a process as another user");
        ProcessChain chain;
        QVERIFY(chain.start(levels, listenAt, uid));
        ProcessChain other;
        if (trusted < 0)
            QVERIFY(other.start(1, -1));
        const qint64 vouched = trusted < 0 ? other.pid(0) : chain.pid(trusted);
        DaemonTrust::TrustPidForTests(vouched);
        auto forget = qScopeGuard([vouched] { DaemonTrust::ForgetPidForTests(vouched); });
        QString why;
        // Asked twice: the second answer comes from what the first found, and must agree.
        for (int ask = 0; ask < 2; ++ask) {
            const Connection connection(chain.port());
            QCOMPARE(DaemonTrust::MaySendSecrets(connection.ends(), &why), expected);
            if (!expected)
                QVERIFY2(why.contains(QStringLiteral("does not belong to process %1").arg(vouched)), qPrintable(why));
        }
    }

    // The daemon listens on 127.0.0.1; another process takes the same port on another loopback
    // address. Connections to the daemon's address reach the daemon, so they are trusted and the
    // client works over real HTTP; a connection to the other address reaches the other process
    // and gets nothing. Once the daemon is gone, its port taken by another process is refused.
    void aListenerOnAnotherAddressOfThePort_data()
    {
        QTest::addColumn<QHostAddress>("beside");
        QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6);
        QTest::newRow("any IPv6 address") << QHostAddress(QHostAddress::AnyIPv6);
        QTest::newRow("127.0.0.2") << QHostAddress(QStringLiteral("127.0.0.2"));
    }
    void aListenerOnAnotherAddressOfThePort()
    {
        QFETCH(QHostAddress, beside);
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        RogueListener rogue;
        if (!rogue.listen(daemon.port(), beside))
            QSKIP("This address cannot be listened on here");
        QString why;
        {
            const Connection connection(daemon.port());
            QVERIFY2(DaemonTrust::MaySendSecrets(connection.ends(), &why), qPrintable(why));
        }
        QVERIFY(DaemonClientTestEnv::Fresh(daemon));
        PayloadRecorder status;
        tavrin::Status::GetInstance()->RegisterObserver(&status);
        auto unregister = qScopeGuard([&] { tavrin::Status::GetInstance()->RemoveObserver(&status); });
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 10000);
        QVERIFY(!tavrin::mMyID.isEmpty());

        // Straight to the other listener, with the key: refused before anything is sent.
        const QHostAddress other = beside.isEqual(QHostAddress(QHostAddress::AnyIPv6)) ? QHostAddress(QHostAddress::LocalHostIPv6) : beside;
        {
            const Connection connection(other, daemon.port());
            QVERIFY(!DaemonTrust::MaySendSecrets(connection.ends(), &why));
            QVERIFY2(why.contains(QStringLiteral("does not belong")), qPrintable(why));
        }
        tavrin::DaemonHttp::Request request;
        QUrl url(QStringLiteral("http://localhost/rest/system/status"));
        url.setHost(other.toString());
        url.setPort(daemon.port());
        request.url = url;
        request.headers = {{"X-API-Key", daemon.apiKey().toUtf8()}};
        std::unique_ptr<tavrin::DaemonHttpReply> reply(tavrin::DaemonHttp::Send(request));
        QSignalSpy finished(reply.get(), &tavrin::DaemonHttpReply::finished);
        QVERIFY(finished.wait(HangGuard::Ms()));
        QVERIFY(!reply->hasStatus());
        (void)rogue.waitForConnection(300);
        QVERIFY(rogue.received().isEmpty());

        daemon.stop();
        rogue.close();
        RogueListener squatter;
        QVERIFY(squatter.listen(daemon.port()));
        const Connection connection(daemon.port());
        QVERIFY(!DaemonTrust::MaySendSecrets(connection.ends(), &why));
    }

    // Without the check the listener would have had the key: with this process vouched for, the
    // same request reaches it with the header. Guards the test above against passing for nothing.
    void aVouchedListenerDoesReceiveTheKey()
    {
        RogueListener rogue;
        QVERIFY(rogue.listen());
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mPort = rogue.port();
        tavrin::mAPIKey = QStringLiteral("the-key");
        DaemonTrust::TrustPidForTests(QCoreApplication::applicationPid());
        auto forget = qScopeGuard([] { DaemonTrust::ForgetPidForTests(QCoreApplication::applicationPid()); });
        tavrin::Status::GetInstance()->Check();
        QTRY_VERIFY_WITH_TIMEOUT(rogue.received().contains("\r\n\r\n"), 60000);
        QVERIFY(rogue.received().toLower().contains("x-api-key: the-key"));
    }

    // A host that is not this machine never gets the key, whoever listens there: even a listener
    // that the port check would vouch for (this process's own, on an address of this machine's
    // network interface) has the connection made and closed with nothing sent on it.
    void aNonLoopbackHostGetsNothing()
    {
        QHostAddress address;
        for (const QHostAddress& candidate : QNetworkInterface::allAddresses()) {
            if (!candidate.isLoopback() && candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
        if (address.isNull())
            QSKIP("no network interface with an IPv4 address besides the loopback one");
        RogueListener listener;
        QVERIFY(listener.listen(0, address));
        tavrin::mHost = address.toString();
        tavrin::mPort = listener.port();
        tavrin::mAPIKey = QStringLiteral("the-key");
        DaemonTrust::TrustPidForTests(QCoreApplication::applicationPid());
        auto forget = qScopeGuard([] { DaemonTrust::ForgetPidForTests(QCoreApplication::applicationPid()); });
        PayloadRecorder status;
        tavrin::Status::GetInstance()->RegisterObserver(&status);
        tavrin::Status::GetInstance()->Check();
        // Refused as a closed port would be, and so is the status asked a moment later: no status,
        // only that the daemon does not answer.
        QTRY_COMPARE_WITH_TIMEOUT(status.payloads, (QList<QVariantMap>{{{"daemonAnswering", false}}}), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(tavrin::Status::GetInstance()->state(), States::Idle, 60000);
        tavrin::Status::GetInstance()->RemoveObserver(&status);
        QTRY_COMPARE_WITH_TIMEOUT(listener.closed(), 2, 60000);
        QCOMPARE(listener.connections(), 2);
        QCOMPARE(listener.received(), QByteArray());
    }

    // What one check costs: run once for each new connection, before the first request on it.
    void costOfOneCheck_data()
    {
        QTest::addColumn<bool>("worker");
        QTest::newRow("listener of the daemon's process") << false;
        QTest::newRow("listener of its worker child") << true;
    }
    void costOfOneCheck()
    {
        QFETCH(bool, worker);
        StandinDaemon daemon;
        daemon.setWorker(worker);
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        QString why;
        const Connection connection(daemon.port());
        QBENCHMARK {
            QVERIFY(DaemonTrust::MaySendSecrets(connection.ends(), &why));
        }
    }

    // A daemon's ConfigSaved event carries its whole configuration, key included. Even with the
    // event watched and written to the day's event log, neither that log, the trace nor the
    // application log holds the key.
    void theKeyInAConfigSavedEventIsNeverTracedOrStored()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        QVERIFY(DaemonClientTestEnv::Fresh(daemon));
        auto tracker = std::make_unique<tavrin::EventTracker>();
        auto resetFirst = qScopeGuard([&] {
            DaemonClientTestEnv::ResetAll();
            tracker.reset();
        });
        tracker->addEventType(tavrin::ConfigSaved);
        tracker->outputField = [](const QString&) {};
        tracker->startFileOutput();
        QVERIFY(tracker->FileOutputActive());
        PayloadRecorder events;
        tavrin::Events::GetInstance()->RegisterObserver(&events);

        const QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
        QCOMPARE(daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
        bool seen = false;
        for (int poll = 0; poll < 10 && !seen; ++poll) {
            tavrin::Events::GetInstance()->Check();
            QTRY_COMPARE_WITH_TIMEOUT(tavrin::Events::GetInstance()->state(), States::Idle, 10000);
            for (const auto& item : tavrin::EventItem::FromPayload(events.last()))
                seen = seen || (item && item->type == tavrin::ConfigSaved
                                && item->Data().value(QStringLiteral("gui")).toMap().value(QStringLiteral("apiKey"))
                                       == daemon.apiKey());
        }
        QVERIFY2(seen, "the daemon's ConfigSaved event with its key did not arrive");
        tavrin::Events::GetInstance()->RemoveObserver(&events);
        tracker->stopFileOutput();

        QFile eventLog(tracker->FilePath());
        QVERIFY(eventLog.open(QIODevice::ReadOnly));
        const QByteArray logged = eventLog.readAll();
        QVERIFY(!logged.contains(daemon.apiKey().toUtf8()));
        QVERIFY(!TraceReader::Texts().join(QLatin1Char('\n')).contains(daemon.apiKey()));
        for (const auto& entry : tavrin::Logger::GetInstance()->Entries())
            QVERIFY(!entry.mMessage.contains(daemon.apiKey()));
    }

private:
    TestHome mHome;
};

QTEST_MAIN(TestDaemonTrust)
#include "tst_daemontrust.moc"
