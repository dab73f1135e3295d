#include "single/InstanceLock.h"

#include "platform/FolderFiles.h"
#include "platform/Leftovers.h"
#include "single/LockHolders.h"
#include "platform/OutsideText.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessProgram.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// Rounds of taking a leftover away and trying again before a lock that keeps changing under our
// hands counts as somebody else's.
constexpr int kAttempts = 6;

std::function<void()>& beforeCheck()
{
    static std::function<void()> hook;
    return hook;
}

void runBeforeCheck()
{
    if (beforeCheck()) {
        const std::function<void()> hook = std::exchange(beforeCheck(), {});
        hook();
    }
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray readFrom(int fd)
{
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while (content.size() < int(sizeof buffer) && (got = ::pread(fd, buffer, sizeof buffer, content.size())) > 0)
        content.append(buffer, got);
    return content;
}

// The longest program or host name a holder's words show of what its record says.
constexpr qsizetype kRecordWordLength = 60;

// "process 12 of tavrin on host", from what the holder wrote; "" when nothing whole is there.
// The record is text a holder wrote, whatever program it ran: shown through the writer of outside
// text, cut.
QString describeRecord(const QByteArray& content)
{
    const QList<QByteArray> lines = content.split('\n');
    const qint64 pid = lines.value(0).toLongLong();
    if (lines.size() < 4 || pid <= 0)
        return {};
    return QStringLiteral("process %1 of %2 on %3")
        .arg(QString::number(pid), OutsideText::Line(QString::fromUtf8(lines.at(1)), kRecordWordLength),
             OutsideText::Line(QString::fromUtf8(lines.at(2)), kRecordWordLength));
}

// Removes the file at name only when it is still the file judged (as lstat gave it): it is first
// renamed aside, so a lock another start makes at the name meanwhile is put back, not deleted.
// The aside name carries our mark: what a start that died here left, the next start removes.
bool removeProved(const QByteArray& name, const struct stat& judged)
{
    static int made = 0;
    const QByteArray aside = name + InstanceLock::kAside + Leftovers::OwnMark() + '-' + QByteArray::number(++made);
    if (::rename(name.constData(), aside.constData()) != 0)
        return errno == ENOENT;
    struct stat moved {};
    if (::lstat(aside.constData(), &moved) == 0 && moved.st_dev == judged.st_dev && moved.st_ino == judged.st_ino)
        return ::unlink(aside.constData()) == 0 || errno == ENOENT;
    // Not the file judged: somebody's new lock, back under its name unless another took it.
    // (Left aside when the name is taken yet again: whose it is cannot be told.)
    ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE);
    return true;
}

// The program a process runs, as the kernel knows it (never its command line, which its starter
// chooses), written out as a box shows outside text; "" when it cannot be read.
QString programOf(qint64 pid)
{
    return ProcessProgram::Shown(pid);
}

// "process 12 of user id 1000, running /usr/bin/python3.11": a holder of ours, as the words of a
// held lock name it.
QString describeProcess(qint64 pid)
{
    if (pid <= 0)
        return QStringLiteral("a process not visible from here");
    const ProcessFamily::Owner owner = ProcessFamily::OwnerOf(pid);
    const QString program = programOf(pid);
    const QString running = program.isEmpty() ? QString() : QStringLiteral(", running %1").arg(program);
    if (owner.ids.real < 0)
        return QStringLiteral("process %1").arg(pid) + running;
    return QStringLiteral("process %1 of user id %2").arg(pid).arg(owner.ids.real) + running;
}

} // namespace

InstanceLock::InstanceLock(const QString& path, const QByteArray& line)
    : mPath(path)
    , mLine(line)
{
}

InstanceLock::~InstanceLock()
{
    if (mFd < 0)
        return;
    // Only our own file goes, and while we still hold it, so no start takes it meanwhile.
    struct stat mine {};
    if (::fstat(mFd, &mine) == 0)
        removeProved(QFile::encodeName(mPath), mine);
    ::close(mFd);
}

void InstanceLock::SetBeforeCheckForTests(std::function<void()> hook)
{
    beforeCheck() = std::move(hook);
}

