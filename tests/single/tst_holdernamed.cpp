// A lock that a live holder keeps is never taken, whatever a start can read of it; the start that
// does not run beside it names the holder in words that what the record says cannot act on, and says
// so where the holder cannot be seen.

#include "platform/SpecialFolders.h"
#include "single/SingleInstance.h"
#include "support/InstanceSession.h"
#include "support/InstanceStarts.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestHolderNamed : public QObject {
    Q_OBJECT

private slots:
    // What the lock's record says of its holder is anybody's text who could write the profile:
    // in the box it is written out and cut, as every outside text is.
    void theHoldersRecordIsShownThroughTheWriter_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("shown");  // what stands in the box instead
        QTest::newRow("direction override") << QByteArray("gpj\u202Eexe.txt") << QStringLiteral("gpj<U+202E>exe.txt");
        QTest::newRow("line separator") << QByteArray("one\u2028two") << QStringLiteral("one<U+2028>two");
        QTest::newRow("3,000 characters") << QByteArray(3000, 'x') << QStringLiteral("\u2026");
    }

    void theHoldersRecordIsShownThroughTheWriter()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, shown);
        InstanceSession session;
        QTemporaryDir profile;
        const QString lockPath = InstanceStarts::ClaimOf(profile.path());
        const QByteArray record = InstanceStarts::ClaimRecord(QCoreApplication::applicationPid(), program, "instance-0123456789abcdef.sock",
                                                              profile.path());
        QVERIFY(TestFiles::Write(lockPath, record));
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        SingleInstance next(profile.path());
        QVERIFY(!next.Claim());
        const QString refusal = next.Refusal();
        QVERIFY2(refusal.contains(shown), qPrintable(refusal));
        for (const QChar acting : {QChar(0x202E), QChar(0x2028), QChar(QLatin1Char('\n'))})
            QVERIFY2(!refusal.contains(acting), qPrintable(refusal));
        QVERIFY2(refusal.size() < 600, qPrintable(refusal));
    }

    // A start in a sandbox of its own (a pid namespace that lists no holder of the lock) says what
    // it knows: the lock is held and its holder cannot be seen from here; not that another start
    // takes it at the same moment.
    void aHolderUnseenFromASandboxIsSaidSo()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make a pid namespace here");
        InstanceSession session;
        const QString lockPath = InstanceStarts::ClaimOf(SpecialFolders::Library());
        QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nsandbox\n"));
        QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                                 QStringLiteral("--kill-child"), InstanceStarts::AppProgram()});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        const QByteArray said = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardError, "holds this profile");
        if (said.contains("unshare failed"))
            QSKIP(said.constData());
        QVERIFY2(said.contains("no instance of tavrin answers for it"), said.constData());
        QVERIFY2(said.contains("cannot be seen from here") || said.contains("not visible from here"), said.constData());
        QVERIFY2(!said.contains("at the same moment"), said.constData());
        QCOMPARE(said.count("holds this profile"), 1);
    }

    // A lock that a live holder keeps locked is no leftover, whoever it belongs to and whatever
    // its record says: it is not taken away, and since nobody answers, this start does not run
    // beside it but says why.
    void aLockHeldByALiveHolderIsNotTaken()
    {
        InstanceSession session;
        QTemporaryDir profile;
        const QString lockPath = InstanceStarts::ClaimOf(profile.path());
        QVERIFY(TestFiles::Write(lockPath, "1\n"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        if (::geteuid() == 0)
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        const int held = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        SingleInstance second(profile.path());
        QVERIFY(!second.Claim());
        QVERIFY2(second.Refusal().contains(QStringLiteral("holds this profile")), qPrintable(second.Refusal()));
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::Read(lockPath), QByteArray("1\n"));
    }

    // A running instance keeps its claim whatever is done to it: readable, its mode taken away, or
    // given to another user. It gives the claim its mode and owner back, so a later start reads
    // where it listens, hands over and ends; the claim stays the holder's file.
    void aLiveHoldersLockIsNeverTaken_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("readable") << QStringLiteral("readable");
        QTest::newRow("mode 000") << QStringLiteral("mode 000");
        QTest::newRow("another user's, 0600") << QStringLiteral("foreign");
    }

    void aLiveHoldersLockIsNeverTaken()
    {
        QFETCH(QString, lock);
        if (lock == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        InstanceSession session;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QByteArray lockName = QFile::encodeName(first.ClaimPaths().first());
        if (lock == QLatin1String("mode 000"))
            QCOMPARE(::chmod(lockName.constData(), 0), 0);
        if (lock == QLatin1String("foreign"))
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://signin?token=abc")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://signin?token=abc")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitCode(), 0);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }
};

INSTANCE_TEST_MAIN(TestHolderNamed)
#include "tst_holdernamed.moc"
