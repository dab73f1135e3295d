#include "platform/OwnFolders.h"

#include "platform/FolderJudge.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgramPathCheck.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// "ann (user id 1001)", or the number alone for a user the system has no name for.
QString userText(uid_t uid)
{
    const QString name = FolderJudge::UserName(uid);
    return name.isEmpty() ? QStringLiteral("user id %1").arg(uid) : QStringLiteral("%1 (user id %2)").arg(name).arg(uid);
}

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// The item as named, for its name alone (a link is not followed): its status, false when it is not there.
bool itemStatus(const QByteArray& name, int flags, struct stat* info)
{
    const int fd = ::open(name.constData(), O_PATH | O_CLOEXEC | flags);
    const bool found = fd >= 0 && ::fstat(fd, info) == 0;
    if (fd >= 0)
        ::close(fd);
    return found;
}

// The folders of the profile's path that this program has seen there (NoteProfileFolders).
QSet<QString>& noted()
{
    static QSet<QString> folders;
    return folders;
}

// The folders the profile's path goes through, from the one below the root down to the
// profile's own folder.
QStringList profileChain()
{
    const QString profile = QDir::cleanPath(QFileInfo(SpecialFolders::Library()).path());
    QStringList chain;
    for (QString at = profile; QFileInfo(at).path() != at; at = QFileInfo(at).path())
        chain.prepend(at);
    return chain;
}

// Whether the path reaches no folder now: nothing at all, or something else. (A path that
// cannot be looked at, for want of rights or a mount that fails, is not known to be gone.)
bool reachesNoFolder(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return !S_ISDIR(info.st_mode);
}

} // namespace

QString OwnFolders::Refusal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (!itemStatus(name, O_NOFOLLOW, &info))
        return {};
    // A link is as good as what it leads to only while its owner cannot point it elsewhere.
    if (S_ISLNK(info.st_mode) && info.st_uid != ::geteuid() && info.st_uid != 0) {
        return QStringLiteral("tavrin cannot use the folder %1: it is a link of another user, %2. Nothing was made in it; "
                              "remove the link.")
            .arg(shown(path), userText(info.st_uid));
    }
    // Judged as opened: what the path names a moment later is not what was judged.
    const int fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QString refusal = RefusalOf(fd, path);
    ::close(fd);
    return refusal;
}

QString OwnFolders::RefusalOf(int fd, const QString& path)
{
    FolderJudge judge;
    const FolderJudge::Verdict verdict = judge.Judge(fd, FolderJudge::Level::Own);
    if (!verdict.opened || verdict.Fine())
        return {};
    if (verdict.foreign) {
        // The superuser meets a user's folder where a start through sudo kept that user's home:
        // the folder is the user's to keep, and the start is the one to change.
        const QString name = FolderJudge::UserName(verdict.info.st_uid);
        const QString mend = ::geteuid() == 0
                                 ? QStringLiteral("start tavrin as %1 rather than as the superuser (sudo kept that user's home)")
                                       .arg(name.isEmpty() ? QStringLiteral("that user") : name)
                                 : QStringLiteral("remove it or have it given to you");
        return QStringLiteral("tavrin cannot use the folder %1: it belongs to another user, %2. Nothing was made in it; %3.")
            .arg(shown(path), userText(verdict.info.st_uid), mend);
    }
    if (!verdict.why.isEmpty()) {
        return QStringLiteral("tavrin cannot use the folder %1: who can change it is not known (owner %2, mode %3): %4. "
                              "Nothing was made in it.")
            .arg(shown(path), userText(verdict.info.st_uid), modeText(verdict.info.st_mode), verdict.why);
    }
    QStringList mends;
    if (!verdict.writers.isEmpty())
        mends << QStringLiteral("make it private (chmod 700)");
    if (!verdict.entries.isEmpty())
        mends << QStringLiteral("remove the ACL %1 (setfacl -x %2 %3)")
                     .arg(verdict.entries.size() == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                          FolderJudge::Quoted(verdict.entryMends.join(QLatin1Char(','))), FolderJudge::Quoted(shown(path)));
    return QStringLiteral("tavrin cannot use the folder %1: other users can change it (owner %2, mode %3%4). Nothing was "
                          "made in it; %5.")
        .arg(shown(path), userText(verdict.info.st_uid), modeText(verdict.info.st_mode), FolderJudge::EntriesText(verdict),
             mends.join(QStringLiteral(" and ")));
}

QString OwnFolders::Take(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray name = QFile::encodeName(clean);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 && errno == ENOENT) {
        // Made by us, 0700 whatever the umask; where somebody made it first, it is judged below.
        if (PrivateFiles::MakeFolderChain(QFileInfo(clean).path()) == 0 && ::mkdir(name.constData(), 0700) == 0)
            ::chmod(name.constData(), 0700);
    }
    return Refusal(clean);
}

QString OwnFolders::TakeProfile()
{
    return JudgeProfile(true, {});
}

QString OwnFolders::ProfileRefusal()
{
    return JudgeProfile(false, {});
}

QString OwnFolders::ProfileRefusalOf(const QString& library)
{
    return JudgeProfile(false, library);
}

QString OwnFolders::JudgeProfile(bool take, const QString& given)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(given);
    return {};
