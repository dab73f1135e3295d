#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/RogueListener.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "common/ConnectionSettings.h"
#include "common/DaemonTime.h"
#include "daemonclient/Discovery.h"
#include "daemonclient/Status.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QtTest>

#include <limits>

using tavrin::States;
using tavrin::Status;

class TestStatus : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    void poll(Status* status)
    {
        status->Check();
        QTRY_COMPARE(status->state(), States::Idle);
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void publishesTheFourteenKeysAndStoresTheOwnID()
    {
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);

        QCOMPARE(observer.count(), 1);
        const QVariantMap payload = observer.last();
        const QStringList keys{"alloc", "cpuPercent", "discoveryEnabled", "discoveryErrors", "discoveryMethods",
                               "goroutines", "guiAddressOverridden", "myID", "pathSeparator", "startTime",
                               "sys", "tilde", "uptime", "urVersionMax"};
        QCOMPARE(payload.keys(), keys); // and nothing else, such as connectionServiceStatus
        QCOMPARE(payload.value("myID").toString(), mDaemon.myID());
        QCOMPARE(tavrin::mMyID, mDaemon.myID());
        QVERIFY(payload.value("startTime").toDateTime().isValid());
        QCOMPARE(payload.value("sys").metaType(), QMetaType::fromType<qint64>());
        const auto sent = mDaemon.requests("/rest/system/status");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("x-api-key"), mDaemon.apiKey());
    }

    void membersMissingFromAnAnswerKeepTheirValues()
    {
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        tavrin::mMyID = "EARLIER";

        mDaemon.script("/rest/system/status", StandinDaemon::Answer::withBody("{}"));
        poll(status);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(observer.last().size(), 14);
        QVERIFY(!observer.last().value("discoveryErrors").isValid());
        QVERIFY(!observer.last().value("startTime").isValid());
        QCOMPARE(tavrin::mMyID, QStringLiteral("EARLIER"));

        mDaemon.script("/rest/system/status",
                       StandinDaemon::Answer::withBody(R"({"myID":"","sys":123,"discoveryErrors":{"global":"timeout"}})"));
        poll(status);
        mDaemon.script("/rest/system/status", StandinDaemon::Answer::withBody(R"({"alloc":9})"));
        poll(status);
        const QVariantMap payload = observer.last();
        QCOMPARE(payload.value("sys").toLongLong(), 123);
        QCOMPARE(payload.value("alloc").toLongLong(), 9);
        QCOMPARE(payload.value("discoveryErrors").toMap().value("global").toString(), QStringLiteral("timeout"));
        QCOMPARE(tavrin::mMyID, QString());
        // A payload an observer kept stays as it was published.
        QCOMPARE(observer.payloads.first().value("sys").toLongLong(), 0);
        QVERIFY(!observer.payloads.first().value("discoveryErrors").isValid());
    }

    void aBadAnswerPublishesNothingAndTheNextTickAsksAgain_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("alloc");

        QTest::newRow("number as text") << QByteArray(R"({"alloc":77,"cpuPercent":"high","sys":5})") << qint64(77);
        QTest::newRow("fraction for an integer") << QByteArray(R"({"alloc":1.5})") << qint64(0);
        // Out of range is a bad value, never a wrapped or saturated one.
        QTest::newRow("alloc 1e30") << QByteArray(R"({"alloc":1e30})") << qint64(0);
        QTest::newRow("alloc -1e30") << QByteArray(R"({"alloc":-1e30})") << qint64(0);
        QTest::newRow("alloc 2^63") << QByteArray(R"({"alloc":9223372036854775808})") << qint64(0);
        QTest::newRow("sys 1e30 after alloc") << QByteArray(R"({"alloc":12,"sys":1e30})") << qint64(12);
        QTest::newRow("errors not an object") << QByteArray(R"({"alloc":3,"discoveryErrors":[]})") << qint64(3);
        QTest::newRow("start time no date") << QByteArray(R"({"startTime":"yesterday"})") << qint64(0);
        QTest::newRow("array") << QByteArray("[]") << qint64(0);
        QTest::newRow("empty body") << QByteArray() << qint64(0);
        QTest::newRow("invalid UTF-8") << QByteArray("{\"tilde\":\"\xff\"}") << qint64(0);
    }

    void aBadAnswerPublishesNothingAndTheNextTickAsksAgain()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, alloc);

        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        mDaemon.script("/rest/system/status", StandinDaemon::Answer::withBody(body));
        poll(status);
        QCOMPARE(observer.count(), 0);
        QCOMPARE(status->alloc, alloc); // members read before the bad one stay stored
        QCOMPARE(status->sys, 0);

        poll(status);
        QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
        QCOMPARE(observer.count(), 1);
    }

    // A daemon that lets a few ticks pass without a status answer is published as not answering,
    // once; its next answer publishes that it answers again, just before that answer's status.
    void aSilentDaemonIsPublishedOnceAndItsNextAnswerEndsTheSilence_data()
    {
        QTest::addColumn<QString>("silence");
        QTest::newRow("stopped: refused") << "stopped";
        QTest::newRow("stalled: the request stays outstanding") << "frozen";
        QTest::newRow("answers that are no status") << "bad";
    }
    void aSilentDaemonIsPublishedOnceAndItsNextAnswerEndsTheSilence()
    {
        QFETCH(QString, silence);
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);
        QCOMPARE(observer.count(), 1);
        QVERIFY(status->IsAnswering());

        auto wake = qScopeGuard([&] {
            mDaemon.thaw();
            mDaemon.clearScripts();
        });
        if (silence == "stopped") {
            mDaemon.stop();
        } else if (silence == "frozen") {
            QVERIFY(mDaemon.freeze());
        } else {
            StandinDaemon::Answer failing = StandinDaemon::Answer::withStatus(500, "boom");
            failing.times = 100;
            mDaemon.script("/rest/system/status", failing);
        }
        const QVariantMap silent{{"daemonAnswering", false}};
        // The tick after the last answer starts the count; then kSilentAfterTicks ticks pass.
        for (int tick = 0; tick <= Status::kSilentAfterTicks + 2; ++tick) {
            status->Check();
            if (silence != "frozen")
                QTRY_COMPARE(status->state(), States::Idle);
            const bool silentByNow = tick >= Status::kSilentAfterTicks;
            QCOMPARE(status->IsAnswering(), !silentByNow);
            QCOMPARE(observer.count(), silentByNow ? 2 : 1);
        }
        QCOMPARE(observer.last(), silent);

        if (silence == "stopped")
            QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        else if (silence == "frozen")
            QVERIFY(mDaemon.thaw()); // the stalled request is answered
        else
            mDaemon.clearScripts();
        if (silence != "frozen")
            status->Check();
        QTRY_COMPARE(observer.count(), 4);
        QCOMPARE(observer.payloads.at(2), (QVariantMap{{"daemonAnswering", true}}));
        QCOMPARE(observer.payloads.at(3).size(), 14);
        QVERIFY(status->IsAnswering());
        // A tick while the request stalled sent nothing more.
        if (silence == "frozen")
            QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
        // Answering again starts the count afresh.
        for (int tick = 0; tick < Status::kSilentAfterTicks; ++tick)
            poll(status);
        QCOMPARE(observer.count(), 4 + Status::kSilentAfterTicks);
    }

    void wholeNumbersAreKeptExactly()
    {
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        mDaemon.script("/rest/system/status",
                       StandinDaemon::Answer::withBody(R"({"alloc":9007199254740992,"sys":9007199254740993,)"
                                                       R"("uptime":9223372036854775807,"goroutines":-9223372036854775808,)"
                                                       R"("cpuPercent":99.6,"startTime":"2026-12-13T08:00:01.000001500+01:00"})"));
        poll(status);
        QCOMPARE(observer.count(), 1);
        const QVariantMap payload = observer.last();
        QCOMPARE(payload.value("alloc").toLongLong(), 9007199254740992LL);
        QCOMPARE(payload.value("sys").toLongLong(), 9007199254740993LL);
        QCOMPARE(payload.value("uptime").toLongLong(), std::numeric_limits<qint64>::max());
        QCOMPARE(payload.value("goroutines").toLongLong(), std::numeric_limits<qint64>::min());
        QCOMPARE(payload.value("cpuPercent").toDouble(), 99.6);
        QCOMPARE(payload.value("startTime").value<tavrin::DaemonTime>().nanosecond(), 1500);
    }

    void discoveryKeepsTheLastCacheReadWhole()
    {
        mDaemon.setDiscovery("DEVICE-A", {"tcp://10.0.0.5:22000", "quic://10.0.0.5:22000"});
        tavrin::Discovery* discovery = tavrin::Discovery::GetInstance();
        discovery->Check();
        QTRY_COMPARE(discovery->state(), States::Idle);
        QCOMPARE(discovery->discoveryCache.size(), 1);
        QCOMPARE(discovery->discoveryCache[0].deviceID, QStringLiteral("DEVICE-A"));
        QCOMPARE(discovery->discoveryCache[0].addresses,
                 QStringList({"tcp://10.0.0.5:22000", "quic://10.0.0.5:22000"}));

        mDaemon.script("/rest/system/discovery",
                       StandinDaemon::Answer::withBody(R"({"DEVICE-B":{"addresses":["x"]},"DEVICE-C":{"addresses":[1]}})"));
        discovery->Check();
        QTRY_COMPARE(discovery->state(), States::Idle);
        QCOMPARE(discovery->discoveryCache.size(), 1);
        QCOMPARE(discovery->discoveryCache[0].deviceID, QStringLiteral("DEVICE-A"));

        mDaemon.script("/rest/system/discovery",
                       StandinDaemon::Answer::withBody(R"({"DEVICE-B":{"addresses":["x"]},"DEVICE-C":{}})"));
        discovery->Check();
        QTRY_COMPARE(discovery->state(), States::Idle);
        const QVariantMap dictionary = discovery->GetDictionary();
        QCOMPARE(dictionary.keys(), QStringList({"DEVICE-B", "DEVICE-C"}));
        QCOMPARE(dictionary.value("DEVICE-C").toMap().value("addresses").toStringList(), QStringList());
    }

    // The request's address is kept from poll to poll and follows the connection settings as
    // soon as they change, and back.
    void aChangedAddressIsUsedFromTheNextPoll_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("samePort");
        QTest::newRow("another port") << "127.0.0.1" << false;
        QTest::newRow("another host") << "127.0.0.2" << true;
    }
    void aChangedAddressIsUsedFromTheNextPoll()
    {
        QFETCH(QString, host);
        QFETCH(bool, samePort);
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);
        QCOMPARE(observer.count(), 1);

        RogueListener elsewhere;
        QVERIFY(elsewhere.listen(samePort ? mDaemon.port() : quint16(0), QHostAddress(host)));
        tavrin::mHost = host;
        tavrin::mPort = elsewhere.port();
        status->setTransferTimeoutMs(300);
        status->Check();
        QVERIFY(elsewhere.waitForConnection(5000));
        QTRY_COMPARE(status->state(), States::Idle);
        QCOMPARE(observer.count(), 1);

        DaemonClientTestEnv::Connect(mDaemon);
        poll(status);
        QCOMPARE(observer.count(), 2);
        QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
