#include "KeptHome.h"

#include "platform/OwnFolders.h"
#include "single/LockHolders.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::keeper {

namespace {

// A look at a file system that answers takes far less; one that has not answered by then is left
// to answer aside, and the next start looks again once it has.
constexpr int kLookBoundMs = 2000;

// What the looking process says: whether the path reaches a folder, which, and the profile's refusal.
struct Answer {
    char reached = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// In the looking process: only the look and its answer.
void look(int answer, const QByteArray& path)
{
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
}

} // namespace

KeptHome::KeptHome(const QString& path)
    : mPath(path)
    , mLook(kLookBoundMs)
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
}

QString KeptHome::Follow()
{
    if (mPath.isEmpty())
        return {};
    const QString silent = QStringLiteral("its home %1 does not answer: its file system does not reply").arg(mPath);
    const QByteArray path = QFile::encodeName(mPath);
    QByteArray said;
    QString why;
    switch (mLook.Run([&path](int answer) { look(answer, path); }, &said, &why)) {
    case AsideProcess::Outcome::Failed:
        return QStringLiteral("its home %1 cannot be looked at: %2").arg(mPath, why);
    case AsideProcess::Outcome::Late:
        return silent;
    case AsideProcess::Outcome::Answered:
        break;
    }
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
