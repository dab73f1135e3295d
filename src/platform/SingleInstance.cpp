#include "platform/SingleInstance.h"

#include "platform/DebugLog.h"
#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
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

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// A first instance that has just taken the lock may not listen yet.
constexpr int kFirstInstanceWaitMs = 5000;
// Names tried for the socket's folder in the temporary folder before a random one.
constexpr int kFallbackFolderNames = 8;
// The line the holder adds to its lock to say where it listens, so a later start finds the socket
// wherever it had to go. Qt's own lines come first and are read by their place, so one more line
// after them leaves them as they are.
constexpr char kSocketLine[] = "socket ";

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
    // later start and which goes when this start ends.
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

// What lies at the lock's place when it is not a plain file, in words; empty for a plain file or
// nothing. Nothing of ours makes anything else there, so it is no lock anybody holds.
QString NotALockFile(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder stands in its place");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a link stands in its place");
    return QStringLiteral("something that is not a file stands in its place");
}

// The socket a live lock of ours names, or empty. A lock of another user's is not trusted with
// where this start's arguments go. Links are not followed and a pipe does not block.
QString SocketNamedIn(const QString& lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()) {
        char buffer[4096];
        ssize_t got = 0;
        while (content.size() < int(sizeof buffer) && (got = ::read(fd, buffer, sizeof buffer)) > 0)
            content.append(buffer, got);
    }
    ::close(fd);
    // Only a whole line counts: the holder may be writing it right now.
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith(kSocketLine) && content.contains(line + '\n'))
            return QFile::decodeName(line.mid(int(sizeof kSocketLine) - 1));
    }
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
        const QString folder = PrivateFolder(runtimeFolder, &mMadeFolder);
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
    // A folder of a random name is found by nobody once the lock is gone.
    if (!mMadeFolder.isEmpty())
        ::rmdir(QFile::encodeName(mMadeFolder).constData());
}

bool SingleInstance::Claim(const QStringList& arguments)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(arguments);
    return true;
#else
    mLock->setStaleLockTime(0);
    // Qt reads a lock it finds through whatever stands at its name: a link is followed and a pipe
    // keeps the start waiting for ever. Nothing of ours makes anything but a plain file there.
    mLockHolder = NotALockFile(mLockPath);
    if (!mLockHolder.isEmpty()) {
        if (ClearLeftLock() != Clearing::Done) {
            Note(QStringLiteral("The instance lock %1 cannot be made (%2, which cannot be removed); single instance not enforced")
                     .arg(QDir::toNativeSeparators(mLockPath), mLockHolder));
            return true;
        }
        Note(QStringLiteral("The instance lock %1 was left behind (%2); taken over")
                 .arg(QDir::toNativeSeparators(mLockPath), mLockHolder));
    }
    if (mLock->tryLock(0))
        return Listen();
    if (mLock->error() == QLockFile::LockFailedError && HolderIsGone()) {
        // What a crash, a full disk or a run as another user leaves (an empty, damaged or foreign
        // lock, a holder that has died or whose number now belongs to another program, a folder
        // or link in the lock's place) would otherwise keep every start out, or let every start
        // run unguarded.
        const Clearing cleared = ClearLeftLock();
        if (cleared == Clearing::Failed) {
            // Nobody holds it, so nobody is there to hand over to.
            Note(QStringLiteral("The instance lock %1 was left behind (%2) and cannot be removed; single instance not enforced")
                     .arg(QDir::toNativeSeparators(mLockPath), mLockHolder));
            return true;
        }
        if (cleared == Clearing::Done) {
            Note(QStringLiteral("The instance lock %1 was left behind (%2); taken over")
                     .arg(QDir::toNativeSeparators(mLockPath), mLockHolder));
            if (mLock->tryLock(0))
                return Listen();
        }
        // Held after all, or taken by a start that came at the same moment: hand over to it.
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
             .arg(QDir::toNativeSeparators(mLockPath), mLockHolder, QDir::toNativeSeparators(mAskedAt)));
    return true;
#endif
}

void SingleInstance::Note(const QString& text)
{
    DebugLog::Write(text);
    mNotes << text;
}

SingleInstance::Clearing SingleInstance::ClearLeftLock()
{
    if (NotALockFile(mLockPath).isEmpty() && mLock->removeStaleLockFile())
        return Clearing::Done;
    // Qt's own removal opens the lock for writing, which another user's lock refuses and a folder,
    // a link to nowhere or a pipe cannot give. The profile's folder is ours, so whatever lies at
    // the lock's name can be taken away; a link goes, never what it points to.
    const QByteArray name = QFile::encodeName(mLockPath);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? Clearing::Done : Clearing::Failed;
    if (S_ISDIR(info.st_mode)) {
        if (::rmdir(name.constData()) == 0)
            return Clearing::Done;
        // What the folder holds is somebody's: kept, under a name of its own.
        const QByteArray aside = name + ".left-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
                                 + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        return ::rename(name.constData(), aside.constData()) == 0 ? Clearing::Done : Clearing::Failed;
    }
    // A holder that still runs keeps the file locked, whoever it runs as: that is no leftover.
    // Kept open until the name is gone, so no start takes the file meanwhile.
    int fd = -1;
    if (S_ISREG(info.st_mode)) {
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return Clearing::Held;
        }
    }
    const bool removed = ::unlink(name.constData()) == 0 || errno == ENOENT;
    if (fd >= 0)
        ::close(fd);
    return removed ? Clearing::Done : Clearing::Failed;
}

bool SingleInstance::HolderIsGone()
{
    // Read through nothing but a plain file: a link is not followed, and a pipe would wait for
    // a writer for ever.
    mLockHolder = NotALockFile(mLockPath);
    if (!mLockHolder.isEmpty())
        return true;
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
    NameSocketInLock();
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

void SingleInstance::NameSocketInLock()
{
    const int fd = ::open(QFile::encodeName(mLockPath).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // One write of one short line: a reader sees the whole line or none of it.
    const QByteArray line = kSocketLine + QFile::encodeName(mSocketPath) + '\n';
    [[maybe_unused]] const auto written = ::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

bool SingleInstance::AskFirstInstance(const QStringList& arguments)
{
    QDeadlineTimer deadline(kFirstInstanceWaitMs);
    while (!deadline.hasExpired()) {
        // Where the holder says it listens (read again each time: it may not listen yet), else
        // where this start would.
        mAskedAt = SocketNamedIn(mLockPath);
        if (mAskedAt.isEmpty())
            mAskedAt = mSocketPath;
        if (mAskedAt.isEmpty()) {
            QThread::msleep(100);
            continue;
        }
        QLocalSocket socket;
        socket.connectToServer(mAskedAt);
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
