#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "common/DaemonTime.h"
#include "daemonclient/Errors.h"

#include <QtTest>

using tavrin::Errors;
using tavrin::States;

namespace {
// An entry without a message adds an empty text rather than nothing, so the result has one text
// for each published entry, in their order.
QStringList messages(const QVariantMap& payload)
{
    QStringList result;
    for (const QVariant& error : payload.value("errors").toList())
        result.append(error.toMap().value("message").toString());
    return result;
}

// The trace is read as a whole, not since the last call, so a count that stays at 1 over several
// polls means that no further line was written.
qsizetype skipTraces()
{
    return TraceReader::Texts().filter("tavrin.Errors.PageReceived skipped a malformed entry").size();
}
} // namespace

class TestErrors : public QObject {
    Q_OBJECT
    TestHome mHome;
    // Declared after the home, so it is constructed after it and destroyed before it.
    StandinDaemon mDaemon;

    // The answer is handled in the event loop, which the wait for Idle keeps running. A payload,
    // if the answer gives one, is compared only after this returns.
    void poll(Errors* errors)
    {
        errors->Check();
        QTRY_COMPARE(errors->state(), States::Idle);
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        // The tests count payloads from zero, so an error appended by an earlier test must not
        // turn up in the first poll of the next.
        mDaemon.clearErrors();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void eachDaemonErrorIsPublishedOnce()
    {
        Errors* errors = Errors::GetInstance();
        PayloadRecorder observer;
        errors->RegisterObserver(&observer);

        poll(errors); // the stand-in answers {"errors": null}
        QCOMPARE(observer.count(), 0);
        QVERIFY(errors->pastErrors.isEmpty());

        // Both errors are there before the next poll and go out in one payload. The second poll
        // finds the same two and publishes nothing, so the count stays at 1.
        mDaemon.appendError("Stopping folder (abcd-1234) - disk full", "2026-12-13T08:00:01.5+01:00");
        mDaemon.appendError("Listener failed", "2026-12-13T08:00:02+01:00");
        poll(errors);
        poll(errors);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(messages(observer.last()),
                 QStringList({"Stopping folder (abcd-1234) - disk full", "Listener failed"}));
        const QVariantMap first = observer.last().value("errors").toList().first().toMap();
        QCOMPARE(first.value("level").toLongLong(), 0);
        // The exact time; readers that only show a date still get a QDateTime out of it.
        QCOMPARE(first.value("when").metaType(), QMetaType::fromType<tavrin::DaemonTime>());
        // The half second of 08:00:01.5 is 500,000,000 nanoseconds.
        QCOMPARE(first.value("when").value<tavrin::DaemonTime>().nanosecond(), 500000000);
        QCOMPARE(first.value("when").toDateTime(), QDateTime::fromString("2026-12-13T08:00:01.5+01:00", Qt::ISODateWithMs));

        // The earlier two have been published, so the next payload carries the third alone.
        mDaemon.appendError("Relay lost", "2026-12-13T08:00:03+01:00");
        poll(errors);
        QCOMPARE(observer.count(), 2);
        QCOMPARE(messages(observer.last()), QStringList({"Relay lost"}));
    }

    void answersWithoutNewErrorsPublishNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("null") << QByteArray(R"({"errors":null})");
        QTest::newRow("empty") << QByteArray(R"({"errors":[]})");
        QTest::newRow("no member") << QByteArray("{}");
        QTest::newRow("not JSON") << QByteArray("forbidden");
        QTest::newRow("errors not a list") << QByteArray(R"({"errors":{"when":"x"}})");
    }

    void answersWithoutNewErrorsPublishNothing()
    {
        QFETCH(QByteArray, body);
        Errors* errors = Errors::GetInstance();
        PayloadRecorder observer;
        errors->RegisterObserver(&observer);
        mDaemon.script("/rest/system/error", StandinDaemon::Answer::withBody(body));
        poll(errors);
        QCOMPARE(observer.count(), 0);
        QVERIFY(errors->pastErrors.isEmpty());
        poll(errors);
        // The second request shows that an unusable answer does not stop the poller.
        QCOMPARE(mDaemon.requests("/rest/system/error").size(), 2);
    }

