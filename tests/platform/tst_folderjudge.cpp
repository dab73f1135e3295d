// Who can change a folder, as the system itself tells it: the ACL's named entries under the
// ACL's mask, on a disk and on tmpfs, for a folder above ours (the socket's temporary folder) and
// for one of ours (the profile's); and a group counted ours alone only when the account files show
// that it is our private group.
#include "platform/OwnFolders.h"
#include "platform/ProgramPathCheck.h"
#include "support/OtherUserReach.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tavrin::platform::OwnFolders;
using tavrin::platform::ProgramPathCheck;

namespace {

// Whether root's group is its private group on this system (rows that need it are skipped if not).
bool rootGroupIsPrivate()
{
    return ProgramPathCheck::GroupIsOursAlone(0);
}

bool setAcl(const QString& path, const QString& entries)
{
    return QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-m"), entries, path}) == 0;
}

// Runs what in a child process that sees the given account files in place of the system's
// (a mount namespace of its own) and runs as the account 4242:4242; what it writes is its answer.
// The group file has the mode given (root's).
// A shadow group file given is seen in place of the system's too, with the mode given (root's).
QByteArray asAnotherAccount(const QByteArray& passwd, const QByteArray& group, const std::function<QByteArray()>& what,
                            mode_t groupMode = 0644, const std::optional<QByteArray>& gshadow = std::nullopt,
                            mode_t gshadowMode = 0644)
{
    QTemporaryDir files;
    QFile passwdFile(files.filePath(QStringLiteral("passwd")));
    QFile groupFile(files.filePath(QStringLiteral("group")));
    if (!passwdFile.open(QIODevice::WriteOnly) || passwdFile.write("root:x:0:0::/root:/bin/sh\n" + passwd) < 0
        || !groupFile.open(QIODevice::WriteOnly) || groupFile.write("root:x:0:\n" + group) < 0)
        return "fixture not written";
    passwdFile.close();
    groupFile.close();
    if (::chmod(QFile::encodeName(groupFile.fileName()).constData(), groupMode) != 0)
        return "fixture's mode not set";
    const QByteArray gshadowPath = QFile::encodeName(files.filePath(QStringLiteral("gshadow")));
    if (gshadow) {
        QFile gshadowFile(QFile::decodeName(gshadowPath));
        if (!gshadowFile.open(QIODevice::WriteOnly) || gshadowFile.write("root:*::\n" + *gshadow) < 0)
            return "shadow fixture not written";
        gshadowFile.close();
        if (::chmod(gshadowPath.constData(), gshadowMode) != 0)
            return "shadow fixture's mode not set";
    }
    int answer[2];
    if (::pipe(answer) != 0)
        return "no pipe";
    const QByteArray passwdPath = QFile::encodeName(passwdFile.fileName());
    const QByteArray groupPath = QFile::encodeName(groupFile.fileName());
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        QByteArray said = "no namespace";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(passwdPath.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0
            && ::mount(groupPath.constData(), "/etc/group", nullptr, MS_BIND, nullptr) == 0
            && (!gshadow || ::mount(gshadowPath.constData(), "/etc/gshadow", nullptr, MS_BIND, nullptr) == 0)
            && ::setgroups(0, nullptr) == 0
            && ::setgid(4242) == 0 && ::setuid(4242) == 0)
            said = what();
        [[maybe_unused]] const auto written = ::write(answer[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(answer[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, got);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    return said;
}

} // namespace

class TestFolderJudge : public QObject {
    Q_OBJECT

    QTemporaryDir mTmpfs;
    bool mMounted = false;

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("ACL entries for other accounts and account files of our own need root");
        if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
            QSKIP("setfacl is not installed (package acl)");
        mMounted = ::mount("tmpfs", QFile::encodeName(mTmpfs.path()).constData(), "tmpfs", 0, "size=1m,mode=0755") == 0;
    }
    void cleanupTestCase()
    {
        if (mMounted)
            ::umount(QFile::encodeName(mTmpfs.path()).constData());
    }

    // An ACL entry that lets another account write a folder makes it one that other users can
    // change, whatever the mode's group bits (the mask) suggest; an entry that may only read, one
    // the mask takes writing from, and ours are fine. Above ours a group of ours alone is as good
    // as us; in our own folders only we may write. The refusal names each entry and how to drop it.
    void anAclEntryThatMayWriteIsRefused_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::addColumn<QString>("entries"); // as setfacl -m takes them
        QTest::addColumn<QString>("above");   // the temporary folder's refusal; "" when it may hold ours
        QTest::addColumn<QString>("own");     // the profile folder's refusal; "" when it is taken
        const QString aboveText = QStringLiteral("%1 can be changed by other users (owner root, group root, mode 0775; the ACL %2). "
                                                 "Mend it with: setfacl -x %3 %1");
        const QString ownText = QStringLiteral("tavrin cannot use the folder %1: other users can change it (owner root (user id 0), "
                                               "mode 0775; the ACL %2). Nothing was made in it; remove the ACL %3 (setfacl -x %4 %1).");
        for (const bool tmpfs : {false, true}) {
            const char* on = tmpfs ? "tmpfs: " : "disk: ";
            QTest::addRow("%sanother user may write", on)
                << tmpfs << QStringLiteral("u:nobody:rwx") << aboveText.arg("%1", "entry user:nobody:rwx", "u:nobody")
                << ownText.arg("%1", "entry user:nobody:rwx", "entry", "u:nobody");
            QTest::addRow("%sa group others are in may write", on)
                << tmpfs << QStringLiteral("g:nogroup:rwx") << aboveText.arg("%1", "entry group:nogroup:rwx", "g:nogroup")
                << ownText.arg("%1", "entry group:nogroup:rwx", "entry", "g:nogroup");
            QTest::addRow("%stwo entries may write", on)
                << tmpfs << QStringLiteral("u:nobody:rwx,g:nogroup:rwx")
                << aboveText.arg("%1", "entries user:nobody:rwx and group:nogroup:rwx", "u:nobody,g:nogroup")
                << ownText.arg("%1", "entries user:nobody:rwx and group:nogroup:rwx", "entries", "u:nobody,g:nogroup");
            QTest::addRow("%sanother user may only read", on) << tmpfs << QStringLiteral("u:nobody:r-x") << QString() << QString();
            QTest::addRow("%sthe mask takes writing away", on)
                << tmpfs << QStringLiteral("u:nobody:rwx,m::r-x") << QString() << QString();
            QTest::addRow("%sour own group may write", on)
                << tmpfs << QStringLiteral("g:root:rwx") << QString() << ownText.arg("%1", "entry group:root:rwx", "entry", "g:root");
            QTest::addRow("%swe may write", on) << tmpfs << QStringLiteral("u:root:rwx") << QString() << QString();
        }
    }
    void anAclEntryThatMayWriteIsRefused()
    {
        QFETCH(bool, tmpfs);
        QFETCH(QString, entries);
        QFETCH(QString, above);
        QFETCH(QString, own);
        if (tmpfs && !mMounted)
            QSKIP("no tmpfs can be mounted here");
        if (entries.contains(QLatin1String("g:root")) && !rootGroupIsPrivate())
            QSKIP("root's group has other members here");
        QTemporaryDir disk;
        const QString base = tmpfs ? mTmpfs.path() : disk.path();
        const QString folder = QDir(base).filePath(QStringLiteral("judged"));
        QVERIFY(QDir().mkdir(folder));
        const auto gone = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QVERIFY(setAcl(folder, entries));

        const auto at = [&folder](const QString& text) { return text.isEmpty() ? text : text.arg(folder); };
        QCOMPARE(ProgramPathCheck::SharedFolderRefusal(folder), at(above));
        QCOMPARE(OwnFolders::Refusal(folder), at(own));
    }

    // The group of a folder above ours that our umask of 002 left group-writable is as good as us
    // only when the account files show it is our private group: our primary group, nobody else's
    // primary group, and one line with its id, named as we are, listing no other member and
    // carrying no password (sg gives the group to whoever knows it; "x" leaves it to the shadow
    // file, "!" and "*" lock it). Any other line with its id is not ours alone. A group file that
    // cannot be read is named as the reason.
    void aGroupIsOursAloneOnlyWhenTheAccountFilesShowIt_data()
    {
        QTest::addColumn<QByteArray>("passwd"); // after root's line
        QTest::addColumn<QByteArray>("group");  // after root's line
        QTest::addColumn<bool>("alone");
        QTest::addColumn<int>("groupMode");
        QTest::addColumn<QByteArray>("told");   // of the group, when not alone
        const QByteArray us = "tvj:x:4242:4242::/nonexistent:/bin/sh\n";
        const QByteArray password = "the group is not yours alone: its line %1 in the group file carries a password, with which sg "
                                    "gives the group to anyone who knows it";
        QTest::newRow("a password on our group's line")
            << us << QByteArray("tvj:$6$salt$digest:4242:\n") << false << 0644 << QByteArray(password).replace("%1", "tvj");
        QTest::newRow("a password on an alias's line")
            << us << QByteArray("tvj:x:4242:\nshare:secret:4242:\n") << false << 0644 << QByteArray(password).replace("%1", "share");
        QTest::newRow("a locked password") << us << QByteArray("tvj:!$6$salt$digest:4242:\n") << true << 0644 << QByteArray();
        // Any other line with our id is another way into the group: its password may be kept in
        // the shadow group file, which we cannot read.
        const QByteArray anotherLine = "the group is not yours alone: the group file has another line with its id, %1, whose "
                                       "password the shadow group file may keep";
        QTest::newRow("an alias with a locked password")
            << us << QByteArray("tvj:!$6$salt$digest:4242:\nshare:*:4242:\n") << false << 0644 << QByteArray(anotherLine).replace("%1", "share");
        QTest::newRow("an alias without a password")
            << us << QByteArray("tvj:x:4242:\nshare::4242:\n") << false << 0644 << QByteArray(anotherLine).replace("%1", "share");
        QTest::newRow("our line twice") << us << QByteArray("tvj:x:4242:\ntvj:x:4242:\n") << false << 0644 << QByteArray(anotherLine).replace("%1", "tvj");
        QTest::newRow("a group file that cannot be read")
            << us << QByteArray("tvj:x:4242:\n") << false << 0600
            << QByteArray("whether the group is yours alone cannot be told: the group file /etc/group cannot be read (Permission denied)");
        const QByteArray shared = "the group is not yours alone";
        QTest::newRow("our private group") << us << QByteArray("tvj:x:4242:\n") << true << 0644 << QByteArray();
        QTest::newRow("our private group, listing us") << us << QByteArray("tvj:x:4242:tvj\n") << true << 0644 << QByteArray();
        QTest::newRow("our primary group, named otherwise") << us << QByteArray("staff:x:4242:\n") << false << 0644 << shared;
        QTest::newRow("another member listed") << us << QByteArray("tvj:x:4242:tvj,ann\n") << false << 0644 << shared;
        QTest::newRow("another account's primary group too")
            << us + "ann:x:4243:4242::/nonexistent:/bin/sh\n" << QByteArray("tvj:x:4242:\n") << false << 0644 << shared;
        // The same id under another name (groupadd -o) is the same group: judged by who is in it.
        const QByteArray ann = "ann:x:4243:4243::/nonexistent:/bin/sh\n";
        QTest::newRow("an alias lists another member") << us + ann << QByteArray("tvj:x:4242:\nshare:x:4242:ann\n") << false << 0644 << shared;
        QTest::newRow("an alias named first lists another member")
            << us + ann << QByteArray("share:x:4242:ann\ntvj:x:4242:\n") << false << 0644 << shared;
        QTest::newRow("an alias lists nobody") << us << QByteArray("tvj:x:4242:\nshare:x:4242:\n") << false << 0644 << QByteArray(anotherLine).replace("%1", "share");
        QTest::newRow("an alias named first lists nobody") << us << QByteArray("share:x:4242:\ntvj:x:4242:\n") << false << 0644 << QByteArray(anotherLine).replace("%1", "share");
        QTest::newRow("an alias is another account's primary group")
            << us + "ann:x:4243:4242::/nonexistent:/bin/sh\n" << QByteArray("tvj:x:4242:\nshare:x:4242:\n") << false << 0644 << shared;
        QTest::newRow("an alias lists us under another account name")
            << us + "tvj2:x:4242:4242::/nonexistent:/bin/sh\n" << QByteArray("tvj:x:4242:\nshare:x:4242:tvj2\n") << false << 0644 << QByteArray(anotherLine).replace("%1", "share");
        QTest::newRow("a member no account has") << us << QByteArray("tvj:x:4242:ghost\n") << false << 0644 << shared;
        QTest::newRow("a group the system has no entry for") << us << QByteArray() << false << 0644 << shared;
        QTest::newRow("we have no entry") << QByteArray() << QByteArray("tvj:x:4242:\n") << false << 0644 << shared;
    }
    void aGroupIsOursAloneOnlyWhenTheAccountFilesShowIt()
    {
        QFETCH(QByteArray, passwd);
        QFETCH(QByteArray, group);
        QFETCH(bool, alone);
        QFETCH(int, groupMode);
        QFETCH(QByteArray, told);
        QTemporaryDir base;
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString folder = QDir(base.path()).filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
        if (const QString refusal = OtherUserReach::Refusal(folder, 4242); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));

        const QByteArray said = asAnotherAccount(
            passwd, group, [&folder] { return ProgramPathCheck::SharedFolderRefusal(folder).toUtf8(); }, mode_t(groupMode));
        if (alone)
            QCOMPARE(said, QByteArray());
        else
            QVERIFY2(said.startsWith(QFile::encodeName(folder) + " can be changed by other users (")
                         && said.contains("; " + told + "). Mend it with: chmod g-w "),
                     said.constData());
    }

