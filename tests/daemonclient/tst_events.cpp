#include "tracking/EventTrace.h"
#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/EventBatch.h"
#include "daemonclient/Events.h"
#include "common/RuntimeException.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/SystemController.h"
#include "events/EventItem.h"
#include "support/StrictVariant.h"

#include <QtTest>

using tavrin::EventItem;
using tavrin::Events;
using tavrin::RejectedEvents;
using tavrin::States;

namespace {
// Keeps the order of publication, which the tests compare as well as the ids themselves.
QList<qint64> ids(const QVariantMap& payload)
{
    QList<qint64> result;
    for (const auto& event : EventItem::FromPayload(payload))
        result.append(event->id);
    return result;
}

// An answer of count events from firstID on, each carrying padBytes of data.
QByteArray paddedEvents(qint64 firstID, int count, int padBytes)
{
    // The padding is plain letters, so it takes as many bytes in the answer as characters in the
    // text read from it.
    const QByteArray pad(padBytes, 'p');
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        // The item ends in an escaped quote and an x, so its text is two characters longer than
        // the padding: padBytes of 65536 reads as 65538 characters. The escape also means that the
        // text cannot be taken over from the answer byte for byte.
        body += "{\"id\":" + QByteArray::number(firstID + i)
                + ",\"type\":\"ItemStarted\",\"time\":\"2024-03-01T10:00:00.123456789+01:00\","
                  "\"data\":{\"folder\":\"f\",\"item\":\"" + pad + "\\\"x\"}}";
    }
    return body + "]";
}

// What a record gives its readers, for comparing two readings of one event.
QVariantMap readings(const EventItem& event)
{
    QVariantMap seen = event.GetDictionary();
    seen.insert("keys", event.DataKeys());
    QVariantMap values;
    for (const QString& key : event.DataKeys()) {
        // The views below only point into these bytes, so the array needs a name and has to
        // outlive both calls.
        const QByteArray latin = key.toLatin1();
        values.insert(key, event.DataValue(QLatin1StringView(latin)));
        // Kept beside the value under a name of its own, so that a key that is present but null
        // can be told from one that is missing.
        values.insert(key + "?", event.DataContains(QLatin1StringView(latin)));
    }
    seen.insert("values", values);
    seen.insert("absent", event.DataValue(QLatin1StringView("no such key")));
    // The JSON and the text are read only from an event that has a time. For one without, the
    // comparison rests on the dictionary, the data and the trace line.
    if (event.HasTime()) {
        seen.insert("json", event.GetJSON());
        try {
            seen.insert("text", event.GetText());
        } catch (const tavrin::RuntimeException& e) {
            // A reading that throws is part of the result: both records must fail with the same
            // class of exception, and a failure on one side only shows up as a difference.
            seen.insert("text", e.ClassName());
        }
    }
    try {
        seen.insert("trace", tavrin::EventTrace::GetTST(event));
    } catch (const tavrin::RuntimeException& e) {
        seen.insert("trace", e.ClassName());
    }
    return seen;
}
} // namespace

class TestEvents : public QObject {
    Q_OBJECT
    TestHome mHome;
    // Shared by all the tests of the class, so its list of requests and its scripted answers need
    // a fresh start before each of them.
    StandinDaemon mDaemon;

