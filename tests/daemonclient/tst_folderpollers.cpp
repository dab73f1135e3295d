#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "base/App.h"
#include "daemonclient/FolderDBNeedSocket.h"
#include "daemonclient/FolderDBNeedTimer.h"
#include "daemonclient/FolderDBStatusSocket.h"
#include "daemonclient/FolderDBStatusTimer.h"
#include "daemonclient/FolderDBWindow.h"
#include "daemonclient/FolderStatsSocket.h"
#include "daemonclient/FolderStatsTimer.h"

#include <QUrlQuery>
#include <QtTest>

using namespace tavrin;

namespace {

// Stands in for a folder status window.
class Window : public FolderDBWindow {
public:
    // Matches the folder that initTestCase() configures, so an unscripted request asks for a
    // folder the daemon knows.
    QString folder = QStringLiteral("photos-id");
    bool synced = false;
    // Each delivery is appended, so the size tells how many answers arrived and an empty list
    // means none did.
    QList<QVariantMap> statuses;
    QList<QVariantMap> pages;
    QString PolledFolderID() const override { return folder; }
    bool FolderIsSynced() const override { return synced; }
    void UpdateStateNumbers(const QVariantMap& status) override { statuses.append(status); }
    void HandleDBNeedUpdate(const QVariantMap& page) override { pages.append(page); }
};

} // namespace

