#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "base/App.h"
#include "base/TraceLog.h"
#include "daemonclient/Connections.h"
#include "daemonclient/ConnectionsTimer.h"
#include "daemonclient/Discovery.h"
#include "daemonclient/DiscoveryTimer.h"
#include "config/client/DiskStatusTimer.h"
#include "daemonclient/Errors.h"
#include "daemonclient/ErrorsTimer.h"
#include "daemonclient/Events.h"
#include "daemonclient/EventsTimer.h"
#include "config/client/InitTimers.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/RejectedEventsTimer.h"
#include "daemonclient/Status.h"
#include "daemonclient/StatusTimer.h"

#include <QScopeGuard>
#include <QtTest>

using namespace tavrin;

// Lets a test table carry a callable as a column. The macro has to stand outside any namespace and
// before the type is first used as a column.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {
// The trace lines written since tracing was switched on, without their time.
QStringList traceLines()
{
    // Lines still held in memory would be missing from the file, so they are written out before it
    // is read.
    TraceLog::Flush();
    QFile file(TraceLog::FilePath());
    // A file that cannot be opened gives an empty list, which a caller that retries takes as "not
    // there yet".
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Skipping empty parts drops the piece after the last line break. The text after the first tab
    // is kept whole, so "time<tab>tavrin.Status.Check state = 0" becomes "tavrin.Status.Check
    // state = 0".
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        lines.append(line.section('\t', 1));
    return lines;
}

// One tick of a poll timer by hand, its own ticks switched off: a timer runs from its making, and
// where a busy machine stretches a test past its first period its tick would ask once more.
void tickByHand(PollTimer* timer)
{
    timer->setRunning(false);
    timer->Event_Action();
}
} // namespace

