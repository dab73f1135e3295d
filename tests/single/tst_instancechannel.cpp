// What passes at the instance's socket: the meeting word heeded only from this program, an answer not
// an instance's told as such, a first instance that does not answer named, and nothing said to or
// heard from another user's process.

#include "platform/OutsideText.h"
#include "platform/SpecialFolders.h"
#include "single/InstanceChannel.h"
#include "single/SingleInstance.h"
#include "support/InstanceSession.h"
#include "support/InstanceStarts.h"
#include "support/RunningProfile.h"
#include "support/TestFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestInstanceChannel : public QObject {
    Q_OBJECT

private slots:
    // The meeting word (another instance that cannot keep its lock for this one's) counts only from
    // a process proved to run this very program, by its executable file, not its name: from any
    // other program of the user's that says it (a client of his own, a copy of this program named
    // as the kernel names one replaced since), started before the instance, it changes nothing,
    // and the instance keeps the profile; from this program started before, the instance hands
    // over and ends.
    void theMeetingWordCountsOnlyFromThisProgram_data()
    {
        QTest::addColumn<QString>("meeter");
        QTest::addColumn<bool>("heeded");
        QTest::newRow("a python3 client of the user's") << QStringLiteral("python") << false;
        QTest::newRow("a copy of this program named \"... (deleted)\"") << QStringLiteral("copy") << false;
        QTest::newRow("this program") << QStringLiteral("own") << true;
    }

    void theMeetingWordCountsOnlyFromThisProgram()
    {
        QFETCH(QString, meeter);
        QFETCH(bool, heeded);
        RunningProfile profile;
        QProcess& first = profile.first;
        // For the copy: the instance runs from a copy of this program too, and the meeter from
        // another beside it, named as the kernel names the instance's own file once it is replaced.
        QTemporaryDir copies;
        const QString instance = meeter == QLatin1String("copy") ? copies.filePath(QStringLiteral("tavrin")) : QString();
        const QString copy = instance + QStringLiteral(" (deleted)");
        if (!instance.isEmpty())
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), instance)
                    && QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess older;
        const auto stop = qScopeGuard([&older] { InstanceStarts::Stop(older); });
        if (meeter == QLatin1String("python")) {
            older.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import socket, sys\n"
                                        "print('waiting', flush=True)\n"
                                        "at = sys.stdin.readline().strip()\n"
                                        "s = socket.socket(socket.AF_UNIX)\n"
                                        "s.connect(at)\n"
                                        "s.sendall(bytes.fromhex(sys.argv[1]))\n"
                                        "s.settimeout(10)\n"
                                        "got = b''\n"
                                        "try:\n"
                                        "    while True:\n"
                                        "        d = s.recv(16)\n"
                                        "        if not d: break\n"
                                        "        got += d\n"
                                        "except OSError: pass\n"
                                        "print('answer [%s]' % got.decode(errors='replace'), flush=True)\n"),
                         QString::fromLatin1(tavrin::platform::InstanceChannel::MeetMessage().toHex())});
        } else {
            older.start(meeter == QLatin1String("copy") ? copy : QCoreApplication::applicationFilePath(), {QStringLiteral("--meet")});
        }
        QVERIFY2(InstanceStarts::ReadUntil(older, &QProcess::readAllStandardOutput, "waiting\n").contains("waiting\n"),
                 older.readAllStandardError().constData());
        // The instance starts after it.
        QVERIFY2(profile.Start(instance), first.readAllStandardError().constData());
        older.write(QFile::encodeName(InstanceStarts::SocketNamedBy(profile.claim)) + '\n');
        const QByteArray answer = InstanceStarts::ReadUntil(older, &QProcess::readAllStandardOutput, "answer [");
        QVERIFY2(older.waitForFinished(60000), answer.constData());
        if (heeded) {
            QVERIFY2(InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "superseded\n").contains("superseded\n"), answer.constData());
            QVERIFY(first.waitForFinished(60000));
            QCOMPARE(first.exitCode(), 0);
            return;
        }
        QVERIFY2(answer.contains("answer []"), answer.constData());
        QVERIFY(InstanceStarts::KeepsTheProfile(first.processId(), profile.claim));
        // It still comes forward for a later start (of its own program: no other is told anything).
        QProcess later;
        InstanceStarts::StartFirstInstance(later, profile.library, {QStringLiteral("tavrin://later")}, false, instance);
        QVERIFY(later.waitForFinished(60000));
        QCOMPARE(later.exitCode(), 0);
        const QByteArray said = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://later\n");
        QVERIFY2(said.contains("asked tavrin://later\n"), said.constData());
        QVERIFY2(!said.contains("superseded"), said.constData());
    }

    // What listens at the socket a claim's record names, a process of the user's own that runs
    // another program, is told nothing, whatever it answers: not the arguments, not the sign-in
    // token among them. Holding the claim as well, it is named as what it is once the wait is over.
    void anotherProgramOfTheUsersIsToldNothing_data()
    {
        QTest::addColumn<bool>("holdsTheLock");
        QTest::newRow("listening only") << false;
        QTest::newRow("holding the lock too") << true;
    }
    void anotherProgramOfTheUsersIsToldNothing()
    {
        QFETCH(bool, holdsTheLock);
        InstanceSession session;
        QTemporaryDir profile;
        const QString lockPath = InstanceStarts::ClaimOf(profile.path());
        QVERIFY(TestFiles::Write(lockPath, InstanceStarts::ClaimRecord(1, "tavrin", "instance-0123456789abcdef.sock", profile.path())));
        const QString socketPath = InstanceStarts::SocketNamedBy(lockPath);
        QProcess other;
        other.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                QStringLiteral("import fcntl, socket, sys\n"
                                                               "if sys.argv[2] == 'lock':\n"
                                                               "    held = open(sys.argv[3], 'a')\n"
                                                               "    fcntl.flock(held, fcntl.LOCK_EX)\n"
                                                               "s = socket.socket(socket.AF_UNIX)\n"
                                                               "s.bind(sys.argv[1])\n"
                                                               "s.listen(4)\n"
                                                               "print('listening', flush=True)\n"
                                                               "while True:\n"
                                                               "    c, _ = s.accept()\n"
                                                               "    print('heard [%s]' % c.recv(4096).hex(), flush=True)\n"
                                                               "    try:\n"
                                                               "        c.sendall(b'ok')\n"
                                                               "    except OSError:\n"
                                                               "        pass\n"),
                                                socketPath, holdsTheLock ? QStringLiteral("lock") : QStringLiteral("-"), lockPath});
        const auto stop = qScopeGuard([&other] { InstanceStarts::Stop(other); });
        QVERIFY2(InstanceStarts::ReadUntil(other, &QProcess::readAllStandardOutput, "listening").contains("listening"),
                 other.readAllStandardError().constData());
        SingleInstance next(profile.path());
        const bool ran = next.Claim({QStringLiteral("tavrin://sign-in?token=secret")});
        const QByteArray heard = InstanceStarts::ReadUntil(other, &QProcess::readAllStandardOutput, "heard [");
        // Not a byte of the start's message: the connection is closed before anything is said.
        QVERIFY2(heard.contains("heard []"), heard.constData());
        QVERIFY2(!QString::fromLatin1(heard).contains(QRegularExpression(QStringLiteral("heard \\[[0-9a-f]"))), heard.constData());
        // Not handed over: run where nothing holds the profile, else refused, naming what holds it.
        QCOMPARE(ran, !holdsTheLock);
        if (holdsTheLock) {
            const QString refusal = next.Refusal();
            QVERIFY2(refusal.contains(QStringLiteral("no instance of tavrin answers for it")), qPrintable(refusal));
            QVERIFY2(refusal.contains(QStringLiteral("process %1").arg(other.processId())), qPrintable(refusal));
            QVERIFY2(refusal.contains(QStringLiteral("does not run this tavrin and is not told anything")), qPrintable(refusal));
        }
    }

    // A first instance that holds the lock but does not answer (hung) cannot show the user
    // anything: this start does not run beside it, and says why.
    void aFirstInstanceThatDoesNotAnswerIsNamedNotJoined()
    {
        InstanceSession session;
        QTemporaryDir profile;
        SingleInstance first(profile.path());
        QVERIFY(first.Claim());
        // Its loop does not run while the second start waits: no answer comes.
        SingleInstance second(profile.path());
        QVERIFY(!second.Claim({QStringLiteral("tavrin://open")}));
        QVERIFY2(second.Refusal().contains(QStringLiteral("did not answer at ")
                                                     + tavrin::OutsideText::Path(QDir::toNativeSeparators(first.SocketPath()))),
                 qPrintable(second.Refusal()));
    }

    // A socket of another user's where the first instance would listen (put there by whoever could
    // swap it) is told nothing: not the arguments, not the sign-in token among them.
    void aStartTellsAnotherUsersSocketNothing()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        InstanceSession session;
        // On the runtime folder's file system, whatever the session's temporary folder: the socket
        // is made there, then moved to where a start asks.
        QTemporaryDir shared(QStringLiteral("/tmp/tsh-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QString socketPath = shared.filePath(QStringLiteral("planted.sock"));
        QProcess other;
        InstanceStarts::StartAsAnotherUser(other,
                           QStringLiteral("import os, socket, sys\n"
                                          "os.umask(0)\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.bind(sys.argv[1])\n"
                                          "s.listen(1)\n"
                                          "print('listening', flush=True)\n"
                                          "c, _ = s.accept()\n"
                                          "c.settimeout(10)\n"
                                          "got = b''\n"
                                          "try:\n"
                                          "    while True:\n"
                                          "        d = c.recv(4096)\n"
                                          "        if not d: break\n"
                                          "        got += d\n"
                                          "except OSError: pass\n"
                                          "print('got [%s]' % got.hex(), flush=True)\n"),
                           {socketPath});
        const auto stopOther = qScopeGuard([&other] { InstanceStarts::Stop(other); });
        QVERIFY(other.waitForStarted());
        QByteArray heard;
        QTRY_VERIFY2_WITH_TIMEOUT((heard += other.readAllStandardOutput()).contains("listening"),
                                  (heard + other.readAllStandardError()).constData(), 60000);
        // A live holder, and that socket where a start asks.
        const QString lockPath = InstanceStarts::ClaimOf(SpecialFolders::Library());
        QVERIFY(TestFiles::Write(lockPath, InstanceStarts::ClaimRecord(1, "tavrin", "instance-0123456789abcdef.sock", SpecialFolders::Library())));
        QCOMPARE(::rename(QFile::encodeName(socketPath).constData(), QFile::encodeName(InstanceStarts::SocketNamedBy(lockPath)).constData()), 0);
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        QProcess second;
        InstanceStarts::StartAsAUser(second, {QStringLiteral("tavrin://signin?token=secret")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT((heard += other.readAllStandardOutput()).contains("got ["), heard.constData(), 60000);
        QVERIFY2(heard.contains("got []"), heard.constData());
        QByteArray said;
        // (Its whole wait: the holder may yet put its own socket back.)
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains("holds this profile"), said.constData(), 60000);
        QVERIFY2(said.contains("belongs to a process of another user (user id 65534)"), said.constData());
    }

    // A process of another user that reaches the instance's socket (its mode is no guard once
    // another name of it is in a folder others can enter) is not heard: the instance takes no
    // arguments from it and does not come forward.
    void anInstanceHearsNothingFromAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        InstanceSession session;
        QTemporaryDir profile;
        SingleInstance first(profile.path());
        QVERIFY(first.Claim());
        // On the runtime folder's file system, whatever the session's temporary folder.
        QTemporaryDir shared(QStringLiteral("/tmp/tsh-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0711), 0);
        const QString reachable = shared.filePath(QStringLiteral("instance.sock"));
        QCOMPARE(::link(QFile::encodeName(first.SocketPath()).constData(), QFile::encodeName(reachable).constData()), 0);
        QCOMPARE(::chmod(QFile::encodeName(reachable).constData(), 0777), 0);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << QStringList{QStringLiteral("tavrin://signin?token=planted")};

        QProcess other;
        InstanceStarts::StartAsAnotherUser(other,
                           QStringLiteral("import socket, sys\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.connect(sys.argv[1])\n"
                                          "print('connected', flush=True)\n"
                                          "got = b''\n"
                                          "try:\n"
                                          "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
                                          "    s.settimeout(10)\n"
                                          "    while len(got) < 2:\n"
                                          "        d = s.recv(16)\n"
                                          "        if not d: break\n"
                                          "        got += d\n"
                                          "except OSError: pass\n"
                                          "print('answer [%s]' % got.decode(errors='replace'), flush=True)\n"),
                           {reachable, QString::fromLatin1(message.toHex())});
        const auto stopOther = qScopeGuard([&other] { InstanceStarts::Stop(other); });
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 60000);
        const QByteArray heard = other.readAllStandardOutput() + other.readAllStandardError();
        QVERIFY2(heard.contains("connected") && heard.contains("answer []"), heard.constData());
        QCOMPARE(asked.count(), 0);
    }
};

INSTANCE_TEST_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
