#include "provisioning/DaemonStartWait.h"

#include "common/ConnectionSettings.h"
#include "base/App.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonTrust.h"
#include "platform/ConnectionEnds.h"
#include "platform/KeeperBackOff.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ListenerOwner.h"
#include "platform/OwnFolders.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"
#include "platform/RegularFile.h"
#include "platform/Volumes.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/ErrorLogLines.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/NetworkApart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

#include <utility>
#include <time.h>

namespace tavrin {

namespace {

// One of our own paths as a box shows it: whole, as the user is to find the file, but a profile
// folder's name may hold what would act on the box.
QString native(const QString& path)
{
    return OutsideText::Visible(QDir::toNativeSeparators(path));
}

// What the error log holds after the offset (its last kErrorLogTailBytes).
// A pipe at its name (the log handed to another tool) holds nothing for us, and is not waited on.
struct LogTail {
    QByteArray bytes;
    // Where what was read begins: more may have been written since the offset than was read.
    ErrorLogLines::Start start = ErrorLogLines::Start::Whole;
    QList<ErrorLogLines::Line> Lines() const { return ErrorLogLines::Of(bytes, start); }
};

LogTail errorLogSince(qint64 offset)
{
    constexpr qint64 kTail = DaemonStartWait::kErrorLogTailBytes;
    // A byte more than is kept tells whether more lies before it, and whether the first line kept begins there.
    LogTail tail{platform::RegularFile::Tail(LaunchControl::ErrorLogPath(), offset, kTail + 1).bytes};
    if (tail.bytes.size() > kTail) {
        tail.start = tail.bytes.front() == '\n' ? ErrorLogLines::Start::CutAtLine : ErrorLogLines::Start::CutInLine;
        tail.bytes.remove(0, 1);
    }
    return tail;
}

// A keeper's note as one line of a box: its words once written out and set apart (what it
// quotes of others the keeper wrote out already; an older keeper set that apart too).
QString keepersWords(QByteArrayView text)
{
    return OutsideText::Line(OutsideText::Unisolated(QString::fromUtf8(text.trimmed())));
}

// Whether a process runs this profile's daemon: the very program file installed in the profile,
// given the profile's daemon home by its path, as a keeper starts it (a worker it serves from runs
// so too). Its arguments only tell it apart here; they are never shown, nor walked: another
// profile's path may lie on a mount that does not answer.
bool runsProfilesDaemon(qint64 pid)
{
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    if (!platform::ProcessProgram::Runs(pid, DaemonInstaller().DaemonTargetPath()))
        return false;
    QFile cmdline(QString::fromLatin1(proc + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> arguments = cmdline.read(64 * 1024).split('\0');
    const qsizetype home = arguments.indexOf("-home");
    return home > 0 && home + 1 < arguments.size()
           && QDir::cleanPath(QFile::decodeName(arguments[home + 1])) == QDir::cleanPath(DaemonInstaller::SupportFolderPath());
}

// The keeper's note of the program's end: "… ended (status 1) after 20 ms; …".
bool isEndNote(const ErrorLogLines::Line& line)
{
    return line.keepers && line.text.contains(" ended (");
}

// Below this the daemon cannot be expected to write its files.
constexpr qint64 kFullDiskBytes = 1024 * 1024;

QString folderProblem(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return {};
    if (!info.isWritable())
        return QStringLiteral("The daemon's folder %1 cannot be written to, so the daemon cannot keep its "
                              "configuration there.")
            .arg(native(folder));
    const auto sizes = platform::Volumes::SizesOf(folder);
    if (sizes && sizes->freeBytes < kFullDiskBytes)
        return QStringLiteral("The disk that holds %1 is full (%2 bytes free).")
            .arg(native(folder))
            .arg(sizes->freeBytes);
    return {};
}

} // namespace

DaemonStartWait::DaemonStartWait(QObject* parent) : QObject(parent)
{
    mTimer = new QTimer(this);
    // Each look sets the time to the next.
    mTimer->setSingleShot(true);
    mTimer->setInterval(kCheckIntervalMs);
    connect(mTimer, &QTimer::timeout, this, &DaemonStartWait::Check);
}

int DaemonStartWait::NextIntervalMs(int previousMs, bool news, qint64 lookCostUs, int fastestMs, int slowestMs)
{
    const int paced = news ? fastestMs : qBound(fastestMs, previousMs + previousMs / 2, slowestMs);
    // Never more than a few times the slowest pace, whatever a look cost: the daemon is still to be seen soon after it answers.
    const qint64 costBound = qMin<qint64>(lookCostUs * kCostFactor / 1000, qint64(slowestMs) * 4);
    return int(qMax<qint64>(paced, costBound));
}

DaemonStartWait::~DaemonStartWait()
{
    if (mProbe)
        mProbe->abort();
}

QString DaemonStartWait::WaitingText()
{
    return QStringLiteral("Waiting for tavrind, the sync daemon, to start: it writes its settings to %1 and then "
                          "answers on the port named there.")
        .arg(DaemonConfigFile::Locate());
}

qint64 DaemonStartWait::ErrorLogSize()
{
    return QFileInfo(LaunchControl::ErrorLogPath()).size();
}

void DaemonStartWait::Watch(qint64 errorLogOffset)
{
    Start(kBudgetMs);
    mWatching = true;
    mErrorLogOffset = qMax<qint64>(0, errorLogOffset);
    // Read at the first look: what was written since the offset counts.
    mErrorLogSizeSeen = -1;
    mQuickLooksLeft = QuickLooks(true);
    mTimer->start(kWatchIntervalMs);
}

void DaemonStartWait::Stop()
{
    mWaiting = false;
    mWatching = false;
    mTimer->stop();
    if (mProbe) {
        mProbe->abort();
        mProbe->deleteLater();
    }
}

void DaemonStartWait::Start(int budgetMs)
{
    mBudgetMs = budgetMs;
    mWatching = false;
    mErrorLogOffset = QFileInfo(LaunchControl::ErrorLogPath()).size();
    mConfigSeen = {};
    mPort = 0;
    mErrorLogSizeSeen = mErrorLogOffset;
    mExits = 0;
    mInUse = false;
    mHeld = false;
    mStartNowPending = false;
    mReachedItselfTold = false;
    mConfigUnusable = false;
    mSilence = {};
    mMissing.clear();
    mGone.clear();
    mRefused.clear();
    mLooks = 0;
    mProbes = 0;
    mQuickLooksLeft = QuickLooks(false);
    ++mRuns;
    mSince.start();
    mWaiting = true;
    mTimer->start(kCheckIntervalMs);
    // The first look right away, but from the loop: no signal comes out of Start itself.
    QTimer::singleShot(0, this, &DaemonStartWait::Check);
}

namespace {
qint64 threadTimeUs()
{
    timespec now {};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
} // namespace

void DaemonStartWait::Check()
{
    if (!mWaiting)
        return;
    const qint64 before = threadTimeUs();
    const int run = mRuns;
    mNews = false;
    ++mLooks;
    Look();
    // Ended by this look, or begun afresh from what its end showed (a box, Try Again): that
    // start set its own pace.
    if (!mWaiting || mRuns != run)
        return;
    const int fastest = mWatching ? kWatchIntervalMs : kCheckIntervalMs;
    const int slowest = mWatching ? kSlowestWatchMs : kSlowestCheckMs;
    mLastLookCostUs = threadTimeUs() - before;
    const bool quick = mQuickLooksLeft > 0;
    if (quick)
        --mQuickLooksLeft;
    mTimer->start(NextIntervalMs(mTimer->interval(), mNews || quick, mLastLookCostUs, fastest, slowest));
}

void DaemonStartWait::Look()
{
    // Nothing to wait for when the program or its agent could not be put in place; nor from a network of its
    // own that reaches no daemon of ours (its loopback down, the keeper in another): the first look tells.
    const QStringList problems = mWatching ? QStringList() : InstallProblems::All();
    if ((!problems.isEmpty()
         && (InstallProblems::Blocking() || !QFileInfo::exists(DaemonInstaller().DaemonTargetPath())
             || !QFileInfo::exists(LaunchAgentPlistPath(LaunchControl::Label()))))
        || (!mWatching && mLooks == 1 && !NetworkApart::Text().isEmpty())) {
        Finish(false, Diagnose(mErrorLogOffset, mBudgetMs, &mConfigUnusable));
        return;
    }
    // The files are read again only when they have changed: the tick comes ten times a second.
    const qint64 logSize = QFileInfo(LaunchControl::ErrorLogPath()).size();
    // A silent daemon whose program, home or agent is missing, whose profile's folder is gone (a file at its
    // name too) or refused as a start refuses it has that for its cause; once all is back, the keeper is woken.
    const QString gone = mWatching ? platform::OwnFolders::Gone() : QString();
    const QString refused = mWatching && gone.isEmpty() ? platform::OwnFolders::ProfileRefusal() : QString();
    const QString missing = mWatching && gone.isEmpty() && refused.isEmpty() ? DaemonInstaller::Missing() : QString();
    mStartNowPending |= (!mGone.isEmpty() || !mRefused.isEmpty() || !mMissing.isEmpty()) && gone.isEmpty() && refused.isEmpty() && missing.isEmpty();
    const QString inPlace = gone.isEmpty() ? QString() : platform::OwnFolders::InPlaceOf(gone);
    const bool changed = (std::exchange(mMissing, missing) != missing) | (std::exchange(mGone, gone) != gone) // (each kept: "|")
                         | (std::exchange(mGoneInPlace, inPlace) != inPlace) | (std::exchange(mRefused, refused) != refused);
    if (logSize != mErrorLogSizeSeen) {
        mNews = true;
        mErrorLogSizeSeen = logSize;
        mExits = ExitsNoted(mErrorLogOffset);
        mInUse = AddressInUseNoted(mErrorLogOffset);
        LookForSilence();
    } else if (mSilence.unsure || changed) {
        LookForSilence();
    }
    const QFileInfo config(DaemonConfigFile::Locate());
    const QPair<QDateTime, qint64> configSeen{config.lastModified(), config.size()};
    if (configSeen != mConfigSeen) {
        mNews = true;
        mConfigSeen = configSeen;
        mPort = ConfigXmlApiPort();
    }
    if (CheckHeldPort())
        return;
    if (!mWatching && (mSince.elapsed() >= mBudgetMs || mExits >= kExitsBeforeGivingUp)) {
        Finish(false, Diagnose(mErrorLogOffset, mBudgetMs, &mConfigUnusable));
        return;
    }
    // No keeper of ours can run while another process holds its lock, nor where the keeper said it
    // cannot (its lock or its folder out of reach, as on a full or read-only /tmp), so no daemon of
    // ours comes: once nothing has answered for a few seconds, the user is told rather than kept
    // waiting.
    if (!mWatching && mSince.elapsed() >= kKeeperShutOutMs && !mProbe
        && (mSilence.source == SilenceSource::Keeper || platform::KeeperProcesses::LockHeldByOther(platform::LaunchAgentLoader::PidFilePath(LaunchControl::Label())))) {
        Finish(false, Diagnose(mErrorLogOffset, mBudgetMs, &mConfigUnusable));
        return;
    }
    const qint64 port = mPort;
    // Another program that answers on the port is not the daemon.
    if (port > 0 && port <= 65535 && !mProbe && !HeldByOther(quint16(port))) {
        // Something must answer on the port before anything is sent there.
        auto* probe = new QTcpSocket(this);
        mProbe = probe;
        ++mProbes;
        connect(probe, &QTcpSocket::connected, this, [this, probe, port] {
            const bool itself = platform::ConnectionEnds::Of(probe->socketDescriptor()).ReachedItself();
            if (itself)
                platform::ConnectionEnds::ResetOnClose(probe->socketDescriptor());
            probe->abort();
            probe->deleteLater();
            if (!itself) {
                Finish(true, QString());
            } else if (!std::exchange(mReachedItselfTold, true)) {
                App::tracelog(QStringLiteral("tavrind's port %1: the probe met itself, which is no answer (nothing "
                                             "listens there, and the system gives that port out as a local one)")
                                  .arg(port));
            }
        });
        connect(probe, &QTcpSocket::errorOccurred, this, [probe] { probe->deleteLater(); });
        probe->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    }
}

bool DaemonStartWait::HeldByOther(quint16 port)
{
    const QHostAddress loopback(QHostAddress::LocalHost);
    // Without a keeper there is no daemon of ours to tell apart (nor on a system whose sockets
    // cannot be looked into): whatever answers counts. With one, the listener is another program's
    // unless the proof a secret waits for holds of it: our keeper's daemon, or, where that keeper
    // cannot be seen from here, the user's own listener.
    if (platform::LaunchAgentLoader::RunningPid(LaunchControl::Label()) == 0 || !platform::ListenerOwner::Listens(loopback, port))
        return false;
    return !DaemonTrust::ListenerProven(loopback, port, nullptr);
}

// The daemon said its address is in use, or keeps ending, while another program listens on its
// port: the user is told once, and the wait lasts until the port is free. True while held.
bool DaemonStartWait::CheckHeldPort()
{
    if (mStartNowPending) {
        const QString label = LaunchControl::Label();
        if (platform::LaunchAgentLoader::ProgramPid(label) > 0 || platform::LaunchAgentLoader::StartNow(label))
            mStartNowPending = false;
    }
    if (mPort <= 0 || mPort > 65535 || (!mHeld && !mInUse && mExits == 0))
        return false;
    const quint16 port = quint16(mPort);
    const bool held = HeldByOther(port);
    if (held && !mHeld) {
        mHeld = true;
        if (mProbe) {
            mProbe->abort();
            mProbe->deleteLater();
        }
        // From the loop, not from this tick: the message runs its own loop, in which this
        // timer must go on ticking to see the port come free.
        QMetaObject::invokeMethod(
            this,
            [this, text = PortHeldText(port)] {
                if (mWaiting && mHeld)
                    emit portHeld(text);
            },
            Qt::QueuedConnection);
    } else if (!held && mHeld) {
        // From here on as a fresh start: what the daemon wrote while the port was held is old news.
        mHeld = false;
        mInUse = false;
        mExits = 0;
        mErrorLogOffset = QFileInfo(LaunchControl::ErrorLogPath()).size();
        mErrorLogSizeSeen = mErrorLogOffset;
        mSince.start();
        // The keeper is asked to start the daemon at once: look quickly again meanwhile.
        mQuickLooksLeft = QuickLooks(mWatching);
        mStartNowPending = true;
        emit portFreed();
    }
    return mHeld;
}

namespace {

// Who holds the keeper's lock when no keeper of ours does ("its lock … is held by …"), and the
// holder; nothing when the lock is free or a keeper of ours holds it.
struct KeeperLockHeld {
    QString words;
    platform::InstanceLock::Holding holder;
};
std::optional<KeeperLockHeld> keeperLockHeld()
{
    const QString pidFile = platform::LaunchAgentLoader::PidFilePath(LaunchControl::Label());
    const std::optional<platform::InstanceLock::Holding> holder = platform::KeeperProcesses::LockHeldByOther(pidFile);
    if (!holder)
        return std::nullopt;
    // The holder's words name its program as the kernel knows it, written out as outside text.
    return KeeperLockHeld{QStringLiteral("its lock %1 is held by %2").arg(native(pidFile + QStringLiteral(".lock")), holder->words), *holder};
}

} // namespace

QString DaemonStartWait::KeeperLockHeldText()
{
    const std::optional<KeeperLockHeld> held = keeperLockHeld();
    if (!held)
        return {};
    // A holder out of sight may be the keeper itself, running outside the sandbox this start runs
    // in: not said to be unable to run. Outside any, every process of ours is in sight (none without /proc).
    const bool unseen = held->holder.pid < 0 && !held->holder.superuser;
    const bool blind = platform::ProcessFamily::Own() == 0;
    if (unseen && !blind && !platform::ProcessFamily::InSandbox())
        return QStringLiteral("tavrind's keeper cannot run: %1. No process of yours holds it: a process of another user does, "
                              "or one that runs with rights of its own. Once it lets the lock go, choose Try Again.")
            .arg(held->words);
    if (unseen)
        return QStringLiteral("tavrind's keeper cannot be seen from this start: %1. That may be tavrind's keeper%2: then tavrin "
                              "uses its tavrind once it answers on its port. Otherwise, once the lock is let go, choose Try Again.")
            .arg(held->words, blind ? QStringLiteral(" (no process can be seen here, as /proc cannot be read)")
                                    : QStringLiteral(", started outside the sandbox or container this tavrin runs in"));
    const QString text = QStringLiteral("tavrind's keeper cannot run: %1.").arg(held->words);
    if (held->holder.pid > 0 && held->holder.proved)
        return text + QStringLiteral(" That process is yours but is no keeper of tavrind. Quit it (kill %1), then choose Try Again.")
                          .arg(held->holder.pid);
    return text + QStringLiteral(" Once it lets the lock go, choose Try Again.");
}

QString DaemonStartWait::PortHeldText(quint16 port)
{
    const QList<platform::ListenerOwner::Holder> holders =
        platform::ListenerOwner::Holders(QHostAddress(QHostAddress::LocalHost), port);
    for (const platform::ListenerOwner::Holder& holder : holders) {
        if (!runsProfilesDaemon(holder.pid))
            continue;
        // The daemon itself, not the worker it may serve from: ending it ends both.
        qint64 daemon = holder.pid;
        for (qint64 parent = platform::ProcessFamily::StatOf(daemon).parent; runsProfilesDaemon(parent);
             parent = platform::ProcessFamily::StatOf(daemon).parent)
            daemon = parent;
        return QStringLiteral("Port %1, which tavrind needs, is taken by this profile's own tavrind (process %2), not "
                              "the one this tavrin's keeper runs: another tavrin on this profile keeps it running, or "
                              "an earlier one left it behind. Quit the other tavrin, or end that tavrind (kill %2), then "
                              "choose Try Again.")
            .arg(QString::number(port), QString::number(daemon));
    }
    for (const platform::ListenerOwner::Holder& holder : holders) {
        if (holder.pid > 0 && !holder.program.isEmpty())
            return QStringLiteral("Port %1, which tavrind needs, is taken by another program: %2 (process %3).")
                .arg(QString::number(port), OutsideText::Path(holder.program), QString::number(holder.pid));
    }
    for (const platform::ListenerOwner::Holder& holder : holders) {
        if (!holder.user.isEmpty() || holder.uid >= 0)
            return QStringLiteral("Port %1, which tavrind needs, is taken by a program of the user %2.")
                .arg(QString::number(port), holder.user.isEmpty() ? QString::number(holder.uid) : OutsideText::Line(holder.user));
    }
    return QStringLiteral("Port %1, which tavrind needs, is taken by another program.").arg(port);
}

bool DaemonStartWait::AddressInUseNoted(qint64 errorLogOffset)
{
    return errorLogSince(errorLogOffset).bytes.toLower().contains("address already in use");
}

void DaemonStartWait::Finish(bool ok, const QString& cause)
{
    if (!mWaiting)
        return;
    Stop();
    if (ok)
        emit ready();
    else
        emit failed(cause);
}

int DaemonStartWait::ExitsNoted(qint64 errorLogOffset)
{
    const LogTail log = errorLogSince(errorLogOffset);
    int exits = 0;
    for (const ErrorLogLines::Line& line : log.Lines()) {
        if (isEndNote(line) || (line.keepers && line.text.contains("cannot start ")))
            ++exits;
    }
    return exits;
}

QString DaemonStartWait::KeeperFailure(qint64 errorLogOffset)
{
    const LogTail log = errorLogSince(errorLogOffset);
    const QList<ErrorLogLines::Line> lines = log.Lines();
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->keepers && line->text.startsWith(ErrorLogLines::kKeeper.toByteArray() + "cannot start "))
            return keepersWords(line->text.sliced(ErrorLogLines::kKeeper.size()));
    }
    return {};
}

namespace {

// The daemon's reason for its latest end, in the lines of its log (DaemonExitReason).
QString exitReasonIn(const QList<ErrorLogLines::Line>& lines)
{
    // The keeper's latest note of an end. Only an exit has a reason of the daemon's: one ended by a
    // signal was ended from outside, and a restart was asked for.
    qsizetype end = lines.size() - 1;
    while (end >= 0 && !isEndNote(lines[end]))
        --end;
    if (end < 0 || !lines[end].text.contains(" ended (status ")
        || lines[end].text.contains(" ended (status " + QByteArray::number(platform::KeeperBackOff::kRestartStatus) + ")"))
        return {};
    const ErrorLogLines::Reason reason = ErrorLogLines::DaemonReasonBefore(lines, end);
    if (reason.crashTrace)
        return DaemonStartWait::CrashTraceReason();
    // Only the daemon's last words are decoded and written out, however much it wrote before.
    return OutsideText::Line(QString::fromUtf8(reason.line));
}

} // namespace

QString DaemonStartWait::DaemonExitReason(qint64 errorLogOffset)
{
    const LogTail log = errorLogSince(errorLogOffset);
    return exitReasonIn(log.Lines());
}

DaemonStartWait::Silence DaemonStartWait::SilenceSince(qint64 errorLogOffset)
{
    const LogTail log = errorLogSince(errorLogOffset);
    const QList<ErrorLogLines::Line> lines = log.Lines();
    auto last = lines.crbegin();
    while (last != lines.crend() && !(last->keepers && last->whole))
        ++last;
    Silence silence;
    const qint64 keeper = platform::LaunchAgentLoader::RunningPid(LaunchControl::Label());
    // A holder that is not proved a keeper keeps the keeper's lock: no keeper of ours runs the
    // daemon while it does, whatever the log says; looked at again while so. One that cannot be
    // seen may be the keeper itself, outside a sandbox this start runs in: only what is seen is said.
    if (keeper < 0) {
        if (const std::optional<KeeperLockHeld> held = keeperLockHeld()) {
            const bool unseen = held->holder.pid < 0 && !held->holder.superuser;
            return {keepersWords((unseen ? held->words : QStringLiteral("cannot run: %1").arg(held->words)).toUtf8()), SilenceSource::Keeper, true};
        }
    }
    if (last != lines.crend() && !isEndNote(*last)) {
        const QByteArrayView note = last->text.sliced(ErrorLogLines::kKeeper.size());
        // A keeper that cannot start the program goes on trying; one that could not run leaves
        // with its note, and no keeper runs after it.
        if (note.startsWith("cannot start ") || keeper == 0)
            return {keepersWords(note), SilenceSource::Keeper, false};
        silence.unsure = keeper > 0;
    }
    silence.reason = exitReasonIn(lines);
    return silence;
}

void DaemonStartWait::LookForSilence()
{
    const Silence silence = !mGoneInPlace.isEmpty() ? Silence{QStringLiteral("%1 (a %2)").arg(native(mGone), mGoneInPlace), SilenceSource::Displaced, false}
                            : !mGone.isEmpty()      ? Silence{native(mGone), SilenceSource::Gone, false}
                            : !mRefused.isEmpty()   ? Silence{keepersWords(mRefused.toUtf8()), SilenceSource::Keeper, false}
                            : mMissing.isEmpty() ? SilenceSince(mErrorLogOffset) : Silence{native(mMissing), SilenceSource::Missing, false};
    const bool changed = silence.reason != mSilence.reason || silence.source != mSilence.source;
    mSilence = silence;
    if (changed)
        emit silenceReason(silence.reason, silence.source);
}

QString DaemonStartWait::CrashTraceReason()
{
    return QStringLiteral("a crash trace too long to show");
}

QString DaemonStartWait::KeeperRecordFailure(qint64 errorLogOffset)
{
    const QByteArray failed = ErrorLogLines::kKeeper.toByteArray() + "record not written, trying again until it is: ";
    const LogTail log = errorLogSince(errorLogOffset);
    const QList<ErrorLogLines::Line> lines = log.Lines();
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->keepers)
            continue;
        if (line->text.startsWith(ErrorLogLines::kKeeper.toByteArray() + "record written again"))
            return {};
        if (line->text.startsWith(failed)) {
            // A failure that came again is told with its count behind it: the cause is what
            // comes before.
            QByteArray cause = line->text.sliced(failed.size()).toByteArray();
            const qsizetype count = cause.lastIndexOf(" (so again ");
            if (count >= 0 && cause.trimmed().endsWith(')'))
                cause.truncate(count);
            return keepersWords(cause);
        }
    }
    return {};
}

