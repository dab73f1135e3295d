// The instance lock: held by whoever keeps the file locked, and ours only while its name leads to
// the file we hold.

#include "platform/InstanceLock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::InstanceLock;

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
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
