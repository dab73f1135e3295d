#include "single/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/OutsideText.h"
#include "platform/OwnFolders.h"
#include "platform/PathWatch.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"
#include "platform/RetryPace.h"
#include "single/RuntimeFolder.h"
#include "platform/StateWatch.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// A start looks at the lock again this often while it waits for a live holder.
constexpr int kLookMs = 100;
// The last ask, after the wait, of an instance that holds the profile.
constexpr int kLastAskMs = 2000;
// The longest a start looks at the paths other instances recorded (all at once): a path on a mount
// that does not answer delays it by no more.
constexpr int kPathLookMs = 2000;
// The pace of a mend that fails (the lock's name held by a start that is looking at it, or by
// another instance that is met meanwhile).
constexpr int kFirstRetryMs = 200;
constexpr int kMostRetryMs = 500;
// The longest a meeting with another instance waits for its answer.
constexpr int kMeetMs = 2000;
// The longest a connection of a start that asked is kept: one that never says "go" (stopped, or
// gone without closing) is let go.
constexpr int kHeardMs = 30000;
// Names put back again and again are noted at most this often.
constexpr qint64 kPutBackNoteMs = 60000;

} // namespace

SingleInstance::SingleInstance(const QString& profileFolder, QObject* parent)
    : QObject(parent)
    , mProfile(profileFolder)
    , mSocketName(ProfileClaims::SocketName())
    , mClaims(mSocketName, QDir::isAbsolutePath(profileFolder) ? profileFolder : QDir::currentPath() + QLatin1Char('/') + profileFolder)
{
}

SingleInstance::~SingleInstance()
{
    LetGo();
    if (mProfileHold >= 0)
        ::close(mProfileHold);
}

void SingleInstance::LetGo()
{
    mEnded = true;
    if (mPace)
        mPace->Stop();
    mWatch.reset();
    mProfileWatch.reset();
    // The socket goes (its name only while it is still ours), and the claims as the files held,
    // while they are still held: a start or another instance takes them.
    CloseServer();
    mClaims.Clear();
    if (mBaseHold >= 0)
        ::close(std::exchange(mBaseHold, -1));
    // What this start made of the row goes too, once nothing is kept in it.
    if (!mMadeBase.isEmpty())
        RuntimeFolder::GiveUp(std::exchange(mMadeBase, {}));
}

void SingleInstance::HoldProfile()
{
#if !defined(Q_OS_MACOS)
    RuntimeFolder::Held now = RuntimeFolder::Hold(mProfile);
    // Only the whole profile replaces what is held: a profile moved away from its path stays the
    // folder held, wherever it went.
    if (now.fd < 0 || (!now.whole && mProfileHold >= 0) || now.identity == mIdentity) {
        if (now.fd >= 0)
            ::close(now.fd);
        return;
    }
    if (mProfileHold >= 0)
        ::close(mProfileHold);
    mProfileHold = now.fd;
    mIdentity = now.identity;
    // Running: claimed now (and met, when another holds it).
    if (mPace && !mEnded)
        Mend();
#endif
}

void SingleInstance::Place(const QString& base)
{
    mBase = base;
    mSocketPath = QDir(base).filePath(QFile::decodeName(mSocketName));
}

QStringList SingleInstance::Peers() const
{
    QStringList sockets;
    for (const QString& row : RuntimeFolder::PrivateRow())
        sockets << ProfileClaims::SocketOf(ProfileClaims::PathOf(row, mIdentity));
    // And where the instances whose paths reach this start's folder now listen.
    for (const QString& claim : mReaching)
        sockets << ProfileClaims::SocketOf(claim);
    sockets.removeAll(QString());
    sockets.removeDuplicates();
    return sockets;
}

QStringList SingleInstance::ClaimPaths() const
{
    return mBase.isEmpty() ? QStringList() : ProfileClaims::PathsOf(mBase, mIdentity, mReached);
}

InstanceLock::Outcome SingleInstance::TakeClaims()
{
    QStringList notes;
    const InstanceLock::Outcome outcome = mClaims.Take(ClaimPaths(), &notes);
    for (const QString& note : notes)
        Note(note);
    if (outcome != InstanceLock::Outcome::Taken) {
        mFailed = mClaims.At();
        mHolder = mClaims.Holder();
        mLockFailure = mClaims.Error();
        mLockErrno = mClaims.ErrorNumber();
    }
    return outcome;
}

