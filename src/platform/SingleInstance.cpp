#include "platform/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/InstanceLock.h"
#include "platform/KeptFolder.h"
#include "platform/OwnFolders.h"
#include "platform/OutsideText.h"
#include "platform/ProgramPathCheck.h"
#include "platform/RetryPace.h"
#include "platform/StateWatch.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// A start looks at the lock again this often while it waits for a live holder.
constexpr int kLookMs = 100;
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
// Names tried for the socket's folder in the temporary folder before a random one.
constexpr int kFallbackFolderNames = 8;

// A folder that only we can enter: a real folder (not a link to one), ours, 0700. Another user who
// made the folder first could swap our socket for theirs and receive a later start's arguments.
bool IsPrivateFolder(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

// The folder itself when it is private, or made private when we can make it; else empty.
QString TakePrivateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        // Made just now by us, in a folder where nobody can rename ours: the mode the umask took
        // away is given back.
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return IsPrivateFolder(path) ? path : QString();
}

// Whether a socket can be made and reached at path: the system keeps its path in a fixed room
// (108 bytes on Linux, 104 elsewhere) with its terminating zero, and Qt keeps one byte more where
// a name may be abstract. A long temporary folder (a sandboxed session's) leaves too little of it.
bool FitsSocket(const QString& path)
{
    return QFile::encodeName(path).size() + 2 <= qsizetype(sizeof(sockaddr_un{}.sun_path));
}