void DaemonStartWait::TellDaemonWake()
{
    // The keeper's failure to start the daemon, else the daemon's own reason for ending.
    DaemonWake::SetKeeperLog(&DaemonStartWait::ErrorLogSize, [](qint64 offset) {
        const QString keeper = KeeperFailure(offset);
        if (!keeper.isEmpty())
            return QStringLiteral("The keeper of tavrind reports: %1").arg(keeper);
        const QString reason = DaemonExitReason(offset);
        return reason.isEmpty() ? reason : QStringLiteral("tavrind was started but ended: %1").arg(reason);
    });
    // Only once the start-up has launched the daemon, and not while the application quits: then
    // it is what the periodic reload does, sooner.
    DaemonWake::SetAgentLoad([] {
        if (!App::LaunchTavrindTimer || App::IsClosing || !App::Hooks().enableLaunchAgent)
            return false;
        App::Hooks().enableLaunchAgent(App::supportFolderName());
        return platform::LaunchAgentLoader::RunningPid(App::supportFolderName()) > 0;
    });
    // Likewise; only what is missing, so an action with all in place runs no program for its version.
    DaemonWake::SetInstall([] {
        if (!App::LaunchTavrindTimer || App::IsClosing || !App::Hooks().installTavrind)
            return false;
        return DaemonInstaller::InstallWhatIsMissing(App::Hooks().installTavrind);
    });
}