bool SingleInstance::Claim(const QStringList& arguments)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(arguments);
    return true;
#else
    HoldProfile();
    mReached = mIdentity;
    if (Claimed(arguments))
        return true;
    // Handed over, or refused: nothing of this start is left.
    LetGo();
    return false;
#endif
}

#if !defined(Q_OS_MACOS)
bool SingleInstance::Claimed(const QStringList& arguments)
{
    // The whole wait for a live holder: what holds at its end is what the user is told.
    const QDeadlineTimer deadline(kWaitMs);
    QString stranger;
    bool waitNoted = false;
    // The instances whose paths, as they were given them, reach this start's folder now: the
    // profile's, whatever they claim (no watch hears every change: a network or FUSE file system
    // changed by its server or beneath the view), whether they answer or not.
    mReaching = ProfileClaims::Reaching(RuntimeFolder::PrivateRow(), mIdentity, kPathLookMs);
    for (;;) {
        // A live instance answers at its socket whatever became of its lock (removed or replaced
        // under it), in whichever folder of the row it keeps it: asked before anything is made.
        if (const std::optional<bool> asked = AskPeers(arguments, deadline, &stranger))
            return *asked;
        QString why;
        bool made = false;
        const QString base = RuntimeFolder::Base(&why, &made);
        if (made)
            mMadeBase = base;
        if (base.isEmpty()) {
            // No folder that only we can enter (another user could swap our socket for his own and
            // receive a later start's arguments), and none elsewhere that every start would find: no
            // start runs, and the user is told what to do.
            mRefusal = QStringLiteral("tavrin cannot start: %1.").arg(why);
            Note(mRefusal);
            return false;
        }
        Place(base);
        const InstanceLock::Outcome outcome = TakeProfile();
        if (outcome == InstanceLock::Outcome::Taken) {
            if (Listen())
                return Keep(), true;
            // A later start could not reach this one: it would run beside it.
            return CannotKeep(QStringLiteral("its socket %1").arg(QDir::toNativeSeparators(mSocketPath)), mListenError, mListenErrno);
        }
        if (outcome == InstanceLock::Outcome::Failed) {
            // The base given up meanwhile by whoever left it last: made again.
            if (!RuntimeFolder::IsPrivate(base) && !deadline.hasExpired())
                continue;
            return CannotKeep(QStringLiteral("its lock %1").arg(QDir::toNativeSeparators(mFailed)), mLockFailure, mLockErrno);
        }
        // A holder that lives but cannot be reached now (stopped, busy, its socket's queue full
        // with other starts) is asked again until the end of the wait; only then is it named to
        // the user, as it is judged then: running beside it would make two on one profile.
        if (!waitNoted && !deadline.hasExpired()) {
            DebugLog::Write(QStringLiteral("Another instance of tavrin holds this profile (%1) but cannot be reached now: %2; this "
                                           "start asks again while it waits")
                                .arg(mHolder, mAskFailure));
            waitNoted = true;
        }
        if (deadline.hasExpired()) {
            // The holder is asked once more before the user is told anything.
            if (const std::optional<bool> asked = AskPeers(arguments, QDeadlineTimer(kLastAskMs), &stranger))
                return *asked;
            // Another user's listener, met first, says more than what is left of it now.
            if (!stranger.isEmpty())
                mAskFailure = stranger;
            // A holder running our own program is the user's own tavrin, whatever its record says
            // (this process, which runs it too, is none).
            const std::optional<InstanceLock::Holding> holding = InstanceLock::HoldingOf(mFailed);
            const bool ours = holding && holding->proved && holding->pid != ProcessFamily::Own() && ProcessProgram::RunsOwnProgram(holding->pid);
            Refuse(mHolder, ours ? Held::Unreached : Held::Unknown);
            return false;
        }
        QThread::msleep(kLookMs);
    }
}

