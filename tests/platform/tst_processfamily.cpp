// Whose a process is: one rule (who ran it), read from the process's status, for the locks, the
// keeper finder, the loader and the listener's owner alike; and what the kernel shows of a process
// that is not dumpable, which that reader relies on.

#include "single/InstanceLock.h"
#include "single/LockHolders.h"
#include "platform/ProcessFamily.h"
#include "support/HidepidChild.h"
#include "support/OtherUserReach.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::InstanceLock;
using tavrin::platform::LockHolders;
using tavrin::platform::ProcessFamily;

namespace {
// The account that looks.
constexpr uid_t kUser = 4242;

// A process started as root that opens and locks the file, takes the user ids given (real,
// effective, saved) and kUser's group, is made dumpable or not, says "ready" and waits for its end.
class IdsProcess {
public:
    IdsProcess(const QString& lock, qint64 real, qint64 effective, qint64 saved, bool dumpable)
    {
        static const char* script = "import ctypes, fcntl, os, sys\n"
                                    "f = open(sys.argv[1], 'rb')\n"
                                    "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                    "os.setgroups([]); os.setresgid(4242, 4242, 4242)\n"
                                    "os.setresuid(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))\n"
                                    "ctypes.CDLL(None).prctl(4, int(sys.argv[5]), 0, 0, 0)\n"
                                    "print('ready', flush=True)\n"
                                    "sys.stdin.read()\n";
        mProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(script), lock, QString::number(real), QString::number(effective),
                        QString::number(saved), dumpable ? QStringLiteral("1") : QStringLiteral("0")});
    }
    ~IdsProcess()
    {
        mProcess.kill();
        mProcess.waitForFinished();
    }
    bool Ready()
    {
        QByteArray said;
        while (mProcess.waitForReadyRead(10000) && !(said += mProcess.readAllStandardOutput()).contains('\n')) {
        }
        return said.startsWith("ready");
    }
    qint64 Pid() const { return mProcess.processId(); }

private:
    QProcess mProcess;
};

const char* whoseName(ProcessFamily::Whose whose)
{
    switch (whose) {
    case ProcessFamily::Whose::Ours:
        return "ours";
    case ProcessFamily::Whose::Superuser:
        return "the superuser's";
    case ProcessFamily::Whose::Others:
        return "another user's";
    case ProcessFamily::Whose::Gone:
        return "gone";
    case ProcessFamily::Whose::Unknown:
        break;
    }
    return "unknown";
}
} // namespace

class TestProcessFamily : public QObject {
    Q_OBJECT

private slots:
    // The rule alone: whoever ran it, its real id. Ours when it is ours, whatever set-uid program
    // it runs; the superuser's when it is root's (a start through sudo); another user's otherwise,
    // also while he runs a set-uid-root program (su, passwd).
    void oneRuleForWhoseAProcessIs_data()
    {
        QTest::addColumn<qint64>("real");
        QTest::addColumn<qint64>("effective");
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<qint64>("filesystem");
        QTest::addColumn<qint64>("me");
        QTest::addColumn<QByteArray>("whose");
        QTest::newRow("every id ours") << 4242LL << 4242LL << 4242LL << 4242LL << 4242LL << QByteArray("ours");
        QTest::newRow("a setuid-root program the user runs") << 4242LL << 0LL << 0LL << 0LL << 4242LL << QByteArray("ours");
        QTest::newRow("a setuid-root program the user runs, root given up for a while")
            << 4242LL << 4242LL << 0LL << 4242LL << 4242LL << QByteArray("ours");
        QTest::newRow("the user runs another user's setuid program") << 4242LL << 65534LL << 65534LL << 65534LL << 4242LL << QByteArray("ours");
        QTest::newRow("only its filesystem id another's") << 4242LL << 4242LL << 4242LL << 65534LL << 4242LL << QByteArray("ours");
        QTest::newRow("a start through sudo") << 0LL << 0LL << 0LL << 0LL << 4242LL << QByteArray("the superuser's");
        QTest::newRow("root acting as the user for a while") << 0LL << 4242LL << 0LL << 4242LL << 4242LL << QByteArray("the superuser's");
        QTest::newRow("another user runs su") << 65534LL << 0LL << 0LL << 0LL << 4242LL << QByteArray("another user's");
        QTest::newRow("another user runs the user's setuid program")
            << 65534LL << 4242LL << 4242LL << 4242LL << 4242LL << QByteArray("another user's");
        QTest::newRow("dropped to another user") << 65534LL << 65534LL << 65534LL << 65534LL << 4242LL << QByteArray("another user's");
        QTest::newRow("root's, to root") << 0LL << 0LL << 0LL << 0LL << 0LL << QByteArray("ours");
        QTest::newRow("root's dropped for a while, to root") << 0LL << 65534LL << 0LL << 65534LL << 0LL << QByteArray("ours");
        QTest::newRow("not read") << -1LL << 4242LL << 4242LL << 4242LL << 4242LL << QByteArray("unknown");
    }
    void oneRuleForWhoseAProcessIs()
    {
        QFETCH(qint64, real);
        QFETCH(qint64, effective);
        QFETCH(qint64, saved);
        QFETCH(qint64, filesystem);
        QFETCH(qint64, me);
        QFETCH(QByteArray, whose);
        QCOMPARE(QByteArray(whoseName(ProcessFamily::WhoseIds({real, effective, saved, filesystem}, me))), whose);
    }

