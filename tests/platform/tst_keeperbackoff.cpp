/*
 * Checks how long KeeperBackOff makes the next start wait, and how it tells a crash from an exit
 * for a restart. Each row of nextWait gives a history in a short notation, which replay feeds to a
 * fresh object, then one more exit whose wait is compared. By the rows, a crash waits the throttle
 * interval, doubled for each quick crash before it up to 120 s, less the time the program ran and
 * not below zero. A restart is measured against the plain 10 s whatever came before.
 */
#include "platform/KeeperBackOff.h"

#include <QtTest>

using tavrin::platform::KeeperBackOff;
using Exit = KeeperBackOff::Exit;

// The columns carry an Exit inside a QVariant, which needs the type declared as a metatype, at
// global scope.
Q_DECLARE_METATYPE(KeeperBackOff::Exit)

namespace {
// "c0x10 r7000": ten crashes right after their start, then an exit for a restart after 7 s.
void replay(KeeperBackOff& backOff, const QString& history)
{
    for (const QString& token : history.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Without its letter "c0x10" is "0x10", which splits into 0 ms and 10 times; "r7000"
        // leaves a single part and counts once.
        const QStringList parts = token.mid(1).split(QLatin1Char('x'));
        const int times = parts.size() > 1 ? parts.at(1).toInt() : 1;
        // The waits returned here are dropped: what counts is the state these calls leave in
        // backOff.
        for (int i = 0; i < times; ++i)
            backOff.NextWait(parts.at(0).toLongLong(), token.startsWith(QLatin1Char('r')) ? Exit::Restart : Exit::Crash);
    }
}
} // namespace

class TestKeeperBackOff : public QObject {
    Q_OBJECT
private slots:
    // The wait before the next start, with a throttle interval of 10 s, after the exits that came
    // before (c: a crash, r: an exit for a restart, each after so many ms of running).
    void nextWait_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<qint64>("ranMs");
        QTest::addColumn<Exit>("exit");
        QTest::addColumn<qint64>("waitMs");

        QTest::newRow("a first crash at once") << "" << qint64(100) << Exit::Crash << qint64(9900);
        QTest::newRow("a first restart at once") << "" << qint64(100) << Exit::Restart << qint64(9900);
        QTest::newRow("a restart after 7 s") << "" << qint64(7000) << Exit::Restart << qint64(3000);
        QTest::newRow("a restart after a long run") << "" << qint64(15000) << Exit::Restart << qint64(0);
        QTest::newRow("a crash after a long run") << "" << qint64(15000) << Exit::Crash << qint64(0);
        QTest::newRow("a second quick crash waits twice as long") << "c0" << qint64(0) << Exit::Crash << qint64(20000);
        QTest::newRow("ten quick crashes reach the cap") << "c0x10" << qint64(0) << Exit::Crash << qint64(120000);
        // The run is taken off after the cap is applied: 120000 - 5000 = 115000.
        QTest::newRow("a crash 5 s into a run after ten crashes")
            << "c0x10" << qint64(5000) << Exit::Crash << qint64(115000);
        QTest::newRow("a restart 5 s into a run after ten crashes")
            << "c0x10" << qint64(5000) << Exit::Restart << qint64(5000);
        QTest::newRow("a quick restart after ten crashes") << "c0x10" << qint64(0) << Exit::Restart << qint64(10000);
        QTest::newRow("a settled run starts the back-off afresh")
            << "c0x10 c20000" << qint64(0) << Exit::Crash << qint64(10000);
        QTest::newRow("a settled run ended by a restart starts it afresh too")
            << "c0x10 r20000" << qint64(0) << Exit::Crash << qint64(10000);
        QTest::newRow("restarts 7 s apart never grow the wait")
            << "r7000x5" << qint64(7000) << Exit::Restart << qint64(3000);
        QTest::newRow("nor the wait of a crash after them") << "r7000x6" << qint64(0) << Exit::Crash << qint64(10000);
        // Three crashes double 10000 three times, to 80000. The short restart neither adds a
        // doubling nor clears them, as a settled run would.
        QTest::newRow("a quick restart between crashes keeps their back-off")
            << "c0x3 r100" << qint64(0) << Exit::Crash << qint64(80000);
    }
    void nextWait()
    {
        QFETCH(QString, before);
        QFETCH(qint64, ranMs);
        QFETCH(Exit, exit);
        QFETCH(qint64, waitMs);
        // Made anew for each row, so the only history is the one replayed from "before".
        KeeperBackOff backOff(10000);
        replay(backOff, before);
        QCOMPARE(backOff.NextWait(ranMs, exit), waitMs);
    }

    // Only an exit with status 3 is a restart; a program killed by signal 3 crashed.
    void exitKinds_data()
    {
        // With normalExit true the code is an exit status, otherwise the number of a signal.
        QTest::addColumn<bool>("normalExit");
        QTest::addColumn<int>("code");
        QTest::addColumn<Exit>("exit");
        QTest::newRow("status 3") << true << 3 << Exit::Restart;
        // A clean end counts as a crash too: a kept program is not expected to stop by itself.
        QTest::newRow("status 0") << true << 0 << Exit::Crash;
        QTest::newRow("status 1") << true << 1 << Exit::Crash;
        QTest::newRow("status 127, not run") << true << 127 << Exit::Crash;
        QTest::newRow("signal 3") << false << 3 << Exit::Crash;
        QTest::newRow("signal 9") << false << 9 << Exit::Crash;
    }
    void exitKinds()
    {
        QFETCH(bool, normalExit);
        QFETCH(int, code);
        QFETCH(Exit, exit);
        QCOMPARE(KeeperBackOff::ExitOf(normalExit, code), exit);
    }
};

QTEST_GUILESS_MAIN(TestKeeperBackOff)
#include "tst_keeperbackoff.moc"
