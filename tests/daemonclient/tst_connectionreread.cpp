// Another tool gives the daemon a new API key or moves its listener in config.xml and restarts it:
// the application follows from config.xml, over real HTTP against the stand-in daemon, which takes
// both from config.xml at every start as a daemon does. The key goes only to the daemon's own
// listener, config.xml is read at most once in a while however many requests fail, and no trace
// ever holds the key.

#include "../config/client/ConfigClientFixture.h"

#include "base/App.h"
#include "daemonclient/ConnectionReread.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/EventsTimer.h"
#include "daemonclient/Status.h"
#include "daemonclient/StatusTimer.h"
#include "daemonclient/SystemController.h"
#include "support/DaemonClientTestEnv.h"
#include "support/RogueListener.h"
#include "support/ScriptedAnswerer.h"
#include "support/TraceReader.h"
#include "support/TestPorts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

using tavrin::ConnectionReread;
using tavrin::States;

namespace {

const QString kKeyTrace = QStringLiteral("The daemon's API key in config.xml has changed");
const QString kPortTrace = QStringLiteral("The daemon's listener in config.xml has moved");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// config.xml as another tool leaves it: the listener's key and port replaced, all else as it was.
bool editConfigXml(const QString& path, const QString& oldKey, const QString& newKey, quint16 oldPort, quint16 newPort)
{
    QByteArray xml = readFile(path);
    const QByteArray keyElement = "<apikey>" + oldKey.toUtf8() + "</apikey>";
    const QByteArray address = "127.0.0.1:" + QByteArray::number(oldPort) + "</address>";
    if (!xml.contains(keyElement) || !xml.contains(address))
        return false;
    xml.replace(keyElement, "<apikey>" + newKey.toUtf8() + "</apikey>");
    xml.replace(address, "127.0.0.1:" + QByteArray::number(newPort) + "</address>");
    return writeFile(path, xml);
}

int tracesWith(const QString& text)
{
    return int(TraceReader::Texts().filter(text).size());
}

} // namespace

class TestConnectionReread : public QObject {
    Q_OBJECT

    // The stand-in lives where the application reads config.xml, with one folder the client has read.
    bool startWithFolder(ConfigClientFixture& f)
    {
        DaemonClientTestEnv::ResetAll();
        f.daemon.setHomePath(App::supportFolder());
        if (!f.start())
            return false;
        TraceReader::Start();
        tavrin::Configuration::SetFetchRetryDelaysForTests(50, 200);
        return f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")}));
    }

private slots:
    void cleanup()
    {
        ConfigClientFixture::ResetClients();
        DaemonClientTestEnv::ResetAll();
    }