QString DaemonStartWait::Diagnose(qint64 errorLogOffset, int budgetMs, bool* configUnusable)
{
    QStringList causes;
    const QStringList problems = InstallProblems::All();
    if (!problems.isEmpty())
        causes.append(QStringLiteral("The daemon could not be installed completely:\n") + problems.join(QLatin1Char('\n')));

    bool unusable = false;
    const QString config = DaemonConfigFile::Locate();
    const QFileInfo configInfo(config);
    if (configInfo.exists()) {
        const platform::RegularFile::Content file = platform::RegularFile::Read(config);
        unusable = true;
        if (!file.Ok()) {
            causes.append(QStringLiteral("The daemon's configuration file %1 cannot be read: %2").arg(native(config), file.reason));
        } else if (file.bytes.trimmed().isEmpty()) {
            causes.append(QStringLiteral("The daemon's configuration file %1 is empty.").arg(native(config)));
        } else {
            // One parse of the whole text: whether it is well-formed, and the port it names.
            QString damage;
            const ConfigXmlListener listener = ConfigXmlDiagnosis(file.bytes, &damage);
            unusable = !damage.isEmpty();
            if (unusable)
                causes.append(QStringLiteral("The daemon's configuration file %1 is damaged: it is not well-formed XML: %2")
                                  .arg(native(config), OutsideText::Line(damage)));
            else if (listener.Port() == 0)
                causes.append(QStringLiteral("The daemon's configuration file %1 names no port for its "
                                             "interface (gui address).")
                                  .arg(native(config)));
        }
    }
    // A start in a network of its own reaches no daemon's port, whoever holds the keeper's lock.
    const QString apart = NetworkApart::Text();
    // The keeper's lock held by another process is why no daemon of ours answers, whatever the
    // port: said in place of "does not answer".
    const QString shutOut = apart.isEmpty() ? KeeperLockHeldText() : QString();
    if (!shutOut.isEmpty())
        causes.append(shutOut);
    // What answers on the port may be another's: named, not taken for a daemon that is silent.
    if (const qint64 port = ConfigXmlApiPort(); port > 0 && port <= 65535 && HeldByOther(quint16(port)))
        causes.append(PortHeldText(quint16(port)));
    // So is the keeper's word that it cannot run (its lock or its folder out of reach).
    else if (const Silence silence = SilenceSince(errorLogOffset); apart.isEmpty() && shutOut.isEmpty() && silence.source == SilenceSource::Keeper && ExitsNoted(errorLogOffset) == 0)
        causes.append(QStringLiteral("The keeper of tavrind reports: %1. Once that is mended, choose Try Again.").arg(silence.reason));
    if (configUnusable)
        *configUnusable = unusable;
    const QString folderCause = folderProblem(DaemonInstaller::SupportFolderPath());
    if (!folderCause.isEmpty())
        causes.append(folderCause);
    const QString logFolder = QFileInfo(LaunchControl::ErrorLogPath()).path();
    if (QFileInfo(logFolder).isDir() && !QFileInfo(logFolder).isWritable())
        causes.append(QStringLiteral("The daemon's log folder %1 cannot be written to.").arg(native(logFolder)));

    // Named while it lasts, whenever it was first noted.
    const QString record = platform::LaunchAgentLoader::RecordLags(LaunchControl::Label()) ? KeeperRecordFailure(0) : QString();
    if (!record.isEmpty())
        causes.append(QStringLiteral("The keeper of tavrind cannot write its record (it tries again until it can): %1").arg(record));

    const LogTail log = errorLogSince(errorLogOffset);
    QList<ErrorLogLines::Line> written;
    for (const ErrorLogLines::Line& line : log.Lines()) {
        if (!line.text.trimmed().isEmpty())
            written.append(line);
    }
    // What the daemon wrote is shown line by line as it is, not as the box's own lines, and the
    // keeper's notes as it wrote them: only the lines shown are decoded and written out, once.
    QStringList lines;
    for (const ErrorLogLines::Line& line : written.mid(qMax<qsizetype>(0, written.size() - kErrorLinesShown)))
        lines.append(line.keepers ? keepersWords(line.text) : OutsideText::Line(QString::fromUtf8(line.text.trimmed())));
    if (ExitsNoted(errorLogOffset) > 0) {
        causes.append(QStringLiteral("tavrind exits as soon as it starts. Its last error lines (%1):\n%2")
                          .arg(native(LaunchControl::ErrorLogPath()), lines.join(QLatin1Char('\n'))));
    } else if (!apart.isEmpty()) {
        // tavrind runs where this start cannot reach it: that is said, not that it is silent.
        causes.append(apart);
    } else if (causes.isEmpty()) {
        causes.append(configInfo.exists()
                          ? QStringLiteral("tavrind does not answer on the port that %1 names.").arg(native(config))
                          : QStringLiteral("tavrind has not written its configuration file %1 within %2 seconds.")
                                .arg(native(config))
                                .arg(budgetMs / 1000.0));
        if (!lines.isEmpty())
            causes.append(QStringLiteral("Its last error lines (%1):\n%2")
                              .arg(native(LaunchControl::ErrorLogPath()), lines.join(QLatin1Char('\n'))));
    }
    return causes.join(QStringLiteral("\n\n"));
}

} // namespace tavrin
