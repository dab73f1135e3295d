// The one checked way to run the daemon program: a tree another user could swap or change is never
// run (not for a version, not detached, not by the keeper), the file checked is the file run, and
// a keeper restarting as fast as it can while two trees are exchanged in a loop never runs the
// other tree's program.
#include "platform/CheckedProgram.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"
#include "support/WithoutProc.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::CheckedProgram;
using tavrin::platform::SpecialFolders;

namespace {
// Another local user, as the tests (run as root) can make one.
constexpr uid_t kOtherUser = 65534;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeProgram(const QString& path, const QByteArray& script)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// A program that leaves a mark when it runs at all, and says which one it is.
QByteArray markingProgram(const QString& marker, const QByteArray& name)
{
    return "#!/bin/sh\necho " + name + " >> '" + marker.toUtf8() + "'\necho 'tavrind v1.2.3 " + name + "'\n";
}

QString daemonProgram()
{
    return QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind/bin/tavrind"));
}

bool handOver(const QString& path)
{
    if (::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) != 0)
        return false;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), kOtherUser, kOtherUser) != 0)
            return false;
    return true;
}

QString userName(uid_t user)
{
    const passwd* entry = ::getpwuid(user);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// As a refusal describes an item.
QString described(uid_t owner, gid_t group, int mode)
{
    QString text = QStringLiteral("owner ") + userName(owner);
    if (owner != ::geteuid())
        text += QStringLiteral(", user id %1").arg(owner);
    const struct group* entry = ::getgrgid(group);
    return text + QStringLiteral(", group ") + (entry ? QString::fromLocal8Bit(entry->gr_name) : QString())
           + QStringLiteral(", mode ") + QString::asprintf("%04o", unsigned(mode));
}

// Another account's own group: others are in it.
gid_t sharedGroup()
{
    gid_t found = kOtherUser;
    ::setpwent();
    while (const passwd* account = ::getpwent()) {
        if (account->pw_uid != ::geteuid() && account->pw_gid != ::getegid() && ::getgrgid(account->pw_gid)) {
            found = account->pw_gid;
            break;
        }
    }
    ::endpwent();
    return found;
}

// Whether this system has nobody else in the group (the rows that need it are skipped if not).
bool groupIsOnlyOurs(gid_t group)
{
    const struct group* entry = ::getgrgid(group);
    if (!entry || (entry->gr_mem && entry->gr_mem[0]))
        return false;
    bool alone = true;
    ::setpwent();
    while (const passwd* account = ::getpwent())
        alone = alone && !(account->pw_gid == group && account->pw_uid != ::geteuid());
    ::endpwent();
    return alone;
}

// ~/.local moved away and linked, as a dotfile manager does: to a folder of ours (by a relative
// link, or through two links), to another user's folder, or into a folder others can write.
bool linkAway(const QString& home, const QString& tag)
{
    const QDir dir(home);
    const QString local = dir.filePath(QStringLiteral(".local"));
    if (tag.endsWith(QLatin1String("of another user"))) {
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        return QDir().rename(local, theirs) && handOver(theirs) && QFile::link(theirs, local);
    }
    if (tag.endsWith(QLatin1String("open to others"))) {
        const QString open = dir.filePath(QStringLiteral("open"));
        return QDir().mkdir(open) && ::chmod(QFile::encodeName(open).constData(), 0777) == 0
               && QDir().rename(local, dir.filePath(QStringLiteral("open/local")))
               && ::symlink("open/local", QFile::encodeName(local).constData()) == 0;
    }
    if (!QDir().mkdir(dir.filePath(QStringLiteral("dotfiles"))) || !QDir().rename(local, dir.filePath(QStringLiteral("dotfiles/local"))))
        return false;
    if (tag.endsWith(QLatin1String("two links")))
        return QDir().mkdir(dir.filePath(QStringLiteral("links")))
               && QFile::link(dir.filePath(QStringLiteral("dotfiles/local")), dir.filePath(QStringLiteral("links/local")))
               && ::symlink("links/local", QFile::encodeName(local).constData()) == 0;
    return ::symlink("dotfiles/local", QFile::encodeName(local).constData()) == 0;
}

QString keeperProgram()
{
    return QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");
}
} // namespace

class TestCheckedProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("handing items to another user needs root");
        ::umask(022);
    }

    // Each way another user could have swapped or changed the tree: the daemon program is not
    // run, by none of the ways to run it, and the refusal names the item, its owner, group and
    // mode and how to mend it. Nothing is refused for a sticky folder above ours, a folder above
    // ours that only our own group (nobody else in it) may write, a link above the Library to a
    // folder of ours, nor for a program outside our tree that only its owner can change.
    void aTreeOthersCouldSwapIsNeverRun_data()
    {
        QTest::addColumn<QString>("item");    // relative to the home folder: the item changed
        QTest::addColumn<QString>("refusal"); // "~" for the home folder; "" when it may run
        const QString program = QStringLiteral(".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin/tavrind");
        const QString bin = QStringLiteral(".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin");
        const QString library = QStringLiteral(".local/share/tavrin/Library");
        const QString changed = QStringLiteral("~/%1 can be changed by other users (%2). Mend it with: chmod %3-w %4");
        const QString others = QStringLiteral("~/%1 belongs to another user (%2). Mend it with: sudo chown %3 %4");
        const QString me = userName(::geteuid());
        const QString shared = QStringLiteral("; the group is not yours alone");
        QTest::newRow("good tree") << QString() << QString();
        QTest::newRow("sticky data folder open to others") << ".local/share" << QString();
        QTest::newRow("data folder open to others")
            << ".local/share" << changed.arg(".local/share", described(0, 0, 0777), "o", "~/.local/share");
        QTest::newRow("data folder open to our own group") << ".local" << QString();
        QTest::newRow("data folder open to a shared group")
            << ".local" << changed.arg(".local", described(0, sharedGroup(), 0775) + shared, "g", "~/.local");
        QTest::newRow("home open to our own group") << "" << QString();
        QTest::newRow("home open to a shared group")
            << "" << QStringLiteral("~ can be changed by other users (%1). Mend it with: chmod g-w ~")
                         .arg(described(0, sharedGroup(), 0770) + shared);
        QTest::newRow("folder above of another user")
            << ".local" << others.arg(".local", described(kOtherUser, kOtherUser, 0755), me, "~/.local");
        QTest::newRow("Library of another user")
            << library << others.arg(library, described(kOtherUser, kOtherUser, 0700), me, "~/" + library);
        QTest::newRow("Library open to our own group")
            << library << changed.arg(library, described(0, 0, 0770), "g", "~/" + library);
        QTest::newRow("folder a link")
            << bin << QStringLiteral("~/%1 is a link (to ~/elsewhere): nothing in the Library may be one. Mend it by putting what "
                                     "it leads to in its place").arg(bin);
        QTest::newRow("program a link")
            << program << QStringLiteral("~/%1 is a link (to ~/elsewhere): nothing in the Library may be one. Mend it by "
                                         "putting what it leads to in its place").arg(program);
        QTest::newRow("program of another user")
            << program << others.arg(program, described(kOtherUser, kOtherUser, 0700), me, "'~/" + program + "'");
        QTest::newRow("program open to the group")
            << program << changed.arg(program, described(0, 0, 0770), "g", "'~/" + program + "'");
        QTest::newRow("data folder linked to a folder of ours") << ".local" << QString();
        QTest::newRow("data folder linked through two links") << ".local" << QString();
        QTest::newRow("data folder linked to a folder of another user")
            << ".local" << QStringLiteral("~/theirs belongs to another user (%1), reached through the link ~/.local. Mend it by "
                                          "linking ~/.local to a folder of your own")
                               .arg(described(kOtherUser, kOtherUser, 0755));
        QTest::newRow("data folder linked into a folder open to others")
            << ".local" << QStringLiteral("~/open can be changed by other users (%1), reached through the link ~/.local. Mend it "
                                          "with: chmod o-w ~/open")
                               .arg(described(0, 0, 0777));
        QTest::newRow("data folder with an ACL entry another user may write")
            << ".local" << QStringLiteral("~/.local can be changed by other users (%1; the ACL entry user:nobody:rwx). Mend it "
                                          "with: setfacl -x u:nobody ~/.local")
                               .arg(described(0, 0, 0775));
        QTest::newRow("data folder with an ACL entry another user may only read") << ".local" << QString();
        QTest::newRow("data folder a link of another user in a sticky folder")
            << ".local/share" << QStringLiteral("~/.local/share is a link that belongs to another user (%1): he can point it "
                                                "elsewhere at any time. Mend it by putting a folder of your own in its place")
                                     .arg(described(kOtherUser, kOtherUser, 0777));
        QTest::newRow("a link on the way of the Library's link") << library << QStringLiteral(
            "~/dotfiles/local/share/tavrin/Library is a link (to ~/elsewhere), reached through the link ~/.local: nothing "
            "in the Library may be one. Mend it by putting what it leads to in its place");
    }
    void aTreeOthersCouldSwapIsNeverRun()
    {
        QFETCH(QString, item);
        QFETCH(QString, refusal);
        TestHome home;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "ours")));
        const QString target = QDir::cleanPath(QDir(home.path()).filePath(item));
        const QByteArray name = QFile::encodeName(target);
        const QString data = QDir(home.path()).filePath(QStringLiteral(".local/share"));
        if (tag.contains(QLatin1String("ACL entry"))) {
            const QString entry = tag.endsWith(QLatin1String("only read")) ? QStringLiteral("u:nobody:r-x") : QStringLiteral("u:nobody:rwx");
            QCOMPARE(QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), entry, target}), 0);
        } else if (tag.endsWith(QLatin1String("a link of another user in a sticky folder"))) {
            // His link to our own folder: he can point it elsewhere whenever he likes.
            const QString mine = QDir(home.path()).filePath(QStringLiteral("mine"));
            QVERIFY(::chmod(QFile::encodeName(QFileInfo(target).path()).constData(), 01777) == 0);
            QVERIFY(QDir().rename(target, mine));
            QVERIFY(QFile::link(mine, target));
            QVERIFY(::lchown(name.constData(), kOtherUser, kOtherUser) == 0);
        } else if (tag.startsWith(QLatin1String("data folder linked"))) {
            QVERIFY(linkAway(home.path(), tag));
        } else if (tag == QLatin1String("a link on the way of the Library's link")) {
            QVERIFY(linkAway(home.path(), QStringLiteral("data folder linked to a folder of ours")));
            const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().rename(target, elsewhere));
            QVERIFY(QFile::link(elsewhere, target));
        } else if (tag.contains(QLatin1String("own group")) || tag.contains(QLatin1String("shared group"))) {
            if (!groupIsOnlyOurs(::getegid()))
                QSKIP("our own group has other members here");
            const gid_t group = tag.contains(QLatin1String("shared group")) ? sharedGroup() : ::getegid();
            QVERIFY(::chown(name.constData(), uid_t(-1), group) == 0);
            QVERIFY(::chmod(name.constData(), item.isEmpty() || item.endsWith(QLatin1String("Library")) ? 0770 : 0775) == 0);
        } else if (tag == QLatin1String("sticky data folder open to others")) {
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 01777) == 0);
        } else if (tag.endsWith(QLatin1String("open to others"))) {
            QVERIFY(::chmod(name.constData(), 0777) == 0);
        } else if (tag.endsWith(QLatin1String("open to the group"))) {
            QVERIFY(::chmod(name.constData(), 0770) == 0);
        } else if (tag.endsWith(QLatin1String("of another user"))) {
            QVERIFY(handOver(target));
        } else if (tag.endsWith(QLatin1String("a link"))) {
            // Ours in every other way: only the link is wrong.
            const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().rename(target, elsewhere));
            QVERIFY(QFile::link(elsewhere, target));
        }
        const QString expected = QString(refusal).replace(QLatin1Char('~'), home.path());

        CheckedProgram checked(program);
        const QString out = QDir(home.path()).filePath(QStringLiteral("out.txt"));
        QString why;
        const qint64 detached = checked.StartDetached({}, QProcessEnvironment::systemEnvironment(), QString(), out, QString(), &why);
        if (expected.isEmpty()) {
            QVERIFY2(checked.IsOpen(), qPrintable(checked.Refusal() + checked.Failure()));
            const tavrin::platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
            QVERIFY(result.started);
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.output, QByteArray("tavrind v1.2.3 ours\n"));
            QVERIFY2(detached > 0, qPrintable(why));
            QTRY_COMPARE(readText(marker), QStringLiteral("ours\nours\n"));
            QCOMPARE(readText(out), QStringLiteral("tavrind v1.2.3 ours\n"));
            return;
        }
        QCOMPARE(checked.Refusal(), expected);
        QVERIFY(!checked.IsOpen());
        QCOMPARE(CheckedProgram::Unsafe(program), expected);
        const tavrin::platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
        QVERIFY(!result.started);
        QCOMPARE(detached, qint64(0));
        QCOMPARE(why, expected);

        // The keeper, asked to keep it running, says why it does not and tries again later.
        QProcess keeper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("50"));
        keeper.setProcessEnvironment(environment);
        const QString errors = QDir(home.path()).filePath(QStringLiteral("keeper-errors.txt"));
        keeper.setStandardErrorFile(errors);
        // Its records in a folder of their own: one that others can change (the home, in some rows) is refused.
        keeper.start(keeperProgram(), {QDir(home.path()).filePath(QStringLiteral("state/kept.pid")), QString(), QString(), QString(),
                                       QStringLiteral("--"), program});
        const auto stop = qScopeGuard([&] {
            keeper.terminate();
            keeper.waitForFinished(5000);
        });
        QTRY_VERIFY(readText(errors).count(QStringLiteral("cannot start %1: %2").arg(program, expected)) >= 2);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Without /proc (a container that mounts none) the tree is judged as with it, as Try Again
    // and the keeper judge it: the user's own program and its folder are trusted, and an ACL
    // entry that lets another user write the program is still found and named.
    void aTreeIsJudgedAlikeWithoutProc_data()
    {
        QTest::addColumn<bool>("entry"); // the program has an ACL entry another user may write
        QTest::newRow("the user's own program") << false;
        QTest::newRow("an ACL entry another user may write") << true;
    }
    void aTreeIsJudgedAlikeWithoutProc()
    {
        QFETCH(bool, entry);
        if (entry && QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
            QSKIP("setfacl is not installed (package acl)");
        TestHome home;
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(QDir(home.path()).filePath(QStringLiteral("ran")), "ours")));
        if (entry)
            QCOMPARE(QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), program}), 0);
        const auto judged = [&program] {
            return (CheckedProgram::Unsafe(program) + QLatin1Char('\n') + CheckedProgram::Unsafe(QFileInfo(program).path())).toUtf8();
        };
        const QByteArray withProc = judged();
        QCOMPARE(withProc.contains(" can be changed by other users (") && withProc.contains("the ACL entry user:nobody:rwx"), entry);
        QVERIFY(withProc.endsWith("\n"));
        QString refusal;
        const QByteArray withoutProc = WithoutProc::Run(judged, &refusal);
        if (!refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        QCOMPARE(withoutProc, withProc);
    }

    // The data folder outside the home (XDG_DATA_HOME elsewhere) is another user's link to a
    // private tree of the user's: he could point it at a tree of his own once the daemon runs, and
    // the daemon would read his config.xml. The keeper never starts the daemon with a home through
    // it, even when its program is named by a path of the user's own; a link of the user's own is
    // followed, and the daemon is given the home it was started with.
    void theDaemonsHomeIsNeverAPathAnotherUserCanMove_data()
    {
        QTest::addColumn<bool>("theirs");      // the link at the data folder is another user's
        QTest::addColumn<bool>("programThere"); // the program is named through the link too, not only the home
        QTest::newRow("program and home through another user's link") << true << true;
        QTest::newRow("the home alone through another user's link") << true << false;
        QTest::newRow("program and home through a link of ours") << false << true;
    }
    void theDaemonsHomeIsNeverAPathAnotherUserCanMove()
    {
        QFETCH(bool, theirs);
        QFETCH(bool, programThere);
        TestHome home;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString mine = QDir(home.path()).filePath(QStringLiteral("mine"));
        const QString data = QDir(outside.path()).filePath(QStringLiteral("data"));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(mine));
        QVERIFY(QFile::link(mine, data));
        if (theirs)
            QVERIFY(::lchown(QFile::encodeName(data).constData(), kOtherUser, kOtherUser) == 0);
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString support = QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
        const QString program = daemonProgram();
        QVERIFY(program.startsWith(data + QLatin1Char('/')));
        const QString ownPath = mine + program.mid(data.size());
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(ownPath).path()));
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        QVERIFY(writeProgram(ownPath, "#!/bin/sh\necho \"$@\" >> '" + marker.toUtf8() + "'\nexec sleep 600\n"));

        QProcess keeper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("50"));
        keeper.setProcessEnvironment(environment);
        const QString errors = QDir(home.path()).filePath(QStringLiteral("keeper-errors.txt"));
        keeper.setStandardErrorFile(errors);
        const QString kept = programThere ? program : ownPath;
        keeper.start(keeperProgram(), {QDir(home.path()).filePath(QStringLiteral("state/kept.pid")), QString(), QString(), QString(),
                                       QStringLiteral("--"), kept, QStringLiteral("-home"), support});
        const auto stop = qScopeGuard([&] {
            keeper.terminate();
            keeper.waitForFinished(10000);
        });
        if (!theirs) {
            QTRY_COMPARE(readText(marker), QStringLiteral("-home %1\n").arg(support));
            QCOMPARE(readText(errors), QString());
            return;
        }
        // (Noted once while it lasts, as a start words it.)
        const QString refusal = QStringLiteral("%1 is a link that belongs to another user (%2): he can point it elsewhere at any "
                                               "time. Mend it by setting XDG_DATA_HOME to a folder of your own")
                                    .arg(data, described(kOtherUser, kOtherUser, 0777));
        QTRY_VERIFY2_WITH_TIMEOUT(readText(errors).count(refusal) == 1 && readText(errors).contains(QStringLiteral("cannot start ") + kept),
                                  qPrintable(readText(errors)), 60000);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Outside our tree (the application's own copy) a program is judged as it is: run when only
    // its owner (us or the system) can change it.
    void aProgramOutsideOurTreeIsJudgedAsItIs_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<QString>("reason"); // %1: the program
        QTest::newRow("ours") << 0755 << false << QString();
        // Whatever its group: outside our tree only the owner may write.
        QTest::newRow("open to the group")
            << 0775 << false << "%1 can be changed by other users (" + described(0, 0, 0775) + "). Mend it with: chmod g-w %1";
        QTest::newRow("of another user") << 0755 << true
                                         << "%1 belongs to another user (" + described(kOtherUser, kOtherUser, 0755)
                                                + "). Mend it with: sudo chown " + userName(::geteuid()) + " %1";
    }
    void aProgramOutsideOurTreeIsJudgedAsItIs()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        QFETCH(QString, reason);
        TestHome home;
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = QDir(home.path()).filePath(QStringLiteral("bundle/tavrind"));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "bundled")));
        QVERIFY(::chmod(QFile::encodeName(program).constData(), mode_t(mode)) == 0);
        if (otherOwner)
            QVERIFY(handOver(program));
        CheckedProgram checked(program);
        const tavrin::platform::CommandResult result = checked.Run({}, 10000);
        QCOMPARE(result.started, reason.isEmpty());
        QCOMPARE(checked.Refusal(), QString(reason).replace(QLatin1String("%1"), program));
        QCOMPARE(QFileInfo::exists(marker), reason.isEmpty());
    }

    // Opened and checked first, the program runs as it was then, whatever has taken its name or
    // its folder's since: never the other one.
    void theFileCheckedIsTheFileRun()
    {
        TestHome home;
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "ours")));
        CheckedProgram checked(program);
        QVERIFY(checked.IsOpen());

        const QString tree = QFileInfo(SpecialFolders::Library()).path();
        QVERIFY(QDir().rename(tree, tree + QStringLiteral("-aside")));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "other")));
        QVERIFY(handOver(tree));

        const tavrin::platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
        QCOMPARE(result.output, QByteArray("tavrind v1.2.3 ours\n"));
        QCOMPARE(readText(marker), QStringLiteral("ours\n"));
    }

    // A program that does not end is ended at the time-out; the wait is no longer than that.
    void aProgramThatDoesNotEndIsEndedInTime()
    {
        TestHome home;
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        const QString pidFile = QDir(home.path()).filePath(QStringLiteral("sleeper.pid"));
        QVERIFY(writeProgram(program, QStringLiteral("#!/bin/sh\necho $$ >'%1'\necho waiting\nexec sleep 600\n").arg(pidFile).toUtf8()));
        // Long enough for the shell to have written its number and its line on a busy machine
        // (300 ms was not), and far short of its sleep.
        const tavrin::platform::CommandResult result = CheckedProgram(program).Run({}, 5000);
        QVERIFY(result.started);
        QVERIFY(result.timedOut);
        // Ended, not left running (nor waited for: it would sleep for ten minutes).
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        QVERIFY(::kill(pid_t(pid.readAll().trimmed().toLongLong()), 0) != 0);
        QCOMPARE(result.exitCode, -1);
        QCOMPARE(result.output, QByteArray("waiting\n"));
    }

    // Started with standard input, output or error closed, the program runs all the same (by a
    // run for its output, detached, and by the keeper), with its input from the null device and
    // its output where it was asked to go.
    void aProgramRunsWithAStandardDescriptorClosed_data()
    {
        QTest::addColumn<int>("closed");
        QTest::newRow("input closed") << STDIN_FILENO;
        QTest::newRow("output closed") << STDOUT_FILENO;
        QTest::newRow("error closed") << STDERR_FILENO;
    }
    void aProgramRunsWithAStandardDescriptorClosed()
    {
        QFETCH(int, closed);
        TestHome home;
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, "#!/bin/sh\necho run >> '" + marker.toUtf8()
                                          + "'\necho \"input $(readlink /proc/$$/fd/0)\"\necho oops >&2\n"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("out.txt"));
        const QString err = QDir(home.path()).filePath(QStringLiteral("err.txt"));

        tavrin::platform::CommandResult result;
        qint64 detached = 0;
        QString why;
        {
            // Nothing may be written here until the descriptor is back.
            const int saved = ::fcntl(closed, F_DUPFD_CLOEXEC, 10);
            QVERIFY(saved >= 0);
            ::close(closed);
            {
                CheckedProgram checked(program);
                result = checked.Run({}, 10000);
                detached = checked.StartDetached({}, QProcessEnvironment::systemEnvironment(), QString(), out, err, &why);
            }
            ::dup2(saved, closed);
            ::close(saved);
        }
        QVERIFY2(result.started, result.errorOutput.constData());
        QCOMPARE(result.output, QByteArray("input /dev/null\n"));
        QCOMPARE(result.errorOutput, QByteArray("oops\n"));
        QVERIFY2(detached > 0, qPrintable(why));
        QTRY_COMPARE(readText(err), QStringLiteral("oops\n"));
        QCOMPARE(readText(out), QStringLiteral("input /dev/null\n"));

        QProcess keeper;
        keeper.setChildProcessModifier([closed] { ::close(closed); });
        const auto stop = qScopeGuard([&] {
            keeper.terminate();
            keeper.waitForFinished(5000);
        });
        keeper.start(keeperProgram(), {QDir(home.path()).filePath(QStringLiteral("kept.pid")), out, QString(), QString(),
                                       QStringLiteral("--"), program});
        QTRY_COMPARE(readText(marker), QStringLiteral("run\nrun\nrun\n"));
        QTRY_COMPARE(readText(out), QStringLiteral("input /dev/null\ninput /dev/null\n"));
    }

    // Our tree and another user's are exchanged in a loop while the keeper restarts the program as
    // fast as it may: it runs ours again and again and the other one never.
    void theExchangeLoopNeverRunsTheOtherTree()
    {
        TestHome home;
        const QString ours = QDir(home.path()).filePath(QStringLiteral("ours"));
        const QString theirs = QDir(home.path()).filePath(QStringLiteral("theirs"));
        const QString program = daemonProgram();
        const QString tree = QFileInfo(SpecialFolders::Library()).path();
        const QString other = tree + QStringLiteral("-other");
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, "#!/bin/sh\necho run >> '" + ours.toUtf8() + "'\n"));
        // The other tree: the same names, another user's, with a program that leaves its mark.
        QVERIFY(QDir().rename(tree, tree + QStringLiteral("-aside")));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, "#!/bin/sh\necho run >> '" + theirs.toUtf8() + "'\n"));
        QVERIFY(handOver(tree));
        QVERIFY(QDir().rename(tree, other));
        QVERIFY(QDir().rename(tree + QStringLiteral("-aside"), tree));

        std::atomic<bool> exchanging{true};
        std::atomic<int> exchanges{0};
        const QByteArray a = QFile::encodeName(tree);
        const QByteArray b = QFile::encodeName(other);
        std::thread exchanger([&] {
            while (exchanging) {
                if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                    ++exchanges;
            }
        });
        QProcess keeper;
        const auto stop = qScopeGuard([&] {
            exchanging = false;
            exchanger.join();
            keeper.terminate();
            keeper.waitForFinished(5000);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("0"));
        keeper.setProcessEnvironment(environment);
        const QString errors = QDir(home.path()).filePath(QStringLiteral("keeper-errors.txt"));
        keeper.setStandardErrorFile(errors);
        keeper.start(keeperProgram(), {QDir(home.path()).filePath(QStringLiteral("kept.pid")), QString(), QString(), QString(),
                                       QStringLiteral("--"), program});
        QTRY_VERIFY_WITH_TIMEOUT(readText(ours).count(QLatin1Char('\n')) >= 100, 30000);
        exchanging = false;
        QVERIFY(exchanges > 100);
        // The other tree stood there at some of the checks, and was refused.
        QVERIFY(readText(errors).contains(QStringLiteral("belongs to another user")));
        QVERIFY2(!QFileInfo::exists(theirs), qPrintable(readText(theirs)));
    }
};

QTEST_GUILESS_MAIN(TestCheckedProgram)
#include "tst_checkedprogram.moc"
