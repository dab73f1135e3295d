// The instance lock: held by whichever process of ours keeps the file locked (another user's holds
// nothing of ours), and ours only while its name leads to the file we hold.

#include "single/InstanceLock.h"
#include "platform/OutsideText.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "support/InstanceStarts.h"
#include "support/AsAUser.h"
#include "support/HidepidChild.h"
#include "support/LockingProcess.h"
#include "support/OtherUserReach.h"
#include "support/OwnRuntime.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/WriterProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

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

// A profile of kUser's (never made: nothing of its claim is in it), whose claim is in kUser's
// private folder of the row, as a start of his finds it, 0600 and owned by lockOwner.
struct UsersProfile {
    TestHome home;
    // Short, whatever the session's temporary folder: a socket's path fits below it.
    QTemporaryDir base{QStringLiteral("/tmp/tup-XXXXXX")};
    QString profile = base.filePath(QStringLiteral("profile"));
    // Where his starts keep their row of private folders, in place of /tmp.
    QString runtime = base.filePath(QStringLiteral("runtime"));
    QString row = QDir(runtime).filePath(QStringLiteral("tavrin-%1").arg(kUser));
    QString folder = row;
    QString lock = InstanceStarts::ClaimIn(row, profile);
    std::optional<OwnRuntime> usersRow;
    bool make(uid_t lockOwner)
    {
        usersRow.emplace(runtime);
        const QByteArray name = QFile::encodeName(lock);
        auto his = [](const QString& path) {
            return ::chown(QFile::encodeName(path).constData(), kUser, kUser) == 0 && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
        };
        return ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0 && QDir().mkpath(folder) && his(runtime) && his(row)
               && TestFiles::Write(lock, "1\ntavrin\nelsewhere\n") && ::chown(name.constData(), lockOwner, lockOwner) == 0
               && ::chmod(name.constData(), 0600) == 0;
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

    // The record written again and again (its line changed each time, as a renewal writes it),
    // while a reader looks at it all the while: never found empty, nor without its holder.
    void aRecordWrittenAgainIsNeverFoundEmpty()
    {
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        InstanceLock lock(path, "a");
        QCOMPARE(lock.Take(), InstanceLock::Outcome::Taken);
        const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto close = qScopeGuard([fd] { ::close(fd); });
        std::atomic<bool> writing{true};
        std::atomic<int> looks{0};
        std::atomic<int> wrong{0};
        std::thread reader([&] {
            char content[512];
            while (writing) {
                const ssize_t got = ::pread(fd, content, sizeof content, 0);
                wrong += got <= 0 || !QByteArray(content, got).startsWith(holder) ? 1 : 0;
                ++looks;
            }
        });
        // Written at least as often as it is looked at, so the looks fall among the writes.
        int failed = 0;
        for (int i = 0; i < 500 || looks < 500; ++i) {
            lock.SetLine(i % 2 ? QByteArray("a") : QByteArray(200, 'x'));
            failed += lock.Renew() == InstanceLock::Outcome::Taken ? 0 : 1;
        }
        writing = false;
        reader.join();
        QCOMPARE(failed, 0);
        QCOMPARE(wrong.load(), 0);
    }

    // A leftover that cannot be opened (ours, its mode taken away, given back and tried; another
    // account's, judged free) is replaced by another start's live lock just before it is taken or
    // removed: that lock stays, and this start finds it held.
    void aLeftoverIsRemovedOnlyAsTheFileJudged_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("ours, its mode taken away") << true;
        QTest::newRow("another account's") << false;
    }
    void aLeftoverIsRemovedOnlyAsTheFileJudged()
    {
        QFETCH(bool, ours);
        if (!ours && ::geteuid() != 0)
            QSKIP("a file of another account needs root");
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(path, "1\ntavrin\nelsewhere\n"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        if (!ours)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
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

    // A process of the user's (none of our programs, which hand their locks to nobody) locked the
    // lock, started a child that keeps the descriptor, and ended: the child's descriptor names the
    // process that took it, which is gone. None of the user's
    // processes holds it: a fresh 0600 lock of his takes its place, and the note says what was
    // seen. One of his processes that nobody may look into (an agent that keeps its memory to
    // itself) running beside holds nothing, whatever the record names (here none: a start that
    // died before it wrote one).
    void aLockLeftToAChildIsJudgedByWhoHoldsItNow_data()
    {
        QTest::addColumn<bool>("closedBeside"); // a process of the user's runs that nobody may look into
        QTest::newRow("the user's own child") << false;
        QTest::newRow("the user's own child, a closed process of the user's beside it") << true;
    }
    void aLockLeftToAChildIsJudgedByWhoHoldsItNow()
    {
        QFETCH(bool, closedBeside);
        if (::geteuid() != 0)
            QSKIP("processes of another account need root");
        UsersProfile profile;
        QVERIFY(profile.make(kUser));
        if (const QString refusal = OtherUserReach::Refusal(profile.folder, kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        // A start that died before it wrote its record left it.
        if (closedBeside)
            QVERIFY(QFile(profile.lock).resize(0));
        LockingProcess other(profile.lock, LockingProcess::Kind::OtherUserChildLocks, kUser);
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
        const ino_t before = inodeAt(profile.lock);
        // The child holds it, its descriptor naming the one that took it, which has ended. (In a
        // pid namespace of its own a taker that ended cannot be told from one outside it.)
        const bool takerUnseen = !other.TakerNamed();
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
        if (takerUnseen) {
            // Held, its taker not to be seen: never taken on a guess.
            QVERIFY2(said.startsWith("held: a holder that cannot be seen"), said.constData());
            QSKIP("a taker that ended cannot be told from one outside this pid namespace");
        }
        QVERIFY2(said.startsWith("taken, a fresh 0600 lock of his\n"), said.constData());
        QVERIFY2(said.contains("process " + QByteArray::number(other.Pid()) + ", which took it, has ended"), said.constData());
    }

    // A start in a pid namespace of its own (a container, a sandbox) cannot look into processes
    // outside it: a lock held there by nobody it sees is held by a holder that cannot be seen,
    // never taken on a guess, whether it can be opened or its mode was taken away.
    void aHolderTheListLeavesOutKeepsTheLock_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("a lock that can be opened") << 0600;
        QTest::newRow("its mode taken away") << 0;
    }
    void aHolderTheListLeavesOutKeepsTheLock()
    {
        QFETCH(int, mode);
        if (::geteuid() != 0)
            QSKIP("a pid namespace of its own and another account need root");
        UsersProfile profile;
        QVERIFY(profile.make(kUser));
        if (const QString refusal = OtherUserReach::Refusal(profile.folder, kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        const QByteArray name = QFile::encodeName(profile.lock);
        const int held = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
        const ino_t before = inodeAt(profile.lock);

        HidepidChild user(kUser, false, true);
        const QByteArray said = user.Run([&]() -> QByteArray {
            InstanceLock lock(profile.lock);
            return lock.Take() == InstanceLock::Outcome::Held ? "held: " + lock.Holder().toUtf8() : "taken: " + lock.Note().toUtf8();
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        QVERIFY2(said.startsWith("held: a holder that cannot be seen from here"), said.constData());
        QCOMPARE(inodeAt(profile.lock), before);
    }

    // A process of the superuser (a start through sudo that kept the user's home) holds the lock
    // of a user's profile, whether it made the lock its own or locks the user's. The user cannot
    // look into the superuser's processes: its own lock, which only the superuser can have made,
    // is held by the superuser; the user's, by a holder that cannot be seen from here. Either way
    // the user's start does not replace it, and no second instance opens: the start names it.
    void theSuperusersHolderKeepsTheProfile_data()
    {
        QTest::addColumn<uid_t>("lockOwner");
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("the superuser's own lock") << uid_t(0) << QByteArray("held by the superuser: a process of the superuser");
        QTest::newRow("the user's lock, which the superuser locks") << kUser << QByteArray("held: a holder that cannot be seen from here");
    }
    void theSuperusersHolderKeepsTheProfile()
    {
        QFETCH(uid_t, lockOwner);
        QFETCH(QByteArray, held);
        if (::geteuid() != 0)
            QSKIP("a process of the superuser and one of another user need root");
        UsersProfile profile;
        QVERIFY(profile.make(lockOwner));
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
        const QByteArray first = said.split('\n').value(0);
        QVERIFY2(first.startsWith(held), said.constData());
        const QByteArray refusal = said.split('\n').value(1);
        QVERIFY2(refusal.startsWith("refused: tavrin cannot start: something holds this profile (" + first.mid(first.indexOf(": ") + 2)),
                 said.constData());
        QCOMPARE(inodeAt(profile.lock), before);
        QVERIFY(root.IsRunning());
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
