// The start-up's wait for the daemon: it never blocks the event loop, ends as soon as the daemon's
// config.xml names a port that answers, and otherwise ends with one text that names the cause and
// the file.
#include "base/App.h"
#include "platform/OutsideText.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "support/OwnNetwork.h"
#include "support/StandinDaemon.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "support/TestPorts.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <time.h>
#include <unistd.h>

using tavrin::DaemonStartWait;

namespace {

quint16 closedPort()
{
    return TestPorts::Take();
}

// Starts the start-up's wait with this budget, or the watch of a silent daemon.
void begin(DaemonStartWait& wait, bool watch, int budgetMs)
{
    if (watch)
        wait.Watch(DaemonStartWait::ErrorLogSize());
    else
        wait.Start(budgetMs);
}

// The most processor time this thread spent between two ticks of a 10 ms timer: how long work
// held the loop up. Other work on a shared machine stretches the wall clock, not this.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        mLast = ThreadMs();
        mTimer.setInterval(10);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] {
            const qint64 now = ThreadMs();
            mLongest = qMax(mLongest, now - mLast);
            mLast = now;
        });
        mTimer.start();
    }
    qint64 longest() const { return mLongest; }

private:
    static qint64 ThreadMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    QTimer mTimer;
    qint64 mLast = 0;
    qint64 mLongest = 0;
};

} // namespace

