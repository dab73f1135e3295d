#include "platform/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstdlib>

#include <signal.h>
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

QString PrivateFolder(const QString& runtimeFolder)
{
    QString base = runtimeFolder;
    if (base.isEmpty())
        base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!base.isEmpty() && IsPrivateFolder(base))
        return base;
    // The shared temporary folder, where anybody can make any name first: the first of a fixed
    // row of names that is (or can be made) ours and private, so every start of this user finds
    // the same one; past the row, a fresh folder of a random name (a later start then cannot
    // reach this one, and runs on by itself).
    const QString stem = QDir::temp().filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
    for (int i = 0; i < kFallbackFolderNames; ++i) {
        const QString folder = TakePrivateFolder(i == 0 ? stem : stem + QLatin1Char('.') + QString::number(i));
        if (!folder.isEmpty())
            return folder;
    }
    QByteArray name = QFile::encodeName(stem + QStringLiteral(".XXXXXX"));
    if (::mkdtemp(name.data()))
        return QFile::decodeName(name);
    return {};
}

} // namespace

SingleInstance::SingleInstance(const QString& profileFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(profileFolder);
    Q_UNUSED(runtimeFolder);
#else
    // The lock lives in the profile itself, so every start on that profile sees it, whatever
    // runtime folder its session has.
    PrivateFiles::MakeFolder(profileFolder);
    mLockPath = QDir(profileFolder).filePath(QStringLiteral("tavrin-instance.lock"));
    mLock = std::make_unique<QLockFile>(mLockPath);
    // The socket beside it when the path is short enough (socket paths are limited to about a
    // hundred bytes), else in the private runtime folder under a name made from the profile.
    const QString besideLock = QDir(profileFolder).filePath(QStringLiteral("tavrin-instance.sock"));
    if (QFile::encodeName(besideLock).size() < 100) {
        mSocketPath = besideLock;
    } else {
        const QString folder = PrivateFolder(runtimeFolder);
        const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(profileFolder).toUtf8(), QCryptographicHash::Sha256);
        mSocketPath = QDir(folder).filePath(QStringLiteral("tavrin-") + QString::fromLatin1(digest.toHex().left(16))
                                             + QStringLiteral(".sock"));
    }
#endif
}

SingleInstance::~SingleInstance()
{
    if (mServer)
        mServer->close();
}

bool SingleInstance::Claim(const QStringList& arguments)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(arguments);
    return true;
#else
    mLock->setStaleLockTime(0);
    if (mLock->tryLock(0))
        return Listen();
    if (mLock->error() == QLockFile::LockFailedError && HolderIsGone()) {
        // What a crash or a full disk leaves (an empty or damaged lock, a holder that has died or
        // whose number now belongs to another program) would otherwise keep every start out.
        Note(QStringLiteral("The instance lock %1 was left behind (%2); taken over")
                 .arg(QDir::toNativeSeparators(mLockPath), mLockHolder));
        if (!mLock->removeStaleLockFile()) {
            // Nobody holds it, so nobody is there to hand over to.
            Note(QStringLiteral("The instance lock %1 cannot be removed; single instance not enforced")
                     .arg(QDir::toNativeSeparators(mLockPath)));
            return true;
        }
        if (mLock->tryLock(0))
            return Listen();
    }
    if (mLock->error() != QLockFile::LockFailedError) {
        // No lock can be made at all (a profile that cannot be written, a full disk): there is no
        // first instance to hand over to, and ending without a word helps nobody. Run unguarded.
        Note(QStringLiteral("Single instance not enforced: the lock %1 cannot be made (error %2)")
                 .arg(QDir::toNativeSeparators(mLockPath))
                 .arg(int(mLock->error())));
        return true;
    }
    // Another live instance holds the profile: hand over to it. One that cannot be reached or
    // does not answer leaves this start without anyone to show the user anything: it runs on.
    if (AskFirstInstance(arguments))
        return false;
    Note(QStringLiteral("The instance holding the lock %1 (%2) did not answer at %3; running beside it")
             .arg(QDir::toNativeSeparators(mLockPath), mLockHolder, QDir::toNativeSeparators(mSocketPath)));
    return true;
#endif
}

void SingleInstance::Note(const QString& text)
{
    DebugLog::Write(text);
    mNotes << text;
}

bool SingleInstance::HolderIsGone()
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!mLock->getLockInfo(&pid, &host, &program) || pid <= 0) {
        mLockHolder = QStringLiteral("no holder can be read from it");
        return true;
    }
    mLockHolder = QStringLiteral("process %1 of %2 on %3").arg(pid).arg(program, host);
    // A holder on another machine (a profile on a shared disk) cannot be looked at from here.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
        mLockHolder += QStringLiteral(", which has ended");
        return true;
    }
    // The number may have gone to another program since, or to another user's process (whose
    // program we cannot see, and which cannot be an instance of ours).
    const QString running = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    QString name = QFileInfo(running).fileName();
    name.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    if (running.isEmpty() || name != QFileInfo(program).fileName()) {
        mLockHolder += QStringLiteral(", now running %1").arg(running.isEmpty() ? QStringLiteral("another user's program") : running);
        return true;
    }
    return false;
}

bool SingleInstance::Listen()
{
    // A socket left by an instance that ended without cleaning up.
    if (mSocketPath.isEmpty()) {
        Note(QStringLiteral("No private folder for the instance socket; a later start cannot reach this one"));
        return true;
    }
    QLocalServer::removeServer(mSocketPath);
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(mSocketPath)) {
        // Still the first instance; a later start then cannot reach us and runs on by itself.
        Note(QStringLiteral("Cannot listen at %1: %2").arg(QDir::toNativeSeparators(mSocketPath), mServer->errorString()));
        return true;
    }
    connect(mServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = mServer->nextPendingConnection()) {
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
    });
    return true;
}

bool SingleInstance::AskFirstInstance(const QStringList& arguments)
{
    if (mSocketPath.isEmpty())
        return false;
    QDeadlineTimer deadline(kFirstInstanceWaitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(mSocketPath);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            QByteArray message;
            QDataStream out(&message, QIODevice::WriteOnly);
            out << arguments;
            socket.write(message);
            // Start-up, before any event loop runs: a short blocking wait is all there is to wait.
            if (!socket.waitForBytesWritten(kConnectTimeoutMs))
                return false;
            QByteArray answer;
            while (answer.size() < 2 && socket.waitForReadyRead(kConnectTimeoutMs))
                answer += socket.readAll();
            return answer.startsWith("ok");
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace tavrin::platform
