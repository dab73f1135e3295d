// A start that meets a live holder it cannot reach waits for it, asking again all the while: it hands
// over to one that answers in time, takes the profile once the holder is gone, and names one that
// stays out of reach in one box at the end of its wait.

#include "platform/SpecialFolders.h"
#include "single/SingleInstance.h"
#include "support/InstanceSession.h"
#include "support/InstanceStarts.h"
#include "support/OwnRuntime.h"
#include "support/RunningProfile.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>

using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestHolderWaits : public QObject {
    Q_OBJECT

private slots:
    // A holder that cannot be reached (stopped, its socket's name gone): a start says, while it
    // waits, which process holds the profile; and it asks the running instance again all the while
    // before it tells the user anything, so an instance that answers by then is brought forward,
    // never named as one to quit.
    void aStartKeptFromItsHolderAsksAgainBeforeItSpeaks()
    {
        RunningProfile profile{};
        QProcess& first = profile.first;
        QVERIFY2(profile.Start(), first.readAllStandardError().constData());
        // The instance cannot be reached when the start first asks: stopped, its socket's name gone.
        QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        QVERIFY(QFile::remove(InstanceStarts::SocketNamedBy(profile.claim)));

        // (A start of this very program: a start hands its arguments to nothing else.)
        QProcess second;
        InstanceStarts::StartFirstInstance(second, profile.library, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        const QByteArray holder = "holds this profile (process " + QByteArray::number(first.processId()) + " of ";
        QByteArray said = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardError, holder);
        QVERIFY2(said.contains(holder), said.constData());
        // It answers again (its socket put back) while the start still waits.
        QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
        said += second.readAllStandardError();
        QVERIFY2(asked.contains("asked tavrin://open/folder\n"), said.constData());
        QVERIFY(second.waitForFinished(60000));
        said += second.readAllStandardError();
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
    }

    // A start that waits for a live holder judges it again all the while: the running one killed
    // while stopped as the start asks it, the start takes the profile as soon as it is gone, rather
    // than wait its whole while and refuse in the name of a process that no longer runs.
    void aStartTakesOverOnceItsHolderIsGone()
    {
        RunningProfile profile;
        const QString &library = profile.library, &lockPath = profile.claim;
        QProcess& first = profile.first;
        QVERIFY2(profile.Start(), first.readAllStandardError().constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));

        QProcess second;
        InstanceStarts::StartFirstInstance(second, library, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QByteArray said = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardError, "waits for it to answer");
        QVERIFY2(said.contains("waits for it to answer"), said.constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGKILL));
        QVERIFY(first.waitForFinished());
        const QByteArray ready = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardOutput, "ready\n");
        said += second.readAllStandardError();
        QVERIFY2(ready.contains("ready\n"), said.constData());
        QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
        QVERIFY(InstanceStarts::KeepsTheProfile(second.processId(), lockPath));
    }

    // A box says what is so at its end. A running instance stopped for a while during a later
    // start's wait answers once it goes on: the start hands over and ends, with no box, also when
    // the stopped one's socket takes no more connections (many starts at once fill its queue).
    // One that stays stopped past the wait is named in the start's box (as the user's own tavrin,
    // and what to do, also when its socket is gone), and does not come forward behind it once it
    // goes on: the start that gave up has closed its connection.
    void aStoppedInstanceComesForwardOnlyWhileTheStartWaits_data()
    {
        QTest::addColumn<bool>("goesOnInTime");
        QTest::addColumn<bool>("queueFull");
        QTest::addColumn<bool>("socketGone");
        QTest::newRow("goes on during the wait") << true << false << false;
        QTest::newRow("goes on during the wait, its queue full") << true << true << false;
        QTest::newRow("stays stopped past the wait") << false << false << false;
        QTest::newRow("stays stopped past the wait, its socket gone") << false << false << true;
    }

    void aStoppedInstanceComesForwardOnlyWhileTheStartWaits()
    {
        QFETCH(bool, goesOnInTime);
        QFETCH(bool, queueFull);
        QFETCH(bool, socketGone);
        RunningProfile profile{};
        const QString& library = profile.library;
        QProcess& first = profile.first;
        QVERIFY2(profile.Start(), first.readAllStandardError().constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        if (socketGone)
            QVERIFY(QFile::remove(InstanceStarts::SocketNamedBy(profile.claim)));
        // Connections it cannot take while stopped, until its socket takes no more.
        QList<int> queued;
        const auto closeQueued = qScopeGuard([&queued] {
            for (const int fd : queued)
                ::close(fd);
        });
        if (queueFull) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray socketName = QFile::encodeName(InstanceStarts::SocketNamedBy(profile.claim));
            std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
            for (int i = 0; i < 4096; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                QVERIFY(fd >= 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    QCOMPARE(errno, EAGAIN);
                    ::close(fd);
                    break;
                }
                queued << fd;
            }
            QVERIFY(queued.size() < 4096);
        }

        // (A start of this very program: a start hands its arguments to nothing else.)
        QProcess second;
        InstanceStarts::StartFirstInstance(second, library, {QString::fromLatin1(goesOnInTime ? "tavrin://open/folder" : "tavrin://given/up")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        const QByteArray waits = queueFull || socketGone ? "asks again while it waits" : "waits for it to answer";
        QByteArray said = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardError, waits);
        QVERIFY2(said.contains(waits), said.constData());
        if (goesOnInTime) {
            QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
            const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
            QVERIFY2(asked.contains("asked tavrin://open/folder\n"), (said + second.readAllStandardError()).constData());
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
            said += second.readAllStandardError();
            QCOMPARE(second.exitCode(), 0);
            QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
            return;
        }
        // (Its whole wait, then its box.)
        QVERIFY(second.waitForFinished(60000));
        said += second.readAllStandardError();
        QCOMPARE(second.exitCode(), 1);
        if (socketGone) {
            QVERIFY2(said.contains("tavrin cannot start: another instance of tavrin, yours, holds this profile (process "
                                   + QByteArray::number(first.processId()) + " of "),
                     said.constData());
            QVERIFY2(said.contains("It answers again once it runs on (a stopped one once it is continued)"), said.constData());
        } else {
            QVERIFY2(said.contains("(process " + QByteArray::number(first.processId()) + ", listening at "), said.constData());
            QVERIFY2(said.contains("did not answer"), said.constData());
        }
        QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        // A later start reaches it, and is the one it comes forward for.
        QProcess third;
        InstanceStarts::StartFirstInstance(third, library, {QStringLiteral("tavrin://third")});
        QVERIFY(third.waitForFinished(60000));
        QCOMPARE(third.exitCode(), 0);
        const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://third\n");
        QVERIFY2(asked.contains("asked tavrin://third\n"), asked.constData());
        QVERIFY2(!asked.contains("given/up"), asked.constData());
    }

    // A live holder that cannot be reached (its socket gone, or a lock no start can read and no
    // socket where one would be) is named in one box, and the later start does not run beside it:
    // the lock stays as it is and nothing of the start-up runs.
    void aLiveHolderThatCannotBeReachedIsNamedInOneBox_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("named");
        QTest::newRow("ours, naming a socket nobody listens at") << QStringLiteral("gone socket") << QStringLiteral("nothing answers at");
        QTest::newRow("another user's, 0600") << QStringLiteral("foreign") << QStringLiteral("of user id");
    }

    void aLiveHolderThatCannotBeReachedIsNamedInOneBox()
    {
        QFETCH(QString, lock);
        QFETCH(QString, named);
        if (lock == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        InstanceSession session;
        const QString lockPath = InstanceStarts::ClaimOf(SpecialFolders::Library());
        const QByteArray lockName = QFile::encodeName(lockPath);
        const QByteArray record = InstanceStarts::ClaimRecord(QCoreApplication::applicationPid(), "tavrin", "instance-0123456789abcdef.sock",
                                                              SpecialFolders::Library());
        QVERIFY(TestFiles::Write(lockPath, record));
        // This process is the live holder.
        const int held = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        if (lock == QLatin1String("foreign")) {
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(lockName.constData(), 0600), 0);
        }
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        QProcess second;
        InstanceStarts::StartAsAUser(second, {QStringLiteral("tavrin://signin?token=abc")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QByteArray said;
        // (A lock it cannot read says nothing of a socket: the start waits its whole while.)
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains("holds this profile"), said.constData(), 60000);
        QVERIFY2(said.contains(named.toUtf8()), said.constData());
        // It waits in its one box.
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(said.count("holds this profile"), 1);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::Read(lockPath), record);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }
};

INSTANCE_TEST_MAIN(TestHolderWaits)
#include "tst_holderwaits.moc"