    // One poll answered: sends, then waits until the answer has been handled.
    void poll(Events* events)
    {
        // Check() has to turn the state to Outstanding before it returns. Without the comparison
        // that follows, a Check() that sent nothing would leave the state at Idle, and the wait
        // would pass at once with no answer handled.
        events->Check();
        QCOMPARE(events->state(), States::Outstanding);
        QTRY_COMPARE(events->state(), States::Idle);
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        // The tests count requests and payloads from zero and share the pollers through
        // GetInstance(), so none may start with the position or the observers of the one before.
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void theStreamPositionFollowsTheHighestIDSeen()
    {
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);

        poll(events);
        auto sent = mDaemon.requests("/rest/events");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].query, QString()); // the very first request carries no position

        // The answer to this position lists 7, 9 and 8. They are published in that order, and the
        // position becomes 9, the highest, not 8, the last.
        events->setLastID(5);
        mDaemon.script("/rest/events",
                       StandinDaemon::Answer::withBody(R"([{"id":7,"type":"ItemStarted"},{"id":9},{"id":8}])"));
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").last().query, QStringLiteral("since=5&timeout=2"));
        QCOMPARE(ids(observer.last()), QList<qint64>({7, 9, 8}));
        QCOMPARE(events->lastID(), 9);

        // IDs that run backwards come from a daemon that started again: that answer is not
        // published, and the stream is read again from its start at once.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(R"([{"id":3},{"type":"Starting"}])"));
        poll(events);
        // Four requests for three polls: the first, the one since 5, the one since 9 that was
        // answered with id 3, and the one sent again from the start without another Check().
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
        // The four payloads are the first poll, the one with 7, 9 and 8, the stream read again
        // from its start, and the empty list. An empty list is published too; the answer with id 3
        // is not.
        QCOMPARE(observer.count(), 4);
        // Checked apart from the comparison below, which two empty keys would pass.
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
        // The dropped request sets the position to 0, and a position of 0 is sent as no query at
        // all, which the next poll shows.
        mDaemon.script("/rest/events", StandinDaemon::Answer::dropped());
        poll(events);
        QCOMPARE(events->lastID(), 0);
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").last().query, QString());

        // The answer to a restart, whatever its status, starts the stream from the beginning.
        events->setLastID(42);
        mDaemon.script("/rest/system/restart", StandinDaemon::Answer::withStatus(500, "no"));
        // The stream is not polled here: its position is reset when the answer to the restart
        // request arrives, so it has to be waited for.
        tavrin::SystemController::GetInstance()->RequestRestart();
        QTRY_COMPARE(events->lastID(), 0);
    }

    // The daemon keeps a window of recent events: a first id beyond the one after the last read
    // means those between were lost. The batch still goes out; the loss is signalled and traced
    // once per answer. A read from the start after a failure is weighed against what was read
    // before it; one after a new daemon run is not.
    void lostEventsAreSignalledOncePerAnswer_data()
    {
        // How the stream comes to its request: "read" goes on from the position, "failure" first
        // loses a request and so reads from the start, and "new run" is told that the daemon
        // started again.
        QTest::addColumn<QString>("before");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("lost");
        QTest::newRow("the next id") << "read" << qint64(5) << QByteArray(R"([{"id":6},{"id":7}])") << false;
        // After 5 the next id would be 6, so a first id of 7 means that one event was lost. The 9
        // before the 8 is only a matter of order and must not raise a second signal.
        QTest::newRow("an id skipped") << "read" << qint64(5) << QByteArray(R"([{"id":7},{"id":9},{"id":8}])") << true;
        QTest::newRow("no events") << "read" << qint64(5) << QByteArray("[]") << false;
        QTest::newRow("a first event without id, then the next")
            << "read" << qint64(5) << QByteArray(R"([{"type":"Ping"},{"id":6}])") << false;
        QTest::newRow("a first event without id, then a gap")
            << "read" << qint64(5) << QByteArray(R"([{"type":"Ping"},{"id":8}])") << true;
        // Each failure from its own position: the stand-in drops a request sent again at once too.
        QTest::newRow("from the start after a failure, overlapping")
            << "failure" << qint64(5) << QByteArray(R"([{"id":2},{"id":6}])") << false;
        // The request carries no position, but 7 was read before the failure, so the first id
        // could be 8 at most. With 9, event 8 is gone.
        QTest::newRow("from the start after a failure, past a gap")
            << "failure" << qint64(7) << QByteArray(R"([{"id":9},{"id":10}])") << true;
        // By the numbers 9 after 5 would be a gap, but the ids of a new run have nothing to do
        // with those of the old one.
        QTest::newRow("from the start of a new run") << "new run" << qint64(5) << QByteArray(R"([{"id":9},{"id":10}])") << false;
    }
    void lostEventsAreSignalledOncePerAnswer()
    {
        QFETCH(QString, before);
        QFETCH(qint64, position);
        QFETCH(QByteArray, body);
        QFETCH(bool, lost);
        TraceReader::Start();
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        QSignalSpy lostSpy(events, &Events::eventsLost);
        events->setLastID(position);
        if (before == "failure") {
            // This answer is used up by the poll below, so the body scripted later meets the
            // request after it. The failure itself publishes nothing, which is why one payload is
            // expected in every row.
            mDaemon.script("/rest/events", StandinDaemon::Answer::dropped());
            poll(events);
            QCOMPARE(events->lastID(), 0);
        }
        // Has to be in place before the new run is announced, because that call sends the request
        // itself and no poll() follows it.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(body));
        if (before == "new run") {
            // The stream reads the new run from its start at once.
            tavrin::DaemonRun::GetInstance()->NewRunSeen(QStringLiteral("a test says so"));
            QTRY_COMPARE(events->state(), States::Idle);
        } else {
            poll(events);
        }
        // Only a plain read names a position; after a failure or a new run the stream is asked for
        // from its start.
        QCOMPARE(mDaemon.requests("/rest/events").last().query,
                 before == "read" ? QStringLiteral("since=%1&timeout=2").arg(position) : QString());
        QCOMPARE(observer.count(), 1);
        QCOMPARE(lostSpy.count(), lost ? 1 : 0);
        QCOMPARE(TraceReader::Texts().filter("tavrin.Events: the daemon no longer held events").size(), lost ? 1 : 0);
    }

    // The stand-in keeps the daemon's 1,000 newest events: a poll after 1,000 more reads them all,
    // one after 1,001 more has lost the oldest, and says so once.
    void aPollPastTheDaemonsWindowLosesEvents()
    {
        TraceReader::Start();
        Events* events = Events::GetInstance();
        QSignalSpy lostSpy(events, &Events::eventsLost);
        // Gives the stream a position to count from, so that both rounds go on from an event that
        // was read.
        poll(events);
        QVERIFY(events->lastID() > 0);
        for (const int count : {1000, 1001}) {
            QJsonArray pings;
            for (int i = 0; i < count; ++i)
                pings.append(QJsonObject{{"type", "Ping"}, {"data", QJsonObject{{"n", i}}}});
            const qint64 from = events->lastID();
            mDaemon.appendEvents(pings);
            // With 1,000 new events the oldest one held is from + 1, the very next. With 1,001 it
            // is from + 2, so exactly one event is lost.
            poll(events);
            QCOMPARE(events->lastID(), from + count);
            QCOMPARE(lostSpy.count(), count == 1000 ? 0 : 1);
        }
        const QStringList said = TraceReader::Texts().filter("tavrin.Events: the daemon no longer held events");
        QCOMPARE(said.size(), 1);
        // Both ends of the range are the same id, the single lost event. The position is now from
        // + 1001, and 1000 less is from + 1.
        QVERIFY2(said[0].contains(QString("events %1 to %1;").arg(events->lastID() - 1000)), qPrintable(said[0]));
    }

    void badAnswersPublishNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("published");

        QTest::newRow("not JSON") << 200 << QByteArray("daemon is busy") << false;
        QTest::newRow("object") << 200 << QByteArray(R"({"id":11})") << false;
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("[{\"id\":11,\"data\":{\"item\":\"\xc3\x28\"}}]") << false;
        // The status does not decide: a body that reads as a list of events is published even with
        // a 500.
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
        // A good answer first, so that there is something a bad one could wrongly replace: after
        // it, events() must still hold the event with id 1.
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
        // The event is dropped for its time, but its id was read, so the position moves to 11 and
        // the daemon is not asked for the same bad event on every poll.
        QTest::newRow("malformed last, its id read")
            << QByteArray(R"([{"id":10},{"id":11,"time":"yesterday"}])") << QList<qint64>{10} << qint64(11) << true;
        QTest::newRow("element not an object") << QByteArray(R"([{"id":10},3,null,{"id":12}])")
                                               << QList<qint64>{10, 12} << qint64(12) << true;
        QTest::newRow("type not a text") << QByteArray(R"([{"id":10,"type":7},{"id":12}])") << QList<qint64>{12}
                                         << qint64(12) << true;
        QTest::newRow("globalID with a fraction")
            << QByteArray(R"([{"id":10},{"id":13,"globalID":1.5}])") << QList<qint64>{10} << qint64(13) << true;
        // Here the id itself cannot be read, so the position stays at 10, the last id that could.
        QTest::newRow("id a text") << QByteArray(R"([{"id":10},{"id":"eleven"}])") << QList<qint64>{10}
                                   << qint64(10) << true;
        QTest::newRow("id 1e30") << QByteArray(R"([{"id":10},{"id":1e30}])") << QList<qint64>{10} << qint64(10)
                                 << true;
        QTest::newRow("id -1e30") << QByteArray(R"([{"id":10},{"id":-1e30}])") << QList<qint64>{10} << qint64(10)
                                  << true;
        // One more than the largest signed 64-bit number, so it has no place in a qint64 and must
        // not wrap to a negative id.
        QTest::newRow("id 2^63") << QByteArray(R"([{"id":10},{"id":9223372036854775808}])") << QList<qint64>{10}
                                 << qint64(10) << true;
        QTest::newRow("id 1.5") << QByteArray(R"([{"id":10},{"id":1.5}])") << QList<qint64>{10} << qint64(10)
                                << true;
        QTest::newRow("id 2^53 kept exactly") << QByteArray(R"([{"id":9007199254740992}])")
                                              << QList<qint64>{9007199254740992LL} << qint64(9007199254740992LL)
                                              << false;
        // The first whole number that a double cannot hold. Read through a double it would become
        // 9007199254740992, and the next request would ask from the wrong event.
        QTest::newRow("id past 2^53 kept exactly")
            << QByteArray(R"([{"id":9007199254740993}])") << QList<qint64>{9007199254740993LL}
            << qint64(9007199254740993LL) << false;
        // The answer is still a list, so a payload goes out, with no events in it. The position
        // stays at 0.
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

        // At 0 the next request would have no query to compare.
        if (position > 0) {
            mDaemon.script("/rest/events", StandinDaemon::Answer::withBody("[]"));
            poll(events);
            QCOMPARE(mDaemon.requests("/rest/events").last().query,
                     QStringLiteral("since=%1&timeout=2").arg(position));
        }
    }

    // Bad bytes anywhere, or an answer that ends within the list, publish nothing and leave the
    // position; within a whole answer a bad event is skipped and traced, the good ones go out.
    void badInputKeepsItsTreatment_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qint64>>("published");
        QTest::addColumn<qint64>("position"); // -1: nothing published, the position stays
        QTest::addColumn<bool>("skipped");

        const QList<qint64> none;
        // Both truncated rows hold a whole event with id 10, which is held back all the same,
        // because the list never ends.
        QTest::newRow("truncated within an event") << QByteArray("[{\"id\":10},{\"id\":11,\"type\":\"Sta") << none
                                                   << qint64(-1) << false;
        QTest::newRow("truncated after an event") << QByteArray("[{\"id\":10},") << none << qint64(-1) << false;
        QTest::newRow("overlong UTF-8") << QByteArray("[{\"id\":10,\"data\":{\"item\":\"\xc0\xaf\"}}]") << none
                                        << qint64(-1) << false;
        QTest::newRow("UTF-8 surrogate") << QByteArray("[{\"id\":10},{\"id\":11,\"type\":\"\xed\xa0\x80\"}]") << none
                                         << qint64(-1) << false;
        // The first two bytes of a three-byte character, with the third missing. Bad bytes in a
        // key that no reader asks for still spoil the whole answer.
        QTest::newRow("UTF-8 cut in a key") << QByteArray("[{\"id\":10,\"\xe2\x82\":1}]") << none << qint64(-1)
                                            << false;
        QTest::newRow("id true") << QByteArray(R"([{"id":true},{"id":12}])") << QList<qint64>{12} << qint64(12) << true;
        QTest::newRow("id an object") << QByteArray(R"([{"id":{"n":1}},{"id":12}])") << QList<qint64>{12} << qint64(12)
                                      << true;
        QTest::newRow("time a number") << QByteArray(R"([{"id":10,"time":5},{"id":12}])") << QList<qint64>{12}
                                       << qint64(12) << true;
        QTest::newRow("globalID a text") << QByteArray(R"([{"id":10,"globalID":"7"},{"id":12}])")
                                         << QList<qint64>{12} << qint64(12) << true;
        // A null has no wrong kind here: the event goes out and no skip is traced.
        QTest::newRow("null members count as missing")
            << QByteArray(R"([{"id":10,"globalID":null,"time":null,"type":null,"data":null}])") << QList<qint64>{10}
            << qint64(10) << false;
        QTest::newRow("id past 64 bits") << QByteArray("[{\"id\":10},{\"id\":123456789012345678901234567890},{\"id\":12}]")
                                         << QList<qint64>{10, 12} << qint64(12) << true;
        // The bytes are valid and only the escape names half a pair, so the event is kept, unlike
        // the surrogate written as raw bytes above.
        QTest::newRow("escaped lone surrogate") << QByteArray("[{\"id\":10,\"data\":{\"item\":\"\\ud800\"}},{\"id\":11}]")
                                                << QList<qint64>{10, 11} << qint64(11) << false;
        QTest::newRow("escaped text") << QByteArray("[{\"id\":10,\"type\":\"Item\\u0053tarted\",\"data\":{\"item\":\"a\\\"b\"}}]")
                                      << QList<qint64>{10} << qint64(10) << false;
    }
    void badInputKeepsItsTreatment()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qint64>, published);
        QFETCH(qint64, position);
        QFETCH(bool, skipped);

        TraceReader::Start();
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        // Not 0, so that a position left alone can be told from one that was reset: the rows with
        // -1 expect 3 afterwards.
        events->setLastID(3);
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(body));
        poll(events);
        QCOMPARE(observer.count(), position < 0 ? 0 : 1);
        if (position >= 0)
            QCOMPARE(ids(observer.last()), published);
        QCOMPARE(events->lastID(), position < 0 ? 3 : position);
        QCOMPARE(!TraceReader::Texts().filter("tavrin.Events.ParseEvents skipped a malformed entry").isEmpty(), skipped);
        if (QByteArray(QTest::currentDataTag()) == "escaped text") {
            const auto batch = EventItem::FromPayload(observer.last());
            QCOMPARE(batch[0]->type, tavrin::ItemStarted);
            QCOMPARE(batch[0]->DataValue(QLatin1StringView("item")).toString(), QStringLiteral("a\"b"));
        }
    }

    // An answer past the bound is read no further than the bound: the events that arrived whole go
    // out and the position moves past them only, so the next poll brings the rest. The cut is
    // traced once, not on every such answer.
    void anAnswerPastTheBoundIsCutAndItsWholeEventsRead()
    {
        TraceReader::Start();
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        constexpr int kPad = 64 * 1024;
        // The padding of as many events as fit in the bound, and 40 more, so the answer is well
        // past the bound whatever its size.
        const int count = int(Events::kMostAnswerBytes / kPad) + 40;
        const QByteArray huge = paddedEvents(1, count, kPad);
        QVERIFY(huge.size() > Events::kMostAnswerBytes);
        events->setLastID(0);
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(huge));
        poll(events);
        QCOMPARE(observer.count(), 1);
        const QList<qint64> first = ids(observer.last());
        // At most count - 40 events can fit, as their padding alone would fill the bound. The text
        // around the padding takes some room too, and the limit of 50 leaves up to nine events for
        // that.
        QVERIFY(first.size() > count - 50);
        QVERIFY(first.size() < count);
        // The ids run from 1 without a gap, so the cut took events off the end only.
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(first[i], qint64(i + 1));
        QCOMPARE(events->lastID(), first.last());
        const auto batch = EventItem::FromPayload(observer.last());
        // The last event published must be a whole one: its item has the full 65536 letters and
        // the two characters after them.
        QCOMPARE(batch.last()->DataValue(QLatin1StringView("item")).toString().size(), kPad + 2);

        const qint64 next = first.last() + 1;
        // The daemon's part is scripted: the events from the first one cut off up to count, few
        // enough to fit. Together the two answers bring every event once.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(paddedEvents(next, count - first.size(), kPad)));
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").last().query, QStringLiteral("since=%1&timeout=2").arg(first.last()));
        QCOMPARE(ids(observer.last()).first(), next);
        QCOMPARE(events->lastID(), qint64(count));

        // A second answer past the bound. It is published as well, which makes three payloads, but
        // adds no trace line.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(paddedEvents(count + 1, count, kPad)));
        poll(events);
        QCOMPARE(observer.count(), 3);
        QCOMPARE(TraceReader::Texts().filter("tavrin.Events.PageReceived: an answer longer than").size(), 1);
    }

    // A flood of small events is read kMostEvents at a time: the rest waits for the next poll,
    // which asks from the last event read. The cap is traced once.
    void aFloodOfEventsIsReadInBatches()
    {
        TraceReader::Start();
        Events* events = Events::GetInstance();
        PayloadRecorder observer;
        events->RegisterObserver(&observer);
        // The events are tiny, so it is their number that goes over the limit, by 25.
        const int count = int(tavrin::EventBatch::kMostEvents) + 25;
        events->setLastID(0);
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(paddedEvents(1, count, 1)));
        poll(events);
        QCOMPARE(ids(observer.last()).size(), tavrin::EventBatch::kMostEvents);
        // The ids start at 1, so the last id read equals the number of events read.
        QCOMPARE(ids(observer.last()).last(), tavrin::EventBatch::kMostEvents);
        QCOMPARE(events->lastID(), tavrin::EventBatch::kMostEvents);

        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(paddedEvents(tavrin::EventBatch::kMostEvents + 1, 25, 1)));
        poll(events);
        QCOMPARE(mDaemon.requests("/rest/events").last().query,
                 QStringLiteral("since=%1&timeout=2").arg(tavrin::EventBatch::kMostEvents));
        QCOMPARE(ids(observer.last()).size(), 25);
        QCOMPARE(events->lastID(), qint64(count));

        // Over the limit once more: the batch is cut at the same size, and the trace still holds a
        // single line.
        mDaemon.script("/rest/events", StandinDaemon::Answer::withBody(paddedEvents(count + 1, count, 1)));
        poll(events);
        QCOMPARE(ids(observer.last()).size(), tavrin::EventBatch::kMostEvents);
        QCOMPARE(TraceReader::Texts().filter("tavrin.Events.ParseEvents read the first").size(), 1);
    }

    // The records read from a parsed answer give their readers what records read through Qt's
    // JSON objects give: the same values of the same types, keys, texts and trace lines.
    void recordsReadAsQtJsonReadsThem_data()
    {
        QTest::addColumn<QByteArray>("event");
        // Ends in a comma and has no opening brace: each row adds its members and the closing
        // brace, and the test puts the opening one in front.
        const QByteArray head = R"("id":5,"globalID":9,"time":"2024-03-01T10:00:00.123456789+01:00",)";
        // Values at the border between whole number and double: both ends of the signed 64-bit
        // range, one past its end, a negative zero in two spellings, and whole numbers written
        // with a fraction or an exponent. The type has to agree, not just the value.
        QTest::newRow("numbers") << head + R"("type":"FolderSummary","data":{"folder":"f","summary":{"a":1,"b":-9223372036854775808,"c":9223372036854775807,"d":9223372036854775808,"e":1.5,"f":1e300,"g":1.0,"h":-0.0,"i":18446744073709551615,"j":2e-7,"k":-0,"l":1E2,"m":9.2e18,"n":-5.0}}})";
        QTest::newRow("texts") << head + "\"type\":\"ItemStarted\",\"data\":{\"item\":\"\\u00e9\\ud83d\\ude00\\t\\\"\\\\\\/\",\"folder\":\"\",\"action\":\"update\",\"type\":\"file\"}}";
        QTest::newRow("lists and nulls") << head + R"("type":"LocalIndexUpdated","data":{"folder":"f","filenames":["a",null,1,true,[2],{"x":[]}],"items":null,"version":false}})";
        QTest::newRow("integer past 64 bits") << head + R"("type":"FolderSummary","data":{"folder":"f","summary":{"a":123456789012345678901234567890}}})";
        // Which of the two values of "to" counts is not laid down here, only that both ways of
        // reading choose the same one.
        QTest::newRow("repeated keys") << head + R"("type":"StateChanged","data":{"folder":"f","to":"idle","to":"syncing","from":"x"}})";
        QTest::newRow("empty data") << head + R"("type":"StartupComplete","data":{}})";
        QTest::newRow("no data") << head + R"("type":"Starting"})";
        QTest::newRow("no time") << QByteArray(R"("id":1,"type":"DeviceConnected","data":{"id":"D","addr":"1.2.3.4:5"}})");
        QTest::newRow("wrong kinds for the readers") << head + R"("type":"DownloadProgress","data":{"f":{"x":{"bytesDone":"many","total":[1]}}}})";
        // The keys come in no sorted order, and some lie outside ASCII. QJsonObject keeps its keys
        // sorted, so the parsed record has to match that and not the order of the text.
        QTest::newRow("non-ASCII keys") << head + R"("type":"FolderErrors","data":{"folder":"f","errors":[{"path":"\u00fcber","error":"no"}],"\u00e4":1,"z":2,"A":3}})";
    }
    void recordsReadAsQtJsonReadsThem()
    {
        QFETCH(QByteArray, event);
        const QByteArray object = "{" + event;
        tavrin::SkippedEntries skipped(QStringLiteral("test"));
        const tavrin::EventItemList parsed = tavrin::EventBatch::Parse("[" + object + "]", nullptr, skipped);
        // One event has to come out before the first element is used below; a skipped one would
        // leave the list empty.
        QCOMPARE(parsed.size(), 1);
        // The same text goes both ways, so a difference can only come from the reading.
        const EventItem viaQt(QJsonDocument::fromJson(object).object());
        const QString difference = StrictVariant::Difference(readings(viaQt), readings(*parsed[0]));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The whole data at once, beside the key by key readings above.
        QVERIFY(StrictVariant::Difference(viaQt.Data(), parsed[0]->Data()).isEmpty());
    }

    // While a request is out, further calls of Check() send nothing, so a silent daemon costs one
    // request and not one for each tick. The timeout then counts as a failure: the slot is free
    // again and the position is back at 0.
    void aStalledRequestHoldsTheSlotUntilItsTimeout()
    {
        Events* events = Events::GetInstance();
        events->setTransferTimeoutMs(400);
        events->setLastID(3);
        // An answer that would come long after the timeout, however busy the machine.
        mDaemon.script("/rest/events", StandinDaemon::Answer::delayed(60000));
        events->Check();
        mDaemon.waitForRequests("/rest/events", 1);
        events->Check();
        events->Check();
        QCOMPARE(events->state(), States::Outstanding);
        // The wait of 30 seconds is far longer than the timeout of 400 ms and shorter than the 60
        // seconds of the answer, so only the timeout can bring Idle in time.
        QTRY_COMPARE_WITH_TIMEOUT(events->state(), States::Idle, 30000);
        QCOMPARE(mDaemon.requests("/rest/events").size(), 1);
        QCOMPARE(events->lastID(), 0);

        // Put back before the next poll, which would otherwise run under the 400 ms and could fail
        // on a slow machine.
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
        // Leaves time to set the closing flag while the request is still out.
        slowAnswer.delayMs = 300;
        mDaemon.script("/rest/events", slowAnswer);
        events->Check();
        mDaemon.waitForRequests("/rest/events", 1);
        App::IsClosing = true;
        // Held back twice over, by the request under way and by the flag. The call after the
        // answer, with the slot free, shows that the flag alone is enough.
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
        // A position to be left alone: neither the rejections nor the failed requests below may
        // change it.
        events->setLastID(8);

        mDaemon.appendRejected("DeviceRejected", QJsonObject{{"device", "REMOTE-1"}, {"name", "Studio"}});
        // Rejections are asked for without a position, so the daemon lists the same one on each
        // tick, and each answer is published again. Observers have to cope with seeing a rejection
        // more than once.
        for (int tick = 0; tick < 2; ++tick) {
            rejected->Check();
            QTRY_COMPARE(rejected->state(), States::Idle);
        }
        QCOMPARE(streamObserver.count(), 2); // listed on both ticks, published on both
        const auto batch = EventItem::FromPayload(streamObserver.last());
        QCOMPARE(batch.size(), 1);
        QCOMPARE(batch[0]->type, tavrin::DeviceRejected);
        // Observers registered with the rejection poller itself get nothing; the payloads go to
        // those of the event stream.
        QCOMPARE(ownObserver.count(), 0);
        QCOMPARE(mDaemon.requests("/rest/events/rejected").last().query, QString());

        // A refusal or a failure publishes nothing and leaves the stream's position alone.
        mDaemon.script("/rest/events/rejected", StandinDaemon::Answer::withStatus(404, "[]"));
        mDaemon.script("/rest/events/rejected", StandinDaemon::Answer::dropped());
        // The first tick meets the refusal, the second the dropped connection.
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
        // The middle entry has a text where its data should be an object. The same list answers
        // both ticks, so its good entries go out twice while the bad one is traced the first time
        // only.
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