    // The user pauses a folder at once after another tool changed the listener's key, its port or
    // both and the daemon came back, restarted in place or as a new process. The pause follows the
    // daemon by itself, with no poll to find the change first: it reaches the daemon carried onto
    // the daemon's new configuration, read with the new key at the new port, so the other tool's
    // key and port stay; no box tells of a lost change, the new run is noticed and each change is
    // traced once, without the key.
    void anEditReachesTheDaemonAfterItsKeyOrPortChanged_data()
    {
        QTest::addColumn<bool>("newKey");
        QTest::addColumn<bool>("newPort");
        QTest::addColumn<bool>("newProcess");
        QTest::newRow("key rotated, restart in place") << true << false << false;
        QTest::newRow("key rotated, new process") << true << false << true;
        QTest::newRow("port moved, restart in place") << false << true << false;
        QTest::newRow("port moved, new process") << false << true << true;
        QTest::newRow("key and port, restart in place") << true << true << false;
    }
    void anEditReachesTheDaemonAfterItsKeyOrPortChanged()
    {
        QFETCH(bool, newKey);
        QFETCH(bool, newPort);
        QFETCH(bool, newProcess);
        ScriptedAnswerer answers;
        ConfigClientFixture f;
        QVERIFY(startWithFolder(f));
        // The pollers as the application runs them, the status read once as at start-up; held
        // from then on, so that only the edit itself can find the daemon's new key and port.
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE(tavrin::Status::GetInstance()->state(), States::Idle);
        tavrin::StatusTimer::GetInstance()->setRunning(false);
        tavrin::EventsTimer::GetInstance()->setRunning(false);
        QSignalSpy runs(tavrin::DaemonRun::GetInstance(), &tavrin::DaemonRun::newRun);

        const QString oldKey = f.daemon.apiKey();
        const quint16 oldPort = f.daemon.port();
        const QString key = newKey ? QStringLiteral("rotated-by-another-tool-0123456789") : oldKey;
        const quint16 port = newPort ? TestPorts::Take() : oldPort;
        QVERIFY(port != 0);
        QVERIFY(editConfigXml(f.daemon.configPath(), oldKey, key, oldPort, port));
        if (newProcess) {
            f.daemon.stop();
            QVERIFY2(f.daemon.start(), qPrintable(f.daemon.errorString()));
        } else {
            QCOMPARE(f.daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
            QVERIFY(f.daemon.waitForRestart());
        }
        // The stand-in took both from config.xml.
        QCOMPARE(f.daemon.apiKey(), key);
        QCOMPARE(f.daemon.port(), port);
        QCOMPARE(tavrin::mAPIKey, oldKey);
        QCOMPARE(tavrin::mPort, qint64(oldPort));

        f.daemon.clearRequests();
        // The stand-in restarts after a post whose listener settings differ from its own; this
        // test is about the post itself.
        f.answerInSync(true);
        QVERIFY(f.config()->SetFolderPause(QStringLiteral("f1"), true));
        QTRY_VERIFY_WITH_TIMEOUT(!f.posts().isEmpty() && f.posts().last().value("gui").toObject().value("apiKey") == key,
                                 20000);
        QTRY_VERIFY(!f.config()->PostPending() && f.config()->state == 0);
        QVERIFY(!tavrin::StatusTimer::GetInstance()->isActive() && !tavrin::EventsTimer::GetInstance()->isActive());
        // What reached the daemon: the old key at most on the first read, which the daemon refused;
        // the one post went onto a read with the new key (at the new port) just before it.
        QStringList reached;
        for (const StandinDaemon::Request& request : f.daemon.requests(QStringLiteral("/rest/system/config"))) {
            reached << request.method + QLatin1Char(' ')
                           + (request.header(QStringLiteral("X-API-Key")) == key ? QStringLiteral("new key")
                                                                                 : QStringLiteral("old key"));
        }
        const QString log = reached.join(", ");
        QCOMPARE(reached.filter(QStringLiteral("POST")).size(), 1);
        const qsizetype post = reached.indexOf(QStringLiteral("POST new key"));
        QVERIFY2(post > 0 && reached.at(post - 1) == QStringLiteral("GET new key"), qPrintable(log));
        QVERIFY2(reached.mid(1).filter(QStringLiteral("old key")).isEmpty(), qPrintable(log));

        const QJsonObject held = f.daemon.get(QStringLiteral("/rest/system/config")).json().object();
        QVERIFY(held.value("folders").toArray().first().toObject().value("paused").toBool());
        const QJsonObject gui = held.value("gui").toObject();
        QCOMPARE(gui.value("apiKey").toString(), key);
        QCOMPARE(gui.value("address").toString(), QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(tavrin::mAPIKey, key);
        QCOMPARE(tavrin::mPort, qint64(port));
        QVERIFY(!runs.isEmpty());
        QVERIFY2(answers.dialogs.isEmpty(), qPrintable(answers.dialogs.value(0).labels.join(' ')));

        QCOMPARE(tracesWith(kKeyTrace), newKey ? 1 : 0);
        QCOMPARE(tracesWith(kPortTrace), newPort ? 1 : 0);
        const QString allTraces = TraceReader::Texts().join('\n');
        QVERIFY(!allTraces.contains(oldKey));
        QVERIFY(!allTraces.contains(key));
    }

    // A device pause right after the key rotated goes once more with the new key instead of being
    // refused; the daemon pauses.
    void aPauseRefusedForAnOldKeyGoesWithTheNewOne()
    {
        ConfigClientFixture f;
        QVERIFY(startWithFolder(f));
        const QString oldKey = f.daemon.apiKey();
        const QString key = QStringLiteral("second-key-from-another-tool-42");
        QVERIFY(editConfigXml(f.daemon.configPath(), oldKey, key, f.daemon.port(), f.daemon.port()));
        QCOMPARE(f.daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
        QVERIFY(f.daemon.waitForRestart());
        f.daemon.clearRequests();

        tavrin::SystemController::GetInstance()->RequestPause(QString());
        const auto pauses = f.daemon.waitForRequests(QStringLiteral("/rest/system/pause"), 2);
        QCOMPARE(pauses.size(), 2);
        QCOMPARE(pauses.at(0).header("x-api-key"), oldKey);
        QCOMPARE(pauses.at(1).header("x-api-key"), key);
        QTRY_COMPARE(tavrin::SystemController::GetInstance()->state(), States::Idle);
        QCOMPARE(tracesWith(kKeyTrace), 1);
    }

    // Every request refused at once: config.xml is read again at most once in the interval, so a
    // key written into it just after a read is taken only once the interval has passed.
    void aStormOfRefusalsReadsConfigXmlOnlyOnceInAWhile()
    {
        ConfigClientFixture f;
        QVERIFY(startWithFolder(f));
        auto refusal = StandinDaemon::Answer::withStatus(403, "forbidden");
        refusal.times = 10000;
        f.daemon.script(QStringLiteral("/rest/system/status"), refusal);
        const QString oldKey = f.daemon.apiKey();

        QElapsedTimer sinceFirstRead;
        sinceFirstRead.start();
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE(tavrin::Status::GetInstance()->state(), States::Idle);
        // Written only now, with the daemon as it was: only a later read can find it.
        const QString key = QStringLiteral("written-after-the-first-read-77");
        QVERIFY(editConfigXml(f.daemon.configPath(), oldKey, key, f.daemon.port(), f.daemon.port()));
        QTimer storm;
        connect(&storm, &QTimer::timeout, [] { tavrin::Status::GetInstance()->Check(); });
        storm.start(20);
        QTRY_COMPARE_WITH_TIMEOUT(tavrin::mAPIKey, key, 4 * ConnectionReread::kMinIntervalMs);
        storm.stop();
        QVERIFY(sinceFirstRead.elapsed() >= ConnectionReread::kMinIntervalMs);
        // Many refusals came meanwhile, each with the key then in use.
        QVERIFY(f.daemon.requests(QStringLiteral("/rest/system/status")).size() >= 10);
        QCOMPARE(tracesWith(kKeyTrace), 1);
    }

    // A key that was never handed over (the sign-in was closed) is not taken from config.xml.
    void noKeyHeldNoKeyTaken()
    {
        ConfigClientFixture f;
        QVERIFY(startWithFolder(f));
        tavrin::mAPIKey.clear();
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE(tavrin::Status::GetInstance()->state(), States::Idle);
        QVERIFY(tavrin::mAPIKey.isEmpty());
        QCOMPARE(f.daemon.requests(QStringLiteral("/rest/system/status")).size(), 1);
    }

    // config.xml names a port where another listener waits while the daemon is down: it is
    // followed there, yet the connection check still sends it nothing.
    void aMovedListenerThatIsNotTheDaemonsGetsNothing()
    {
        ConfigClientFixture f;
        QVERIFY(startWithFolder(f));
        RogueListener rogue;
        QVERIFY(rogue.listen());
        const QString key = QStringLiteral("a-key-the-rogue-must-not-see-99");
        QVERIFY(editConfigXml(f.daemon.configPath(), f.daemon.apiKey(), key, f.daemon.port(), rogue.port()));
        f.daemon.stop();

        tavrin::SystemController::GetInstance()->RequestPause(QString());
        QTRY_COMPARE(tavrin::mPort, qint64(rogue.port()));
        QTRY_COMPARE(tavrin::SystemController::GetInstance()->state(), States::Idle);
        tavrin::Status::GetInstance()->Check();
        QTRY_COMPARE(tavrin::Status::GetInstance()->state(), States::Idle);
        QVERIFY(rogue.connections() > 0);
        QVERIFY(rogue.received().isEmpty());
        QCOMPARE(tavrin::mAPIKey, key);
        QVERIFY(!TraceReader::Texts().filter(QStringLiteral("Nothing sent to the daemon's port")).isEmpty());
    }
};

QTEST_MAIN(TestConnectionReread)
#include "tst_connectionreread.moc"
