#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "daemonclient/DaemonWake.h"
#include "daemonclient/SilenceSource.h"

class QTcpSocket;

namespace tavrin {

// Waits, without blocking the event loop, for the daemon that start-up has just loaded: until its
// config.xml names a port and something answers on that port (a connection there that met itself,
// as the kernel makes one to a port of its local range that nothing listens on, is no answer).
// Ends with ready(), or with failed() and a text for the user that names the cause and the file:
// the installation's problems, a damaged config.xml, a profile that cannot be written or a full
// disk, a keeper that cannot run because another process holds its lock (said after a few
// seconds rather than the whole budget: no daemon of ours comes then), or a daemon that exits at
// once (with its last error lines) or writes nothing in time.
// A daemon that cannot listen because another program holds its port is no failure of the wait:
// portHeld() names the port and the program, the wait goes on without a budget, and portFreed()
// follows once the port is free (the keeper is then asked to start the daemon at once).
// After start-up the same watch runs while the daemon is silent (Watch): it only looks for another
// program on the port, and ends with ready() once the daemon answers there; it never fails.
class DaemonStartWait : public QObject {
    Q_OBJECT
public:
    static constexpr int kBudgetMs = DaemonWake::kStartWaitMs;
    // The pace of the looks: quick for the first seconds of a wait (a daemon that comes up then
    // is seen at once, whether or not it touches its files first), and again whenever the
    // daemon's files show it coming up (its config.xml or its error log changed); otherwise half
    // as far apart again after each look that found nothing new, up to the slowest pace. A look
    // that cost much spaces the next one out further, so that looks take at most 1/kCostFactor
    // of the thread's time. So a wait that nothing ends (a box over it, a daemon that never
    // listens) costs next to nothing once it has gone on for a while.
    static constexpr int kCheckIntervalMs = 100;
    static constexpr int kSlowestCheckMs = 1000;
    // A watch after start-up looks less often: the daemon may stay away for long.
    static constexpr int kWatchIntervalMs = 500;
    static constexpr int kSlowestWatchMs = 2000;
    // How long a wait (or a port that came free) keeps the quickest pace, counted in looks at
    // that pace: a busy machine that holds the loop up stretches the span, never adds looks.
    static constexpr int kQuickSpanMs = 3000;
    static constexpr int QuickLooks(bool watch) { return kQuickSpanMs / (watch ? kWatchIntervalMs : kCheckIntervalMs); }
    static constexpr int kCostFactor = 50;
    // The time to the next look after one that took lookCostUs of processor time.
    static int NextIntervalMs(int previousMs, bool news, qint64 lookCostUs, int fastestMs, int slowestMs);
    // A daemon the keeper has seen end this often since the wait began exits at once: no point in
    // waiting out the budget.
    static constexpr int kExitsBeforeGivingUp = 2;
    // How many of the daemon's error lines the message quotes.
    static constexpr int kErrorLinesShown = 6;
    // The most of the error log read since an offset: its end, the daemon may have written a lot.
    static constexpr qint64 kErrorLogTailBytes = 64 * 1024;

    explicit DaemonStartWait(QObject* parent = nullptr);
    ~DaemonStartWait() override;

    void Start(int budgetMs = kBudgetMs);
    // Watches a daemon that has gone silent after start-up, with what the daemon and its keeper
    // wrote to the error log from errorLogOffset on (where it stood when the daemon last answered).
    void Watch(qint64 errorLogOffset);
    // Ends a wait or a watch without a signal.
    void Stop();
    bool IsWaiting() const { return mWaiting; }
    bool IsWatching() const { return mWaiting && mWatching; }
    // Where the error log ends now: the offset of a later watch.
    static qint64 ErrorLogSize();

