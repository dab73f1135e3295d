#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "daemonclient/Connections.h"
#include "daemonclient/ConnectionsTimer.h"
#include "daemonclient/Discovery.h"
#include "daemonclient/DiscoveryTimer.h"
#include "daemonclient/DiskStatusTimer.h"
#include "daemonclient/Errors.h"
#include "daemonclient/ErrorsTimer.h"
#include "daemonclient/Events.h"
#include "daemonclient/EventsTimer.h"
#include "daemonclient/InitTimers.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/RejectedEventsTimer.h"
#include "daemonclient/Status.h"
#include "daemonclient/StatusTimer.h"

#include <QtTest>

using namespace tavrin;

class TestPollTimers : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    // One tick of every daemon poller, as their timers would run them.
    QList<Poller*> pollers()
    {
        return {Connections::GetInstance(), Discovery::GetInstance(), Errors::GetInstance(),
                Events::GetInstance(),      RejectedEvents::GetInstance(), Status::GetInstance()};
    }

    void tickAll()
    {
        ConnectionsTimer::GetInstance()->Event_Action();
        DiscoveryTimer::GetInstance()->Event_Action();
        ErrorsTimer::GetInstance()->Event_Action();
        EventsTimer::GetInstance()->Event_Action();
        RejectedEventsTimer::GetInstance()->Event_Action();
        DiskStatusTimer::GetInstance()->Event_Action();
        StatusTimer::GetInstance()->Event_Action();
        for (Poller* poller : pollers())
            QTRY_COMPARE(poller->state(), States::Idle);
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        DaemonClientTestEnv::ResetAll();
        DaemonClientTestEnv::Connect(mDaemon);
        mDaemon.clearRequests();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void initTimersStartsTheSevenTimersOnce()
    {
        InitTimers();
        const QList<PollTimer*> timers{ConnectionsTimer::GetInstance(), DiscoveryTimer::GetInstance(),
                                       ErrorsTimer::GetInstance(),      EventsTimer::GetInstance(),
                                       RejectedEventsTimer::GetInstance(), DiskStatusTimer::GetInstance(),
                                       StatusTimer::GetInstance()};
        QList<int> periods;
        for (PollTimer* timer : timers) {
            QVERIFY(timer->isActive());
            periods.append(timer->periodMs());
        }
        QCOMPARE(periods, QList<int>({6379, 6607, 5843, 3673, 5101, 4953, 4723}));
        InitTimers();
        QCOMPARE(EventsTimer::GetInstance(), timers[3]);
        // No client asks anything before its timer's first tick.
        QCOMPARE(mDaemon.requests().size(), 0);
    }

    void everyPollerResumesAfterAnOutage()
    {
        const QStringList paths{"/rest/system/connections", "/rest/system/discovery", "/rest/system/error",
                                "/rest/events",             "/rest/events/rejected",  "/rest/system/status"};
        tickAll();
        for (const QString& path : paths)
            QCOMPARE(mDaemon.requests(path).size(), 1);

        mDaemon.stop();
        tickAll();
        tickAll();
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
        mDaemon.clearRequests();
        tickAll();
        for (const QString& path : paths)
            QVERIFY2(mDaemon.requests(path).size() == 1, qPrintable(path));
        // The event stream starts over after the failed requests.
        QCOMPARE(mDaemon.requests("/rest/events").first().query, QString());
    }
};

QTEST_GUILESS_MAIN(TestPollTimers)
#include "tst_polltimers.moc"