    void aBadEntryHidesNoOtherError_data()
    {
        // Each value stands between two good entries in the test. The last three are objects with
        // one member of a wrong kind or form, the first two no objects at all.
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("a number") << QByteArray("7");
        QTest::newRow("time not a date") << QByteArray(R"({"when":"not a date","message":"bad"})");
        QTest::newRow("time not a text") << QByteArray(R"({"when":20261213,"message":"bad"})");
        QTest::newRow("message not a text") << QByteArray(R"({"when":"2026-12-13T08:00:05+01:00","message":[1]})");
    }
    void aBadEntryHidesNoOtherError()
    {
        QFETCH(QByteArray, bad);
        TraceReader::Start();
        Errors* errors = Errors::GetInstance();
        PayloadRecorder observer;
        errors->RegisterObserver(&observer);
        const QByteArray first = R"({"when":"2026-12-13T08:00:01+01:00","message":"first"})";
        const QByteArray second = R"({"when":"2026-12-13T08:00:02+01:00","message":"second"})";
        const QByteArray later = R"({"when":"2026-12-13T08:00:09+01:00","message":"Stopping folder (x) - later"})";
        auto listed = StandinDaemon::Answer::withBody("{\"errors\":[" + first + "," + bad + "," + second + "]}");
        // Scripted answers are used up in order: this one serves polls one and two, the next one
        // poll three. The second poll thus repeats the first list exactly, and the third adds only
        // the later error.
        listed.times = 2;
        mDaemon.script("/rest/system/error", listed);
        mDaemon.script("/rest/system/error", StandinDaemon::Answer::withBody(
                                                 "{\"errors\":[" + first + "," + bad + "," + second + "," + later + "]}"));

        poll(errors);
        poll(errors);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(messages(observer.last()), QStringList({"first", "second"}));
        QCOMPARE(skipTraces(), 1); // not again while the daemon keeps listing it

        // The bad entry stays listed; a new error behind it still goes out.
        poll(errors);
        QCOMPARE(observer.count(), 2);
        QCOMPARE(messages(observer.last()), QStringList({"Stopping folder (x) - later"}));
        QCOMPARE(skipTraces(), 1);
    }

    void anErrorCountsAsSeenOnlyOncePublished()
    {
        Errors* errors = Errors::GetInstance();
        PayloadRecorder observer;
        errors->RegisterObserver(&observer);
        // The entry under this time cannot be read at first; once the daemon lists it readably it
        // is new, whatever came before under the same time.
        mDaemon.script("/rest/system/error", StandinDaemon::Answer::withBody(
                                                 R"({"errors":[{"when":"2026-12-13T08:00:01+01:00","message":3}]})"));
        mDaemon.script("/rest/system/error", StandinDaemon::Answer::withBody(
                                                 R"({"errors":[{"when":"2026-12-13T08:00:01+01:00","message":"now"}]})"));
        poll(errors);
        QCOMPARE(observer.count(), 0);
        // The unreadable entry must leave no mark here. Were its time remembered, the readable
        // entry of the next answer would pass for an old one and never go out.
        QVERIFY(errors->pastErrors.isEmpty());
        poll(errors);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(messages(observer.last()), QStringList({"now"}));
    }

    void errorsAreKnownByTheirTime()
    {
        Errors* errors = Errors::GetInstance();
        PayloadRecorder observer;
        errors->RegisterObserver(&observer);
        // The second entry repeats the time of the first and is dropped, though its message
        // differs. The third has no time and the fourth no message, and both are still published,
        // the fourth with an empty text.
        mDaemon.script("/rest/system/error", StandinDaemon::Answer::withBody(
            R"({"errors":[{"when":"2026-12-13T08:00:01+01:00","message":"a"},)"
            R"({"when":"2026-12-13T08:00:01+01:00","message":"b"},{"message":"no time"},{"when":"2026-12-13T08:00:09Z"}]})"));
        mDaemon.script("/rest/system/error",
                       StandinDaemon::Answer::withBody(R"({"errors":[{"message":"no time either"}]})"));
        poll(errors);
        poll(errors);
        // Having no time counts as a time of its own: "no time" was published under it, so "no
        // time either" in the second answer is taken as seen already.
        QCOMPARE(observer.count(), 1);
        QCOMPARE(messages(observer.last()), QStringList({"a", "no time", ""}));
    }
};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