InstanceLock::Outcome InstanceLock::Take()
{
    mHolder.clear();
    mHolderIsSuperuser = false;
    mError.clear();
    mErrno = 0;
    mNote.clear();
    // Set aside by starts that are gone (killed between the rename and the removal, or the file
    // left aside when its name was taken again): nobody's lock now, unless somebody still holds it.
    QByteArray name;
    if (const int folder = FolderFiles::OpenFolderOf(mPath, &name); folder >= 0) {
        Leftovers::Remove(folder, name + kAside, Leftovers::Held::Kept);
        ::close(folder);
    }
    bool allUnseen = true;
    for (int i = 0; i < kAttempts; ++i) {
        mUnseen = false;
        const Step step = TryOnce();
        allUnseen = allUnseen && mUnseen;
        switch (step) {
        case Step::Taken:
            return Outcome::Taken;
        case Step::Held:
            return Outcome::Held;
        case Step::Failed:
            return Outcome::Failed;
        case Step::Again:
            break;
        }
    }
    // Held each time, by no holder that can be seen from here (a start in a sandbox of its own, a
    // process nobody may look into): what is known is said, no more.
    if (allUnseen) {
        mHolder = QStringLiteral("a holder that cannot be seen from here: the lock is held, and the system names no process "
                                 "holding it that this start can see");
        return Outcome::Held;
    }
    // Replaced each time it was taken: another start is at it, and never two may run.
    mHolder = QStringLiteral("another start taking it at the same moment");
    return Outcome::Held;
}

InstanceLock::Outcome InstanceLock::Renew()
{
    if (mFd < 0)
        return Take();
    struct stat held {};
    struct stat named {};
    if (::fstat(mFd, &held) == 0 && ::lstat(QFile::encodeName(mPath).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        // Still ours at its name: its mode and owner, taken away, given back (a start reads who
        // holds it, and where it listens, from its record); its record, cut or changed (a full
        // disk at a write), written whole again.
        if ((held.st_mode & 07777) != 0600)
            ::fchmod(mFd, 0600);
        if (held.st_uid != ::geteuid()) {
            // (Only the superuser can give a file to another user, and take it back.)
            [[maybe_unused]] const int given = ::fchown(mFd, ::geteuid(), ::getegid());
        }
        mError.clear();
        if (const int error = WriteRecord(mFd); error != 0) {
            mErrno = error;
            mError = QStringLiteral("its record cannot be written: %1").arg(systemText(error));
            return Outcome::Failed;
        }
        return Outcome::Taken;
    }
    InstanceLock renewed(mPath, mLine);
    const Outcome outcome = renewed.Take();
    mHolder = renewed.mHolder;
    mHolderIsSuperuser = renewed.mHolderIsSuperuser;
    mError = renewed.mError;
    mErrno = renewed.mErrno;
    mNote = renewed.mNote;
    if (outcome == Outcome::Taken) {
        // Held until now, and nobody's lock by its name: closing it touches no name.
        ::close(mFd);
        mFd = std::exchange(renewed.mFd, -1);
    }
    return outcome;
}

InstanceLock::Step InstanceLock::TryOnce()
{
    const QByteArray name = QFile::encodeName(mPath);
    struct stat at {};
    if (::lstat(name.constData(), &at) == 0 && !S_ISREG(at.st_mode))
        return ClearNonFile();
    // From the folder's descriptor: a link that takes the name meanwhile is replaced, never
    // followed; a pipe would not keep us waiting. A file with other names is judged below: a
    // live holder's lock is held whatever names it has.
    const int fd = FolderFiles::Open(mPath, O_RDWR, FolderFiles::Shared::Opened);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return JudgeUnopened();
        if (error == ELOOP || error == EISDIR || error == ENXIO)
            return Step::Again;
        mErrno = error;
        mError = systemText(error);
        return Step::Failed;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return Step::Again;
    }
    runBeforeCheck();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            const QByteArray content = readFrom(fd);
            ::close(fd);
            QString ended;
            const std::optional<Holding> holder = Judge(name, opened, &ended);
            if (!holder) {
                // Let go meanwhile: tried again, and taken in place when it is still free. (Or
                // held by one that cannot be seen: seen so each time, it is said so.)
                if (ended.isEmpty()) {
                    mUnseen = true;
                    return Step::Again;
                }
                if (!removeProved(name, opened)) {
                    mError = QStringLiteral("a lock none of this user's processes holds, which cannot be removed: %1")
                                 .arg(systemText(errno));
                    return Step::Failed;
                }
                // Whatever descriptor keeps it locked now locks a file nobody uses.
                mNote = QStringLiteral("The lock %1 was held by none of this user's processes: %2; a fresh lock of this "
                                       "user's alone took its place")
                            .arg(shown(mPath), ended);
                return Step::Again;
            }
            mHolderIsSuperuser = holder->superuser;
            // The superuser's holder is named as the system shows it; ours say who they are.
            mHolder = holder->superuser ? holder->words : describeRecord(content);
            if (mHolder.isEmpty())
                mHolder = QStringLiteral("a holder that has not said who it is");
            return Step::Held;
        }
        ::close(fd);
        mError = QStringLiteral("it cannot be locked: %1").arg(systemText(error));
        return Step::Failed;
    }
    // What we hold is ours only while the name still leads to it: a lock removed and made anew
    // meanwhile is somebody else's.
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        ::close(fd);
        return Step::Again;
    }
    const QByteArray before = readFrom(fd);
    QString left = describeRecord(before);
    if (left.isEmpty())
        left = QStringLiteral("no holder can be read from it");
    // Shares its file with another name (a hard link to a file of the user's): written, that file
    // would lose its bytes. Only the name goes, and the file stays whole under its other names.
    if (named.st_nlink > 1) {
        const bool removed = removeProved(name, opened);
        ::close(fd);
        if (!removed) {
            mError = QStringLiteral("a file with other names too stands in its place, which cannot be removed: %1").arg(systemText(errno));
            return Step::Failed;
        }
        mNote = QStringLiteral("The lock %1 was left behind (a file with other names too, %2); taken over").arg(shown(mPath), left);
        return Step::Again;
    }
    if (!before.isEmpty())
        mNote = QStringLiteral("The lock %1 was left behind (%2); taken over").arg(shown(mPath), left);
    // A lock whose record is not whole does not keep anybody out (a start looks by the record for
    // the profile it guards): it is not taken, and nothing of it is left.
    if (const int error = WriteRecord(fd); error != 0) {
        removeProved(name, opened);
        ::close(fd);
        mErrno = error;
        mError = QStringLiteral("its record cannot be written: %1").arg(systemText(error));
        return Step::Failed;
    }
    mFd = fd;
    return Step::Taken;
}

