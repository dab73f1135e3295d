#include "platform/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/InstanceLock.h"
#include "platform/OwnFolders.h"
#include "platform/OutsideText.h"
#include "platform/ProgramPathCheck.h"
#include "platform/RetryPace.h"
#include "platform/StateWatch.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// A first instance that has just taken the lock may not listen yet.
constexpr int kFirstInstanceWaitMs = 5000;
// A first instance whose lock's name a copy took (a restore) puts its names back within a look
// or two of its watch; a busy machine may take much longer.
constexpr int kLetGoWaitMs = 12000;
// The pace of a mend that fails (the lock's name held by a start that is looking at it).
constexpr int kFirstRetryMs = 200;
constexpr int kMostRetryMs = 500;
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

// A private folder for the socket named name: the runtime folder's, else one of ours in the
// temporary folder, else, where that folder's path is too long for a socket, in /tmp.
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
        const QString unsafe = ProgramPathCheck::SharedFolderRefusal(temporary);
        if (!unsafe.isEmpty()) {
            DebugLog::Write(QStringLiteral("No folder for the instance socket is made in the temporary folder: %1").arg(unsafe));
            return {};
        }
        const QString stem = QDir(temporary).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
        // The longest of the names below; a folder the socket cannot be made in is no use.
        if (!FitsSocket(stem + QStringLiteral(".XXXXXX/") + name))
            continue;
        for (int i = 0; i < kFallbackFolderNames; ++i) {
            const QString folder = TakePrivateFolder(i == 0 ? stem : stem + QLatin1Char('.') + QString::number(i));
            if (!folder.isEmpty())
                return folder;
        }
        QByteArray made = QFile::encodeName(stem + QStringLiteral(".XXXXXX"));
        if (!::mkdtemp(made.data()))
            return {};
        *madeFolder = QFile::decodeName(made);
        return *madeFolder;
    }
    DebugLog::Write(QStringLiteral("No folder for the instance socket: the temporary folder's path is too long for a socket"));
    return {};
}

// The user and the process at the other end of a local socket (the process 0 where not told).
bool PeerUser(qintptr descriptor, uid_t* user, qint64* pid = nullptr)
{
    if (descriptor < 0)
        return false;
#if defined(SO_PEERCRED)
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    *user = credentials.uid;
    if (pid)
        *pid = credentials.pid;
    return true;
#else
    gid_t group = 0;
    if (pid)
        *pid = 0;
    return ::getpeereid(int(descriptor), user, &group) == 0;
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString& profileFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent)
    , mProfileFolder(profileFolder)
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
    if (FitsSocket(besideLock)) {
        mSocketPath = besideLock;
    } else {
        const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(profileFolder).toUtf8(), QCryptographicHash::Sha256);
        const QString name = QStringLiteral("tavrin-") + QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".sock");
        const QString folder = PrivateFolder(runtimeFolder, name, &mMadeFolder);
        if (!folder.isEmpty())
            mSocketPath = QDir(folder).filePath(name);
    }
#endif
}

