// Who holds a lock: the kernel's list names holders by inode and by device numbers that stat does
// not always give, but the mount table does; a holder counts only when it is a process of ours and
// its own descriptors prove it.

#include "single/LockHolders.h"
#include "support/AsAUser.h"
#include "support/HidepidChild.h"
#include "support/LockingProcess.h"
#include "support/OtherUserReach.h"

#include <QCoreApplication>
#include <QByteArrayList>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>

using tavrin::platform::LockHolders;

Q_DECLARE_METATYPE(QList<qint64>)

namespace {
// The account that looks in the rows that look as another user does.
constexpr uid_t kLooker = 4242;

// What was found, with the rival's process and the looker's own named: "holders: self; unseen: ;
// superusers: ; gone: ; closed: rival". Another user's process is in none of these.
QByteArray shown(const LockHolders::Found& found, qint64 rival)
{
    const auto name = [rival](qint64 pid) {
        return pid == rival ? QByteArray("rival") : pid == QCoreApplication::applicationPid() ? QByteArray("self") : QByteArray::number(pid);
    };
    QByteArrayList holders, unseen, superusers, gone, closed;
    for (const qint64 pid : found.holders)
        holders << name(pid);
    for (const qint64 pid : found.unseen)
        unseen << name(pid);
    for (const qint64 pid : found.superusers)
        superusers << name(pid);
    for (const qint64 pid : found.gone)
        gone << name(pid);
    for (const qint64 pid : found.closed)
        closed << name(pid);
    return "holders: " + holders.join(',') + "; unseen: " + unseen.join(',') + "; superusers: " + superusers.join(',')
           + "; gone: " + gone.join(',') + "; closed: " + closed.join(',');
}
} // namespace

