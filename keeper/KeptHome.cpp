#include "KeptHome.h"

#include "platform/OwnFolders.h"
#include "single/LockHolders.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::keeper {

namespace {

// A look at a file system that answers takes far less; one that has not answered by then waits
// for the next start.
constexpr int kLookBoundMs = 2000;

// What the looking process says: whether the path reaches a folder, which, and the profile's refusal.
struct Answer {
    char reached = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// Whether the pipe has its answer (or its end) within the time left.
bool answered(int pipe, const QDeadlineTimer& until)
{
    pollfd ready{pipe, POLLIN, 0};
    for (;;) {
        const int count = ::poll(&ready, 1, int(until.remainingTime()));
        if (count >= 0 || errno != EINTR)
            return count > 0;
    }
}

// In the looking process: only the look, its answer, and its end. A thread left waiting on the
// mount would keep the keeper's own process from ending; a process of its own does not.
[[noreturn]] void look(int answer, const QByteArray& path)
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGUSR1, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing of the keeper's is held on by a look left waiting: its lock least of all.
    if (answer > 3)
        ::close_range(3, unsigned(answer) - 1, 0);
    ::close_range(unsigned(answer) + 1, ~0U, 0);
    Answer found;
    struct stat now {};
    if (platform::LockHolders::IdentityOf(path, now)) {
        found = {1, now.st_dev, now.st_ino};
    }
    // (A home gone is waited for: the start's words for it would tell the user to start again.)
    const QString gone = platform::OwnFolders::Gone();
    const QByteArray refusal = (gone.isEmpty() ? platform::OwnFolders::ProfileRefusal() : platform::OwnFolders::GoneText(gone)).toUtf8();
    const QByteArray said = QByteArray(reinterpret_cast<const char*>(&found), sizeof found) + refusal;
    for (qsizetype done = 0; done < said.size();) {
        const ssize_t wrote = ::write(answer, said.constData() + done, size_t(said.size() - done));
        if (wrote <= 0 && errno != EINTR)
            break;
        done += qMax<ssize_t>(wrote, 0);
    }
    ::_exit(0);
}

} // namespace

KeptHome::KeptHome(const QString& path)
    : mPath(path)
{
    if (!path.isEmpty())
        mFd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The profile's folders it finds are ones that were there: gone, they are waited for.
    if (mFd >= 0)
        platform::OwnFolders::NoteProfileFolders();
}

KeptHome::~KeptHome()
{
    if (mFd >= 0)
        ::close(mFd);
    if (mAnswer >= 0)
        ::close(mAnswer);
}

QString KeptHome::Follow()
{
    if (mPath.isEmpty())
        return {};
    const QString silent = QStringLiteral("its home %1 does not answer: its file system does not reply").arg(mPath);
    if (mAnswer >= 0) {
        if (!answered(mAnswer, QDeadlineTimer(0)))
            return silent;
        // It answers at last, and ends: what it found is old by now.
        char chunk[4096];
        for (ssize_t count = 0; (count = ::read(mAnswer, chunk, sizeof chunk)) > 0 || (count < 0 && errno == EINTR);) {
        }
        ::close(mAnswer);
        mAnswer = -1;
        ::waitpid(mLooker, nullptr, 0);
    }
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return QStringLiteral("its home %1 cannot be looked at: %2").arg(mPath, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray path = QFile::encodeName(mPath);
    const pid_t looker = ::fork();
    if (looker == 0) {
        ::close(pipe[0]);
        look(pipe[1], path);
    }
    ::close(pipe[1]);
    if (looker < 0) {
        ::close(pipe[0]);
        return QStringLiteral("its home %1 cannot be looked at: %2").arg(mPath, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!answered(pipe[0], QDeadlineTimer(kLookBoundMs))) {
        mLooker = looker;
        mAnswer = pipe[0];
        return silent;
    }
    QByteArray said;
    char chunk[4096];
    for (ssize_t count = 0; (count = ::read(pipe[0], chunk, sizeof chunk)) > 0 || (count < 0 && errno == EINTR);)
        said.append(chunk, qMax<ssize_t>(count, 0));
    ::close(pipe[0]);
    ::waitpid(looker, nullptr, 0);
    if (said.size() < qsizetype(sizeof(Answer)))
        return silent;
    Answer found;
    std::memcpy(&found, said.constData(), sizeof found);
    if (const QString refusal = QString::fromUtf8(said.mid(sizeof found)); !refusal.isEmpty())
        return refusal;
    // Both as the kernel keeps them: a snapshot's folder is not the one held. (A path that reaches
    // nothing now keeps the folder held: the program's check then says what is missing, and
    // nothing is started out of the removed folder.)
    struct stat held {};
    if (mFd < 0 || !found.reached || !platform::LockHolders::IdentityOf("/proc/self/fd/" + QByteArray::number(mFd), held)
        || (found.device == held.st_dev && found.inode == held.st_ino))
        return {};
    const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(mFd);
    mFd = fd;
    return {};
}

} // namespace tavrin::keeper
