#include "support/LockingProcess.h"
#include "support/TestProcesses.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace {
// Opens the file as this user, becomes the user given when asked (keeping the file open, as one
// who could open it himself would), locks it, closes itself to lookers when asked, says "ready"
// and the descriptor it holds the file by, and waits for its end. Asked for a child, it lets the
// child keep the locked descriptor (looked at as that user's, dumpable), names it and ends; the
// child waits to be ended.
constexpr char kScript[] = "import ctypes, fcntl, os, sys, time\n"
                           "f = open(sys.argv[1], 'rb')\n"
                           "if sys.argv[3] != 'self':\n"
                           "    u = int(sys.argv[3])\n"
                           "    os.setgroups([]); os.setresgid(u, u, u); os.setresuid(u, u, u)\n"
                           "fcntl.flock(f, fcntl.LOCK_EX)\n"
                           "if sys.argv[2] == 'hidden': ctypes.CDLL(None).prctl(4, 0, 0, 0, 0)\n"
                           "if sys.argv[2] == 'child':\n"
                           "    ctypes.CDLL(None).prctl(4, 1, 0, 0, 0)\n"
                           "    child = os.fork()\n"
                           "    if child == 0:\n"
                           "        os.close(0); os.close(1); time.sleep(300); os._exit(0)\n"
                           "    print('ready', f.fileno(), child, flush=True)\n"
                           "    os._exit(0)\n"
                           "print('ready', f.fileno(), flush=True)\n"
                           "sys.stdin.read()\n";
} // namespace

LockingProcess::LockingProcess(const QString& path, Kind kind, uid_t otherUser)
    : mPath(path)
{
    const bool other = kind != Kind::HiddenLocks && kind != Kind::Locks && kind != Kind::ChildLocks;
    if (other && ::geteuid() != 0) {
        mRefusal = QStringLiteral("runs a process as another user, which only root may");
        return;
    }
    const QString how = kind == Kind::OtherUserLocks || kind == Kind::Locks           ? QStringLiteral("lock")
                        : kind == Kind::OtherUserChildLocks || kind == Kind::ChildLocks ? QStringLiteral("child")
                                                                                        : QStringLiteral("hidden");
    mProcess.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript), path, how,
                                                        other ? QString::number(otherUser) : QStringLiteral("self")});
}

LockingProcess::~LockingProcess()
{
    // Started by the rival for this test alone, and waiting only to be ended.
    if (mChild > 0)
        TestProcesses::Signal(mChild, SIGKILL);
    if (mProcess.state() == QProcess::NotRunning)
        return;
    mProcess.kill();
    mProcess.waitForFinished();
}

bool LockingProcess::Ready(QString* why)
{
    if (!mRefusal.isEmpty()) {
        *why = mRefusal;
        return false;
    }
    QByteArray said;
    if (!FirstLine(mProcess, &said, why))
        return false;
    mPid = mProcess.processId();
    if (said.startsWith("ready ")) {
        const QList<QByteArray> words = said.mid(6).trimmed().split(' ');
        mDescriptor = words.value(0).toInt();
        mChild = words.value(1).toLongLong();
        return true;
    }
    *why = QStringLiteral("the rival did not take the file: %1").arg(QString::fromLocal8Bit(mProcess.readAllStandardError()));
    return false;
}

bool LockingProcess::TakerNamed() const
{
    // "lock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF", taker first, in its descriptor's fdinfo.
    const QByteArray taker = "FLOCK  ADVISORY  WRITE " + QByteArray::number(mPid) + ' ';
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(mChild).arg(mDescriptor));
    return mChild > 0 && info.open(QIODevice::ReadOnly) && info.readAll().contains(taker);
}

bool LockingProcess::FirstLine(QProcess& process, QByteArray* said, QString* why)
{
    if (!process.waitForStarted(10000)) {
        *why = process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(30000);
    while (!said->endsWith('\n') && process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        *said += process.readAllStandardOutput();
    return true;
}