    // A password on our group's line in the shadow group file (groupmod -p, gpasswd) lets sg give
    // the group to anyone who knows it; the members and administrators that line names are in the
    // group, or may put anyone in. Where the file can be read (root, the shadow group) it counts as
    // the group file does. Where it cannot (root's alone, as on most systems) nothing more is
    // known: the group is judged by the group file, and the README names what is left unseen.
    void theShadowGroupFileCountsWhereItCanBeRead_data()
    {
        QTest::addColumn<QByteArray>("gshadow"); // after root's line
        QTest::addColumn<int>("gshadowMode");
        QTest::addColumn<bool>("alone");
        QTest::addColumn<QByteArray>("told");
        const QByteArray named = "the group is not yours alone: its line tvj in the shadow group file ";
        QTest::newRow("a password on our line")
            << QByteArray("tvj:$6$salt$digest::\n") << 0644 << false
            << named + "carries a password, with which sg gives the group to anyone who knows it";
        QTest::newRow("another member") << QByteArray("tvj:!::ann\n") << 0644 << false << named + "names ann as its member";
        QTest::newRow("another administrator") << QByteArray("tvj:!:ann:\n") << 0644 << false << named + "names ann as its administrator";
        QTest::newRow("a locked password") << QByteArray("tvj:!$6$salt$digest::\n") << 0644 << true << QByteArray();
        QTest::newRow("a disabled password") << QByteArray("tvj:*::\n") << 0644 << true << QByteArray();
        QTest::newRow("no password") << QByteArray("tvj:::\n") << 0644 << true << QByteArray();
        QTest::newRow("us as member and administrator") << QByteArray("tvj:!:tvj:tvj\n") << 0644 << true << QByteArray();
        QTest::newRow("a password on another group's line") << QByteArray("staff:$6$salt$digest::ann\n") << 0644 << true << QByteArray();
        QTest::newRow("no line of ours") << QByteArray() << 0644 << true << QByteArray();
        QTest::newRow("a password in a file we cannot read") << QByteArray("tvj:$6$salt$digest::\n") << 0600 << true << QByteArray();
    }
    void theShadowGroupFileCountsWhereItCanBeRead()
    {
        QFETCH(QByteArray, gshadow);
        QFETCH(int, gshadowMode);
        QFETCH(bool, alone);
        QFETCH(QByteArray, told);
        if (!QFileInfo::exists(QStringLiteral("/etc/gshadow")))
            QSKIP("this system keeps no shadow group file to stand a fixture in for");
        QTemporaryDir base;
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString folder = QDir(base.path()).filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
        if (const QString refusal = OtherUserReach::Refusal(folder, 4242); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));

        const QByteArray said = asAnotherAccount(
            "tvj:x:4242:4242::/nonexistent:/bin/sh\n", "tvj:x:4242:\n",
            [&folder] { return ProgramPathCheck::SharedFolderRefusal(folder).toUtf8(); }, 0644, gshadow, mode_t(gshadowMode));
        if (alone)
            QCOMPARE(said, QByteArray());
        else
            QVERIFY2(said.startsWith(QFile::encodeName(folder) + " can be changed by other users (")
                         && said.contains("; " + told + "). Mend it with: chmod g-w "),
                     said.constData());
    }
};

QTEST_GUILESS_MAIN(TestFolderJudge)
#include "tst_folderjudge.moc"