class TestDaemonStartWait : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        tavrin::InstallProblems::Clear();
        // An installed daemon and its agent: what the installer leaves when it succeeds.
        QVERIFY(TestFiles::Write(tavrin::DaemonInstaller().DaemonTargetPath(), "#!/bin/sh\n", true));
        QVERIFY(TestFiles::Write(tavrin::LaunchAgentPlistPath(tavrin::LaunchControl::Label()), "<plist/>\n"));
    }
    void cleanup()
    {
        tavrin::InstallProblems::Clear();
        mHome.reset();
    }

    void endsWhenTheDaemonWritesItsPortAndAnswers()
    {
        QTcpServer daemon;
        QVERIFY(daemon.listen(QHostAddress::LocalHost));
        // First a port nobody listens on (a daemon still making its keys), then its real one.
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(closedPort())));
        // Written from the loop while the wait waits: a wait that held the loop would never see it.
        bool written = false;
        QTimer::singleShot(400, [&] {
            written = TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(daemon.serverPort()));
        });

        LoopWatch watch;
        DaemonStartWait wait;
        QSignalSpy ready(&wait, &DaemonStartWait::ready);
        QSignalSpy failed(&wait, &DaemonStartWait::failed);
        bool writtenWhenReady = false;
        connect(&wait, &DaemonStartWait::ready, this, [&] { writtenWhenReady = written; });
        wait.Start(5000);
        QVERIFY(ready.wait(HangGuard::Ms()));
        // Not ready while the port named was one nobody listens on.
        QVERIFY(writtenWhenReady);
        QVERIFY(failed.isEmpty());
        QVERIFY(!wait.IsWaiting());
        QVERIFY2(watch.longest() < 200, qPrintable(QString::number(watch.longest())));
    }

    // A wait that nothing ends (a box over it, a daemon that never listens) looks quickly for its
    // first seconds, then ever less often, down to its slowest pace within a few looks more, and
    // quickly again once the daemon's files show it coming up; it still ends as soon as the
    // daemon answers.
    void aWaitThatNothingEndsSlowsAndQuickensOnNews_data()
    {
        QTest::addColumn<bool>("watch");
        QTest::newRow("the start-up's wait") << false;
        QTest::newRow("the watch of a silent daemon") << true;
    }
    void aWaitThatNothingEndsSlowsAndQuickensOnNews()
    {
        QFETCH(bool, watch);
        const int fastest = watch ? DaemonStartWait::kWatchIntervalMs : DaemonStartWait::kCheckIntervalMs;
        const int slowest = watch ? DaemonStartWait::kSlowestWatchMs : DaemonStartWait::kSlowestCheckMs;
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(closedPort())));
        DaemonStartWait wait;
        QSignalSpy ready(&wait, &DaemonStartWait::ready);
        QSignalSpy failed(&wait, &DaemonStartWait::failed);
        const int quickLooks = DaemonStartWait::QuickLooks(watch);
        begin(wait, watch, 600000);
        // Every look of the first seconds is followed by the quickest pace (or what the look's
        // own cost allows): a daemon that listens then, its files untouched, is seen at the next
        // look. Read between any two looks.
        QString slowed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int looks = wait.LooksMade();
                const int quick = DaemonStartWait::NextIntervalMs(fastest, true, wait.LastLookCostUs(), fastest, slowest);
                if (slowed.isEmpty() && looks >= 1 && looks <= quickLooks && wait.PaceMs() != quick)
                    slowed = QStringLiteral("%1 ms after look %2, which took %3 us").arg(wait.PaceMs()).arg(looks).arg(wait.LastLookCostUs());
                return looks >= quickLooks;
            },
            60000));
        QVERIFY2(slowed.isEmpty(), qPrintable(slowed));
        QTRY_VERIFY_WITH_TIMEOUT(wait.PaceMs() >= slowest, 60000);
        // Then slowed within a handful of looks, each a probe of the port, not after many.
        QVERIFY2(wait.LooksMade() <= quickLooks + 8, qPrintable(QString::number(wait.LooksMade())));
        QVERIFY2(wait.ProbesMade() <= wait.LooksMade(), qPrintable(QString::number(wait.ProbesMade())));

        // The daemon writes to its error log: the next look comes soon, as soon as the cost of the
        // look that saw it allows (a look that cost much of the processor, as on a busy machine with
        // many processes to look through, spaces the next one out whatever it saw).
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(), "tavrind starting\n"));
        int pace = slowest;
        QTRY_VERIFY2_WITH_TIMEOUT((pace = wait.PaceMs()) < slowest
                                      || pace == DaemonStartWait::NextIntervalMs(fastest, true, wait.LastLookCostUs(), fastest, slowest),
                                  qPrintable(QStringLiteral("%1 ms after a look that took %2 us").arg(wait.PaceMs()).arg(wait.LastLookCostUs())),
                                  4 * slowest + 10000);
        QVERIFY(pace >= fastest);

        QTcpServer daemon;
        QVERIFY(daemon.listen(QHostAddress::LocalHost));
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(daemon.serverPort())));
        QVERIFY(ready.wait(4 * slowest + 10000));
        QVERIFY(failed.isEmpty());
    }

    // The next look never comes sooner than a large multiple of what the last one cost of the
    // processor, so that looks take a small share of it however costly one is; but no later than
    // a few times the slowest pace.
    void aCostlyLookSpacesOutTheNext_data()
    {
        QTest::addColumn<int>("previousMs");
        QTest::addColumn<bool>("news");
        QTest::addColumn<int>("costUs");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        constexpr int slowest = DaemonStartWait::kSlowestCheckMs;
        QTest::newRow("cheap, nothing new: half again") << 100 << false << 200 << 150 << 150;
        QTest::newRow("cheap, at the slowest pace") << slowest << false << 200 << slowest << slowest;
        QTest::newRow("cheap, news: quick") << slowest << true << 200 << 100 << 100;
        QTest::newRow("costly, news: spaced out still") << 100 << true << 15000 << 15 * DaemonStartWait::kCostFactor
                                                        << 4 * slowest;
        QTest::newRow("very costly: bounded") << slowest << false << 2000000 << 4 * slowest << 4 * slowest;
    }
    void aCostlyLookSpacesOutTheNext()
    {
        QFETCH(int, previousMs);
        QFETCH(bool, news);
        QFETCH(int, costUs);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        const int next = DaemonStartWait::NextIntervalMs(previousMs, news, costUs, DaemonStartWait::kCheckIntervalMs,
                                                         DaemonStartWait::kSlowestCheckMs);
        QVERIFY2(next >= atLeast && next <= atMost, qPrintable(QString::number(next)));
    }

    // The daemon wrote its port but does not listen there, and the system gives out that port
    // alone as a local one: each connection the probe makes there meets itself. Neither the
    // start-up's wait nor the watch of a silent daemon takes that for the daemon's answer, and
    // the probe leaves the port free for the daemon to listen on.
    void aProbeThatMeetsItselfIsNoAnswer_data()
    {
        QTest::addColumn<bool>("watch");
        QTest::newRow("the start-up's wait") << false;
        QTest::newRow("the watch of a silent daemon") << true;
    }
    void aProbeThatMeetsItselfIsNoAnswer()
    {
        QFETCH(bool, watch);
        // A plain user has a network of his own only inside a user namespace, which does not map
        // the owner of / : there the application takes no profile (a start refuses it), so no port
        // is ever read from it. The superuser's run covers this.
        if (::geteuid() != 0)
            QSKIP("a plain user's network of his own lies in a user namespace where no profile is taken");
        TAVRIN_IN_OWN_NETWORK();

        TraceReader::Start();
        constexpr quint16 port = 45002;
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(port)));
        QVERIFY(OwnNetwork::SetLocalPorts(port, port));
        auto metItself = [] { return TraceReader::Texts().filter(QStringLiteral("the probe met itself")); };

        DaemonStartWait wait;
        QSignalSpy ready(&wait, &DaemonStartWait::ready);
        QSignalSpy failed(&wait, &DaemonStartWait::failed);
        begin(wait, watch, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!metItself().isEmpty() || !ready.isEmpty(), 10000);
        QVERIFY(ready.isEmpty());
        if (!watch) {
            // Probe after probe met itself until the budget ran out.
            QVERIFY(failed.wait(HangGuard::Ms()));
            QVERIFY(ready.isEmpty());
            const QString text = failed.first().first().toString();
            QVERIFY2(text.contains(QStringLiteral("tavrind does not answer on the port that")), qPrintable(text));
        }
        wait.Stop();
        QCOMPARE(metItself().size(), 1);

        QTcpServer daemon;
        QVERIFY2(daemon.listen(QHostAddress::LocalHost, port), qPrintable(daemon.errorString()));
    }

    void aFailureNamesItsCauseAndFile_data()
    {
        QTest::addColumn<QByteArray>("config");     // "-" for no file
        QTest::addColumn<QByteArray>("errorLog");   // written after the wait began
        QTest::addColumn<QString>("installProblem");
        QTest::addColumn<int>("budgetMs");
        QTest::addColumn<QStringList>("expected");  // each must be in the text; "$CONFIG", "$LOG" stand for the
                                                    // paths (set apart), "$SECONDS" for the budget in seconds

        const QByteArray exits = "FATAL: cannot open the index database: disk I/O error\n"
                                 "tavrin-keeper: /x/tavrind ended (status 1); starting it again\n"
                                 "FATAL: cannot open the index database: disk I/O error\n"
                                 "tavrin-keeper: /x/tavrind ended (status 1); starting it again\n";
        QTest::newRow("never written") << QByteArray("-") << QByteArray() << QString() << 300
                                       << QStringList{"has not written its configuration file $CONFIG within $SECONDS seconds"};
        QTest::newRow("empty") << QByteArray() << QByteArray() << QString() << 300
                               << QStringList{"configuration file $CONFIG is empty"};
        QTest::newRow("cut after the port")
            << TestFiles::DaemonConfigWithPort(closedPort()).left(130) << QByteArray() << QString() << 300
            << QStringList{"configuration file $CONFIG is damaged: "};
        QTest::newRow("no port") << QByteArray("<configuration version=\"37\"><options/></configuration>\n")
                                 << QByteArray() << QString() << 300 << QStringList{"$CONFIG names no port"};
        // Budgets this long outlast the test's wait: what ends the wait is the cause itself
        // (two noted exits, a program that was not installed).
        constexpr int kLongBudgetMs = 600000;
        QTest::newRow("daemon exits at once")
            << QByteArray("-") << exits << QString() << kLongBudgetMs
            << QStringList{"exits as soon as it starts", "$LOG", "FATAL: cannot open the index database: disk I/O error"};
        // What the daemon wrote is its own: colour codes and direction controls are shown, not obeyed.
        QTest::newRow("daemon's lines shown as written")
            << QByteArray("-")
            << QByteArray("\x1b[31mFATAL\x1b[0m: cannot open \xe2\x80\xae" "gol.txt\n"
                          "tavrin-keeper: /x/tavrind ended (status 1); starting it again\n"
                          "tavrin-keeper: /x/tavrind ended (status 1); starting it again\n")
            << QString() << kLongBudgetMs
            << QStringList{"\n\u2068<U+001B>[31mFATAL<U+001B>[0m: cannot open <U+202E>gol.txt\u2069\n"};
        // The keeper's notes are its own words, what they quote of others written out where the
        // keeper took it in: shown as the keeper wrote them, set apart once (an older keeper set
        // its quotes apart in its log too). The daemon's own isolates are still written out.
        QTest::newRow("the keeper's quotes written out once")
            << QByteArray("-")
            << QByteArray("tavrind: a \xe2\x81\xa8" "label\xe2\x81\xa9\n"
                          "tavrin-keeper: another keeper already runs for /p (process 12 of \xe2\x81\xa8" "tavrin\xe2\x81\xa9 on "
                          "\xe2\x81\xa8" "host<U+000A>x\xe2\x81\xa9); this one leaves\n")
                   + exits
            << QString() << kLongBudgetMs
            << QStringList{"\n\u2068tavrin-keeper: another keeper already runs for /p (process 12 of tavrin on host<U+000A>x); this "
                           "one leaves\u2069\n",
                           "\n\u2068tavrind: a <U+2068>label<U+2069>\u2069\n"};
        // The keeper starts its note on a line of its own after a long line the daemon left
        // unfinished: the note is shown from its start, the daemon's words cut in their middle.
        QTest::newRow("a note after a long unfinished line")
            << QByteArray("-")
            << "tavrind: " + QByteArray(400, 'x') + "\ntavrin-keeper: /x/tavrind ended (status 1); starting it again\n"
                   + "tavrind: " + QByteArray(400, 'y') + "\ntavrin-keeper: /x/tavrind ended (status 1); starting it again\n"
            << QString() << kLongBudgetMs
            << QStringList{"exits as soon as it starts",
                           "y\u2069\n\u2068tavrin-keeper: /x/tavrind ended (status 1); starting it again\u2069"};
        QTest::newRow("program not installed")
            << QByteArray("-") << QByteArray()
            << QStringLiteral("The daemon program could not be copied to /x/bin/tavrind: No space left on device")
            << kLongBudgetMs << QStringList{"could not be copied to /x/bin/tavrind: No space left on device"};
    }
    void aFailureNamesItsCauseAndFile()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, errorLog);
        QFETCH(QString, installProblem);
        QFETCH(int, budgetMs);
        QFETCH(QStringList, expected);
        if (config != "-")
            QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), config));
        if (!installProblem.isEmpty()) {
            tavrin::InstallProblems::Add(installProblem);
            QVERIFY(QFile::remove(tavrin::DaemonInstaller().DaemonTargetPath()));
        }
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(), "an old line from yesterday\n"));

        DaemonStartWait wait;
        QSignalSpy failed(&wait, &DaemonStartWait::failed);
        QSignalSpy ready(&wait, &DaemonStartWait::ready);
        wait.Start(budgetMs);
        if (!errorLog.isEmpty()) {
            QFile log(tavrin::LaunchControl::ErrorLogPath());
            QVERIFY(log.open(QIODevice::Append));
            log.write(errorLog);
        }
        // The budget given is the one kept: the default one would outlast this wait. Where the
        // budget ends the wait, the text names the one in force.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, DaemonStartWait::kBudgetMs - 5000);
        QVERIFY(ready.isEmpty());
        const QString text = failed.first().first().toString();
        for (QString piece : expected) {
            piece.replace(QStringLiteral("$CONFIG"), QChar(0x2068) + tavrin::DaemonConfigFile::Locate() + QChar(0x2069))
                .replace(QStringLiteral("$LOG"), QChar(0x2068) + tavrin::LaunchControl::ErrorLogPath() + QChar(0x2069))
                .replace(QStringLiteral("$SECONDS"), QString::number(budgetMs / 1000.0));
            QVERIFY2(text.contains(piece), qPrintable(text + QStringLiteral("\n--- lacks: ") + piece));
        }
        // Only what the daemon wrote during this wait is quoted.
        QVERIFY(!text.contains(QStringLiteral("an old line from yesterday")));
        // The user's files stay as they were.
        if (config != "-")
            QCOMPARE(TestFiles::Read(tavrin::DaemonConfigFile::Locate()), config);
    }

    // The daemon's own reason for its latest end, from what it wrote to its error log before the
    // keeper noted that end: one line, its controls written out; none for a restart it was asked
    // for, an end by a signal, or an end it said nothing before.
    void theDaemonsReasonForItsLatestEnd_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("reason");
        const QByteArray refused = "tavrind: cannot load /x/config.xml: line 3: Premature end of document.\n"
                                   "tavrin-keeper: /x/tavrind ended (status 1) after 12 ms; starting it again in 1000 ms\n";
        QTest::newRow("refused its file") << refused << "tavrind: cannot load /x/config.xml: line 3: Premature end of document.";
        QTest::newRow("twice, the latest counts")
            << QByteArray("tavrind: an older reason\ntavrin-keeper: /x/tavrind ended (status 2) after 9 ms\n") + refused
            << "tavrind: cannot load /x/config.xml: line 3: Premature end of document.";
        QTest::newRow("then a restart asked for")
            << refused + "tavrind: serving\ntavrin-keeper: /x/tavrind ended (status 3) after 900 ms; starting it again in 0 ms\n"
            << "";
        QTest::newRow("then killed") << refused + "tavrin-keeper: /x/tavrind ended (signal 9) after 900 ms\n" << "";
        QTest::newRow("then ended without a word") << refused + "tavrin-keeper: /x/tavrind ended (status 1) after 5 ms\n" << "";
        QTest::newRow("the keeper cannot start it")
            << refused + "tavrin-keeper: cannot start /x/tavrind: Permission denied\n"
            << "tavrind: cannot load /x/config.xml: line 3: Premature end of document.";
        QTest::newRow("running again, nothing ended") << QByteArray("tavrind: serving\n") << "";
        QTest::newRow("controls in its line")
            << QByteArray("tavrind: cannot load /x/a\xE2\x80\xAE\tb.xml: no root element\n"
                          "tavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n")
            << "tavrind: cannot load /x/a<U+202E><U+0009>b.xml: no root element";
        // The keeper ends a line the daemon left unfinished before its note: those are its last words.
        QTest::newRow("its last line ended by the keeper")
            << QByteArray("tavrind: cannot load /x/config.xml: no root element\ntavrind: closing the dat\n"
                          "tavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n")
            << "tavrind: closing the dat";
        // Only a line that begins with the mark is the keeper's note: an older keeper's note glued
        // to the daemon's unfinished line, or the daemon quoting the mark, notes no end.
        QTest::newRow("an older keeper's note glued to a line")
            << QByteArray("tavrind: half a linetavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n") << "";
        QTest::newRow("the mark quoted after the keeper's note")
            << refused + "tavrind: folder \"tavrin-keeper: /x/tavrind ended (signal 9)\" scanned\n"
            << "tavrind: cannot load /x/config.xml: line 3: Premature end of document.";
        // A crash's dump of its threads: the frames are no reason, the line above them is.
        const QByteArray panic = "panic: runtime error: index out of range [3] with length 3\n\n"
                                 "goroutine 1 [running]:\nmain.main()\n\t/src/tavrind/main.go:12 +0x1d\n\n"
                                 "goroutine 7 [chan receive]:\nmain.worker(0xc000012345)\n\t/src/tavrind/worker.go:40 +0x88";
        QTest::newRow("a crash trace") << panic + "\ntavrin-keeper: /x/tavrind ended (status 2) after 40 ms\n"
                                       << "panic: runtime error: index out of range [3] with length 3";
        // Its frames, 5,000 of them, are more than is read of the log: the heading and the line
        // above it were not read, and no frame's function is taken for a reason.
        // The last frame's length moves the cut through a frame's lines.
        auto dump = [](int frames, int lastLength = 0) {
            QByteArray text = "panic: runtime error: stack exhausted\n\ngoroutine 1 [running]:\n";
            for (int frame = 0; frame < frames; ++frame)
                text += "main.step" + QByteArray::number(frame) + "(0xc000012345)\n\t/src/tavrind/steps.go:"
                        + QByteArray::number(frame) + " +0x1d\n";
            return text + "main.main(" + QByteArray(lastLength, '0') + ")\n\t/src/tavrind/main.go:12 +0x1d\n";
        };
        const QByteArray deep = dump(5000);
        const QString trace = DaemonStartWait::CrashTraceReason();
        for (int shift : {0, 21, 42})
            QTest::addRow("a crash trace cut at its front, %d bytes on", shift)
                << dump(5000, shift) + "tavrin-keeper: /x/tavrind ended (status 2) after 40 ms\n" << trace;
        QTest::newRow("a crash trace cut at its front, another thread's read")
            << deep + "\ngoroutine 7 [chan receive]:\nmain.worker(0xc000012345)\n\t/src/tavrind/worker.go:40 +0x88\n"
                   "tavrin-keeper: /x/tavrind ended (status 2) after 40 ms\n"
            << trace;
        QTest::newRow("frames of another runtime cut at their front")
            << "tavrind: uncaught exception: boom\n" + QByteArray(6000, ' ').replace(" ", "\tat a.b(c:1)\n")
                   + "tavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n"
            << trace;
        // Long, but read from its heading's line on.
        QTest::newRow("a long crash trace read whole")
            << dump(600) + "tavrin-keeper: /x/tavrind ended (status 2) after 40 ms\n"
            << "panic: runtime error: stack exhausted";
        QTest::newRow("indented frames") << QByteArray("tavrind: uncaught exception: boom\n\tat a.b(c:1)\n    at d.e(f:2)\n"
                                                       "tavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n")
                                         << "tavrind: uncaught exception: boom";
    }
    void theDaemonsReasonForItsLatestEnd()
    {
        QFETCH(QByteArray, log);
        QFETCH(QString, reason);
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(),
                                 "tavrind: from before the offset\ntavrin-keeper: /x/tavrind ended (status 1) after 1 ms\n"));
        const qint64 offset = DaemonStartWait::ErrorLogSize();
        QFile file(tavrin::LaunchControl::ErrorLogPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write(log);
        file.close();
        const bool plain = reason.isEmpty() || reason == DaemonStartWait::CrashTraceReason();
        QCOMPARE(DaemonStartWait::DaemonExitReason(offset), plain ? reason : tavrin::OutsideText::Line(reason));
    }

    // Only a line that begins with the keeper's mark is its note: the ends and failures it noted
    // are counted from those, never from a daemon line that quotes the mark (a folder's label, a
    // path), also where the log is read from that line's middle, nor from an older keeper's note
    // glued to the daemon's unfinished line.
    void onlyALineThatBeginsWithTheMarkIsANote_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("exits");
        QTest::addColumn<QString>("failure");
        QTest::newRow("notes on lines of their own")
            << QByteArray("tavrind: starting\ntavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n"
                          "tavrind: again\ntavrin-keeper: cannot start /x/tavrind: Permission denied\n")
            << 2 << QStringLiteral("cannot start /x/tavrind: Permission denied");
        QTest::newRow("the mark quoted in the daemon's lines")
            << QByteArray("tavrind: scanning folder \"tavrin-keeper: /x/tavrind ended (status 1)\"\n"
                          "tavrind: scanned /home/u/tavrin-keeper: /x/tavrind ended (status 1)\n"
                          "tavrind: no folder \"tavrin-keeper: cannot start /x/tavrind: Permission denied\"\n")
            << 0 << QString();
        QTest::newRow("an older keeper's notes glued to lines")
            << QByteArray("tavrind: startingtavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n"
                          "tavrind: againtavrin-keeper: cannot start /x/tavrind: Permission denied\n")
            << 0 << QString();
        // More was written than is read: what is read begins with a note's words, at a line's
        // start (a note) or in the middle of the daemon's line that quotes them (none).
        const auto readFrom = [](const QByteArray& before, const QByteArray& words) {
            const QByteArray read = words + "\n";
            return "tavrind: starting\n" + before + read + QByteArray(DaemonStartWait::kErrorLogTailBytes - read.size() - 1, 'x') + "\n";
        };
        const QByteArray ended = "tavrin-keeper: /x/tavrind ended (status 1) after 3 ms";
        const QByteArray failed = "tavrin-keeper: cannot start /x/tavrind: Permission denied";
        QTest::newRow("read from a quote's middle: an end") << readFrom("tavrind: scanning folder \"", ended + "\" done") << 0 << QString();
        QTest::newRow("read from a quote's middle: a failure") << readFrom("tavrind: no folder ", failed) << 0 << QString();
        QTest::newRow("read from a note's start: an end") << readFrom("", ended) << 1 << QString();
        QTest::newRow("read from a note's start: a failure")
            << readFrom("", failed) << 1 << QStringLiteral("cannot start /x/tavrind: Permission denied");
    }
    void onlyALineThatBeginsWithTheMarkIsANote()
    {
        QFETCH(QByteArray, log);
        QFETCH(int, exits);
        QFETCH(QString, failure);
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(), log));
        QCOMPARE(DaemonStartWait::ExitsNoted(0), exits);
        QCOMPARE(DaemonStartWait::KeeperFailure(0), failure.isEmpty() ? failure : tavrin::OutsideText::Line(failure));
    }

    // A daemon that runs on and logs lines quoting the keeper's words is not said to exit at once:
    // the wait runs its budget, and the box shows those lines as the daemon's, whole.
    void aDaemonQuotingTheKeeperDoesNotExit()
    {
        const QByteArray quoting = "tavrind: folder \"tavrin-keeper: /x/tavrind ended (status 1)\" is up to date";
        DaemonStartWait wait;
        QSignalSpy failed(&wait, &DaemonStartWait::failed);
        wait.Start(1500);
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(), quoting + "\n" + quoting + "\n" + quoting + "\n"));
        QVERIFY(failed.wait(HangGuard::Ms()));
        const QString text = failed.first().first().toString();
        QVERIFY2(!text.contains(QStringLiteral("exits as soon as it starts")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Its last error lines")), qPrintable(text));
        QCOMPARE(text.count(tavrin::OutsideText::Line(QString::fromUtf8(quoting)) + QLatin1Char('\n')), 2);
        QVERIFY2(text.endsWith(tavrin::OutsideText::Line(QString::fromUtf8(quoting))), qPrintable(text));
    }

    // The keeper's record failure as the start names it: its cause, without the count that a
    // failure coming again carries behind it; none once the record is written again.
    void theKeepersRecordFailureIsItsCause_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("cause");
        const QByteArray failed = "tavrin-keeper: record not written, trying again until it is: Cannot write /p: No space left on device";
        QTest::newRow("once") << failed + "\n" << QStringLiteral("Cannot write /p: No space left on device");
        QTest::newRow("counted, lasting") << failed + "\n" + failed + " (so again 4 more times over 9 s; it lasts)\n"
                                          << QStringLiteral("Cannot write /p: No space left on device");
        QTest::newRow("over") << failed + "\ntavrin-keeper: record written again: /p\n" << QString();
        QTest::newRow("counted, over")
            << failed + "\ntavrin-keeper: record written again: /p (it came again 2 more times over 3 s, none in the last 10 s: "
                        "record not written, trying again until it is: Cannot write /p: No space left on device)\n"
            << QString();
    }

    void theKeepersRecordFailureIsItsCause()
    {
        QFETCH(QByteArray, log);
        QFETCH(QString, cause);
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(), log));
        QCOMPARE(DaemonStartWait::KeeperRecordFailure(0), cause.isEmpty() ? cause : tavrin::OutsideText::Line(cause));
    }

    // The daemon's last line of 200 KB, plain or all controls, is read at each change of the log:
    // only what shows of it is written out (a pass of the writer over what the log's tail holds
    // of it took 50-186 ms).
    void aHugeLastLineCostsLittle_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "tavrind: " + QByteArray(200 * 1024, 'x');
        QTest::newRow("controls") << "tavrind: " + QByteArray(200 * 1024, '\x01');
    }
    void aHugeLastLineCostsLittle()
    {
        QFETCH(QByteArray, line);
        QVERIFY(TestFiles::Write(tavrin::LaunchControl::ErrorLogPath(),
                                 line + "\ntavrin-keeper: /x/tavrind ended (status 1) after 3 ms\n"));
        constexpr int kReads = 10;
        timespec before{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        QString reason;
        for (int read = 0; read < kReads; ++read)
            reason = DaemonStartWait::DaemonExitReason(0);
        timespec after{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        QVERIFY2(reason.size() <= tavrin::OutsideText::kLineLength + 2, qPrintable(reason));
        QVERIFY(reason.contains(QChar(0x2026)));
        const double each = (double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9) / kReads;
        // Under 5 ms each on a quiet machine; the bound leaves room for a busy one.
        QVERIFY2(each < 0.025, qPrintable(QString::number(each)));
    }

    void aProfileThatCannotBeWrittenIsNamed()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
        const QString support = tavrin::DaemonInstaller::SupportFolderPath();
        QVERIFY(QFile::setPermissions(support, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        DaemonStartWait wait;
        QSignalSpy failed(&wait, &DaemonStartWait::failed);
        wait.Start(200);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QFile::setPermissions(support, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString told = failed.first().first().toString();
        QVERIFY2(told.contains(tavrin::OutsideText::Visible(support) + QStringLiteral(" cannot be written to")), qPrintable(told));
    }

    // The program that holds the port is named as a box can show it: a path with a line end and
    // a direction override draws no paragraph of its own and reads as it is, and a long one keeps
    // its start and its name.
    void aHeldPortNamesItsProgramVisibly()
    {
        // Its start must fit before the cut, whatever the session's TMPDIR.
        QTemporaryDir folder(QStringLiteral("/tmp/dsw-XXXXXX"));
        const QString odd = QDir(folder.path()).filePath(QString(60, QLatin1Char('f'))
                                                          + QStringLiteral("/line\nend\u202Eexe.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(odd).path()));
        StandinDaemon other;
        QVERIFY(QFile::copy(other.program(), odd));
        QVERIFY(QFile::setPermissions(odd, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        other.setProgram(odd);
        QVERIFY2(other.start(), qPrintable(other.errorString()));

        const QString text = DaemonStartWait::PortHeldText(other.port());
        static const QRegularExpression form(
            QStringLiteral("^Port (\\d+), which tavrind needs, is taken by another program: (.+) \\(process \\d+\\)\\.$"));
        const QRegularExpressionMatch match = form.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QCOMPARE(match.captured(1).toUInt(), uint(other.port()));
        const QString program = match.captured(2);
        QVERIFY2(program.startsWith(QChar(0x2068) + folder.path() + QStringLiteral("/fff")), qPrintable(program));
        QVERIFY2(program.endsWith(QStringLiteral("f\u2026/line<U+000A>end<U+202E>exe.txt\u2069")), qPrintable(program));
        // The isolate around it takes no room on the screen.
        QVERIFY(program.size() <= tavrin::OutsideText::kPathLength + 2);
    }

    // The port held by this profile's own daemon (the program installed in the profile, given
    // the profile's home) that our keeper does not run: the text says what it is and what to do,
    // and names the daemon itself, not the worker it serves from. The same program given another
    // home, or a copy of it elsewhere, is another program.
    void aPortHeldByTheProfilesOwnDaemonSaysSo_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("profileHome");
        QTest::addColumn<bool>("worker");
        QTest::addColumn<bool>("own");
        QTest::newRow("the profile's daemon") << true << true << false << true;
        QTest::newRow("the profile's daemon serving from a worker") << true << true << true << true;
        QTest::newRow("the installed program, another home") << true << false << false << false;
        QTest::newRow("a copy of the program, the profile's home") << false << true << false << false;
    }
    void aPortHeldByTheProfilesOwnDaemonSaysSo()
    {
        QFETCH(bool, installed);
        QFETCH(bool, profileHome);
        QFETCH(bool, worker);
        QFETCH(bool, own);
        StandinDaemon daemon;
        const QString program = tavrin::DaemonInstaller().DaemonTargetPath();
        QVERIFY(QFile::remove(program));
        QVERIFY(QFile::copy(daemon.program(), program));
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QTemporaryDir elsewhere;
        if (!installed) {
            const QString copy = elsewhere.filePath(QStringLiteral("tavrind"));
            QVERIFY(QFile::copy(program, copy));
            daemon.setProgram(copy);
        } else {
            daemon.setProgram(program);
        }
        if (profileHome)
            daemon.setHomePath(tavrin::DaemonInstaller::SupportFolderPath());
        daemon.setWorker(worker);
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));

        const QString text = DaemonStartWait::PortHeldText(daemon.port());
        const QString port = QString::number(daemon.port());
        if (!own) {
            QVERIFY2(text.startsWith(QStringLiteral("Port %1, which tavrind needs, is taken by another program: ").arg(port)),
                     qPrintable(text));
            return;
        }
        QCOMPARE(text, QStringLiteral("Port %1, which tavrind needs, is taken by this profile's own tavrind (process %2), not the "
                                      "one this tavrin's keeper runs: another tavrin on this profile keeps it running, or an "
                                      "earlier one left it behind. Quit the other tavrin, or end that tavrind (kill %2), then "
                                      "choose Try Again.")
                           .arg(port, QString::number(daemon.pid())));
        QVERIFY(!text.contains(QStringLiteral("another program")));
        if (worker)
            QVERIFY(daemon.servingPid() != daemon.pid());
    }

private:
    std::unique_ptr<TestHome> mHome;
};

QTEST_GUILESS_MAIN(TestDaemonStartWait)
#include "tst_daemonstartwait.moc"
