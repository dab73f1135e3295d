// The instance lock: held by whichever process of ours keeps the file locked (another user's holds
// nothing of ours), and ours only while its name leads to the file we hold.

#include "single/InstanceLock.h"
#include "platform/OutsideText.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "support/AsAUser.h"
#include "support/HidepidChild.h"
#include "support/LockingProcess.h"
#include "support/OtherUserReach.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/WriterProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::InstanceLock;
using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;

namespace {
// The account whose profile the rows that look as another user does judge.
constexpr uid_t kUser = 4242;

ino_t inodeAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A holder as the words of a held lock name it from its record: its names through the writer of
// outside text.
QString recordedHolder(const char* pid, const char* program, const char* host)
{
    return QStringLiteral("process %1 of %2 on %3")
        .arg(QLatin1String(pid), tavrin::OutsideText::Line(QString::fromLatin1(program)), tavrin::OutsideText::Line(QString::fromLatin1(host)));
}

// A profile folder of kUser's (0700) in a folder anybody may enter, with its lock at lockMode,
// owned by lockOwner.
// A profile of kUser's (never made: nothing of its lock is in it), whose lock is in the profile's
// folder in kUser's runtime folder, as a start of his finds it.
struct UsersProfile {
    TestHome home;
    // Short, whatever the session's temporary folder: a socket's path fits below it.
    QTemporaryDir base{QStringLiteral("/tmp/tup-XXXXXX")};
    QString profile = base.filePath(QStringLiteral("profile"));
    // Where his starts keep their row of private folders, in place of /tmp.
    QString runtime = base.filePath(QStringLiteral("runtime"));
    QString row = QDir(runtime).filePath(QStringLiteral("tavrin-%1").arg(kUser));
    QString folder = QDir(row).filePath(RuntimeFolder::NamesFor(profile).first());
    QString lock = QDir(folder).filePath(QString::fromLatin1(SingleInstance::kLockName));
    bool make(uid_t lockOwner, mode_t lockMode)
    {
        qputenv(RuntimeFolder::kRootForTests, QFile::encodeName(runtime));
        const QByteArray name = QFile::encodeName(lock);
        auto his = [](const QString& path) {
            return ::chown(QFile::encodeName(path).constData(), kUser, kUser) == 0 && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
        };
        return ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0 && QDir().mkpath(folder) && his(runtime) && his(row) && his(folder)
               && TestFiles::Write(lock, "1\ntavrin\nelsewhere\n") && ::chown(name.constData(), lockOwner, lockOwner) == 0
               && ::chmod(name.constData(), lockMode) == 0;
    }
};
} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { InstanceLock::SetBeforeCheckForTests({}); }

    // Another start removes the lock and makes its own just as this one opens the old file: the
    // old file, which this start could still lock, is nobody's lock any more. This start finds
    // the new lock held and does not count itself the holder.
    void aLockReplacedWhileTakenIsNotOurs()
    {
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(path, "1\ntavrin\nelsewhere\n"));
        int rival = -1;
        const auto release = qScopeGuard([&rival] {
            if (rival >= 0)
                ::close(rival);
        });
        ino_t rivals = 0;
        InstanceLock::SetBeforeCheckForTests([&] {
            const QString made = profile.filePath(QStringLiteral("rival"));
            QVERIFY(TestFiles::Write(made, "2\ntavrin\nhere\n"));
            rival = ::open(QFile::encodeName(made).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(rival >= 0);
            QCOMPARE(::flock(rival, LOCK_EX | LOCK_NB), 0);
            struct stat info {};
            QCOMPARE(::fstat(rival, &info), 0);
            rivals = info.st_ino;
            QCOMPARE(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
        });

        InstanceLock lock(path);
        QCOMPARE(lock.Take(), InstanceLock::Outcome::Held);
        QVERIFY(!lock.IsTaken());
        QVERIFY2(lock.Holder().startsWith(recordedHolder("2", "tavrin", "here")), qPrintable(lock.Holder()));
        struct stat named {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &named), 0);
        QCOMPARE(named.st_ino, rivals);
        QCOMPARE(TestFiles::Read(path), QByteArray("2\ntavrin\nhere\n"));
    }

    // Taken, the lock says who holds it; let go, it is gone, and the next start takes it at once.
    void aTakenLockNamesItsHolderAndGoesWithIt()
    {
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        {
            InstanceLock lock(path);
            QCOMPARE(lock.Take(), InstanceLock::Outcome::Taken);
            QCOMPARE(TestFiles::Read(path).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
            InstanceLock second(path);
            QCOMPARE(second.Take(), InstanceLock::Outcome::Held);
            QVERIFY2(second.Holder().startsWith(QStringLiteral("process %1 of ").arg(QCoreApplication::applicationPid())),
                     qPrintable(second.Holder()));
        }
        QVERIFY(!QFile::exists(path));
        InstanceLock next(path);
        QCOMPARE(next.Take(), InstanceLock::Outcome::Taken);
        QCOMPARE(next.Note(), QString());
    }


    // A leftover that cannot be opened, judged free, is replaced by another start's live lock
    // just before it is removed: that lock stays, and this start finds it held.
    void aLeftoverIsRemovedOnlyAsTheFileJudged()
    {
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(path, "1\ntavrin\nelsewhere\n"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        const ino_t leftover = inodeAt(path);
        int rival = -1;
        const auto release = qScopeGuard([&rival] {
            if (rival >= 0)
                ::close(rival);
        });
        InstanceLock::SetBeforeCheckForTests([&] {
            // The leftover itself is what the rival replaces.
            QCOMPARE(inodeAt(path), leftover);
            const QString made = profile.filePath(QStringLiteral("rival"));
            QVERIFY(TestFiles::Write(made, "2\ntavrin\nhere\n"));
            QCOMPARE(::chmod(QFile::encodeName(made).constData(), 0600), 0);
            rival = ::open(QFile::encodeName(made).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(rival >= 0);
            QCOMPARE(::flock(rival, LOCK_EX | LOCK_NB), 0);
            QCOMPARE(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
        });
        const AsAUser modes;
        QVERIFY(modes.ok());

        InstanceLock lock(path);
        QCOMPARE(lock.Take(), InstanceLock::Outcome::Held);
        QVERIFY2(lock.Holder().startsWith(recordedHolder("2", "tavrin", "here")), qPrintable(lock.Holder()));
        QCOMPARE(TestFiles::Read(path), QByteArray("2\ntavrin\nhere\n"));
        QCOMPARE(QDir(profile.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tavrin-instance.lock")});
    }

    // A lock others can open (what an earlier version left, 0644) that another user keeps open, or
    // even locked: this start does not wait on him but takes a lock of its own, 0600, in its place.
    void aLockOthersCanOpenIsReplaced_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked by another user") << true;
        QTest::newRow("kept open by another user") << false;
    }
    void aLockOthersCanOpenIsReplaced()
    {
        QFETCH(bool, locked);
        if (::geteuid() != 0)
            QSKIP("processes of other users need root");
        // Looked at as a user does, one with no other process that could hold it: root's own
        // processes include some whose descriptors nobody may look at, which may hold anything.
        UsersProfile profile;
        QVERIFY(profile.make(kUser, 0644));
        const QString path = profile.lock;
        if (const QString refusal = OtherUserReach::Refusal(profile.folder, kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        const ino_t before = inodeAt(path);
        LockingProcess other(path, locked ? LockingProcess::Kind::OtherUserLocks : LockingProcess::Kind::OtherUserOpens);
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));

        HidepidChild user(kUser, false);
        const QByteArray said = user.Run([&]() -> QByteArray {
            InstanceLock lock(path);
            if (lock.Take() != InstanceLock::Outcome::Taken)
                return "not taken: " + lock.Holder().toUtf8();
            struct stat made {};
            if (::stat(QFile::encodeName(path).constData(), &made) != 0 || made.st_ino == before || (made.st_mode & 07777) != 0600)
                return "taken, not a fresh 0600 lock";
            return "taken by " + TestFiles::Read(path).split('\n').first();
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        QVERIFY2(said.startsWith("taken by ") && said != "taken by " + QByteArray::number(QCoreApplication::applicationPid()),
                 said.constData());
    }

    // A lock with a second name (a hard link: the user's file, or a backup that links the profile's
    // files) is never written. Left behind, only its name goes, and the file keeps its bytes and
    // mode under its other name; held by a live start, it is held whatever names it has.
    void aLockWithAnotherNameIsNeverWritten_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("left behind") << false;
        QTest::newRow("held by a live start") << true;
    }
    void aLockWithAnotherNameIsNeverWritten()
    {
        QFETCH(bool, held);
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        const QString other = profile.filePath(QStringLiteral("thesis.txt"));
        std::optional<InstanceLock> first;
        if (held) {
            first.emplace(path);
            QCOMPARE(first->Take(), InstanceLock::Outcome::Taken);
        } else {
            QVERIFY(TestFiles::Write(path, "Chapter 1\n"));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        }
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray before = TestFiles::Read(other);
        const ino_t file = inodeAt(other);

        InstanceLock lock(path);
        QCOMPARE(lock.Take(), held ? InstanceLock::Outcome::Held : InstanceLock::Outcome::Taken);
        QCOMPARE(TestFiles::Read(other), before);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(other).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        if (held) {
            QCOMPARE(inodeAt(path), file);
            QCOMPARE(TestFiles::Read(path).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
            return;
        }
        QVERIFY(inodeAt(path) != file);
        QCOMPARE(info.st_nlink, nlink_t(1));
        QCOMPARE(TestFiles::Read(path).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
    }

    // A start killed between setting a lock aside and removing it, or one that set a rival's new
    // lock aside and could not put it back, leaves the aside name behind. A later start removes it
    // once the start that named it is gone and nobody holds the file, and never before.
    void whatAStartThatIsGoneSetAsideIsRemoved_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::addColumn<bool>("heldStill");
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("removed");
        QTest::newRow("its start gone") << true << false << false << true;
        QTest::newRow("its start still at work") << false << false << false << false;
        QTest::newRow("its start gone, the file still held") << true << true << false << false;
        // A number alone is no whole mark: whose name it is cannot be told, and it stays.
        QTest::newRow("an earlier version's, its start gone") << true << false << true << false;
        QTest::newRow("an earlier version's, its start running") << false << false << true << false;
    }
    void whatAStartThatIsGoneSetAsideIsRemoved()
    {
        QFETCH(bool, gone);
        QFETCH(bool, heldStill);
        QFETCH(bool, earlier);
        QFETCH(bool, removed);
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        WriterProcess start([] {});
        QVERIFY(start.Ready());
        const QByteArray mark = earlier ? QByteArray::number(start.Pid()) : start.Mark();
        if (gone)
            start.Kill();
        const QString aside = path + QStringLiteral(".gone-") + QString::fromLatin1(mark) + QStringLiteral("-1");
        QVERIFY(TestFiles::Write(aside, "2\ntavrin\nhere\n"));
        int holder = -1;
        const auto release = qScopeGuard([&holder] {
            if (holder >= 0)
                ::close(holder);
        });
        if (heldStill) {
            holder = ::open(QFile::encodeName(aside).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }

        InstanceLock lock(path);
        QCOMPARE(lock.Take(), InstanceLock::Outcome::Taken);
        QCOMPARE(QFile::exists(aside), !removed);
    }

    // Another user opened the lock while it could (0644, an earlier version's) and keeps it locked
    // after it became 0600, or keeps his own 0600 lock in our folder locked: his process holds
    // nothing of ours, whether this user sees it or hidepid=2 hides it. A fresh 0600 lock of this
    // user's takes its place at once, the note names him, and his process is left alone, locking
    // a file nobody uses.
    void aLockOnlyAnotherUsersProcessHoldsIsReplaced_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("noted");
        QTest::newRow("ours alone, seen") << QStringLiteral("ours") << QStringLiteral("was held only by another user's process (process %1 of user id 65534");
        QTest::newRow("ours alone, hidden by hidepid")
            << QStringLiteral("ours hidden") << QStringLiteral("was held only by another user's process (process %1 of another user, hidden from this one)");
        QTest::newRow("his own, which cannot be opened")
            << QStringLiteral("his") << QStringLiteral("only another user's process keeps it locked: process %1 of user id 65534");
    }
    void aLockOnlyAnotherUsersProcessHoldsIsReplaced()
    {
        QFETCH(QString, lock);
        QFETCH(QString, noted);
        if (::geteuid() != 0)
            QSKIP("processes of other users need root");
        const bool hidden = lock.endsWith(QLatin1String("hidden"));
        // The looker is another account, whose folder this is: root's own processes include some
        // whose descriptors nobody may look at, which may hold anything.
        const uid_t looker = kUser;
        QTemporaryDir base;
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString profile = base.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkdir(profile));
        QCOMPARE(::chown(QFile::encodeName(profile).constData(), looker, looker), 0);
        QCOMPARE(::chmod(QFile::encodeName(profile).constData(), 0700), 0);
        const QString path = QDir(profile).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(TestFiles::Write(path, "1\ntavrin\nelsewhere\n"));
        QCOMPARE(::chmod(name.constData(), 0644), 0);
        LockingProcess other(path, LockingProcess::Kind::OtherUserLocks);
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));
        const bool his = lock == QLatin1String("his");
        QCOMPARE(::chown(name.constData(), his ? 65534 : looker, his ? 65534 : looker), 0);
        QCOMPARE(::chmod(name.constData(), 0600), 0);
        const ino_t before = inodeAt(path);

        // Taken or not, what the lock's name leads to then, and the note.
        const auto take = [&]() -> QByteArray {
            InstanceLock taken(path);
            const InstanceLock::Outcome outcome = taken.Take();
            struct stat made {};
            const bool there = ::lstat(name.constData(), &made) == 0;
            QByteArray said = outcome == InstanceLock::Outcome::Taken ? "taken" : "not taken: " + taken.Holder().toUtf8() + taken.Error().toUtf8();
            if (there && made.st_ino != before && made.st_uid == ::geteuid() && (made.st_mode & 07777) == 0600
                && TestFiles::Read(path).startsWith(QByteArray::number(::getpid()) + '\n'))
                said += ", a fresh 0600 lock of ours";
            return said + '\n' + taken.Note().toUtf8();
        };
        if (const QString refusal = OtherUserReach::Refusal(profile, looker); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        HidepidChild child(looker, hidden);
        const QByteArray said = child.Run(take);
        if (!child.Refusal().isEmpty())
            QSKIP(qPrintable(child.Refusal()));
        const QList<QByteArray> lines = said.split('\n');
        QCOMPARE(lines.first(), QByteArray("taken, a fresh 0600 lock of ours"));
        QVERIFY2(QString::fromUtf8(said).contains(noted.arg(other.Pid())), said.constData());
        QVERIFY(other.IsRunning());
    }

    // Another user's process opened the lock while it could (0644, an earlier version's), locked
    // it, started a child that keeps the descriptor, and ended: the kernel's list of locks names
    // the process that took it, which is gone, not the child that holds it. None of the user's
    // processes holds it: a fresh 0600 lock of his takes its place, and the note says what was
    // seen. One of his processes that nobody may look into (an agent that keeps its memory to
    // itself) holds nothing, whatever the record names (here none: a start that died before it
    // wrote one). The child of one of his own processes, left holding it, holds nothing of his
    // either: no program of his hands its lock on, so the taker that ended was none of them.
    void aLockLeftToAChildIsJudgedByWhoHoldsItNow_data()
    {
        QTest::addColumn<uid_t>("taker");     // whose process took the lock
        QTest::addColumn<uid_t>("lockOwner"); // whose the file is once it became 0600
        QTest::addColumn<bool>("closedBeside"); // a process of the user's runs that nobody may look into
        QTest::newRow("another user's child, the user's lock") << uid_t(65534) << kUser << false;
        QTest::newRow("another user's child, his own lock, which cannot be opened") << uid_t(65534) << uid_t(65534) << false;
        QTest::newRow("another user's child, a closed process of the user's beside it") << uid_t(65534) << kUser << true;
        QTest::newRow("the user's own child") << kUser << kUser << false;
    }
    void aLockLeftToAChildIsJudgedByWhoHoldsItNow()
    {
        QFETCH(uid_t, taker);
        QFETCH(uid_t, lockOwner);
        QFETCH(bool, closedBeside);
        if (::geteuid() != 0)
            QSKIP("processes of other users need root");
        UsersProfile profile;
        QVERIFY(profile.make(kUser, 0644));
        if (const QString refusal = OtherUserReach::Refusal(profile.folder, kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        // A start that died before it wrote its record left it.
        if (closedBeside)
            QVERIFY(QFile(profile.lock).resize(0));
        LockingProcess other(profile.lock, LockingProcess::Kind::OtherUserChildLocks, taker);
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));
        const QString elsewhere = profile.base.filePath(QStringLiteral("elsewhere"));
        QVERIFY(TestFiles::Write(elsewhere, "x"));
        std::optional<LockingProcess> closed;
        if (closedBeside) {
            closed.emplace(elsewhere, LockingProcess::Kind::OtherUserHiddenLocks, kUser);
            QVERIFY2(closed->Ready(&why), qPrintable(why));
        }
        QTRY_VERIFY(!other.IsRunning());
        const QByteArray name = QFile::encodeName(profile.lock);
        QCOMPARE(::chown(name.constData(), lockOwner, lockOwner), 0);
        QCOMPARE(::chmod(name.constData(), 0600), 0);
        const ino_t before = inodeAt(profile.lock);
        // The list names the one that took it, which has ended; the child holds it. (A pid
        // namespace of its own leaves such a lock out of the list.)
        const bool unlisted = !other.Listed();
        QVERIFY(other.ChildPid() > 0 && ::kill(pid_t(other.Pid()), 0) != 0);

        HidepidChild user(kUser, false);
        const QByteArray said = user.Run([&]() -> QByteArray {
            InstanceLock lock(profile.lock);
            const InstanceLock::Outcome outcome = lock.Take();
            struct stat made {};
            QByteArray result = outcome == InstanceLock::Outcome::Taken ? "taken" : "held: " + lock.Holder().toUtf8();
            if (::lstat(name.constData(), &made) == 0 && made.st_ino != before && made.st_uid == kUser
                && (made.st_mode & 07777) == 0600)
                result += ", a fresh 0600 lock of his";
            return result + '\n' + lock.Note().toUtf8();
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        if (unlisted) {
            // Held, by nobody the list names: never taken on a guess.
            QVERIFY2(said.startsWith("held: a holder that cannot be seen"), said.constData());
            QSKIP("the kernel's list of locks leaves out a lock whose taker has ended (a pid namespace of its own)");
        }
        QVERIFY2(said.startsWith("taken, a fresh 0600 lock of his\n"), said.constData());
        QVERIFY2(said.contains("process " + QByteArray::number(other.Pid()) + ", which took it, has ended"), said.constData());
    }

    // A process of the superuser (a start through sudo that kept the user's home) holds the lock
    // of a user's profile, whether it made the lock its own or locks the user's: seen, it holds it.
    // The user's start does not replace it, and no second instance opens: the start names it (it
    // cannot be reached: the superuser's listens for no start of the user's).
    void theSuperusersHolderKeepsTheProfile_data()
    {
        QTest::addColumn<uid_t>("lockOwner");
        QTest::newRow("the superuser's own lock") << uid_t(0);
        QTest::newRow("the user's lock, which the superuser locks") << kUser;
    }
    void theSuperusersHolderKeepsTheProfile()
    {
        QFETCH(uid_t, lockOwner);
        if (::geteuid() != 0)
            QSKIP("a process of the superuser and one of another user need root");
        UsersProfile profile;
        QVERIFY(profile.make(lockOwner, 0600));
        if (const QString refusal = OtherUserReach::Refusal(profile.folder, kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        // This user is root: the holder is the superuser's.
        LockingProcess root(profile.lock, LockingProcess::Kind::HiddenLocks);
        QString why;
        QVERIFY2(root.Ready(&why), qPrintable(why));
        const ino_t before = inodeAt(profile.lock);

        HidepidChild user(kUser, false);
        const QByteArray said = user.Run([&]() -> QByteArray {
            InstanceLock lock(profile.lock);
            const InstanceLock::Outcome outcome = lock.Take();
            QByteArray result = outcome == InstanceLock::Outcome::Held ? "held" : "taken";
            if (lock.HolderIsSuperuser())
                result += " by the superuser";
            result += ": " + lock.Holder().toUtf8() + '\n';
            SingleInstance second(profile.profile);
            return result + (second.Claim() ? "an instance opens" : "refused: " + second.Refusal().toUtf8());
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        // Named by its program as the kernel tells another account (its short name), written out as
        // outside text, never by its command line.
        const QByteArray holder = "process " + QByteArray::number(root.Pid()) + " of the superuser, running \u2068python3\u2069";
        QCOMPARE(said.split('\n').value(0), "held by the superuser: " + holder);
        const QByteArray refusal = said.split('\n').value(1);
        QVERIFY2(refusal.startsWith("refused: Another instance of tavrin holds this profile (" + holder + ") but cannot be brought forward"),
                 refusal.constData());
        QCOMPARE(inodeAt(profile.lock), before);
        QVERIFY(root.IsRunning());
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