    // The same rule, read from live processes by a user (4242) and given by every reader: whose
    // the process is, who holds a lock it keeps (the instance lock's judgement), and whether it is
    // among the user's processes (as the keeper's and the daemon's children are looked for). Only
    // a process that acts as him can be proved to hold his lock; one whose descriptors are closed
    // to him (the superuser's, or a set-uid program's) holds it as one that cannot be seen from
    // here, and is not among those that act as him.
    void everyReaderGivesTheOneRule_data()
    {
        QTest::addColumn<qint64>("real");
        QTest::addColumn<qint64>("effective");
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<QByteArray>("found");
        // Held by a process whose descriptors the user may not look into: by one that cannot be seen.
        const QByteArray unseen = "; held by another: a holder that cannot be seen from here; not among ours";
        QTest::newRow("every id ours") << 4242LL << 4242LL << 4242LL << QByteArray("ours; held by it, proved; among ours");
        QTest::newRow("a setuid-root program the user runs") << 4242LL << 0LL << 0LL << "ours" + unseen;
        QTest::newRow("a start through sudo") << 0LL << 0LL << 0LL << "the superuser's" + unseen;
        QTest::newRow("root acting as the user for a while") << 0LL << 4242LL << 0LL << "the superuser's" + unseen;
        QTest::newRow("the user runs another user's setuid program") << 4242LL << 65534LL << 65534LL << "ours" + unseen;
        QTest::newRow("another user runs su") << 65534LL << 0LL << 0LL << "another user's" + unseen;
        QTest::newRow("another user runs the user's setuid program") << 65534LL << 4242LL << 4242LL << "another user's" + unseen;
    }
    void everyReaderGivesTheOneRule()
    {
        QFETCH(qint64, real);
        QFETCH(qint64, effective);
        QFETCH(qint64, saved);
        QFETCH(QByteArray, found);
        if (::geteuid() != 0)
            QSKIP("processes of other users need root");
        QTemporaryDir base;
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString lock = base.filePath(QStringLiteral("lock"));
        QVERIFY(TestFiles::Write(lock, "1\ntavrin\nhost\n"));
        QCOMPARE(::chown(QFile::encodeName(lock).constData(), kUser, kUser), 0);
        if (const QString refusal = OtherUserReach::Refusal(base.path(), kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        IdsProcess target(lock, real, effective, saved, true);
        QVERIFY(target.Ready());
        const qint64 pid = target.Pid();
        const qint64 parent = QCoreApplication::applicationPid();

        HidepidChild user(kUser, false);
        const QByteArray said = user.Run([&]() -> QByteArray {
            QByteArray text = whoseName(ProcessFamily::OwnerOf(pid).whose);
            const std::optional<InstanceLock::Holding> holder = InstanceLock::HoldingOf(lock);
            if (!holder)
                text += "; not held";
            else if (holder->pid != pid)
                text += "; held by another: " + holder->words.toUtf8();
            else
                text += holder->proved ? "; held by it, proved" : holder->superuser ? "; held by it, the superuser's" : "; held by it, unproved";
            text += ProcessFamily::ChildrenByParent().value(parent).contains(pid) ? "; among ours" : "; not among ours";
            return text;
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        QCOMPARE(said, found);
    }

    // What the kernel shows of a process that is not dumpable, to another process of its own user:
    // its /proc folder is its effective user's (not root's), its fd/ folder is root's and cannot be
    // opened, and its status is root's yet readable, naming its user ids. The reader goes by the
    // status: the process is ours, and whether it holds a file cannot be proved (unseen): as a
    // lock's holder it holds nothing of ours.
    void aProcessThatIsNotDumpableAsTheKernelShowsIt()
    {
        if (::geteuid() != 0)
            QSKIP("a process of another account needs root");
        QTemporaryDir base;
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString lock = base.filePath(QStringLiteral("lock"));
        QVERIFY(TestFiles::Write(lock, "x"));
        if (const QString refusal = OtherUserReach::Refusal(base.path(), kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        IdsProcess target(lock, kUser, kUser, kUser, false);
        QVERIFY(target.Ready());
        const qint64 pid = target.Pid();

        HidepidChild user(kUser, false);
        const QByteArray said = user.Run([&]() -> QByteArray {
            const QByteArray folder = "/proc/" + QByteArray::number(pid);
            struct stat info {};
            QByteArray text = "folder's owner " + QByteArray::number(::stat(folder.constData(), &info) == 0 ? qint64(info.st_uid) : -1);
            text += "; fd/'s owner " + QByteArray::number(::stat((folder + "/fd").constData(), &info) == 0 ? qint64(info.st_uid) : -1);
            const int fds = ::open((folder + "/fd").constData(), O_RDONLY | O_DIRECTORY);
            text += fds >= 0 ? "; fd/ opens" : errno == EACCES ? "; fd/ refused" : "; fd/ fails otherwise";
            if (fds >= 0)
                ::close(fds);
            text += "; status's owner " + QByteArray::number(::stat((folder + "/status").constData(), &info) == 0 ? qint64(info.st_uid) : -1);
            text += TestFiles::Read(QString::fromLatin1(folder + "/status")).contains("\nUid:\t4242\t4242\t4242\t4242\n") ? "; status read"
                                                                                                                        : "; status not read";
            text += QByteArray("; ") + whoseName(ProcessFamily::OwnerOf(pid).whose);
            struct stat file {};
            ::stat(QFile::encodeName(lock).constData(), &file);
            text += LockHolders::Holds(pid, file) == LockHolders::Proof::Unseen ? "; unseen" : "; not unseen";
            return text;
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        QCOMPARE(said, QByteArray("folder's owner 4242; fd/'s owner 0; fd/ refused; status's owner 0; status read; ours; unseen"));
    }

    // A process knows itself, and reaches another, by what /proc says, whichever pid namespace's
    // /proc it sees: first of a namespace of its own that kept the system's /proc, its own number
    // (1) is not /proc's; a child of its is reached by its number here, which its pidfd proves
    // the one /proc lists; a process of the namespace above has no number here and is not reached.
    void aProcessKnowsItselfByProcWhicheverProcItSees_data()
    {
        QTest::addColumn<bool>("systemProc");
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("the system's /proc kept") << true << QByteArray("another's");
        QTest::newRow("a /proc of its own") << false << QByteArray("its own");
    }

    void aProcessKnowsItselfByProcWhicheverProcItSees()
    {
        QFETCH(bool, systemProc);
        QFETCH(QByteArray, table);
        const qint64 above = ProcessFamily::Own();
        HidepidChild start(::getuid(), false, true, systemProc);
        const QByteArray said = start.Run([&]() -> QByteArray {
            char self[32] = {};
            const bool selfRead = ::readlink("/proc/self", self, sizeof self - 1) > 0;
            QByteArray text = ProcessFamily::Own() == QByteArray(self).toLongLong() && selfRead ? "itself by /proc" : "itself otherwise";
            text += ProcessFamily::TableIsOurs() ? "; /proc its own" : "; /proc another's";
            const pid_t child = ::fork();
            if (child == 0) {
                ::pause();
                ::_exit(0);
            }
            const qint64 listed = ProcessFamily::ListedOf(child);
            text += listed > 0 && ProcessFamily::StatOf(listed).parent == ProcessFamily::Own() ? "; its child listed" : "; its child not listed";
            text += ProcessFamily::HereOf(listed) == child ? ", reached by its number here" : ", reached otherwise";
            const int process = ProcessFamily::Open(listed);
            text += process >= 0 && ProcessFamily::ListedAt(process) == listed ? ", proved by its pidfd" : ", not proved";
            if (process >= 0)
                ::close(process);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            const int outside = ProcessFamily::Open(above);
            text += outside < 0 ? "; the one above not reached" : "; the one above reached";
            if (outside >= 0)
                ::close(outside);
            return text;
        });
        if (!start.Refusal().isEmpty())
            QSKIP(qPrintable(start.Refusal()));
        QCOMPARE(said, "itself by /proc; /proc " + table + "; its child listed, reached by its number here, proved by its pidfd; the one above not reached");
    }
};

QTEST_GUILESS_MAIN(TestProcessFamily)
#include "tst_processfamily.moc"
