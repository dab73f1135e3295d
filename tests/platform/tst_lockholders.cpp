// Who holds a lock: the kernel's list names holders by inode and by device numbers that stat does
// not always give; a holder counts only when its own descriptors prove it.

#include "platform/LockHolders.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::LockHolders;

Q_DECLARE_METATYPE(QList<qint64>)

class TestLockHolders : public QObject {
    Q_OBJECT

private slots:
    void readingTheList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QList<qint64>>("holders");
        QTest::newRow("a holder") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF\n") << QList<qint64>{4242};
        QTest::newRow("a waiter is no holder")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 77 fe:00:1234 0 EOF\n")
            << QList<qint64>{4242};
        QTest::newRow("a holder not visible here is not pid 1")
            << QByteArray("2: OFDLCK ADVISORY  WRITE -1 00:28:1234 0 EOF\n") << QList<qint64>{-1};
        QTest::newRow("a three-digit major") << QByteArray("3: POSIX  ADVISORY  READ 99 103:05:1234 0 EOF\n") << QList<qint64>{99};
        // The device named is not the one stat gives on every filesystem: the line counts, and the
        // holder's descriptors decide.
        QTest::newRow("another device") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 00:28:1234 0 EOF\n"
                                                      "2: FLOCK  ADVISORY  WRITE 4343 fe:00:1234 0 EOF\n")
                                        << QList<qint64>{4242, 4343};
        QTest::newRow("another inode alike in its digits")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 5 fe:00:12345 0 EOF\n2: FLOCK  ADVISORY  WRITE 6 fe:00:91234 0 EOF\n"
                          "3: POSIX  ADVISORY  WRITE 1234 fe:00:7 0 EOF\n4: POSIX  ADVISORY  WRITE 8 fe:00:1234 1234 EOF\n")
            << QList<qint64>{8};
        QTest::newRow("the last line without its end") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF")
                                                       << QList<qint64>{4242};
    }
    void readingTheList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QList<qint64>, holders);
        QCOMPARE(LockHolders::Listed(list, 1234), holders);
    }

    // A list that names this process on a device stat never gives (as on btrfs): it is the holder
    // when one of its descriptors leads to the file and holds a lock there, whichever descriptor
    // is asked about; a descriptor that only has the file open, or holds a lock on another file of
    // the same number elsewhere, proves nothing. A holder not visible here is unseen, never pid 1.
    void aHolderIsProvedByItsDescriptors()
    {
        QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("lock")));
        const QByteArray other = QFile::encodeName(folder.filePath(QStringLiteral("other")));
        const int opened = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const int elsewhere = ::open(other.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(opened >= 0 && elsewhere >= 0);
        const auto close = qScopeGuard([&] {
            ::close(opened);
            ::close(elsewhere);
        });
        QCOMPARE(::flock(elsewhere, LOCK_EX | LOCK_NB), 0);
        struct stat file {};
        QCOMPARE(::stat(path.constData(), &file), 0);
        const qint64 self = QCoreApplication::applicationPid();
        const QByteArray list = "1: FLOCK  ADVISORY  WRITE " + QByteArray::number(self) + " 00:99:" + QByteArray::number(quint64(file.st_ino))
                                + " 0 EOF\n2: OFDLCK ADVISORY  WRITE -1 00:99:" + QByteArray::number(quint64(file.st_ino)) + " 0 EOF\n";

        QCOMPARE(LockHolders::Holds(self, file), LockHolders::Proof::HoldsNot);
        LockHolders::Found found = LockHolders::Of(file, list);
        QVERIFY(found.holders.isEmpty());
        QCOMPARE(found.unseen, QList<qint64>{-1});

        const int locking = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(locking >= 0);
        const auto unlock = qScopeGuard([&] { ::close(locking); });
        QCOMPARE(::flock(locking, LOCK_EX | LOCK_NB), 0);
        found = LockHolders::Of(file, list);
        QCOMPARE(found.holders, QList<qint64>{self});
        QCOMPARE(LockHolders::Holds(self, file, locking), LockHolders::Proof::Holds);
        QCOMPARE(LockHolders::Holds(self, file, opened), LockHolders::Proof::HoldsNot);
        // The kernel's own list, as it is.
        const std::optional<LockHolders::Found> listed = LockHolders::Of(file);
        QVERIFY(listed);
        QCOMPARE(listed->holders, QList<qint64>{self});
    }
};

QTEST_GUILESS_MAIN(TestLockHolders)
#include "tst_lockholders.moc"