// The socket's name away from the profile, made from the profile's path: every start on the
// profile finds the same one.
QString SocketName(const QString& profileFolder)
{
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(profileFolder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tavrin-") + QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".sock");
}

// A private folder for the socket named name: the runtime folder's, else one of ours in the
// temporary folder, else, where that folder cannot serve (missing, not ours alone, not writable,
// its path too long for a socket), in /tmp. Every folder the socket is made in, at a start or at
// a mend, is found here.
QString PrivateFolder(const QString& runtimeFolder, const QString& name, QString* madeFolder)
{
    QString base = runtimeFolder;
    if (base.isEmpty())
        base = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!base.isEmpty() && IsPrivateFolder(base) && FitsSocket(QDir(base).filePath(name)))
        return base;
    // The shared temporary folder, where anybody can make any name first: the first of a fixed
    // row of names that is (or can be made) ours and private, so every start of this user finds
    // the same one; past the row, a fresh folder of a random name, which the lock names for a
    // later start and which goes when this start ends. In a temporary folder that others can write
    // and that is not sticky, anybody can rename our folder away and put his own in its place.
    QStringList temporaries{QDir::tempPath()};
    if (temporaries.first() != QLatin1String("/tmp"))
        temporaries << QStringLiteral("/tmp");
    for (const QString& temporary : temporaries) {
        // One that cannot serve (missing, not ours alone, not writable) leaves /tmp to try.
        const QString unsafe = ProgramPathCheck::SharedFolderRefusal(temporary);
        if (!unsafe.isEmpty()) {
            DebugLog::Write(QStringLiteral("No folder for the instance socket is made in the temporary folder: %1").arg(unsafe));
            continue;
        }
        const QString stem = QDir(temporary).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
        // The longest of the names below; a folder the socket cannot be made in is no use.
        if (!FitsSocket(stem + QStringLiteral(".XXXXXX/") + name)) {
            DebugLog::Write(QStringLiteral("No folder for the instance socket in %1: its path is too long for a socket").arg(temporary));
            continue;
        }
        for (int i = 0; i < kFallbackFolderNames; ++i) {
            const QString folder = TakePrivateFolder(i == 0 ? stem : stem + QLatin1Char('.') + QString::number(i));
            if (!folder.isEmpty())
                return folder;
        }
        QByteArray made = QFile::encodeName(stem + QStringLiteral(".XXXXXX"));
        if (::mkdtemp(made.data())) {
            *madeFolder = QFile::decodeName(made);
            return *madeFolder;
        }
        DebugLog::Write(QStringLiteral("No folder for the instance socket can be made in %1: %2")
                            .arg(temporary, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return {};
}

} // namespace

SingleInstance::SingleInstance(const QString& profileFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent)
    , mProfileFolder(profileFolder)
    , mRuntimeFolder(runtimeFolder)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(runtimeFolder);
#else
    // The lock lives in the profile itself, so every start on that profile sees it, whatever
    // runtime folder its session has.
    mLockPath = QDir(profileFolder).filePath(QStringLiteral("tavrin-instance.lock"));
    mLock = std::make_unique<InstanceLock>(mLockPath);
    // The socket beside it when the path is short enough (socket paths are limited to about a
    // hundred bytes), else in the private runtime folder under a name made from the profile.
    const QString besideLock = QDir(profileFolder).filePath(QStringLiteral("tavrin-instance.sock"));
    mBeside = FitsSocket(besideLock);
    if (mBeside) {
        mSocketPath = besideLock;
    } else {
        const QString name = SocketName(profileFolder);
        const QString folder = PrivateFolder(runtimeFolder, name, &mMadeFolder);
        if (!folder.isEmpty())
            mSocketPath = QDir(folder).filePath(name);
    }
#endif
}

SingleInstance::~SingleInstance()
{
    CloseServer();
    // The lock goes before the folder of a random name, which nobody finds once the lock is gone.
    mLock.reset();
    if (!mMadeFolder.isEmpty())
        ::rmdir(QFile::encodeName(mMadeFolder).constData());
}

bool SingleInstance::Claim(const QStringList& arguments)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(arguments);
    return true;
#else
    // Another user who made the folder (or can write it) could swap our socket for his own and
    // receive a later start's arguments: nothing is made in it.
    mRefusal = OwnFolders::Take(mProfileFolder);
    if (!mRefusal.isEmpty())
        return false;
    // The whole wait for a live holder: what holds at its end is what the user is told.
    const QDeadlineTimer deadline(kWaitMs);
    QString stranger;
    bool letGoNoted = false;
    for (;;) {
        // A live instance answers where it listens whatever became of its lock (removed or
        // replaced under it): asked before the lock is trusted, so no second instance starts
        // beside it. Where the lock names (read again each time: it may not listen yet), then
        // where this start would.
        const QString named = InstanceLock::SocketNamedIn(mLockPath);
        Answer namedAnswer = Answer::Nobody;
        mAskFailure = QStringLiteral("it names no place where it listens");
        const QStringList places = QStringList{named, mSocketPath};
        for (qsizetype i = 0; i < places.size(); ++i) {
            const QString& at = places.at(i);
            if (at.isEmpty() || (i > 0 && at == named))
                continue;
            const Answer answer = AskAt(at, arguments, deadline);
            if (answer == Answer::Taken)
                return false;
            if (answer == Answer::Stranger)
                stranger = mAskFailure;
            if (answer == Answer::Silent) {
                // Alive to the end of the wait, and silent all along.
                const QString shownAt = OutsideText::Path(QDir::toNativeSeparators(at));
                Refuse(mAnswerer > 0 ? QStringLiteral("process %1, listening at %2").arg(mAnswerer).arg(shownAt)
                                     : QStringLiteral("a process listening at %1").arg(shownAt));
                return false;
            }
            if (i == 0)
                namedAnswer = answer;
        }
        const InstanceLock::Outcome outcome = mLock->Take();
        if (!mLock->Note().isEmpty())
            Note(mLock->Note());
        if (outcome == InstanceLock::Outcome::Taken) {
            if (mSocketPath.isEmpty())
                Note(QStringLiteral("No private folder for the instance socket; a later start cannot reach this one"));
            else if (Listen())
                mLock->NameSocket(mSocketPath);
            else
                // Still the first instance; a later start then cannot reach us and says so.
                Note(QStringLiteral("Cannot listen at %1: %2").arg(QDir::toNativeSeparators(mSocketPath), mServer->errorString()));
            Keep();
            return true;
        }
        if (outcome == InstanceLock::Outcome::Failed) {
            // No lock can be made at all (a profile that cannot be written, a full disk): there is no
            // first instance to hand over to, and ending without a word helps nobody. Run unguarded.
            Note(QStringLiteral("Single instance not enforced: the lock %1 cannot be made (%2)")
                     .arg(QDir::toNativeSeparators(mLockPath), mLock->Error()));
            return true;
        }
        // The superuser's process holds the profile (a start through sudo that kept the home): it
        // hears no start of this user's, and none runs beside it.
        if (mLock->HolderIsSuperuser()) {
            mRefusal = QStringLiteral("A process of the superuser holds this profile (%1): tavrin does not run beside it, and it "
                                      "takes nothing from a start of this user's. Quit it, then start tavrin again.")
                           .arg(mLock->Holder());
            Note(mRefusal);
            return false;
        }
        if (mLock->HolderLetGo() && !letGoNoted) {
            Note(QStringLiteral("The lock %1 is a copy that names %2, which runs but holds it no longer (its profile put back "
                                "from a copy?): not taken; asked until it has put its lock back")
                     .arg(QDir::toNativeSeparators(mLockPath), mLock->Holder()));
            letGoNoted = true;
        }
        // The holder itself listened where its lock names, and does no longer: it cannot be
        // reached. (Unless it lost its lock's name to a copy: the copy names a socket that is a
        // copy too, until the holder has put both back.) Else, at the end of the wait, the holder
        // as it is judged now is named to the user; running beside it would make two on one
        // profile.
        const bool unreachable = !mLock->HolderLetGo() && !named.isEmpty() && namedAnswer == Answer::Nobody;
        if (unreachable || deadline.hasExpired()) {
            // Another user's listener, met first, says more than what is left of it now.
            if (!stranger.isEmpty())
                mAskFailure = stranger;
            Refuse(mLock->Holder());
            return false;
        }
        QThread::msleep(kLookMs);
    }
#endif
}