SingleInstance::~SingleInstance()
{
    if (mServer)
        mServer->close();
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
    // A live instance answers where it listens whatever became of its lock (removed or replaced
    // under it): asked before the lock is trusted, so no second instance starts beside it.
    QString stranger;
    for (const QString& at : {InstanceLock::SocketNamedIn(mLockPath), mSocketPath}) {
        const Answer answer = at.isEmpty() ? Answer::Nobody : AskAt(at, arguments);
        if (answer == Answer::Taken)
            return false;
        if (answer == Answer::Stranger)
            stranger = mAskFailure;
        if (answer == Answer::Silent) {
            const QString shownAt = OutsideText::Path(QDir::toNativeSeparators(at));
            Refuse(mAnswerer > 0 ? QStringLiteral("process %1, listening at %2").arg(mAnswerer).arg(shownAt)
                                 : QStringLiteral("a process listening at %1").arg(shownAt));
            return false;
        }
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
    if (mLock->HolderLetGo())
        Note(QStringLiteral("The lock %1 is a copy that names %2, which runs but holds it no longer (its profile put back "
                            "from a copy?): not taken; asked until it has put its lock back")
                 .arg(QDir::toNativeSeparators(mLockPath), mLock->Holder()));
    // Another live instance holds the profile: hand over to it. One that cannot be reached is
    // named to the user; running beside it would make two on one profile.
    if (AskFirstInstance(arguments, mLock->HolderLetGo()))
        return false;
    // Another user's listener, met first, says more than what is left of it now.
    if (!stranger.isEmpty())
        mAskFailure = stranger;
    Refuse(mLock->Holder());
    return false;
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

void SingleInstance::Keep()
{
    if (!mLock->IsTaken())
        return;
    QList<QByteArray> names{QFile::encodeName(QFileInfo(mLockPath).fileName())};
    const QString socketFolder = QFileInfo(mSocketPath).absolutePath();
    const bool beside = !mSocketPath.isEmpty() && QDir::cleanPath(socketFolder) == QDir::cleanPath(QFileInfo(mLockPath).absolutePath());
    if (beside)
        names << QFile::encodeName(QFileInfo(mSocketPath).fileName());
    mPace = std::make_unique<RetryPace>(kFirstRetryMs, kMostRetryMs);
    connect(mPace.get(), &RetryPace::due, this, &SingleInstance::Mend);
    // The watch's wake-ups are coalesced already; while a failed mend waits for its next try,
    // nothing brings one sooner.
    auto watch = [this](const QString& folder, const QList<QByteArray>& kept) {
        auto made = std::make_unique<StateWatch>(folder, kept);
        connect(made.get(), &StateWatch::changed, this, [this] {
            if (!mPace->Waiting())
                Mend();
        });
        connect(made.get(), &StateWatch::noted, this, [folder](const QString& why) {
            DebugLog::Write(why.isEmpty() ? QStringLiteral("the folder %1 is watched again").arg(folder) : why);
        });
        made->Watch();
        return made;
    };
    mWatch = watch(QFileInfo(mLockPath).absolutePath(), names);
    if (!mSocketPath.isEmpty() && !beside)
        mSocketWatch = watch(socketFolder, {QFile::encodeName(QFileInfo(mSocketPath).fileName())});
}

bool SingleInstance::SocketAtItsName() const
{
    struct stat at {};
    return ::lstat(QFile::encodeName(mSocketPath).constData(), &at) == 0 && S_ISSOCK(at.st_mode)
           && quint64(at.st_dev) == mSocketDevice && quint64(at.st_ino) == mSocketInode;
}

void SingleInstance::Mend()
{
    // The profile gone whole is not made again here: its return is watched for.
    if (!QFileInfo(QFileInfo(mLockPath).absolutePath()).isDir()) {
        mWatch->Watch();
        return;
    }
    const int held = mLock->Descriptor();
    const InstanceLock::Outcome renewed = mLock->Renew();
    // On the folders now at their paths (a profile put back is another folder).
    mWatch->Watch();
    if (mSocketWatch)
        mSocketWatch->Watch();
    QString blocked;
    if (renewed == InstanceLock::Outcome::Held)
        blocked = QStringLiteral("its name is held by %1").arg(mLock->Holder());
    else if (renewed == InstanceLock::Outcome::Failed)
        blocked = mLock->Error();
    const bool lockBack = renewed == InstanceLock::Outcome::Taken && mLock->Descriptor() != held;
    bool socketBack = false;
    // (A socket that could not be made at the start is not tried for again.)
    if (blocked.isEmpty() && mServer && mSocketInode != 0 && !SocketAtItsName()) {
        mServer->close();
        // Its private folder in the temporary folder removed: made again, private.
        const QString folder = QFileInfo(mSocketPath).absolutePath();
        if (!QFileInfo(folder).isDir())
            TakePrivateFolder(folder);
        socketBack = Listen();
        if (!socketBack)
            blocked = QStringLiteral("its socket %1 cannot be made again: %2")
                          .arg(QDir::toNativeSeparators(mSocketPath), mServer->errorString());
    }
    // A lock taken again says afresh where this instance listens.
    if (lockBack && mServer && mServer->isListening())
        mLock->NameSocket(mSocketPath);
    if (blocked != mBlocked) {
        DebugLog::Write(blocked.isEmpty()
                            ? QStringLiteral("The instance lock %1 and its socket are kept again").arg(QDir::toNativeSeparators(mLockPath))
                            : QStringLiteral("Cannot keep the instance lock %1 and its socket: %2; trying again until it can")
                                  .arg(QDir::toNativeSeparators(mLockPath), blocked));
        mBlocked = blocked;
    }
    if (lockBack || socketBack)
        NotePutBack(lockBack && socketBack ? QStringLiteral("lock and socket") : lockBack ? QStringLiteral("lock") : QStringLiteral("socket"));
    if (blocked.isEmpty())
        mPace->Succeeded();
    else
        mPace->Failed();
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
        // Only a start of this user's hands us anything: a socket another user could reach (a
        // folder swapped under us) must not let him drive this instance.
        uid_t user = 0;
        if (!PeerUser(socket->socketDescriptor(), &user) || user != ::geteuid()) {
            DebugLog::Write(QStringLiteral("A process of another user (user id %1) asked at %2; not heard")
                                .arg(qint64(user))
                                .arg(QDir::toNativeSeparators(mSocketPath)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            QStringList arguments;
            in >> arguments;
            if (!in.commitTransaction())
                return;
            socket->write("ok");
            socket->flush();
            emit activationRequested(arguments);
        });
    }
}

bool SingleInstance::AskFirstInstance(const QStringList& arguments, bool holderLetGo)
{
    QDeadlineTimer deadline(holderLetGo ? kLetGoWaitMs : kFirstInstanceWaitMs);
    mAskFailure = QStringLiteral("it names no place where it listens");
    while (!deadline.hasExpired()) {
        // Where the holder says it listens (read again each time: it may not listen yet), else
        // where this start would.
        QString at = InstanceLock::SocketNamedIn(mLockPath);
        const bool named = !at.isEmpty();
        if (!named)
            at = mSocketPath;
        if (at.isEmpty()) {
            QThread::msleep(100);
            continue;
        }
        const Answer answer = AskAt(at, arguments);
        // Named in the lock, the holder did listen there: it does no longer. (Unless it lost its
        // lock's name to a copy: the copy names a socket that is a copy too, until the holder
        // has put both back.)
        if (answer != Answer::Nobody || (named && !holderLetGo))
            return answer == Answer::Taken;
        QThread::msleep(100);
    }
    return false;
}

SingleInstance::Answer SingleInstance::AskAt(const QString& at, const QStringList& arguments)
{
    // Named by the lock's record, which is outside text.
    const QString shownAt = OutsideText::Path(QDir::toNativeSeparators(at));
    QLocalSocket socket;
    socket.connectToServer(at);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        mAskFailure = QStringLiteral("nothing answers at %1 (%2)").arg(shownAt, socket.errorString());
        return Answer::Nobody;
    }
    // The arguments (a sign-in token among them) go to nobody but a process of our own user.
    uid_t user = 0;
    mAnswerer = 0;
    if (!PeerUser(socket.socketDescriptor(), &user, &mAnswerer) || user != ::geteuid()) {
        mAskFailure = QStringLiteral("the socket %1 belongs to a process of another user (user id %2), which is not told "
                                     "anything")
                          .arg(shownAt)
                          .arg(qint64(user));
        socket.abort();
        return Answer::Stranger;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << arguments;
    socket.write(message);
    mAskFailure = QStringLiteral("it did not answer at %1").arg(shownAt);
    // Start-up, before any event loop runs: a short blocking wait is all there is to wait.
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return Answer::Silent;
    QByteArray answer;
    while (answer.size() < 2 && socket.waitForReadyRead(kConnectTimeoutMs))
        answer += socket.readAll();
    return answer.startsWith("ok") ? Answer::Taken : Answer::Silent;
}

} // namespace tavrin::platform
