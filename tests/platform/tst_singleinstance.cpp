// One application per profile: a second start hands over to the first and ends.

#include "platform/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestSingleInstance : public QObject {
    Q_OBJECT

    static QString AppProgram() { return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")); }

private slots:
    // The real application, started a second time for the same profile, asks the first to come
    // forward (with its arguments) and ends at once; nothing of its own start-up runs.
    void secondStartBringsTheFirstForwardAndEnds()
    {
        TestHome home;
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        QVERIFY(QFile::exists(first.SocketPath()));
        // Lock and socket belong to the profile, not to the session's runtime folder.
        QVERIFY(first.SocketPath().startsWith(SpecialFolders::Library()));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        // A start from another session of the same user has another runtime folder.
        QTemporaryDir otherRuntime;
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Its start-up never ran: no daemon was installed into the profile.
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // Another profile is another application: both run.
    void anotherProfileIsItsOwnFirstInstance()
    {
        QTemporaryDir runtime;
        QTemporaryDir profileA;
        QTemporaryDir profileB;
        SingleInstance a(profileA.path(), runtime.path());
        SingleInstance b(profileB.path(), runtime.path());
        QVERIFY(a.Claim());
        QVERIFY(b.Claim());
        QVERIFY(a.SocketPath() != b.SocketPath());
    }

    // A profile where no lock can be made at all has no first instance to hand over to: the start
    // runs on at once (nothing enforced) rather than wait for nobody and end without a word.
    void aLockThatCannotBeMadeDoesNotEndTheStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("profile below a file") << QStringLiteral("file");
        QTest::newRow("profile that cannot be written") << QStringLiteral("read-only");
    }
    void aLockThatCannotBeMadeDoesNotEndTheStart()
    {
        QFETCH(QString, how);
        QTemporaryDir runtime;
        QTemporaryDir base;
        QString profile = base.filePath(QStringLiteral("Library"));
        if (how == QLatin1String("file")) {
            QFile blocker(profile);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            profile = QDir(profile).filePath(QStringLiteral("inside"));
        } else {
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            QVERIFY(QDir().mkpath(profile));
            QVERIFY(QFile::setPermissions(profile, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        SingleInstance instance(profile, runtime.path());
        QElapsedTimer took;
        took.start();
        QVERIFY(instance.Claim());
        QFile::setPermissions(profile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Not the wait for a first instance that is not there.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    }

    // What a crash or a full disk leaves in the lock (nothing, a torn record, a holder that has
    // ended or whose number another program now has) is taken over at once: this start is the
    // first and listens.
    void aLockLeftBehindIsTakenOver_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("torn record") << QStringLiteral("torn");
        QTest::newRow("unreadable") << QStringLiteral("unreadable");
        QTest::newRow("holder has ended, socket left") << QStringLiteral("ended");
        QTest::newRow("holder's number runs another program") << QStringLiteral("other program");
    }
    void aLockLeftBehindIsTakenOver()
    {
        QFETCH(QString, left);
        QTemporaryDir runtime;
        QTemporaryDir profile;
        const QString lockPath = QDir(profile.path()).filePath(QStringLiteral("tavrin-instance.lock"));
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QProcess other;
        QByteArray record;
        if (left == QLatin1String("torn")) {
            record = "12";
        } else if (left == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            record = QByteArray::number(QCoreApplication::applicationPid()) + "\ntavrin\n" + host + "\n";
        } else if (left == QLatin1String("ended")) {
            other.start(QStringLiteral("true"), {});
            QVERIFY(other.waitForFinished());
            record = QByteArray::number(other.processId()) + "\ntavrin\n" + host + "\n";
        } else if (left == QLatin1String("other program")) {
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(other.waitForStarted());
            record = QByteArray::number(other.processId()) + "\ntavrin\n" + host + "\n";
        }
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(record);
        lock.close();
        if (left == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(lockPath, {}));

        SingleInstance next(profile.path(), runtime.path());
        QFile leftSocket(next.SocketPath());
        QVERIFY(leftSocket.open(QIODevice::WriteOnly));
        leftSocket.close();
        QElapsedTimer took;
        took.start();
        QVERIFY(next.Claim());
        // Not the wait for a first instance that is not there.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        QLocalSocket reach;
        reach.connectToServer(next.SocketPath());
        QVERIFY(reach.waitForConnected(2000));
        other.kill();
        other.waitForFinished();
    }

    // A first instance that holds the lock but does not answer (hung, or on another machine that
    // shares the profile) cannot show the user anything: this start runs on and says why.
    void aFirstInstanceThatDoesNotAnswerLeavesTheStartRunning()
    {
        QTemporaryDir runtime;
        QTemporaryDir profile;
        SingleInstance first(profile.path(), runtime.path());
        QVERIFY(first.Claim());
        // Its loop does not run while the second start waits: no answer comes.
        SingleInstance second(profile.path(), runtime.path());
        QVERIFY(second.Claim({QStringLiteral("tavrin://open")}));
        QVERIFY2(second.Notes().join(' ').contains(QStringLiteral("did not answer")), qPrintable(second.Notes().join(' ')));
    }

    // Without a session runtime folder and with a profile path too long for a socket beside the
    // lock, the socket goes to a folder of ours in the temporary folder. A folder planted under
    // that name (by another user, open to all, or a link) is passed over, never used; a later
    // start of the real application still reaches the first, and nothing lands in the planted one.
    void aPlantedFallbackSocketFolderIsPassedOver_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("another user's, open to all") << QStringLiteral("foreign open");
        QTest::newRow("another user's, private") << QStringLiteral("foreign private");
        QTest::newRow("ours, open to all") << QStringLiteral("open");
        QTest::newRow("a link to a private folder") << QStringLiteral("link");
    }
    void aPlantedFallbackSocketFolderIsPassedOver()
    {
        QFETCH(QString, planted);
        if (planted.startsWith(QLatin1String("foreign")) && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir temp;
        const QByteArray savedTemp = qgetenv("TMPDIR");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        TestHome home;
        const QString longData = QDir(home.path()).filePath(QString(90, QLatin1Char('d')));
        qputenv("XDG_DATA_HOME", longData.toUtf8());
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", savedTemp);
            if (hadRuntime)
                qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });

        const QString fallback = QDir(temp.path()).filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
        const QByteArray name = QFile::encodeName(fallback);
        if (planted == QLatin1String("link")) {
            const QString target = temp.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(QFile::link(target, fallback));
        } else {
            QVERIFY(QDir().mkpath(fallback));
            QCOMPARE(::chmod(name.constData(), planted.endsWith(QLatin1String("private")) ? 0700 : 0777), 0);
            if (planted.startsWith(QLatin1String("foreign")))
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        }

        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString folder = QFileInfo(first.SocketPath()).path();
        QVERIFY2(folder != fallback, qPrintable(folder));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QDir(fallback).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                 QStringList());
        ::chown(name.constData(), ::getuid(), ::getgid());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