class TestPollTimers : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    // One tick of every daemon poller, as their timers would run them.
    QList<Poller*> pollers()
    {
        // Six pollers stand against seven timers: DiskStatusTimer is ticked in tickAll but has no
        // entry here, so no wait covers it.
        return {Connections::GetInstance(), Discovery::GetInstance(), Errors::GetInstance(),
                Events::GetInstance(),      RejectedEvents::GetInstance(), Status::GetInstance()};
    }

    // All ticks are given before the first wait, so the clients' requests are under way side by
    // side. On return the six pollers are Idle, after an answer or after a failure.
    void tickAll()
    {
        tickByHand(ConnectionsTimer::GetInstance());
        tickByHand(DiscoveryTimer::GetInstance());
        tickByHand(ErrorsTimer::GetInstance());
        tickByHand(EventsTimer::GetInstance());
        tickByHand(RejectedEventsTimer::GetInstance());
        tickByHand(DiskStatusTimer::GetInstance());
        tickByHand(StatusTimer::GetInstance());
        for (Poller* poller : pollers())
            QTRY_COMPARE_WITH_TIMEOUT(poller->state(), States::Idle, 60000);
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    // QtTest calls this after a failed test as well, so tracing switched on by one test does not
    // carry over into the next.
    void cleanup()
    {
        TraceLog::ResetForTests();
        App::tracingOn = false;
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    // A row holds one timer's tick and the full trace of two such ticks. No event loop runs
    // between them, so the second Check line, with state = 1 where a state is traced, comes before
    // PageReceived, and the lines of an answer appear once.
    void traceLinesOfTwoQuickTicks_data()
    {
        QTest::addColumn<std::function<void()>>("tick");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("events") << std::function<void()>([] { tickByHand(EventsTimer::GetInstance()); })
                                << QStringList{"tavrin.Events.Check state = 0", "tavrin.Events.Check state = 1",
                                               "tavrin.Events.PageReceived", "tavrin.Events.ParseEvents"};
        QTest::newRow("rejected events")
            << std::function<void()>([] { tickByHand(RejectedEventsTimer::GetInstance()); })
            << QStringList{"tavrin.RejectedEvents.Check state = 0", "tavrin.RejectedEvents.Check state = 1",
                           "tavrin.RejectedEvents.PageReceived", "tavrin.RejectedEvents.ParseEvents"};
        QTest::newRow("status") << std::function<void()>([] { tickByHand(StatusTimer::GetInstance()); })
                                << QStringList{"tavrin.Status.Check state = 0", "tavrin.Status.Check state = 1",
                                               "tavrin.Status.PageReceived"};
        QTest::newRow("errors") << std::function<void()>([] { tickByHand(ErrorsTimer::GetInstance()); })
                                << QStringList{"tavrin.Errors.Check state = 0", "tavrin.Errors.Check state = 1",
                                               "tavrin.Errors.PageReceived"};
        QTest::newRow("connections")
            << std::function<void()>([] { tickByHand(ConnectionsTimer::GetInstance()); })
            << QStringList{"tavrin.Connections.CheckConnections state = 0",
                           "tavrin.Connections.CheckConnections state = 1", "tavrin.Connections.PageReceived",
                           "tavrin.Connections.UpdateConnections"};
        QTest::newRow("discovery") << std::function<void()>([] { tickByHand(DiscoveryTimer::GetInstance()); })
                                   << QStringList{"tavrin.Discovery.Check", "tavrin.Discovery.Check",
                                                  "tavrin.Discovery.PageReceived"};
        // This row expects the two Check lines and nothing about a page received.
        QTest::newRow("disk status")
            << std::function<void()>([] { tickByHand(DiskStatusTimer::GetInstance()); })
            << QStringList{"tavrin.DiskStatus.Check", "tavrin.DiskStatus.Check"};
    }

    void traceLinesOfTwoQuickTicks()
    {
        QFETCH(std::function<void()>, tick);
        QFETCH(QStringList, lines);
        // Tracing is set up ahead of the ticks, since the first expected line is written within
        // the first tick.
        App::tracingOn = true;
        TraceLog::Init();
        tick();
        tick(); // the first request is still outstanding: a trace line and nothing sent
        for (Poller* poller : pollers())
            QTRY_COMPARE_WITH_TIMEOUT(poller->state(), States::Idle, 60000);
        // The file is read again at each try until the whole list matches; an extra line fails the
        // test just as a missing one does, after the time limit.
        QTRY_COMPARE_WITH_TIMEOUT(traceLines(), lines, 60000);
        // A second request would mean that the second tick had sent one of its own.
        QVERIFY(mDaemon.requests().size() <= 1);
    }

    void initTimersStartsTheSevenTimersOnce()
    {
        InitTimers();
        // The order matters twice: the expected periods below follow it, and timers[3] is taken to
        // be the events timer.
        const QList<PollTimer*> timers{ConnectionsTimer::GetInstance(), DiscoveryTimer::GetInstance(),
                                       ErrorsTimer::GetInstance(),      EventsTimer::GetInstance(),
                                       RejectedEventsTimer::GetInstance(), DiskStatusTimer::GetInstance(),
                                       StatusTimer::GetInstance()};
        QList<int> periods;
        for (PollTimer* timer : timers) {
            QVERIFY(timer->isActive());
            periods.append(timer->periodMs());
        }
        // Milliseconds, in the order of the list above: the fourth, 3673, is the events timer's.
        // All seven differ.
        QCOMPARE(periods, QList<int>({6379, 6607, 5843, 3673, 5101, 4953, 4723}));
        InitTimers();
        // A second InitTimers must leave the existing timers in place, so the pointer taken before
        // it still matches.
        QCOMPARE(EventsTimer::GetInstance(), timers[3]);
        // No client asks anything before its timer's first tick: none has asked by now (no tick
        // could come, the event loop has not run), nor asks once they are switched off.
        for (PollTimer* timer : timers)
            timer->setRunning(false);
        QCOMPARE(mDaemon.requests().size(), 0);
    }

    void everyPollerResumesAfterAnOutage()
    {
        // One path for each of the six pollers; a full round of ticks is expected to bring exactly
        // one request to each.
        const QStringList paths{"/rest/system/connections", "/rest/system/discovery", "/rest/system/error",
                                "/rest/events",             "/rest/events/rejected",  "/rest/system/status"};
        tickAll();
        for (const QString& path : paths)
            QCOMPARE(mDaemon.requests(path).size(), 1);

        mDaemon.stop();
        // Tracing starts only after the good round, so the Error lines counted later all stem from
        // the outage.
        App::tracingOn = true;
        TraceLog::Init();
        PayloadRecorder status;
        // Registered before the first refused round, so the payload that tells of the silence
        // cannot be missed. The guard is declared after the recorder and therefore runs first,
        // removing the observer while it still exists.
        Status::GetInstance()->RegisterObserver(&status);
        const auto unregister = qScopeGuard([&status] { Status::GetInstance()->RemoveObserver(&status); });
        tickAll();
        // A moment after the first refusal the status poller asks once more, on a timer of its own,
        // and then tells the daemon silent: from then on it asks only at its ticks.
        QTRY_VERIFY_WITH_TIMEOUT(status.payloads.contains(QVariantMap{{QStringLiteral("daemonAnswering"), false}})
                                     && Status::GetInstance()->state() == States::Idle,
                                 60000);
        tickAll();
        const QStringList lines = traceLines();
        for (const char* client : {"Connections", "Discovery", "Errors", "Events", "RejectedEvents", "Status"}) {
            // Two rounds of ticks fail while the daemon is down, which gives two Error lines per
            // client. Status has a third from the request it sends by itself between the rounds.
            const int asked = qstrcmp(client, "Status") == 0 ? 3 : 2;
            QVERIFY2(lines.count(QStringLiteral("tavrin.%1.Error").arg(QLatin1String(client))) == asked, client);
        }
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        // Requests from before the outage are dropped from the log, so a count of one proves that
        // the client asked again after the restart.
        mDaemon.clearRequests();
        tickAll();
        for (const QString& path : paths)
            QVERIFY2(mDaemon.requests(path).size() == 1, qPrintable(path));
        // The event stream starts over after the failed requests.
        QCOMPARE(mDaemon.requests("/rest/events").first().query, QString());
    }
};

// A timer and socket test needs only a core application. The moc include after it supplies the
// meta-object code for the class defined above.
QTEST_GUILESS_MAIN(TestPollTimers)
#include "tst_polltimers.moc"