bool SingleInstance::HeldByReacher()
{
    for (const QString& claim : mReaching) {
        const std::optional<InstanceLock::Holding> holding = InstanceLock::HoldingOf(claim);
        if (!holding || holding->pid == ProcessFamily::Own())
            continue;
        mFailed = claim;
        mHolder = holding->words;
        return true;
    }
    return false;
}
#endif

std::optional<bool> SingleInstance::AskPeers(const QStringList& arguments, const QDeadlineTimer& deadline, QString* stranger)
{
    for (const QString& socket : Peers()) {
        const InstanceChannel::Asked asked = InstanceChannel::Ask(socket, arguments, deadline);
        mAskFailure = asked.failure;
        if (asked.answer == Answer::Taken)
            return false;
        // Another user's listener, or another program of ours: told nothing, and named at the end.
        if (asked.answer == Answer::Stranger || asked.answer == Answer::Other)
            *stranger = mAskFailure;
        if (asked.answer == Answer::Silent || asked.answer == Answer::Unlike) {
            // Alive to the end of the wait and silent all along, or it answered, but not as an
            // instance of tavrin does.
            const QString shownAt = OutsideText::Path(QDir::toNativeSeparators(socket));
            Refuse(asked.answerer > 0 ? QStringLiteral("process %1, listening at %2").arg(asked.answerer).arg(shownAt)
                                      : QStringLiteral("a process listening at %1").arg(shownAt),
                   asked.answer == Answer::Silent ? Held::Silent : Held::Unknown);
            return false;
        }
    }
    return std::nullopt;
}

bool SingleInstance::CannotKeep(const QString& what, const QString& error, int number)
{
    mRefusal = QStringLiteral("tavrin cannot start: it cannot make %1 (%2), so it cannot make sure that no other tavrin runs on "
                              "this profile beside it. %3.")
                   .arg(what, error, RuntimeFolder::WhatToDo(number, QFileInfo(mBase).path()));
    Note(mRefusal);
    return false;
}

InstanceLock::Outcome SingleInstance::TakeProfile()
{
    // An instance whose path reaches the folder holds it as its claim would, whatever it claims.
    if (HeldByReacher())
        return InstanceLock::Outcome::Held;
    // Whichever start reached the same folder by any path holds its claim: the kernel lets one have it.
    const InstanceLock::Outcome outcome = TakeClaims();
    if (outcome != InstanceLock::Outcome::Taken) {
        mClaims.Clear();
        return outcome;
    }
    RuntimeFolder::ClearLeftBehind(mBase);
    ProfileClaims::ClearLeftBehind(mBase);
    return outcome;
}

void SingleInstance::Refuse(const QString& holder, Held held)
{
    // Only a live process of ours that took the start's connection and kept silent, or runs our
    // program, is known to be an instance; any other holder is named as what it is.
    switch (held) {
    case Held::Silent:
        mRefusal = QStringLiteral("Another instance of tavrin holds this profile (%1) but cannot be brought forward: %2. "
                                  "Quit it, then start tavrin again.");
        break;
    case Held::Unreached:
        mRefusal = QStringLiteral("tavrin cannot start: another instance of tavrin, yours, holds this profile (%1) but does not "
                                  "answer: %2. It answers again once it runs on (a stopped one once it is continued): then start "
                                  "tavrin again; or quit it first.");
        break;
    case Held::Unknown:
        mRefusal = QStringLiteral("tavrin cannot start: something holds this profile (%1), but no instance of tavrin "
                                  "answers for it: %2. End what holds it, then start tavrin again.");
        break;
    }
    // (No socket of it left in the row to ask at all.)
    mRefusal = mRefusal.arg(holder, mAskFailure.isEmpty() ? QStringLiteral("it listens at no socket this start can find") : mAskFailure);
    Note(mRefusal);
}

void SingleInstance::Note(const QString& text)
{
    DebugLog::Write(text);
    mNotes << text;
}

