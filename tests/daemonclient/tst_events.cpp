#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "app/App.h"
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

        // An answer with only older ids publishes them and keeps the position.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(R"([{"id":3},{"type":"Starting"}])"));
        poll(events);
        QCOMPARE(ids(observer.last()), QList<qint64>({3, 0}));
        QCOMPARE(events->lastID(), 9);

        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody("[]"));
        poll(events);
        const QString url = tavrin::GetConnectionString() + "/rest/events?since=9&timeout=2";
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
        QTest::newRow("element not an object") << 200 << QByteArray(R"([{"id":11},3])") << false;
        QTest::newRow("id of the wrong type") << 200 << QByteArray(R"([{"id":"eleven"}])") << false;
        QTest::newRow("data not an object") << 200 << QByteArray(R"([{"id":11,"data":[1]}])") << false;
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
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
