// Who holds a lock: found from the descriptors of our own processes (a descriptor that leads to the
// file and holds a lock there, naming who took it), never from the kernel's list of everyone's
// locks; whether anybody holds it at all, seen or not, by trying it.

#include "single/LockHolders.h"
#include "support/AsAUser.h"
#include "support/HidepidChild.h"
#include "support/LockingProcess.h"
#include "support/OtherUserReach.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QByteArrayList>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using tavrin::platform::LockHolders;

namespace {
// The account that looks in the rows that look as another user does.
constexpr uid_t kLooker = 4242;

// What was found, with the rival's process and the looker's own named: "holders: self; gone: ;
// closed: ; superusers: ; unseen: no; tried: -". Another user's process is in none of these.
QByteArray shown(const LockHolders::Found& found, qint64 rival)
{
    const auto names = [rival](const QList<qint64>& pids) {
        QByteArrayList named;
        for (const qint64 pid : pids)
            named << (pid == rival ? QByteArray("rival") : pid == QCoreApplication::applicationPid() ? QByteArray("self") : QByteArray::number(pid));
        return named.join(',');
    };
    const QByteArray tried = found.tried == LockHolders::Tried::Free ? "free" : found.tried == LockHolders::Tried::Held ? "held" : "-";
    return "holders: " + names(found.holders) + "; gone: " + names(found.gone) + "; closed: " + names(found.closed)
           + "; superusers: " + names(found.superusers) + "; unseen: " + (found.unseen ? "yes" : "no") + "; tried: " + tried;
}

QByteArray look(const QByteArray& path, qint64 rival)
{
    struct stat file {};
    return ::stat(path.constData(), &file) == 0 ? shown(LockHolders::Of(path, file), rival) : QByteArray("no file");
}
} // namespace

class TestLockHolders : public QObject {
    Q_OBJECT

private slots:
    // A process is the holder when one of its descriptors leads to the file and holds a lock
    // there, whichever descriptor is asked about; a descriptor that only has the file open, or
    // holds a lock on another file, proves nothing, and neither does a shared lock (a look that
    // tries it): then nobody holds it, as trying it tells.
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
        QVERIFY(LockHolders::IdentityOf(path, file));
        const qint64 self = QCoreApplication::applicationPid();
        QCOMPARE(LockHolders::Holds(self, file), LockHolders::Proof::HoldsNot);
        QCOMPARE(look(path, 0), QByteArray("holders: ; gone: ; closed: ; superusers: ; unseen: no; tried: free"));