bool SingleInstance::Listen()
{
    // A socket left by an instance that ended without cleaning up.
    QLocalServer::removeServer(mSocketPath);
    if (!mServer) {
        mServer = new QLocalServer(this);
        mServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(mServer, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    }
    if (!mServer->listen(mSocketPath)) {
        // Qt words errors it has no text of its own for as "Unknown error N": the system's words
        // are said in their place.
        mListenErrno = errno;
        mListenError = mServer->errorString();
        const QRegularExpressionMatch unknown = QRegularExpression(QStringLiteral("Unknown error (\\d+)")).match(mListenError);
        if (unknown.hasMatch())
            mListenErrno = unknown.captured(1).toInt();
        if (unknown.hasMatch() || mListenError.isEmpty())
            mListenError = QString::fromLocal8Bit(std::strerror(mListenErrno));
        return false;
    }
    struct stat at {};
    if (::lstat(QFile::encodeName(mSocketPath).constData(), &at) == 0) {
        mSocketDevice = quint64(at.st_dev);
        mSocketInode = quint64(at.st_ino);
    }
    return true;
}

template <typename Watch>
std::unique_ptr<Watch> SingleInstance::Heed(std::unique_ptr<Watch> watch, const QString& what)
{
    // The watch's wake-ups are coalesced already; while a failed mend waits for its next try,
    // nothing brings one sooner.
    connect(watch.get(), &Watch::changed, this, [this] {
        if (!mPace->Waiting())
            Mend();
    });
    connect(watch.get(), &Watch::noted, this, [what](const QString& why) {
        DebugLog::Write(why.isEmpty() ? QStringLiteral("%1 is watched again").arg(what) : why);
    });
    watch->Watch();
    return watch;
}

void SingleInstance::WatchBase()
{
    const QStringList claims = ClaimPaths();
    if (mWatch && claims == mWatchedClaims)
        return mWatch->Watch();
    QList<QByteArray> names{mSocketName};
    for (const QString& path : claims)
        names << QFile::encodeName(QFileInfo(path).fileName());
    mWatch = Heed(std::make_unique<StateWatch>(mBase, names), QStringLiteral("the folder %1").arg(mBase));
    mWatchedClaims = claims;
}

void SingleInstance::Keep()
{
    mBaseHold = RuntimeFolder::HoldBase(mBase, mBaseHold);
    mPace = std::make_unique<RetryPace>(kFirstRetryMs, kMostRetryMs);
    connect(mPace.get(), &RetryPace::due, this, &SingleInstance::Mend);
    WatchBase();
    // Every folder the profile's path goes through, and the mounts: a folder put in its place, or in
    // the place of one above it, is the profile too.
    mProfileWatch = Heed(std::make_unique<PathWatch>(mProfile), QStringLiteral("the path %1").arg(mProfile));
}

void SingleInstance::CloseServer()
{
    if (!mServer || !mServer->isListening())
        return;
    // Qt removes the socket's name when it closes, unless the name is abstract: another's socket
    // that took the name since (an instance that listens there now) stays.
    if (!SocketAtItsName())
        mServer->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    mServer->close();
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
}

bool SingleInstance::SocketAtItsName() const
{
    struct stat at {};
    return ::lstat(QFile::encodeName(mSocketPath).constData(), &at) == 0 && S_ISSOCK(at.st_mode)
           && quint64(at.st_dev) == mSocketDevice && quint64(at.st_ino) == mSocketInode;
}

void SingleInstance::Mend()
{
    if (mEnded)
        return;
    // The base holds nothing of the user's: made again when a cleaner removed it. Where its name
    // can no longer be had (another user took it first), the claims and the socket move to the
    // folder of the row a start finds now.
    QString blocked;
    const QString base = RuntimeFolder::Base(&blocked);
    if (!base.isEmpty() && base != mBase) {
        DebugLog::Write(QStringLiteral("The instance's folder %1 cannot be had now; it keeps its claims and socket in %2")
                            .arg(QDir::toNativeSeparators(mBase), QDir::toNativeSeparators(base)));
        CloseServer();
        mClaims.Clear();
        Place(base);
        mWatch.reset();
    }
    if (!base.isEmpty())
        mBaseHold = RuntimeFolder::HoldBase(mBase, mBaseHold);
    // The folder the profile's path reaches now, claimed too, where a start would take it: never
    // a folder another user put on the path or can change.
    const RuntimeFolder::Held reached = RuntimeFolder::Hold(mProfile);
    if (reached.fd >= 0)
        ::close(reached.fd);
    const QString refused = reached.fd >= 0 && reached.identity != mIdentity ? OwnFolders::ProfileRefusalOf(mProfile) : QString();
    if (refused != mRefused) {
        DebugLog::Write(refused.isEmpty() ? QStringLiteral("The profile's path %1 reaches a folder of this user's own again; it is "
                                                           "claimed as the profile")
                                                .arg(QDir::toNativeSeparators(mProfile))
                                          : QStringLiteral("The profile's path %1 reaches a folder that is not claimed as the "
                                                           "profile while it lasts: %2")
                                                .arg(QDir::toNativeSeparators(mProfile), refused));
        mRefused = refused;
    }
    // Another whole folder than the one held (not the profile made since the start, where only a
    // folder above it was, nor a profile missing for now).
    const bool taken = reached.fd >= 0 && refused.isEmpty();
    const bool replaced = taken && reached.whole && reached.identity != mIdentity && reached.identity != mReached;
    if (taken)
        mReached = reached.identity;
    else if (!refused.isEmpty())
        mReached = mIdentity;
    using Outcome = InstanceLock::Outcome;
    const Outcome claimed = !base.isEmpty() ? TakeClaims() : Outcome::Taken;
    if (claimed != Outcome::Taken)
        blocked = QStringLiteral("its claim %1 %2")
                      .arg(QDir::toNativeSeparators(mFailed), claimed == Outcome::Held ? QStringLiteral("is held by ") + mHolder
                                                                                       : QStringLiteral("cannot be had: ") + mLockFailure);
    // On the folder now at its path (one made again is another folder), and the claims now.
    WatchBase();
    if (replaced)
        DebugLog::Write(QStringLiteral("The profile's path %1 reaches another folder now; it is this instance's profile too")
                            .arg(QDir::toNativeSeparators(mProfile)));
    // Another instance took the profile meanwhile (while the base was gone, or reached by another
    // path): of the two, one goes on.
    if (claimed == Outcome::Held && !mClaims.HolderSocket().isEmpty())
        Meet(mClaims.HolderSocket());
    bool socketBack = false;
    // (A socket that could not be made at the start is not tried for again.)
    if (blocked.isEmpty() && mServer && mSocketInode != 0 && !SocketAtItsName()) {
        CloseServer();
        if (Listen())
            socketBack = true;
        else
            blocked = QStringLiteral("its socket %1 cannot be made again: %2").arg(QDir::toNativeSeparators(mSocketPath), mListenError);
    }
    if (blocked != mBlocked) {
        DebugLog::Write(blocked.isEmpty() ? QStringLiteral("The instance's claims and its socket %1 are kept again").arg(QDir::toNativeSeparators(mSocketPath))
                                          : QStringLiteral("Cannot keep the instance's claims and its socket %1: %2; trying again until it can")
                                                .arg(QDir::toNativeSeparators(mSocketPath), blocked));
        mBlocked = blocked;
    }
    if (socketBack)
        NotePutBack(QStringLiteral("socket"));
    blocked.isEmpty() ? mPace->Succeeded() : mPace->Failed();
}

void SingleInstance::Meet(const QString& at)
{
    if (mMeeting)
        return;
    auto* socket = new QLocalSocket(this);
    mMeeting = socket;
    auto answered = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::connected, this, [socket] {
        uid_t user = 0;
        qint64 pid = 0;
        // Only a process of ours that runs this very program is met, and never this one.
        if (!InstanceChannel::PeerUser(socket->socketDescriptor(), &user, &pid) || user != ::geteuid()
            || pid == ProcessFamily::Own() || !ProcessProgram::RunsOwnProgram(pid)) {
            socket->abort();
            return;
        }
        socket->setProperty("peer", pid);
        socket->write(InstanceChannel::MeetMessage());
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, answered] {
        *answered += socket->read(8);
        if (*answered == InstanceChannel::kEnd || *answered == InstanceChannel::kStay || answered->size() >= 4) {
            const QByteArray word = *answered;
            const qint64 other = socket->property("peer").toLongLong();
            socket->abort();
            if (word == InstanceChannel::kEnd || word == InstanceChannel::kStay)
                Met(other, word == InstanceChannel::kStay);
        }
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    // Bounded: a stopped other is asked again at the mend's pace.
    QTimer::singleShot(kMeetMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    // (Not listened at yet, the other starting: the next try asks.)
    socket->connectToServer(at);
}

void SingleInstance::Met(qint64 other, bool later)
{
    if (mEnded)
        return;
    if (!later) {
        // The other started later: it hands over and ends; this one comes forward in its place,
        // and takes its lock back once it is let go.
        DebugLog::Write(QStringLiteral("Another instance of tavrin (process %1), started later, ran on this profile beside this "
                                       "one; it hands over to this one and ends")
                            .arg(other));
        emit activationRequested({});
        return;
    }
    const QString why = QStringLiteral("Another instance of tavrin (process %1), started before this one, holds this profile; "
                                       "this one handed over to it and ends")
                            .arg(other);
    DebugLog::Write(why);
    LetGo();
    emit superseded(why);
}

void SingleInstance::NotePutBack(const QString& what)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    ++mPutBack;
    if (mPutBack > 1 && now - mPutBackNotedAt < kPutBackNoteMs)
        return;
    DebugLog::Write(mPutBack == 1 ? QStringLiteral("The instance's %1 taken away from its name; put back").arg(what)
                                  : QStringLiteral("The instance's %1 taken away from its name again; put back (%2 times in all)")
                                        .arg(what)
                                        .arg(mPutBack));
    mPutBackNotedAt = now;
}

void SingleInstance::Accept()
{
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
        // Only a process of this user's hands us anything: a socket another user could reach (a
        // folder swapped under us) must not let him drive this instance.
        uid_t user = 0;
        qint64 pid = 0;
        if (!InstanceChannel::PeerUser(socket->socketDescriptor(), &user, &pid) || user != ::geteuid()) {
            DebugLog::Write(QStringLiteral("A process of another user (user id %1) asked at %2; not heard")
                                .arg(qint64(user))
                                .arg(QDir::toNativeSeparators(mSocketPath)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setProperty("peer", pid);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Heard(socket); });
        // A start that never says "go" (stopped, or gone without closing) is not kept for ever.
        QTimer::singleShot(kHeardMs, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::Heard(QLocalSocket* socket)
{
    const QVariant asked = socket->property("arguments");
    if (!asked.isValid()) {
        QDataStream in(socket);
        in.startTransaction();
        QStringList arguments;
        in >> arguments;
        if (!in.commitTransaction())
            return;
        if (InstanceChannel::IsMeeting(arguments)) {
            // Another instance that cannot keep its lock for ours: the later of the two ends. The
            // word counts only from a process proved to run this very program: any other program
            // of the user's could say it.
            const qint64 other = socket->property("peer").toLongLong();
            if (other <= 0 || !ProcessProgram::RunsOwnProgram(other)) {
                DebugLog::Write(QStringLiteral("Process %1, which does not run tavrin, asked this instance to meet; not heard")
                                    .arg(other));
                socket->abort();
                return;
            }
            // (One that has stepped aside already ends whoever asks.)
            const bool later = mEnded || (other > 0 && InstanceChannel::StartedBefore(other));
            socket->write(later ? InstanceChannel::kEnd : InstanceChannel::kStay);
            socket->flush();
            Met(other, later);
            return;
        }
        const std::optional<QStringList> given = InstanceChannel::ArgumentsOf(arguments);
        if (!given) {
            socket->abort();
            return;
        }
        // A start found this instance by its path, maybe after a change no watch told of: the path
        // is looked at again now (and watched where it goes now), and the folder it reaches claimed.
        if (mProfileWatch)
            mProfileWatch->Watch();
        if (mPace && !mPace->Waiting())
            Mend();
        socket->setProperty("arguments", *given);
        // Willing; it comes forward once the start says it still waits.
        socket->write(InstanceChannel::kOk);
        socket->flush();
    }
    if (socket->bytesAvailable() < 2)
        return;
    const QByteArray word = socket->read(2);
    if (word == InstanceChannel::kGo && !mEnded)
        emit activationRequested(socket->property("arguments").toStringList());
    socket->disconnectFromServer();
}

} // namespace tavrin::platform