    // What the wait is for, for the window that shows it.
    static QString WaitingText();
    // Why the daemon has not come up, as far as the files tell (used when the wait fails).
    // errorLogOffset: where the error log stood when the wait began; budgetMs: how long it waited.
    // configUnusable (when given): whether config.xml is there but cannot be read, is empty or is
    // not well-formed, so that nothing in it tells where the daemon answers.
    static QString Diagnose(qint64 errorLogOffset, int budgetMs, bool* configUnusable = nullptr);
    // Whether the failed wait found config.xml unusable (as Diagnose tells).
    bool ConfigUnusable() const { return mConfigUnusable; }
    // The daemon's own last word before its latest end that the keeper noted after the offset, as
    // one line ("tavrind: cannot load …/config.xml: Premature end of document"): its last whole
    // line that is no part of a crash trace (ErrorLogLines), or CrashTraceReason() when the trace
    // began before what is read of the log; "" when its latest end was a restart it was asked for
    // or a signal, or it wrote nothing before it.
    static QString DaemonExitReason(qint64 errorLogOffset);
    // The reason when the daemon's latest end followed a crash trace longer than what is read of
    // the log: its heading, and the line above it that says why, lie before what was read.
    static QString CrashTraceReason();
    // Why the daemon is silent, as the error log after the offset tells: the keeper's word when
    // its latest note says it cannot run the daemon (it cannot start the program, or it is the
    // last word of a keeper that could not run, its lock or its folder out of reach as on a full
    // or read-only /tmp, while no keeper runs), else the daemon's own (DaemonExitReason).
    struct Silence {
        QString reason;        // one line; "" when neither said why
        SilenceSource source = SilenceSource::Daemon;
        // A note that would be such a last word while a keeper still runs (one on its way out,
        // or one that noted a passing trouble): to be looked at again.
        bool unsure = false;
    };
    static Silence SilenceSince(qint64 errorLogOffset);
    // The number of times the keeper noted the daemon's end in the error log after the offset.
    static int ExitsNoted(qint64 errorLogOffset);
    // Whether the daemon wrote that its address is in use, in the error log after the offset.
    static bool AddressInUseNoted(qint64 errorLogOffset);
    // The keeper's latest "cannot start" in the error log after the offset, as one line (the
    // program and why), or "".
    static QString KeeperFailure(qint64 errorLogOffset);
    // What the keeper last said of its record after the offset when it could not write it (it
    // tries again until it can), as one line; "" when it did not, or wrote it again since.
    static QString KeeperRecordFailure(qint64 errorLogOffset);
    // Lets an edit that woke the keeper name the keeper's failure when it is given up, one that
    // finds no keeper at all load the daemon's agent again, and one that finds the daemon's
    // program, home or agent missing install them again (never while the profile's base is gone;
    // the user is told once when the daemon's configuration goes with them: it starts anew).
    static void TellDaemonWake();
    // When the daemon's keeper cannot run because another process holds its lock (the superuser's
    // keeper, of a start through sudo that kept the home), the cause for the user: who holds it,
    // by its program, and what to do; "" otherwise.
    static QString KeeperLockHeldText();
    // How long a start waits for a daemon that its keeper cannot start before it says so.
    static constexpr int kKeeperShutOutMs = kQuickSpanMs;
    // Naming the port and, as far as can be read, the program that holds it; when that is this
    // profile's own daemon (kept by a keeper other than ours), it says so and what to do.
    static QString PortHeldText(quint16 port);

signals:
    void ready();
    void failed(const QString& cause);
    void portHeld(const QString& cause);
    void portFreed();
    // While watching a silent daemon: why it is silent (SilenceSince) changed; "" when nothing says.
    void silenceReason(const QString& reason, tavrin::SilenceSource source);

public:
    // Looks made since the wait began, the probes of the port among them, the processor time the
    // last look took and the time from it to the next, for tests.
    int LooksMade() const { return mLooks; }
    int ProbesMade() const { return mProbes; }
    qint64 LastLookCostUs() const { return mLastLookCostUs; }
    int PaceMs() const { return mTimer->interval(); }

private:
    // One look and the time to the next.
    void Check();
    // Sets mNews when the daemon's files changed since the last look.
    void Look();
    // Whether a listener on the port is another program's (never when our daemon holds it, or
    // when whose it is cannot be told).
    static bool HeldByOther(quint16 port);
    bool CheckHeldPort();
    // While watching: why the daemon is silent, told when it changed.
    void LookForSilence();
    void Finish(bool ok, const QString& cause);

    QTimer* mTimer = nullptr;
    QPointer<QTcpSocket> mProbe;
    QElapsedTimer mSince;
    int mBudgetMs = kBudgetMs;
    qint64 mErrorLogOffset = 0;
    // What was last read of the files, and how they looked then.
    QPair<QDateTime, qint64> mConfigSeen;
    qint64 mPort = 0;
    qint64 mErrorLogSizeSeen = 0;
    int mExits = 0;
    bool mInUse = false;
    bool mHeld = false;
    // The keeper is yet to hear that it need not wait out its back-off.
    bool mStartNowPending = false;
    // A probe that met itself is traced once a wait.
    bool mReachedItselfTold = false;
    bool mWaiting = false;
    bool mWatching = false;
    bool mNews = false;
    bool mConfigUnusable = false;
    Silence mSilence;
    // While watching: what a first start installs that is missing now, "" when nothing is; the
    // profile's base when it is gone (then nothing is said missing in it).
    QString mMissing;
    QString mGone;
    // What stands at its name instead ("file"), "" for nothing.
    QString mGoneInPlace;
    // Why a start would refuse the profile now (OwnFolders::ProfileRefusal), while it would.
    QString mRefused;
    int mLooks = 0;
    int mProbes = 0;
    qint64 mLastLookCostUs = 0;
    // Looks still to be followed at the quickest pace.
    int mQuickLooksLeft = 0;
    // Starts so far: a look that finds the wait begun afresh leaves its pace alone.
    int mRuns = 0;
};

} // namespace tavrin
