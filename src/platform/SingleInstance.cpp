#include "platform/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/InstanceLock.h"
#include "platform/OwnFolders.h"
#include "platform/ProgramPathCheck.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// A first instance that has just taken the lock may not listen yet.
constexpr int kFirstInstanceWaitMs = 5000;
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

QString PrivateFolder(const QString& runtimeFolder, QString* madeFolder)
{
    QString base = runtimeFolder;
    if (base.isEmpty())
        base = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!base.isEmpty() && IsPrivateFolder(base))
        return base;
    // The shared temporary folder, where anybody can make any name first: the first of a fixed
    // row of names that is (or can be made) ours and private, so every start of this user finds
    // the same one; past the row, a fresh folder of a random name, which the lock names for a
    // later start and which goes when this start ends. In a temporary folder that others can write
    // and that is not sticky, anybody can rename our folder away and put his own in its place.
    const QString unsafe = ProgramPathCheck::SharedFolderRefusal(QDir::tempPath());
    if (!unsafe.isEmpty()) {
        DebugLog::Write(QStringLiteral("No folder for the instance socket is made in the temporary folder: %1").arg(unsafe));
        return {};
    }
    const QString stem = QDir::temp().filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
    for (int i = 0; i < kFallbackFolderNames; ++i) {
        const QString folder = TakePrivateFolder(i == 0 ? stem : stem + QLatin1Char('.') + QString::number(i));
        if (!folder.isEmpty())
            return folder;
    }
    QByteArray name = QFile::encodeName(stem + QStringLiteral(".XXXXXX"));
    if (!::mkdtemp(name.data()))
        return {};
    *madeFolder = QFile::decodeName(name);
    return *madeFolder;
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
    if (QFile::encodeName(besideLock).size() < 100) {
        mSocketPath = besideLock;
    } else {
        const QString folder = PrivateFolder(runtimeFolder, &mMadeFolder);
        const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(profileFolder).toUtf8(), QCryptographicHash::Sha256);
        if (!folder.isEmpty())
            mSocketPath = QDir(folder).filePath(QStringLiteral("tavrin-") + QString::fromLatin1(digest.toHex().left(16))
                                                 + QStringLiteral(".sock"));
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
            Refuse(mAnswerer > 0 ? QStringLiteral("process %1, listening at %2").arg(mAnswerer).arg(QDir::toNativeSeparators(at))
                                 : QStringLiteral("a process listening at %1").arg(QDir::toNativeSeparators(at)));
            return false;
        }
    }
    const InstanceLock::Outcome outcome = mLock->Take();
    if (!mLock->Note().isEmpty())
        Note(mLock->Note());
    if (outcome == InstanceLock::Outcome::Taken)
        return Listen();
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
    // Another live instance holds the profile: hand over to it. One that cannot be reached is
    // named to the user; running beside it would make two on one profile.
    if (AskFirstInstance(arguments))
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
    if (mSocketPath.isEmpty()) {
        Note(QStringLiteral("No private folder for the instance socket; a later start cannot reach this one"));
        return true;
    }
    // A socket left by an instance that ended without cleaning up.
    QLocalServer::removeServer(mSocketPath);
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(mSocketPath)) {
        // Still the first instance; a later start then cannot reach us and says so.
        Note(QStringLiteral("Cannot listen at %1: %2").arg(QDir::toNativeSeparators(mSocketPath), mServer->errorString()));
        return true;
    }
    mLock->NameSocket(mSocketPath);
    connect(mServer, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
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

bool SingleInstance::AskFirstInstance(const QStringList& arguments)
{
    QDeadlineTimer deadline(kFirstInstanceWaitMs);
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
        // Named in the lock, the holder did listen there: it does no longer.
        if (answer != Answer::Nobody || named)
            return answer == Answer::Taken;
        QThread::msleep(100);
    }
    return false;
}

SingleInstance::Answer SingleInstance::AskAt(const QString& at, const QStringList& arguments)
{
    const QString shownAt = QDir::toNativeSeparators(at);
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