class TestFolderPollers : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    QString postConfiguration(const QString& folderID)
    {
        // Starts from the daemon's current configuration, so settings other than the folders are
        // posted back as they were read.
        QJsonObject config = mDaemon.get("/rest/system/config").json().object();
        // Replaces the whole folder array: afterwards the given ID is the only folder in the
        // posted configuration.
        config["folders"] = QJsonArray{QJsonObject{{"id", folderID}, {"label", "Photos"}, {"path", mHome.path()},
                                                   {"type", "sendreceive"}, {"devices", QJsonArray()}}};
        return QString::number(mDaemon.post("/rest/system/config", QJsonDocument(config).toJson()).status);
    }

    // One request of the socket, answered.
    void poll(Poller& socket)
    {
        // The reply needs the event loop, which does not run between these two lines, so
        // Outstanding can be checked reliably. The QTRY_COMPARE then spins the loop until the
        // answer is handled.
        socket.Check();
        QCOMPARE(socket.state(), States::Outstanding);
        QTRY_COMPARE(socket.state(), States::Idle);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        QCOMPARE(postConfiguration("photos-id"), QString("200"));
    }

    // Qt Test calls this before every test function and again for every data row, so no row sees
    // the scripts or requests of the one before.
    void init() { QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString())); }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void statisticsPollOnlyWhileObserved()
    {
        FolderStatsSocket* stats = FolderStatsSocket::GetInstance();
        PayloadRecorder first, second;
        stats->RegisterObserver(&first);
        FolderStatsTimer* timer = FolderStatsTimer::GetInstance();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->periodMs(), 2000);
        QVERIFY(mDaemon.requests("/rest/stats/folder").isEmpty()); // the first request waits for a tick
        stats->RegisterObserver(&second);

        TraceReader::Start();
        // Fires the tick by hand instead of waiting out the 2000 ms period. Tracing starts just
        // before it, so the list compared below covers this one poll.
        timer->Event_Action();
        QTRY_COMPARE(second.count(), 1);
        // One request serves both, with the same dictionary keyed by folder ID.
        const auto sent = mDaemon.requests("/rest/stats/folder");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("x-api-key"), mDaemon.apiKey());
        QCOMPARE(first.last(), second.last());
        QVERIFY(first.last().value("photos-id").toMap().contains("lastScan"));
        QCOMPARE(TraceReader::Texts(), QStringList{"tavrin.FolderStatsSocket.PageReceived"});

        // Polling depends on whether observers remain: going from two to one keeps the timer
        // running, from one to none stops it, and a new registration restarts it. The final
        // removal matters too, because the shared instance outlives these local recorders.
        stats->RemoveObserver(&first);
        QVERIFY(timer->isActive());
        stats->RemoveObserver(&second);
        QVERIFY(!timer->isActive());
        stats->RemoveObserver(&second); // not registered: nothing changes
        QVERIFY(!timer->isActive());
        stats->RegisterObserver(&first);
        QVERIFY(timer->isActive());
        stats->RemoveObserver(&first);
    }

    void aReplyAfterTheLastObserverLeftGoesToNobody()
    {
        FolderStatsSocket* stats = FolderStatsSocket::GetInstance();
        PayloadRecorder observer;
        stats->RegisterObserver(&observer);
        // The 200 ms delay keeps the request outstanding while the observer is removed.
        mDaemon.script("/rest/stats/folder", StandinDaemon::Answer::delayed(200));
        stats->Check();
        stats->RemoveObserver(&observer);
        // Waiting for Idle first makes the zero count meaningful: the request is over, not merely
        // still on its way.
        QTRY_COMPARE(stats->state(), States::Idle);
        QCOMPARE(observer.count(), 0);
    }

    void statisticsAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("published");
        // Statistics are published on a 500 as long as the body is an object; the database sockets
        // drop the same combination.
        QTest::newRow("error status with an object") << 500 << QByteArray(R"({"x":{"lastScan":"2026-01-01T00:00:00Z"}})") << true;
        QTest::newRow("not JSON") << 200 << QByteArray("busy") << false;
        QTest::newRow("array") << 200 << QByteArray("[1]") << false;
        // The JSON around the two bytes is well formed, so only the encoding can cause the
        // rejection. The byte C0 never occurs in valid UTF-8.
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"x\":\"\xc0\xaf\"}") << false;
    }

    void statisticsAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, published);
        FolderStatsSocket* stats = FolderStatsSocket::GetInstance();
        PayloadRecorder observer;
        stats->RegisterObserver(&observer);
        mDaemon.script("/rest/stats/folder", StandinDaemon::Answer::withBody(body, status));
        // Rejected bodies must bring the socket back to Idle as well, or this would time out.
        poll(*stats);
        QCOMPARE(observer.count(), published ? 1 : 0);
        stats->RemoveObserver(&observer);
    }

    void databaseAnswersThatAreNoFiguresReachNoWindow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("delivered");
        // Both routes get the same five rows, which holds the two sockets to one rule: only an
        // object with a good status is delivered.
        for (const char* route : {"/rest/db/status", "/rest/db/need"}) {
            const QString path = QLatin1String(route);
            const QByteArray tag = path.toLatin1();
            QTest::newRow(tag + " figure") << path << 200 << QByteArray(R"({"globalBytes":7})") << true;
            QTest::newRow(tag + " 404 text") << path << 404 << QByteArray("no such folder") << false;
            QTest::newRow(tag + " 500 object") << path << 500 << QByteArray(R"({"globalBytes":7})") << false;
            QTest::newRow(tag + " array") << path << 200 << QByteArray("[]") << false;
            // ED A0 80 would encode a surrogate, which UTF-8 forbids.
            QTest::newRow(tag + " invalid UTF-8") << path << 200 << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << false;
        }
    }

    void databaseAnswersThatAreNoFiguresReachNoWindow()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, delivered);
        Window window;
        FolderDBStatusSocket statusSocket;
        FolderDBNeedSocket needSocket;
        statusSocket.SetWindow(&window);
        needSocket.SetWindow(&window);
        mDaemon.script(path, StandinDaemon::Answer::withBody(body, status));
        const bool isStatus = path.endsWith("status");
        // The casts give both branches the common base type; the conditional operator cannot
        // combine two sibling classes by itself.
        poll(isStatus ? static_cast<Poller&>(statusSocket) : static_cast<Poller&>(needSocket));
        const QList<QVariantMap>& received = isStatus ? window.statuses : window.pages;
        QCOMPARE(received.size(), delivered ? 1 : 0);
        // A rejected answer leaves the list empty, so its first element may be read only for
        // delivered rows.
        if (delivered)
            QCOMPARE(received[0].value("globalBytes").toLongLong(), qint64(7));
    }

    void folderIDsTravelEncodedAndNeedPollingFollowsInSync()
    {
        Window window;
        // Unencoded, & would end the value and # would start a fragment, cutting the ID short.
        window.folder = "a&b #c+d/é";
        FolderDBStatusSocket statusSocket;
        FolderDBNeedSocket needSocket;
        statusSocket.SetWindow(&window);
        needSocket.SetWindow(&window);
        poll(statusSocket);
        poll(needSocket);
        const auto status = mDaemon.requests("/rest/db/status");
        const auto need = mDaemon.requests("/rest/db/need");
        QCOMPARE(status.size(), 1);
        QCOMPARE(need.size(), 1);
        // Full decoding is needed for the comparison, since the default form may leave delimiters
        // such as %23 encoded.
        QCOMPARE(QUrlQuery(status[0].query).queryItemValue("folder", QUrl::FullyDecoded), window.folder);
        const QUrlQuery query(need[0].query);
        QCOMPARE(query.queryItemValue("folder", QUrl::FullyDecoded), window.folder);
        QCOMPARE(query.queryItemValue("page"), QString("1"));
        QCOMPARE(query.queryItemValue("perpage"), QString("100"));
        QCOMPARE(need[0].header("x-api-key"), mDaemon.apiKey());
        // The unknown folder's 404 reached neither list.
        QVERIFY(window.statuses.isEmpty() && window.pages.isEmpty());

        // In sync: every check leaves its trace line and sends nothing.
        window.synced = true;
        TraceReader::Start();
        needSocket.Check();
        QCOMPARE(needSocket.state(), States::Idle);
        QCOMPARE(TraceReader::Texts(), QStringList{"tavrin.FolderDBNeedSocket.Check state = 0"});
        // The socket asks the window at each check, so clearing the flag is enough for the next
        // one to send.
        window.synced = false;
        needSocket.Check();
        QCOMPARE(needSocket.state(), States::Outstanding);
        QTRY_COMPARE(needSocket.state(), States::Idle);
    }

    void timersDriveTheirSockets()
    {
        Window window;
        FolderDBStatusSocket statusSocket;
        FolderDBNeedSocket needSocket;
        statusSocket.SetWindow(&window);
        needSocket.SetWindow(&window);
        // Declared after the sockets, the timers are destroyed before the objects they point to.
        FolderDBStatusTimer statusTimer(&statusSocket);
        FolderDBNeedTimer needTimer(&needSocket);
        QCOMPARE(statusTimer.periodMs(), 3000);
        QCOMPARE(needTimer.periodMs(), 2111);
        QVERIFY(statusTimer.isActive() && needTimer.isActive());
        QCOMPARE(statusTimer.dbStatusSocket, &statusSocket);
        QCOMPARE(needTimer.socket, &needSocket);
        // Both ticks are fired by hand, and the window is not in sync, so the need socket sends as
        // well.
        statusTimer.Event_Action();
        needTimer.Event_Action();
        QTRY_COMPARE(window.statuses.size(), 1);
        QTRY_COMPARE(window.pages.size(), 1);
        needTimer.setRunning(false);
        QVERIFY(!needTimer.isActive());
    }

    void aWindowThatIsGoneReceivesNothing()
    {
        // Held on the heap so that it can be destroyed while the request is outstanding.
        auto window = std::make_unique<Window>();
        FolderDBStatusSocket statusSocket;
        statusSocket.SetWindow(window.get());
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::delayed(150));
        statusSocket.Check();
        window.reset();
        QTRY_COMPARE(statusSocket.state(), States::Idle);
        QCOMPARE(statusSocket.Window(), nullptr);

        // A socket released with its request outstanding drops the answer.
        Window other;
        auto socket = std::make_unique<FolderDBStatusSocket>();
        socket->SetWindow(&other);
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::delayed(150));
        socket->Check();
        socket.reset();
        // Two, because the first half of this test already made one request to this path. Waiting
        // for arrival ensures that the request really left before the socket was released.
        mDaemon.waitForRequests("/rest/db/status", 2);
        // Outlasts the 150 ms delay with the event loop running, so a stray delivery would have
        // time to show up.
        QTest::qWait(250);
        QVERIFY(other.statuses.isEmpty());
    }
};

// Supplies main() with an application object, then runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFolderPollers)
#include "tst_folderpollers.moc"
