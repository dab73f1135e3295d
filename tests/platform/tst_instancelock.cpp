// The instance lock: held by whoever keeps the file locked, and ours only while its name leads to
// the file we hold.

#include "platform/InstanceLock.h"
#include "support/AsAUser.h"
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
        QTest::newRow("an earlier version's, its start gone") << true << false << true << true;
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
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
