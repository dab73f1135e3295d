// The instance lock: held by whoever keeps the file locked, and ours only while its name leads to
// the file we hold.

#include "platform/InstanceLock.h"
#include "support/AsAUser.h"
#include "support/LockingProcess.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