class TestLockHolders : public QObject {
    Q_OBJECT

private slots:
    void readingTheList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QList<qint64>>("holders");
        // The file's device, as the mount table gives it; -1 when not known.
        QTest::addColumn<qint64>("device");
        QTest::newRow("a holder") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF\n") << QList<qint64>{4242} << qint64(-1);
        QTest::newRow("a waiter is no holder")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 77 fe:00:1234 0 EOF\n")
            << QList<qint64>{4242} << qint64(-1);
        QTest::newRow("a holder not visible here (another pid namespace)")
            << QByteArray("2: FLOCK  ADVISORY  WRITE 0 00:28:1234 0 EOF\n") << QList<qint64>{0} << qint64(-1);
        // Only a flock's line names a flock's holder: an open-file-description lock (pid -1) and a
        // POSIX lock do not conflict with one.
        QTest::newRow("an open-file-description lock is no flock's holder")
            << QByteArray("2: OFDLCK ADVISORY  READ -1 00:28:1234 0 EOF\n1: FLOCK  ADVISORY  WRITE 4242 00:28:1234 0 EOF\n")
            << QList<qint64>{4242} << qint64(-1);
        QTest::newRow("a POSIX lock is no flock's holder") << QByteArray("3: POSIX  ADVISORY  WRITE 99 fe:00:1234 0 EOF\n")
                                                           << QList<qint64>{} << qint64(-1);
        QTest::newRow("a three-digit major") << QByteArray("3: FLOCK  ADVISORY  READ 99 103:05:1234 0 EOF\n") << QList<qint64>{99} << qint64(-1);
        // The device named is not the one stat gives on every filesystem: the line counts, and the
        // holder's descriptors decide.
        QTest::newRow("another device") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 00:28:1234 0 EOF\n"
                                                      "2: FLOCK  ADVISORY  WRITE 4343 fe:00:1234 0 EOF\n")
                                        << QList<qint64>{4242, 4343} << qint64(-1);
        QTest::newRow("another inode alike in its digits")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 5 fe:00:12345 0 EOF\n2: FLOCK  ADVISORY  WRITE 6 fe:00:91234 0 EOF\n"
                          "3: FLOCK  ADVISORY  WRITE 1234 fe:00:7 0 EOF\n4: FLOCK  ADVISORY  WRITE 8 fe:00:1234 1234 EOF\n")
            << QList<qint64>{8} << qint64(-1);
        QTest::newRow("the last line without its end") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF")
                                                       << QList<qint64>{4242} << qint64(-1);
        // Known, the device leaves out the lines of files of the same number on other filesystems.
        QTest::newRow("the file's device only") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 00:28:1234 0 EOF\n"
                                                              "2: FLOCK  ADVISORY  WRITE 4343 fe:00:1234 0 EOF\n")
                                                << QList<qint64>{4343} << qint64(::makedev(0xfe, 0));
        QTest::newRow("major and minor not swapped") << QByteArray("1: FLOCK  ADVISORY  WRITE 4242 00:28:1234 0 EOF\n"
                                                                   "2: FLOCK  ADVISORY  WRITE 4343 28:00:1234 0 EOF\n")
                                                     << QList<qint64>{4242} << qint64(::makedev(0, 0x28));
        QTest::newRow("a three-digit major, in hexadecimal")
            << QByteArray("3: FLOCK  ADVISORY  READ 99 103:05:1234 0 EOF\n4: FLOCK  ADVISORY  READ 98 67:05:1234 0 EOF\n")
            << QList<qint64>{99} << qint64(::makedev(0x103, 5));
        QTest::newRow("a holder not visible here, on the file's device")
            << QByteArray("2: FLOCK  ADVISORY  WRITE 0 00:2b:1234 0 EOF\n") << QList<qint64>{0} << qint64(::makedev(0, 0x2b));
    }
    void readingTheList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QList<qint64>, holders);
        QFETCH(qint64, device);
        QCOMPARE(LockHolders::Listed(list, 1234, device < 0 ? std::nullopt : std::optional<dev_t>(dev_t(device))), holders);
    }

    // A list that names this process on a device stat never gives (as on btrfs): it is the holder
    // when one of its descriptors leads to the file and holds a lock there, whichever descriptor
    // is asked about; a descriptor that only has the file open, or holds a lock on another file of
    // the same number elsewhere, proves nothing: then it holds nothing of ours. An
    // open-file-description lock beside names no holder.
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
        QVERIFY(found.unseen.isEmpty());
        QCOMPARE(found.gone, QList<qint64>{self});

        const int locking = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(locking >= 0);
        const auto unlock = qScopeGuard([&] { ::close(locking); });
        QCOMPARE(::flock(locking, LOCK_EX | LOCK_NB), 0);
        found = LockHolders::Of(file, list);
        QCOMPARE(found.holders, QList<qint64>{self});
        QCOMPARE(LockHolders::Holds(self, file, locking), LockHolders::Proof::Holds);
        QCOMPARE(LockHolders::Holds(self, file, opened), LockHolders::Proof::HoldsNot);
        // The kernel's own list, as it is.
        const std::optional<LockHolders::Found> listed = LockHolders::Of(path, file);
        QVERIFY(listed);
        QCOMPARE(listed->holders, QList<qint64>{self});
    }

    // Whose the holder is decides before its descriptors do: another user's process holds nothing
    // of ours, whether it is seen (its status names its user; a process that dropped to that user
    // is not dumpable, so its descriptors are root's to look at) or hidden by hidepid=2 (never
    // counted as gone). A process of
    // ours that hidepid hides from us (it is not dumpable) holds nothing of ours either: no program
    // of ours is closed to lookers. One of ours that is seen and locks the file is the holder.
    void whoseAHolderIsComesFirst_data()
    {
        QTest::addColumn<int>("rival");     // LockingProcess::Kind, or -1: the looker locks it itself
        QTest::addColumn<uid_t>("rivalUser");
        QTest::addColumn<bool>("hidepid");  // the looker is kLooker behind hidepid=2, else this process
        QTest::addColumn<QByteArray>("found");
        const int otherLocks = int(LockingProcess::Kind::OtherUserLocks);
        QTest::newRow("another user's, seen") << otherLocks << uid_t(65534) << false << QByteArray("holders: ; unseen: ; superusers: ; gone: ; closed: ");
        QTest::newRow("another user's, hidden") << otherLocks << uid_t(65534) << true << QByteArray("holders: ; unseen: ; superusers: ; gone: ; closed: ");
        QTest::newRow("ours, hidden as it is not dumpable")
            << int(LockingProcess::Kind::OtherUserHiddenLocks) << kLooker << true << QByteArray("holders: ; unseen: ; superusers: ; gone: ; closed: rival");
        QTest::newRow("ours, seen") << -1 << kLooker << true << QByteArray("holders: self; unseen: ; superusers: ; gone: ; closed: ");
    }
    void whoseAHolderIsComesFirst()
    {
        QFETCH(int, rival);
        QFETCH(uid_t, rivalUser);
        QFETCH(bool, hidepid);
        QFETCH(QByteArray, found);
        if (::geteuid() != 0)
            QSKIP("processes of other users need root");
        QTemporaryDir base;
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QByteArray path = QFile::encodeName(base.filePath(QStringLiteral("lock")));
        const int made = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(made >= 0);
        ::close(made);
        QCOMPARE(::chown(path.constData(), kLooker, kLooker), 0);
        if (hidepid) {
            if (const QString refusal = OtherUserReach::Refusal(base.path(), kLooker); !refusal.isEmpty())
                QSKIP(qPrintable(refusal));
        }
        std::optional<LockingProcess> holder;
        if (rival >= 0) {
            holder.emplace(QFile::decodeName(path), LockingProcess::Kind(rival), rivalUser);
            QString why;
            QVERIFY2(holder->Ready(&why), qPrintable(why));
        }
        const qint64 rivalPid = holder ? holder->Pid() : 0;
        const auto look = [&] {
            // The looker's own lock, when it is the holder.
            const int own = rival < 0 ? ::open(path.constData(), O_RDONLY | O_CLOEXEC) : -1;
            if (own >= 0)
                ::flock(own, LOCK_EX | LOCK_NB);
            struct stat file {};
            const std::optional<LockHolders::Found> listed = ::stat(path.constData(), &file) == 0 ? LockHolders::Of(path, file) : std::nullopt;
            if (own >= 0)
                ::close(own);
            return listed ? shown(*listed, rivalPid) : QByteArray("the list cannot be read");
        };
        if (!hidepid) {
            QCOMPARE(look(), found);
            return;
        }
        HidepidChild child(kLooker);
        const QByteArray said = child.Run(look);
        if (!child.Refusal().isEmpty())
            QSKIP(qPrintable(child.Refusal()));
        // "self" there is the child, which looks and, in one row, locks.
        QCOMPARE(said, found);
    }

    // On the filesystems a profile may lie on here, the device the mount table gives for a locked
    // file is the one the kernel's list names it by (stat's may differ, as on btrfs).
    void theListNamesTheFileByTheMountTablesDevice_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("the temporary folder") << QDir::tempPath();
        QTest::newRow("the build folder") << QDir::currentPath();
        QTest::newRow("shared memory") << QStringLiteral("/dev/shm");
    }
    void theListNamesTheFileByTheMountTablesDevice()
    {
        QFETCH(QString, folder);
        if (!QFileInfo(folder).isWritable())
            QSKIP("no such folder to write in here");
        QTemporaryDir made(QDir(folder).filePath(QStringLiteral("lockholders-XXXXXX")));
        QVERIFY(made.isValid());
        const QByteArray path = QFile::encodeName(made.filePath(QStringLiteral("lock")));
        const int locked = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(locked >= 0);
        const auto close = qScopeGuard([&] { ::close(locked); });
        QCOMPARE(::flock(locked, LOCK_EX | LOCK_NB), 0);
        struct stat file {};
        QCOMPARE(::fstat(locked, &file), 0);

        const std::optional<dev_t> device = LockHolders::ListedDevice(path, file);
        QVERIFY(device);
        QFile locks(QStringLiteral("/proc/locks"));
        QVERIFY(locks.open(QIODevice::ReadOnly));
        QCOMPARE(LockHolders::Listed(locks.readAll(), file.st_ino, device), QList<qint64>{QCoreApplication::applicationPid()});
        // Another file at the name is not the file judged: no device is given for it.
        QCOMPARE(::unlink(path.constData()), 0);
        const int another = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(another >= 0);
        ::close(another);
        QVERIFY(!LockHolders::ListedDevice(path, file));
    }

    // A holder whose descriptors cannot be looked at (it is not dumpable, and this thread looks as
    // a user does) is unseen, whether all its descriptors are asked about or the one it locks by;
    // as a holder of a lock of ours it holds nothing: no program of ours is closed to lookers.
    void aHolderThatCannotBeLookedAtHoldsNothingOfOurs()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lock"));
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        LockingProcess hidden(path, LockingProcess::Kind::HiddenLocks);
        QString why;
        QVERIFY2(hidden.Ready(&why), qPrintable(why));
        struct stat file {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &file), 0);
        const AsAUser user;
        QVERIFY(user.ok());

        QCOMPARE(LockHolders::Holds(hidden.Pid(), file), LockHolders::Proof::Unseen);
        QCOMPARE(LockHolders::Holds(hidden.Pid(), file, hidden.Descriptor()), LockHolders::Proof::Unseen);
        const std::optional<LockHolders::Found> found = LockHolders::Of(QFile::encodeName(path), file);
        QVERIFY(found);
        QVERIFY(found->holders.isEmpty());
        QVERIFY(found->unseen.isEmpty());
        QCOMPARE(found->closed, QList<qint64>{hidden.Pid()});
    }
};

QTEST_GUILESS_MAIN(TestLockHolders)
#include "tst_lockholders.moc"
