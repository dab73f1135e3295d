// The instance lock: held by whichever process of ours keeps the file locked (another user's holds
// nothing of ours), and ours only while its name leads to the file we hold.

#include "platform/InstanceLock.h"
#include "support/AsAUser.h"
#include "support/HidepidChild.h"
#include "support/LockingProcess.h"
#include "support/TestFiles.h"
#include "support/WriterProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::InstanceLock;

namespace {
ino_t inodeAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}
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
        QVERIFY2(lock.Holder().startsWith(QStringLiteral("process 2 of tavrin on here")), qPrintable(lock.Holder()));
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
            lock.NameSocket(QStringLiteral("/run/here.sock"));
            QCOMPARE(TestFiles::Read(path).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
            QCOMPARE(InstanceLock::SocketNamedIn(path), QStringLiteral("/run/here.sock"));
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
        QVERIFY2(lock.Holder().startsWith(QStringLiteral("process 2 of tavrin on here")), qPrintable(lock.Holder()));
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
        QTemporaryDir profile;
        const QString path = profile.filePath(QStringLiteral("tavrin-instance.lock"));
        QVERIFY(TestFiles::Write(path, "1\ntavrin\nhost\n"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(profile.path()).constData(), 0755), 0);
        const ino_t before = inodeAt(path);
        LockingProcess other(path, locked ? LockingProcess::Kind::OtherUserLocks : LockingProcess::Kind::OtherUserOpens);
        if (!other.Refusal().isEmpty())
            QSKIP(qPrintable(other.Refusal()));
        QString why;
        QVERIFY2(other.Ready(&why), qPrintable(why));

        InstanceLock lock(path);
        QCOMPARE(lock.Take(), InstanceLock::Outcome::Taken);
        QVERIFY(inodeAt(path) != before);
        struct stat made {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &made), 0);
        QCOMPARE(made.st_mode & 07777, mode_t(0600));
        QCOMPARE(TestFiles::Read(path).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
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
            first->NameSocket(QStringLiteral("/run/first.sock"));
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
            QCOMPARE(InstanceLock::SocketNamedIn(path), QStringLiteral("/run/first.sock"));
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
        // Behind hidepid the looker is another account, whose folder this is.
        const uid_t looker = hidden ? 4242 : ::geteuid();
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
        QByteArray said;
        if (hidden) {
            HidepidChild child(looker);
            said = child.Run(take);
            if (!child.Refusal().isEmpty())
                QSKIP(qPrintable(child.Refusal()));
        } else {
            // Root reads and looks into anything: here it looks as a user does.
            const AsAUser user;
            QVERIFY(user.ok());
            said = take();
        }
        const QList<QByteArray> lines = said.split('\n');
        QCOMPARE(lines.first(), QByteArray("taken, a fresh 0600 lock of ours"));
        QVERIFY2(QString::fromUtf8(said).contains(noted.arg(other.Pid())), said.constData());
        QVERIFY(other.IsRunning());
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