        const int locking = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(locking >= 0);
        const auto unlock = qScopeGuard([&] { ::close(locking); });
        QCOMPARE(::flock(locking, LOCK_SH | LOCK_NB), 0);
        QCOMPARE(look(path, 0), QByteArray("holders: ; gone: ; closed: ; superusers: ; unseen: no; tried: free"));
        QCOMPARE(::flock(locking, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(look(path, 0), QByteArray("holders: self; gone: ; closed: ; superusers: ; unseen: no; tried: -"));
        QCOMPARE(LockHolders::Holds(self, file, locking), LockHolders::Proof::Holds);
        QCOMPARE(LockHolders::Holds(self, file, opened), LockHolders::Proof::HoldsNot);
        QCOMPARE(LockHolders::Holds(self, file), LockHolders::Proof::Holds);
    }

    // Each holder a start may meet, as this user finds it whatever the kernel's list of locks says:
    // a child of the test that took it is named; a child left holding it by a taker that ended is
    // none of ours (the taker is named as gone); one of ours nobody may look into, and one in a pid
    // namespace the looker cannot see into, hold it unseen: trying it tells it is held. With the
    // kernel's list covered, the looker finds the same.
    void eachHolderIsFoundFromItsDescriptors_data()
    {
        QTest::addColumn<int>("rival");  // LockingProcess::Kind
        QTest::addColumn<bool>("ownPids");  // the looker in a pid namespace of its own
        QTest::addColumn<bool>("listCovered");  // the looker's /proc/locks covered by an empty file
        QTest::addColumn<QByteArray>("found");
        const int locks = int(LockingProcess::Kind::Locks);
        const int child = int(LockingProcess::Kind::ChildLocks);
        QTest::newRow("a child that took it") << locks << false << false << QByteArray("holders: rival; gone: ; closed: ; superusers: ; unseen: no; tried: -");
        QTest::newRow("a child that took it, the list covered")
            << locks << false << true << QByteArray("holders: rival; gone: ; closed: ; superusers: ; unseen: no; tried: -");
        QTest::newRow("the child of a taker that ended") << child << false << false << QByteArray("holders: ; gone: rival; closed: ; superusers: ; unseen: no; tried: -");
        QTest::newRow("the child of a taker that ended, the list covered")
            << child << false << true << QByteArray("holders: ; gone: rival; closed: ; superusers: ; unseen: no; tried: -");
        QTest::newRow("ours, closed to lookers")
            << int(LockingProcess::Kind::HiddenLocks) << false << false << QByteArray("holders: ; gone: ; closed: ; superusers: ; unseen: no; tried: held");
        QTest::newRow("a holder in a pid namespace the looker does not see")
            << locks << true << false << QByteArray("holders: ; gone: ; closed: ; superusers: ; unseen: no; tried: held");
    }
    void eachHolderIsFoundFromItsDescriptors()
    {
        QFETCH(int, rival);
        QFETCH(bool, ownPids);
        QFETCH(bool, listCovered);
        QFETCH(QByteArray, found);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lock"));
        QVERIFY(TestFiles::Write(path, ""));
        const QByteArray name = QFile::encodeName(path);
        LockingProcess holder(path, LockingProcess::Kind(rival));
        QString why;
        QVERIFY2(holder.Ready(&why), qPrintable(why));
        if (rival == int(LockingProcess::Kind::ChildLocks)) {
            QTRY_VERIFY(!holder.IsRunning());
            // In a pid namespace of its own, a taker that ended cannot be told from one outside it.
            if (!holder.TakerNamed())
                found = "holders: ; gone: ; closed: ; superusers: ; unseen: yes; tried: -";
        }
        const qint64 rivalPid = holder.Pid();
        if (!ownPids && !listCovered) {
            // Closed to lookers as to a user, root too.
            std::optional<AsAUser> user;
            if (rival == int(LockingProcess::Kind::HiddenLocks))
                QVERIFY(user.emplace().ok());
            QCOMPARE(look(name, rivalPid), found);
            return;
        }
        // Root, in a namespace of its own: its own pids, or its own /proc whose list of locks is
        // covered.
        HidepidChild looker(::geteuid(), false, ownPids);
        if (listCovered && !looker.Refusal().isEmpty())
            QSKIP(qPrintable(looker.Refusal()));
        const QByteArray said = looker.Run([&]() -> QByteArray {
            if (listCovered && (::mount("/dev/null", "/proc/locks", nullptr, MS_BIND, nullptr) != 0 || !TestFiles::Read(QStringLiteral("/proc/locks")).isEmpty()))
                return "the list cannot be covered";
            return look(name, rivalPid);
        });
        if (!looker.Refusal().isEmpty())
            QSKIP(qPrintable(looker.Refusal()));
        QCOMPARE(said, found);
        // The cover went with the looker: this program's list still shows the lock held.
        QVERIFY(!TestFiles::Read(QStringLiteral("/proc/locks")).isEmpty());
    }

    // Whose the holder is decides before its descriptors do: another user's process holds nothing
    // of ours, whether it is seen or hidden by hidepid=2, and one of ours closed to lookers is not
    // looked into: whoever holds it then cannot be seen, and only trying it tells it is held. One
    // of ours that is seen and locks the file is the holder.
    void whoseAHolderIsComesFirst_data()
    {
        QTest::addColumn<int>("rival");     // LockingProcess::Kind, or -1: the looker locks it itself
        QTest::addColumn<uid_t>("rivalUser");
        QTest::addColumn<bool>("hidepid");  // the looker is kLooker behind hidepid=2, else as kLooker without it
        QTest::addColumn<QByteArray>("found");
        const int otherLocks = int(LockingProcess::Kind::OtherUserLocks);
        const QByteArray unseen = "holders: ; gone: ; closed: ; superusers: ; unseen: no; tried: held";
        QTest::newRow("another user's, seen") << otherLocks << uid_t(65534) << false << unseen;
        QTest::newRow("another user's, hidden") << otherLocks << uid_t(65534) << true << unseen;
        QTest::newRow("ours, hidden as it is not dumpable") << int(LockingProcess::Kind::OtherUserHiddenLocks) << kLooker << true << unseen;
        QTest::newRow("ours, seen") << -1 << kLooker << true << QByteArray("holders: self; gone: ; closed: ; superusers: ; unseen: no; tried: -");
        QTest::newRow("the child of ours a taker of ours that ended left it to")
            << int(LockingProcess::Kind::OtherUserChildLocks) << kLooker << false << QByteArray("holders: ; gone: rival; closed: ; superusers: ; unseen: no; tried: -");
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
        if (const QString refusal = OtherUserReach::Refusal(base.path(), kLooker); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        std::optional<LockingProcess> holder;
        if (rival >= 0) {
            holder.emplace(QFile::decodeName(path), LockingProcess::Kind(rival), rivalUser);
            QString why;
            QVERIFY2(holder->Ready(&why), qPrintable(why));
        }
        if (rival == int(LockingProcess::Kind::OtherUserChildLocks)) {
            QTRY_VERIFY(!holder->IsRunning());
            if (!holder->TakerNamed())
                found = "holders: ; gone: ; closed: ; superusers: ; unseen: yes; tried: -";
        }
        const qint64 rivalPid = holder ? holder->Pid() : 0;
        HidepidChild child(kLooker, hidepid);
        const QByteArray said = child.Run([&] {
            // The looker's own lock, when it is the holder.
            const int own = rival < 0 ? ::open(path.constData(), O_RDONLY | O_CLOEXEC) : -1;
            if (own >= 0)
                ::flock(own, LOCK_EX | LOCK_NB);
            const QByteArray seen = look(path, rivalPid);
            if (own >= 0)
                ::close(own);
            return seen;
        });
        if (!child.Refusal().isEmpty())
            QSKIP(qPrintable(child.Refusal()));
        // "self" there is the child, which looks and, in one row, locks.
        QCOMPARE(said, found);
    }

    // A holder whose descriptors cannot be looked at (it is not dumpable, and this thread looks as
    // a user does) is unseen, whether all its descriptors are asked about or the one it locks by.
    void aHolderThatCannotBeLookedAtIsUnseen()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lock"));
        QVERIFY(TestFiles::Write(path, ""));
        LockingProcess hidden(path, LockingProcess::Kind::HiddenLocks);
        QString why;
        QVERIFY2(hidden.Ready(&why), qPrintable(why));
        struct stat file {};
        QVERIFY(LockHolders::IdentityOf(QFile::encodeName(path), file));
        const AsAUser user;
        QVERIFY(user.ok());
        QCOMPARE(LockHolders::Holds(hidden.Pid(), file), LockHolders::Proof::Unseen);
        QCOMPARE(LockHolders::Holds(hidden.Pid(), file, hidden.Descriptor()), LockHolders::Proof::Unseen);
    }
};

QTEST_GUILESS_MAIN(TestLockHolders)
#include "tst_lockholders.moc"
