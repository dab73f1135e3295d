#include "single/InstanceChannel.h"

#include "platform/DebugLog.h"
#include "platform/OutsideText.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QLocalSocket>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// The most one blocking step waits: the deadline is looked at, and the instance asked judged
// again, at least this often.
constexpr int kStepMs = 250;
constexpr int kConnectMs = 2000;
constexpr char kStartWord[] = "start";
constexpr char kMeetWord[] = "meet";

QByteArray written(const QStringList& message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << message;
    return bytes;
}

int stepMs(const QDeadlineTimer& deadline, int most)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 1, most));
}

} // namespace

QByteArray InstanceChannel::Message(const QStringList& arguments)
{
    return written(QStringList{QString::fromLatin1(kStartWord)} + arguments);
}

QByteArray InstanceChannel::MeetMessage()
{
    return written({QString::fromLatin1(kMeetWord)});
}

std::optional<QStringList> InstanceChannel::ArgumentsOf(const QStringList& message)
{
    if (message.value(0) == QLatin1String(kStartWord))
        return message.mid(1);
    return std::nullopt;
}

bool InstanceChannel::IsMeeting(const QStringList& message)
{
    return message == QStringList{QString::fromLatin1(kMeetWord)};
}

bool InstanceChannel::PeerUser(qintptr descriptor, uid_t* user, qint64* pid)
{
    if (descriptor < 0)
        return false;
#if defined(SO_PEERCRED)
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    *user = credentials.uid;
    // The kernel gives the peer's number in this process's pid namespace; /proc, which every look
    // at it reads, may number it in another's.
    if (pid)
        *pid = ProcessFamily::ListedOf(credentials.pid);
    return true;
#else
    gid_t group = 0;
    if (pid)
        *pid = 0;
    return ::getpeereid(int(descriptor), user, &group) == 0;
#endif
}

bool InstanceChannel::StartedBefore(qint64 pid)
{
    const qint64 own = ProcessFamily::Own();
    const ProcessFamily::Stat other = ProcessFamily::StatOf(pid);
    const ProcessFamily::Stat self = ProcessFamily::StatOf(own);
    if (!other.read || !self.read)
        return false;
    return ProcessFamily::StartedBefore(pid, other.started, own, self.started);
}

bool InstanceChannel::Lives(qint64 pid)
{
    return ProcessFamily::StatOf(pid).Runs();
}

InstanceChannel::Asked InstanceChannel::Ask(const QString& at, const QStringList& arguments, const QDeadlineTimer& deadline)
{
    Asked asked;
    // Named by the lock's record, which is outside text.
    const QString shownAt = OutsideText::Path(QDir::toNativeSeparators(at));
    // No socket at the name: nothing to connect to.
    struct stat info {};
    if (::lstat(QFile::encodeName(at).constData(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        asked.failure = QStringLiteral("nothing answers at %1: there is no socket there").arg(shownAt);
        return asked;
    }
    QLocalSocket socket;
    socket.connectToServer(at);
    if (!socket.waitForConnected(stepMs(deadline, kConnectMs))) {
        // (Qt's words name its own function.)
        const bool refused = socket.error() == QLocalSocket::ConnectionRefusedError;
        asked.failure = QStringLiteral("nothing answers at %1: %2")
                            .arg(shownAt, refused ? QStringLiteral("nothing listens at the socket there") : socket.errorString());
        return asked;
    }
    // The arguments (a sign-in token among them) go to nobody but a process of our own user.
    uid_t user = 0;
    if (!PeerUser(socket.socketDescriptor(), &user, &asked.answerer) || user != ::geteuid()) {
        asked.answer = Answer::Stranger;
        asked.failure = QStringLiteral("the socket %1 belongs to a process of another user (user id %2), which is not told "
                                       "anything")
                            .arg(shownAt)
                            .arg(qint64(user));
        socket.abort();
        return asked;
    }
    // Nor to any other program of the user's that took the socket's name: only to this very one.
    if (asked.answerer <= 0 || !ProcessProgram::RunsOwnProgram(asked.answerer)) {
        asked.answer = Answer::Other;
        const QString program = asked.answerer > 0 ? ProcessProgram::Shown(asked.answerer) : QString();
        asked.failure = QStringLiteral("the socket %1 belongs to %2, which does not run this tavrin and is not told anything")
                            .arg(shownAt, asked.answerer <= 0 ? QStringLiteral("a process not seen from here")
                                          : program.isEmpty() ? QStringLiteral("process %1").arg(asked.answerer)
                                                              : QStringLiteral("process %1, running %2").arg(asked.answerer).arg(program));
        socket.abort();
        return asked;
    }
    socket.write(Message(arguments));
    // Waited on while it lives: a stopped or busy instance answers once it runs on, and one that
    // ends meanwhile closes the connection (or is seen gone) at once.
    QByteArray answer;
    bool waitNoted = false;
    while (answer.size() < 2) {
        if (socket.bytesAvailable() > 0) {
            answer += socket.read(2 - answer.size());
            continue;
        }
        if (socket.waitForReadyRead(stepMs(deadline, kStepMs)))
            continue;
        if (socket.state() != QLocalSocket::ConnectedState || (asked.answerer > 0 && !Lives(asked.answerer))) {
            asked.failure = QStringLiteral("what listened at %1 ended before it answered").arg(shownAt);
            return asked;
        }
        if (!waitNoted && !deadline.hasExpired()) {
            DebugLog::Write(QStringLiteral("The instance listening at %1 (process %2) has not answered yet; this start waits for "
                                           "it to answer while it lives")
                                .arg(shownAt)
                                .arg(asked.answerer));
            waitNoted = true;
        }
        if (deadline.hasExpired()) {
            asked.answer = Answer::Silent;
            asked.failure = QStringLiteral("it did not answer at %1 while this start waited").arg(shownAt);
            // Closed before the box shows: the instance, answering later, does not come forward.
            socket.abort();
            return asked;
        }
    }
    if (answer != kOk) {
        asked.answer = Answer::Unlike;
        asked.failure = QStringLiteral("it answered at %1, but not as an instance of tavrin does").arg(shownAt);
        socket.abort();
        return asked;
    }
    socket.write(kGo);
    // A few bytes into a live connection's buffer: written at once, or the instance has ended.
    if (!socket.waitForBytesWritten(kConnectMs) && socket.bytesToWrite() > 0) {
        asked.failure = QStringLiteral("what listened at %1 ended before it came forward").arg(shownAt);
        return asked;
    }
    socket.disconnectFromServer();
    asked.answer = Answer::Taken;
    return asked;
}

} // namespace tavrin::platform
