#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/Connections.h"

#include <QJsonDocument>
#include <QtTest>

using tavrin::Connection;
using tavrin::ConnectionList;
using tavrin::Connections;
using tavrin::States;

namespace {
// One connections answer: totals at second s of a fixed minute, and the listed devices.
QByteArray answer(int second, qint64 inTotal, qint64 outTotal, const QJsonObject& devices)
{
    // Pads the second to two digits, so 4 becomes "04"; the value has to stay below 60 for a valid
    // time.
    const QString at = QStringLiteral("2026-12-13T08:00:%1.000000000+01:00").arg(second, 2, 10, QLatin1Char('0'));
    return QJsonDocument(QJsonObject{{"total", QJsonObject{{"at", at}, {"inBytesTotal", inTotal},
                                                           {"outBytesTotal", outTotal}}},
                                     {"connections", devices}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject device(bool connected, bool paused = false)
{
    return QJsonObject{{"connected", connected}, {"paused", paused}, {"address", "10.0.0.9:22000"}};
}

ConnectionList records(const QVariantMap& payload)
{
    return payload.value("connections").value<ConnectionList>();
}
} // namespace

class TestConnections : public QObject {
    Q_OBJECT
    TestHome mHome;
    // Declared after mHome, so it is built later and destroyed first: the home outlives the
    // daemon.
    StandinDaemon mDaemon;

    void poll(Connections* connections)
    {
        connections->CheckConnections();
        // Runs the event loop until the poll is over. On a timeout the macro marks the test failed
        // but returns only from this helper, so the caller goes on.
        QTRY_COMPARE(connections->state(), States::Idle);
    }

private slots:
    // If the daemon does not start, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void theOwnDeviceIsNeverARecord()
    {
        tavrin::mMyID = mDaemon.myID();
        Connections* connections = Connections::GetInstance();
        PayloadRecorder observer;
        // Registered before the poll; registering sends no payload by itself, so one poll makes a
        // count of 1.
        connections->RegisterObserver(&observer);
        poll(connections); // the stand-in lists this device among the connections
        QCOMPARE(observer.count(), 1);
        const QVariantMap payload = observer.last();
        // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order.
        QCOMPARE(payload.keys(), QStringList({"connections", "inBandwidthTotal", "inBytesTotal", "outBandwidthTotal",
                                              "outBytesTotal"}));
        for (const Connection& record : records(payload))
            QVERIFY(record.deviceID != mDaemon.myID());
        QCOMPARE(connections->FindDeviceID(mDaemon.myID()), -1);
    }

    void ratesComeWithTheThirdAnswerAndRecordsAreKept()
    {
        tavrin::mMyID = "OWN";
        Connections* connections = Connections::GetInstance();
        PayloadRecorder observer;
        connections->RegisterObserver(&observer);

        // OWN equals the ID set above and gets no record, so this answer yields R1 alone.
        mDaemon.script("/rest/system/connections",
                       StandinDaemon::Answer::withBody(answer(0, 0, 0, {{"OWN", device(true)}, {"R1", device(true)}})));
        mDaemon.script("/rest/system/connections",
                       StandinDaemon::Answer::withBody(answer(2, 1000, 500, {{"R2", device(false, true)}})));
        mDaemon.script("/rest/system/connections",
                       StandinDaemon::Answer::withBody(answer(4, 3000, 500, {{"R1", device(false)}})));
        for (int i = 0; i < 3; ++i)
            poll(connections);

        QCOMPARE(observer.count(), 3);
        QCOMPARE(observer.payloads[0].value("inBandwidthTotal").toString(), QString());
        // The total already grew by 1,000 bytes in 2 s, which would be 4 Kbps, yet the text is
        // still empty; a single Connection shows a rate from its second sample.
        QCOMPARE(observer.payloads[1].value("inBandwidthTotal").toString(), QString());
        // From 1,000 to 3,000 bytes in 2 s is 1,000 bytes or 8,000 bits per second.
        QCOMPARE(observer.payloads[2].value("inBandwidthTotal").toString(), QStringLiteral("8 Kbps"));
        QCOMPARE(observer.payloads[2].value("outBandwidthTotal").toString(), QStringLiteral("0 bps"));
        QCOMPARE(observer.payloads[2].value("inBytesTotal").toLongLong(), 3000);

        // R2, not listed in the third answer, keeps its record and its last values.
        const ConnectionList last = records(observer.payloads[2]);
        QCOMPARE(last.size(), 2);
        QCOMPARE(last[0].deviceID, QStringLiteral("R1"));
        // R1 was absent from the second answer, and the third updates its record instead of adding
        // another.
        QCOMPARE(last[0].connected, false);
        QCOMPARE(last[1].deviceID, QStringLiteral("R2"));
        QCOMPARE(last[1].paused, true);
        // Observers hold snapshots: the first payload still shows R1 connected.
        QCOMPARE(records(observer.payloads[0]).size(), 1);
        QCOMPARE(records(observer.payloads[0])[0].connected, true);
    }

    void byteTotalsAreKeptExactly()
    {
        Connections* connections = Connections::GetInstance();
        PayloadRecorder observer;
        connections->RegisterObserver(&observer);
        // 9007199254740993 is 2^53+1, the first whole number a double cannot hold: it would come
        // back as 9007199254740992. 9223372036854775807 is the largest qint64.
        mDaemon.script("/rest/system/connections",
                       StandinDaemon::Answer::withBody(answer(1, 9007199254740993LL, 9223372036854775807LL,
                                                              {{"R1", QJsonObject{{"inBytesTotal", 9007199254740993LL}}}})));
        poll(connections);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(observer.last().value("inBytesTotal").toLongLong(), 9007199254740993LL);
        QCOMPARE(observer.last().value("outBytesTotal").toLongLong(), 9223372036854775807LL);
        QCOMPARE(records(observer.last()).first().inBytesTotal, 9007199254740993LL);
    }

    void aBadAnswerIsNotCountedAndTheNextTickAsksAgain_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
        QTest::newRow("total not an object") << QByteArray(R"({"total":3})");
        QTest::newRow("device not an object") << QByteArray(R"({"connections":{"R1":true}})");
        QTest::newRow("byte total as text") << QByteArray(R"({"connections":{"R1":{"inBytesTotal":"9"}}})");
        QTest::newRow("time no date") << QByteArray(R"({"total":{"at":"soon"}})");
        // 1e30 is a whole number but far beyond 64 bits, and the row with 2^63 is one past the
        // largest qint64.
        QTest::newRow("device byte total 1e30") << QByteArray(R"({"connections":{"R1":{"inBytesTotal":1e30}}})");
        QTest::newRow("device byte total -1e30") << QByteArray(R"({"connections":{"R1":{"outBytesTotal":-1e30}}})");
        QTest::newRow("device byte total 2^63")
            << QByteArray(R"({"connections":{"R1":{"inBytesTotal":9223372036854775808}}})");
        QTest::newRow("device byte total 1.5") << QByteArray(R"({"connections":{"R1":{"inBytesTotal":1.5}}})");
        QTest::newRow("byte total 1e30") << QByteArray(R"({"total":{"inBytesTotal":1e30}})");
        QTest::newRow("byte total 1.5") << QByteArray(R"({"total":{"outBytesTotal":1.5}})");
    }

    void aBadAnswerIsNotCountedAndTheNextTickAsksAgain()
    {
        QFETCH(QByteArray, body);
        Connections* connections = Connections::GetInstance();
        PayloadRecorder observer;
        connections->RegisterObserver(&observer);
        mDaemon.script("/rest/system/connections", StandinDaemon::Answer::withBody(body, 500));
        poll(connections);
        QCOMPARE(observer.count(), 0);
        QCOMPARE(connections->updateCount, 0);
        QCOMPARE(connections->FindDeviceID("R1"), -1); // a record whose sample failed is not kept
        // The status is kept even though the answer is not counted.
        QCOMPARE(connections->httpStatus, 500);

        poll(connections);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(connections->updateCount, 1);
    }
};

QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
