#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/Events.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/SystemController.h"
#include "events/EventItem.h"

#include <QtTest>

using tavrin::EventItem;
using tavrin::Events;
using tavrin::RejectedEvents;
using tavrin::States;

namespace {
QList<qint64> ids(const QVariantMap& payload)
{
    QList<qint64> result;
    for (const auto& event : EventItem::FromPayload(payload))
        result.append(event->id);
    return result;
}
} // namespace

class TestEvents : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    // One poll answered: sends, then waits until the answer has been handled.
    void poll(Events* events)
    {
        events->Check();
        QCOMPARE(events->state(), States::Outstanding);
        QTRY_COMPARE(events->state(), States::Idle);
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void theStreamPositionFollowsTheHighestIdSeen()
    {
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);

        poll(events);
        auto sent = mDaemon.requests("/rest/events");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].query, QString()); // the very first request carries no position

        events->setLastID(5);
        mDaemon.script("/rest/events",
                       StandinDaemon::Answer::withBody(R"([{"id":7,"type":"ItemStarted"},{"id":9},{"id":8}])"));
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").last().query, QStringLiteral("since=5&timeout=2"));
        QCOMPARE(ids(observer.last()), QList<qint64>({7, 9, 8}));
        QCOMPARE(events->lastID(), 9);

        // Ids that run backwards come from a daemon that started again: that answer is not
        // published, and the stream is read again from its start at once.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(R"([{"id":3},{"type":"Starting"}])"));
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").size(), 4);
        QCOMPARE(mDaemon.requests("/rest/events").last().query, QString());
        QVERIFY(!ids(observer.last()).contains(3));
        const qint64 position = events->lastID();
        QVERIFY(position > 0);

        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody("[]"));
        poll(events);
        const QString url = tavrin::GetConnectionString() + "/rest/events?since=" + QString::number(position) + "&timeout=2";
        const auto last = mDaemon.requests("/rest/events").last();
        QCOMPARE(tavrin::GetConnectionString() + last.path + "?" + last.query, url);
        QVERIFY(EventItem::FromPayload(observer.last()).isEmpty());
        QCOMPARE(observer.count(), 4);
        QVERIFY(!last.header("x-api-key").isEmpty());
        QCOMPARE(last.header("x-api-key"), mDaemon.apiKey());
    }

    void theDaemonsOwnEventsArriveInOrder()
    {
        mDaemon.appendEvent("FolderSummary", QJsonObject{{"folder", "abc"}});
        mDaemon.appendEvent("ItemStarted", QJsonObject{{"folder", "abc"}, {"item", "x.txt"}});
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        poll(events);
        const auto batch = EventItem::FromPayload(observer.last());
        QVERIFY(batch.size() >= 2);
        QCOMPARE(batch.last()->type, tavrin::ItemStarted);
        QCOMPARE(batch.last()->Data().value("item").toString(), QStringLiteral("x.txt"));
        QCOMPARE(events->lastID(), batch.last()->id);
    }

    void aFailedRequestOrARestartAnswerResetsThePosition()
    {
        Events* events = Events::GetInstance();
        events->setLastID(42);
        mDaemon.script("/rest/events", StandinDaemon::Answer::dropped());
        poll(events);
        QCOMPARE(events->lastID(), 0);
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").last().query, QString());

        // The answer to a restart, whatever its status, starts the stream from the beginning.
        events->setLastID(42);
        mDaemon.script("/rest/system/restart", StandinDaemon::Answer::withStatus(500, "no"));
        tavrin::SystemController::GetInstance()->RequestRestart();
        QTRY_COMPARE(events->lastID(), 0);
    }

    void badAnswersPublishNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("published");

        QTest::newRow("not JSON") << 200 << QByteArray("daemon is busy") << false;
        QTest::newRow("object") << 200 << QByteArray(R"({"id":11})") << false;
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("[{\"id\":11,\"data\":{\"item\":\"\xc3\x28\"}}]") << false;
        QTest::newRow("error status, event array") << 500 << QByteArray(R"([{"id":11}])") << true;
    }

    void badAnswersPublishNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, published);

        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(R"([{"id":1,"type":"Starting"}])"));
        poll(events);
        QCOMPARE(observer.count(), 1);

        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(body, status));
        poll(events);
        QCOMPARE(observer.count(), published ? 2 : 1);
        QCOMPARE(ids(EventItem::ToPayload(events->events())), published ? QList<qint64>{11} : QList<qint64>{1});
        // The poller asks again on the next tick (from the start, so the stand-in does not hold it).
        events->setLastID(0);
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").size(), 3);
    }

    // Each event is read on its own: a malformed one is left out and the others go out in order.
    // The position moves past every event whose id was read, not past one whose id was not.
    void malformedEventsAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qint64>>("published");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("skipped");

        QTest::newRow("data not an object between two")
            << QByteArray(R"([{"id":10,"type":"Starting"},{"id":11,"data":[1]},{"id":12,"type":"Starting"}])")
            << QList<qint64>{10, 12} << qint64(12) << true;
        QTest::newRow("malformed last, its id read")
            << QByteArray(R"([{"id":10},{"id":11,"time":"yesterday"}])") << QList<qint64>{10} << qint64(11) << true;
        QTest::newRow("element not an object") << QByteArray(R"([{"id":10},3,null,{"id":12}])")
                                               << QList<qint64>{10, 12} << qint64(12) << true;
        QTest::newRow("type not a text") << QByteArray(R"([{"id":10,"type":7},{"id":12}])") << QList<qint64>{12}
                                         << qint64(12) << true;
        QTest::newRow("globalID with a fraction")
            << QByteArray(R"([{"id":10},{"id":13,"globalID":1.5}])") << QList<qint64>{10} << qint64(13) << true;
        QTest::newRow("id a text") << QByteArray(R"([{"id":10},{"id":"eleven"}])") << QList<qint64>{10}
                                   << qint64(10) << true;
        QTest::newRow("id 1e30") << QByteArray(R"([{"id":10},{"id":1e30}])") << QList<qint64>{10} << qint64(10)
                                 << true;
        QTest::newRow("id -1e30") << QByteArray(R"([{"id":10},{"id":-1e30}])") << QList<qint64>{10} << qint64(10)
                                  << true;
        QTest::newRow("id 2^63") << QByteArray(R"([{"id":10},{"id":9223372036854775808}])") << QList<qint64>{10}
                                 << qint64(10) << true;
        QTest::newRow("id 1.5") << QByteArray(R"([{"id":10},{"id":1.5}])") << QList<qint64>{10} << qint64(10)
                                << true;
        QTest::newRow("id 2^53 kept exactly") << QByteArray(R"([{"id":9007199254740992}])")
                                              << QList<qint64>{9007199254740992LL} << qint64(9007199254740992LL)
                                              << false;
        QTest::newRow("id past 2^53 kept exactly")
            << QByteArray(R"([{"id":9007199254740993}])") << QList<qint64>{9007199254740993LL}
            << qint64(9007199254740993LL) << false;
        QTest::newRow("all malformed") << QByteArray(R"([{"id":"x"},[]])") << QList<qint64>{} << qint64(0) << true;
    }
    void malformedEventsAreSkipped()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qint64>, published);
        QFETCH(qint64, position);
        QFETCH(bool, skipped);

        TraceReader::Start();
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(body));
        poll(events);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(ids(observer.last()), published);
        QCOMPARE(events->lastID(), position);
        QCOMPARE(!TraceReader::Texts().filter("tavrin.Events.ParseEvents skipped a malformed entry").isEmpty(), skipped);

        if (position > 0) {
            mDaemon.script("/rest/events", StandinDaemon::Answer::withBody("[]"));
            poll(events);
            QCOMPARE(mDaemon.requests("/rest/events").last().query,
                     QStringLiteral("since=%1&timeout=2").arg(position));
        }
    }

    void aStalledRequestHoldsTheSlotUntilItsTimeout()
    {
        Events* events = Events::GetInstance();
        events->setTransferTimeoutMs(400);
        events->setLastID(3);
        mDaemon.script("/rest/events", StandinDaemon::Answer::delayed(3000));
        events->Check();
        mDaemon.waitForRequests("/rest/events", 1);
        events->Check();
        events->Check();
        QCOMPARE(events->state(), States::Outstanding);
        QTRY_COMPARE_WITH_TIMEOUT(events->state(), States::Idle, 3000);
        QCOMPARE(mDaemon.requests("/rest/events").size(), 1);
        QCOMPARE(events->lastID(), 0);

        events->setTransferTimeoutMs(Events::kTransferTimeoutMs);
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").size(), 2);
    }

    void nothingIsSentOrPublishedWhileClosing()
    {
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        auto slowAnswer = StandinDaemon::Answer::withBody(R"([{"id":4}])");
        slowAnswer.delayMs = 300;
        mDaemon.script("/rest/events", slowAnswer);
        events->Check();
        mDaemon.waitForRequests("/rest/events", 1);
        App::IsClosing = true;
        events->Check();
        QTRY_COMPARE(events->state(), States::Idle);
        QCOMPARE(observer.count(), 0);
        QCOMPARE(events->lastID(), 4); // the answer was still read
        events->Check();
        QCOMPARE(events->state(), States::Idle);
        QCOMPARE(mDaemon.requests("/rest/events").size(), 1);
    }

    void rejectionsReachTheObserversOfTheEventStream()
    {
        Events* events = Events::GetInstance();
        RejectedEvents* rejected = RejectedEvents::GetInstance();
        PayloadRecorder streamObserver, ownObserver;
        events->RegisterObserver(&streamObserver);
        rejected->RegisterObserver(&ownObserver);
        events->setLastID(8);

        mDaemon.appendRejected("DeviceRejected", QJsonObject{{"device", "REMOTE-1"}, {"name", "Studio"}});
        for (int tick = 0; tick < 2; ++tick) {
            rejected->Check();
            QTRY_COMPARE(rejected->state(), States::Idle);
        }
        QCOMPARE(streamObserver.count(), 2); // listed on both ticks, published on both
        const auto batch = EventItem::FromPayload(streamObserver.last());
        QCOMPARE(batch.size(), 1);
        QCOMPARE(batch[0]->type, tavrin::DeviceRejected);
        QCOMPARE(ownObserver.count(), 0);
        QCOMPARE(mDaemon.requests("/rest/events/rejected").last().query, QString());

        // A refusal or a failure publishes nothing and leaves the stream's position alone.
        mDaemon.script("/rest/events/rejected", StandinDaemon::Answer::withStatus(404, "[]"));
        mDaemon.script("/rest/events/rejected", StandinDaemon::Answer::dropped());
        for (int tick = 0; tick < 2; ++tick) {
            rejected->Check();
            QTRY_COMPARE(rejected->state(), States::Idle);
        }
        QCOMPARE(streamObserver.count(), 2);
        QCOMPARE(events->lastID(), 8);
    }

    void aMalformedRejectionHidesNoOtherAndIsTracedOnce()
    {
        TraceReader::Start();
        Events* events = Events::GetInstance();
        RejectedEvents* rejected = RejectedEvents::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        auto listed = StandinDaemon::Answer::withBody(
            R"([{"id":1,"type":"DeviceRejected","data":{"device":"A"}},)"
            R"({"id":2,"type":"FolderRejected","data":"offered"},)"
            R"({"id":3,"type":"FolderRejected","data":{"folder":"f","device":"A"}}])");
        listed.times = 2;
        mDaemon.script("/rest/events/rejected", listed);
        for (int tick = 0; tick < 2; ++tick) {
            rejected->Check();
            QTRY_COMPARE(rejected->state(), States::Idle);
            QCOMPARE(ids(observer.last()), QList<qint64>({1, 3}));
        }
        QCOMPARE(observer.count(), 2);
        QCOMPARE(TraceReader::Texts().filter("tavrin.RejectedEvents.ParseEvents skipped a malformed entry").size(), 1);
        QCOMPARE(events->lastID(), 0); // rejections never move the stream
    }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
