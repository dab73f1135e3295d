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
#include <QThread>

#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// A first instance that has just taken the lock may not listen yet.
constexpr int kFirstInstanceWaitMs = 5000;

QString PrivateFolder(const QString& runtimeFolder)
{
    QString base = runtimeFolder;
    if (base.isEmpty())
        base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::temp().filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
    QDir().mkpath(base);
    // Nobody else may reach the socket or remove the lock.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return base;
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
    if (mLock->error() != QLockFile::LockFailedError) {
        // No lock can be made at all (a profile that cannot be written, a full disk): there is no
        // first instance to hand over to, and ending without a word helps nobody. Run unguarded.
        DebugLog::Write(QStringLiteral("Single instance not enforced: the lock %1 cannot be made (error %2)")
                            .arg(QDir::toNativeSeparators(mLockPath))
                            .arg(int(mLock->error())));
        return true;
    }
    // Another live process holds the profile (a holder that has died leaves a stale lock, which
    // tryLock takes over): hand over to it. One that does not answer is still running, so this
    // start ends all the same rather than run beside it.
    AskFirstInstance(arguments);
    return false;
#endif
}

bool SingleInstance::Listen()
{
    // A socket left by an instance that ended without cleaning up.
    QLocalServer::removeServer(mSocketPath);
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(mSocketPath))
        return true; // still the first instance; a later start then cannot find us and ends alone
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

void SingleInstance::AskFirstInstance(const QStringList& arguments)
{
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
            if (socket.waitForBytesWritten(kConnectTimeoutMs))
                socket.waitForReadyRead(kConnectTimeoutMs);
            return;
        }
        QThread::msleep(100);
    }
}

} // namespace tavrin::platform