QByteArray InstanceLock::Record() const
{
    // Who holds it, as Qt's lock files say it, then the line given.
    return QByteArray::number(ProcessFamily::Own()) + '\n'
           + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8()
           + '\n' + (mLine.isEmpty() ? QByteArray() : mLine + '\n');
}

int InstanceLock::WriteRecord(int fd) const
{
    const QByteArray record = Record();
    if (readFrom(fd) == record)
        return 0;
    // Written over what was there, then cut to its length: a reader never finds it empty.
    const ssize_t written = ::pwrite(fd, record.constData(), size_t(record.size()), 0);
    if (written < 0)
        return errno;
    // Cut where the write stopped (a full disk): never a whole-looking mix of the two records.
    if (written != record.size())
        return ::ftruncate(fd, written) == 0 ? ENOSPC : errno;
    if (::ftruncate(fd, record.size()) != 0)
        return errno;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

void InstanceLock::SetLine(const QByteArray& line)
{
    mLine = line;
}

std::optional<InstanceLock::Holding> InstanceLock::Judge(const QByteArray& name, const struct stat& file, QString* ended, bool* unseen)
{
    const LockHolders::Found found = LockHolders::Of(name, file);
    if (!found.holders.isEmpty())
        return Holding{found.holders.first(), true, describeProcess(found.holders.first())};
    // The superuser's (a start through sudo that kept the user's home) holds whatever it locks.
    // Its processes are looked into only by the superuser; the lock of a file only the superuser
    // can have made, held by nobody seen, is its own.
    const bool superusers = !found.superusers.isEmpty();
    const bool rootsFile = file.st_uid == 0 && ::geteuid() != 0;
    if (superusers || (!found.unseen && found.tried != LockHolders::Tried::Free && rootsFile && found.gone.isEmpty() && found.closed.isEmpty())) {
        const qint64 pid = superusers ? found.superusers.first() : -1;
        const QString program = superusers ? programOf(pid) : QString();
        return Holding{pid, false,
                       !superusers        ? QStringLiteral("a process of the superuser")
                       : program.isEmpty() ? QStringLiteral("process %1 of the superuser").arg(pid)
                                           : QStringLiteral("process %1 of the superuser, running %2").arg(pid).arg(program),
                       true};
    }
    // Held, by nobody of ours: the taker has ended (its number may be another process's since),
    // and whoever it left the lock to is not ours, for no program of ours hands its lock on; or
    // the taker is a process of ours nobody may look into, which no program of ours is.
    QStringList words;
    for (const qint64 pid : found.gone)
        words << QStringLiteral("process %1, which took it, has ended").arg(pid);
    for (const qint64 pid : found.closed)
        words << QStringLiteral("%1, which nobody may look into, holds nothing of this user's").arg(describeProcess(pid));
    // Held by one that cannot be seen from here (another pid namespace, a process nobody may look
    // into, the superuser's), or by one of ours through a lock one not visible from here took:
    // never taken on a guess. A file of another user's that cannot be tried holds nothing of ours.
    const bool hidden = found.unseen
                        || (words.isEmpty()
                            && (found.tried == LockHolders::Tried::Held
                                || (found.tried == LockHolders::Tried::Untried && (file.st_uid == ::geteuid() || file.st_uid == 0))));
    if (unseen)
        *unseen = hidden;
    if (ended)
        *ended = hidden ? QString() : words.join(QStringLiteral("; "));
    return std::nullopt;
}

std::optional<InstanceLock::Holding> InstanceLock::HoldingOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat file {};
    if (::lstat(name.constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return std::nullopt;
    // As Take finds it, whatever its mode and owner: by whose its holders are.
    bool unseen = false;
    if (std::optional<Holding> holder = Judge(name, file, nullptr, &unseen))
        return holder;
    if (unseen)
        return Holding{-1, false, QStringLiteral("a holder that cannot be seen from here")};
    return std::nullopt;
}

InstanceLock::Step InstanceLock::ClearNonFile()
{
    const QByteArray name = QFile::encodeName(mPath);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return Step::Again;
    QString what = QStringLiteral("something that is not a file stands in its place");
    bool removed = false;
    if (S_ISDIR(info.st_mode)) {
        what = QStringLiteral("a folder stands in its place");
        // What the folder holds is somebody's: kept, under a name of its own.
        const QByteArray aside = name + ".left-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
                                 + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        removed = ::rmdir(name.constData()) == 0 || ::rename(name.constData(), aside.constData()) == 0;
    } else {
        if (S_ISLNK(info.st_mode))
            what = QStringLiteral("a link stands in its place");
        // A link goes, never what it leads to.
        removed = ::unlink(name.constData()) == 0 || errno == ENOENT;
    }
    if (!removed) {
        mError = QStringLiteral("%1, which cannot be removed").arg(what);
        return Step::Failed;
    }
    mNote = QStringLiteral("The lock %1 was left behind (%2); taken over").arg(shown(mPath), what);
    return Step::Again;
}

InstanceLock::Step InstanceLock::JudgeUnopened()
{
    const int error = errno;
    const QByteArray name = QFile::encodeName(mPath);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return Step::Again;
        // Not there, and the folder takes no new name.
        mError = systemText(error);
        return Step::Failed;
    }
    if (!S_ISREG(info.st_mode))
        return Step::Again;
    // Ours, its mode taken away: given back, it is judged at once by trying it, as a lock that can
    // be opened is, which tells a holder that cannot be seen (one in another pid namespace) from
    // none. A file with other names keeps its mode.
    if (info.st_uid == ::geteuid() && info.st_nlink == 1 && (info.st_mode & 0600) != 0600
        && ::fchmodat(AT_FDCWD, name.constData(), 0600, AT_SYMLINK_NOFOLLOW) == 0)
        return TryOnce();
    // The superuser's (or ours with other names), whose holder may well run: judged by the
    // descriptors of our processes alone, as it cannot be tried.
    QString ended;
    bool unseen = false;
    if (const std::optional<Holding> holder = Judge(name, info, &ended, &unseen)) {
        mHolder = holder->words;
        mHolderIsSuperuser = holder->superuser;
        return Step::Held;
    }
    if (unseen) {
        mHolder = QStringLiteral("a holder that cannot be seen from here: the lock cannot be opened to try it, and no process "
                                 "that can be seen from here holds it");
        return Step::Held;
    }
    runBeforeCheck();
    if (!removeProved(name, info)) {
        mError = QStringLiteral("it cannot be opened (%1), nor removed (%2)").arg(systemText(error), systemText(errno));
        return Step::Failed;
    }
    mNote = ended.isEmpty()
                ? QStringLiteral("The lock %1 was left behind (it cannot be opened, and nobody keeps it locked); taken over")
                      .arg(shown(mPath))
                : QStringLiteral("The lock %1 was left behind (it cannot be opened, and none of this user's processes keeps it "
                                 "locked: %2); taken over")
                      .arg(shown(mPath), ended);
    return Step::Again;
}

} // namespace tavrin::platform