#else
    if (const QString gone = given.isEmpty() ? Gone() : QString(); !gone.isEmpty()) {
        if (const QString instead = InPlaceOf(gone); !instead.isEmpty())
            return QStringLiteral("tavrin cannot start: %1. Nothing was made in its place; move the %2 away and put the folder "
                                  "back, then start tavrin again.")
                .arg(GoneText(gone), instead);
        return QStringLiteral("tavrin cannot start: %1 (moved away or removed). Nothing was made in its place; put it back, "
                              "then start tavrin again.")
            .arg(GoneText(gone));
    }
    const QString library = given.isEmpty() ? SpecialFolders::Library() : given;
    const QString profile = QFileInfo(library).path();
    // The data folder that holds the profile, and every folder and link down to it: a link or
    // folder of another user's there lets him give our programs a tree of his own at any time.
    const QString data = QFileInfo(profile).path();
    bool keptHome = false;
    if (const QString way = ProgramPathCheck::WayRefusal(data, &keptHome); !way.isEmpty()) {
        // In a home that sudo kept, the other user is the home's owner, whose folders these are:
        // what is wrong is who started.
        if (keptHome)
            return QStringLiteral("tavrin cannot use the folder %1 as the superuser: it lies in another user's home; nothing "
                                  "was made in it. %2")
                .arg(shown(data), way);
        return QStringLiteral("tavrin cannot use the folder %1, as another user could change what it holds; nothing "
                              "was made in it. %2")
            .arg(shown(data), way);
    }
    const auto judged = take ? &OwnFolders::Take : &OwnFolders::Refusal;
    QString refusal = judged(profile);
    if (refusal.isEmpty())
        refusal = judged(library);
    // Taken: its folders were there from now on, whatever becomes of them.
    if (take && refusal.isEmpty())
        NoteProfileFolders();
    return refusal;
#endif
}

void OwnFolders::NoteProfileFolders()
{
    for (const QString& folder : profileChain()) {
        if (reachesNoFolder(folder))
            break;
        noted().insert(folder);
    }
}

int OwnFolders::OpenInProfile(const QString& path, Making making, QString* refusal)
{
    const auto refused = [refusal](int fd, const QString& why) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (refusal)
            *refusal = why;
        errno = error;
        return -1;
    };
    if (refusal)
        refusal->clear();
    const QString library = QDir::cleanPath(SpecialFolders::Library());
    const QString clean = QDir::cleanPath(path);
    if (clean != library && !clean.startsWith(library + QLatin1Char('/'))) {
        errno = EINVAL;
        return -1;
    }
    if (making == Making::Profile) {
        if (const QString why = TakeProfile(); !why.isEmpty())
            return refused(-1, why);
    }
    int folder = ::open(QFile::encodeName(library).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    if (const QString why = ProfileRefusal(); !why.isEmpty())
        return refused(folder, why);
    // What was judged is the folder opened: one put at the path meanwhile is judged at the next try.
    struct stat opened {};
    struct stat named {};
    if (::fstat(folder, &opened) != 0 || ::stat(QFile::encodeName(library).constData(), &named) != 0)
        return refused(folder, {});
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        errno = EAGAIN;
        return refused(folder, {});
    }
    QString at = library;
    for (const QString& step : clean.mid(library.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + step;
        const QByteArray name = QFile::encodeName(step);
        int next = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Made by us, 0700 whatever the umask; where somebody made it first, it is judged below.
        if (next < 0 && errno == ENOENT && making != Making::Nothing && ::mkdirat(folder, name.constData(), 0700) == 0) {
            next = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0)
                ::fchmodat(folder, name.constData(), 0700, 0);
        }
        if (next < 0) {
            const int error = errno;
            struct stat item {};
            const bool link = (error == ENOTDIR || error == ELOOP) && ::fstatat(folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0
                              && S_ISLNK(item.st_mode);
            errno = link ? ELOOP : error;
            return refused(folder, link ? QStringLiteral("tavrin cannot use the folder %1: it is a link, and nothing of tavrin's is "
                                                         "written through a link in its profile. Nothing was made in it; remove the link.")
                                              .arg(shown(at))
                                        : QString());
        }
        ::close(folder);
        folder = next;
        if (const QString why = RefusalOf(folder, at); !why.isEmpty())
            return refused(folder, why);
    }
    return folder;
}

QString OwnFolders::Gone()
{
    // Where the profile's own folder is reached, so is every folder above it: one look will do.
    const QStringList chain = profileChain();
    if (!chain.isEmpty() && !reachesNoFolder(chain.last()))
        return {};
    if (const QString home = QDir::cleanPath(SpecialFolders::Home()); reachesNoFolder(home) && SpecialFolders::ProfileBase() == home)
        return home;
    for (const QString& folder : chain) {
        if (noted().contains(folder) && reachesNoFolder(folder))
            return folder;
    }
    return {};
}

QString OwnFolders::InPlaceOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return {};
    return S_ISREG(info.st_mode)                             ? QStringLiteral("file")
           : S_ISFIFO(info.st_mode)                          ? QStringLiteral("named pipe")
           : S_ISSOCK(info.st_mode)                          ? QStringLiteral("socket")
           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? QStringLiteral("device")
                                                             : QStringLiteral("item");
}

QString OwnFolders::GoneText(const QString& gone)
{
    const QString instead = InPlaceOf(gone);
    if (instead.isEmpty())
        return QStringLiteral("the folder %1, which holds its profile, is gone").arg(shown(gone));
    return QStringLiteral("the folder %1, which holds its profile, is gone: a %2 stands at its name").arg(shown(gone), instead);
}

bool OwnFolders::NeverMade(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString home = QDir::cleanPath(SpecialFolders::Home());
    if (home == clean || home.startsWith(clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/')))
        return true;
    return noted().contains(clean);
}

} // namespace tavrin::platform