void SingleInstance::Refuse(const QString& holder)
{
    mRefusal = QStringLiteral("Another instance of tavrin holds this profile (%1) but cannot be brought forward: %2. Quit "
                              "it, then start tavrin again.")
                   .arg(holder, mAskFailure);
    Note(mRefusal);
}

void SingleInstance::Note(const QString& text)
{
    DebugLog::Write(text);
    mNotes << text;
}

bool SingleInstance::Listen()
{
    // A socket left by an instance that ended without cleaning up, or a copy put back (dead).
    QLocalServer::removeServer(mSocketPath);
    if (!mServer) {
        mServer = new QLocalServer(this);
        mServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(mServer, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    }
    if (!mServer->listen(mSocketPath))
        return false;
    struct stat at {};
    if (::lstat(QFile::encodeName(mSocketPath).constData(), &at) == 0) {
        mSocketDevice = quint64(at.st_dev);
        mSocketInode = quint64(at.st_ino);
    }
    return true;
}

std::unique_ptr<StateWatch> SingleInstance::MakeWatch(const QString& folder, const QList<QByteArray>& names)
{
    auto made = std::make_unique<StateWatch>(folder, names);
    // The watch's wake-ups are coalesced already; while a failed mend waits for its next try,
    // nothing brings one sooner.
    connect(made.get(), &StateWatch::changed, this, [this] {
        if (!mPace->Waiting())
            Mend();
    });
    connect(made.get(), &StateWatch::noted, this, [folder](const QString& why) {
        DebugLog::Write(why.isEmpty() ? QStringLiteral("the folder %1 is watched again").arg(folder) : why);
    });
    made->Watch();
    return made;
}

void SingleInstance::Keep()
{
    if (!mLock->IsTaken())
        return;
    QList<QByteArray> names{QFile::encodeName(QFileInfo(mLockPath).fileName())};
    if (mBeside && !mSocketPath.isEmpty())
        names << QFile::encodeName(QFileInfo(mSocketPath).fileName());
    mPace = std::make_unique<RetryPace>(kFirstRetryMs, kMostRetryMs);
    connect(mPace.get(), &RetryPace::due, this, &SingleInstance::Mend);
    mWatch = MakeWatch(QFileInfo(mLockPath).absolutePath(), names);
    if (!mSocketPath.isEmpty() && !mBeside)
        mSocketWatch = MakeWatch(QFileInfo(mSocketPath).absolutePath(), {QFile::encodeName(QFileInfo(mSocketPath).fileName())});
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
    // The profile's folder and the lock's name, as the keeper mends its own: the folder made
    // again when it was removed whole (not while the folder above it is gone too: its return is
    // watched for), one others can change refused; a link of ours at its name is followed, as a
    // start follows it (the user may keep the profile elsewhere).
    const KeptFolder::Mended mended = KeptFolder::Mend(QFileInfo(mLockPath).absolutePath(), *mLock, KeptFolder::Link::Followed);
    if (mended.folder.fd >= 0)
        ::close(mended.folder.fd);
    // On the folders now at their paths (a profile put back, or made again, is another folder).
    mWatch->Watch();
    if (mSocketWatch)
        mSocketWatch->Watch();
    if (mended.parentGone)
        return;
    if (!mended.folder.replaced.isEmpty())
        DebugLog::Write(mended.folder.replaced);
    QString blocked = mended.folder.refusal.isEmpty() ? mended.folder.error : mended.folder.refusal;
    if (blocked.isEmpty())
        blocked = mended.blocked;
    // Another instance took the profile meanwhile (while this one was stopped, or its folder
    // gone): of the two, one goes on.
    if (mended.held && !mLock->HolderIsSuperuser())
        Meet();
    bool socketBack = false;
    // (A socket that could not be made at the start is not tried for again.)
    if (blocked.isEmpty() && mServer && mSocketInode != 0 && !SocketAtItsName()) {
        blocked = ListenAgain();
        socketBack = blocked.isEmpty();
    }
    // A lock taken again says afresh where this instance listens.
    if (mended.lockBack && mServer && mServer->isListening())
        mLock->NameSocket(mSocketPath);
    if (blocked != mBlocked) {
        DebugLog::Write(blocked.isEmpty()
                            ? QStringLiteral("The instance lock %1 and its socket are kept again").arg(QDir::toNativeSeparators(mLockPath))
                            : QStringLiteral("Cannot keep the instance lock %1 and its socket: %2; trying again until it can")
                                  .arg(QDir::toNativeSeparators(mLockPath), blocked));
        mBlocked = blocked;
    }
    if (mended.lockBack || socketBack)
        NotePutBack(mended.lockBack && socketBack ? QStringLiteral("lock and socket")
                    : mended.lockBack             ? QStringLiteral("lock")
                                                  : QStringLiteral("socket"));
    if (blocked.isEmpty())
        mPace->Succeeded();
    else
        mPace->Failed();
}

QString SingleInstance::ListenAgain()
{
    CloseServer();
    bool moved = false;
    // Beside the lock, the socket's folder is the profile's, judged with it. Elsewhere it is
    // judged as at a start, whatever stands at its name now (removed by a cleaner, a link or
    // another user's folder put there): the first private folder of the row again, made again
    // when it is missing.
    if (!mBeside && !IsPrivateFolder(QFileInfo(mSocketPath).path())) {
        const QString name = QFileInfo(mSocketPath).fileName();
        QString made;
        const QString folder = PrivateFolder(mRuntimeFolder, name, &made);
        if (folder.isEmpty())
            return QStringLiteral("no private folder for its socket can be had");
        const QString path = QDir(folder).filePath(name);
        if (!made.isEmpty() || path != mSocketPath) {
            if (!mMadeFolder.isEmpty() && mMadeFolder != made)
                ::rmdir(QFile::encodeName(mMadeFolder).constData());
            mMadeFolder = made;
        }
        if (path != mSocketPath) {
            DebugLog::Write(QStringLiteral("The instance socket's folder %1 is not ours alone now; it listens at %2")
                                .arg(QDir::toNativeSeparators(QFileInfo(mSocketPath).path()), QDir::toNativeSeparators(path)));
            mSocketPath = path;
            mSocketWatch = MakeWatch(folder, {QFile::encodeName(name)});
            moved = true;
        }
    }
    if (!Listen())
        return QStringLiteral("its socket %1 cannot be made again: %2").arg(QDir::toNativeSeparators(mSocketPath), mServer->errorString());
    // A later start asks where the lock names last.
    if (moved)
        mLock->NameSocket(mSocketPath);
    return {};
}

void SingleInstance::Meet()
{
    if (mMeeting)
        return;
    const QString at = InstanceLock::SocketNamedIn(mLockPath);
    // Not named yet (the other is starting): the next try asks.
    if (at.isEmpty())
        return;
    auto* socket = new QLocalSocket(this);
    mMeeting = socket;
    auto answered = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::connected, this, [socket] {
        uid_t user = 0;
        qint64 pid = 0;
        // Only a process of ours is met, and never this one.
        if (!InstanceChannel::PeerUser(socket->socketDescriptor(), &user, &pid) || user != ::geteuid()
            || pid == QCoreApplication::applicationPid()) {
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
            MeetAnswered(other, word);
        }
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    // Bounded: a stopped other is asked again at the mend's pace.
    QTimer::singleShot(kMeetMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    socket->connectToServer(at);
}

void SingleInstance::MeetAnswered(qint64 other, const QByteArray& word)
{
    if (mEnded)
        return;
    if (word == InstanceChannel::kEnd) {
        // The other started later: it hands over and ends; this one comes forward in its place,
        // and takes its lock back once it is let go.
        DebugLog::Write(QStringLiteral("Another instance of tavrin (process %1), started later, ran on this profile beside this "
                                       "one; it handed over to this one and ends")
                            .arg(other));
        emit activationRequested({});
    } else if (word == InstanceChannel::kStay) {
        StepAside(QStringLiteral("Another instance of tavrin (process %1), started before this one, holds this profile; "
                                 "this one handed over to it and ends")
                      .arg(other));
    }
}

void SingleInstance::StepAside(const QString& why)
{
    DebugLog::Write(why);
    mEnded = true;
    if (mPace)
        mPace->Stop();
    mWatch.reset();
    mSocketWatch.reset();
    // The socket goes (its name only while it is still ours: the other may listen there now), and
    // the lock as the file held: the other takes both at once.
    CloseServer();
    mLock.reset();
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
            // Another instance that cannot keep its lock for ours: the later of the two ends.
            const qint64 other = socket->property("peer").toLongLong();
            // (One that has stepped aside already ends whoever asks.)
            const bool later = mEnded || (other > 0 && InstanceChannel::StartedBefore(other));
            socket->write(later ? InstanceChannel::kEnd : InstanceChannel::kStay);
            socket->flush();
            if (later && !mEnded) {
                StepAside(QStringLiteral("Another instance of tavrin (process %1), started before this one, runs on this "
                                         "profile; this one handed over to it and ends")
                              .arg(other));
            } else if (!later) {
                DebugLog::Write(QStringLiteral("Another instance of tavrin (process %1), started later, ran on this profile "
                                               "beside this one; it hands over to this one and ends")
                                    .arg(other));
                emit activationRequested({});
            }
            return;
        }
        socket->setProperty("arguments", arguments);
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

SingleInstance::Answer SingleInstance::AskAt(const QString& at, const QStringList& arguments, const QDeadlineTimer& deadline)
{
    const InstanceChannel::Asked asked = InstanceChannel::Ask(at, arguments, deadline);
    mAskFailure = asked.failure;
    mAnswerer = asked.answerer;
    return asked.answer;
}

} // namespace tavrin::platform
