// One application per profile: a second start hands over to the first and ends.

#include "platform/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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

    // An instance that was killed leaves its lock and socket behind; the next start is the first.
    void leftoversOfAKilledInstanceDoNotCount()
    {
        QTemporaryDir runtime;
        QTemporaryDir profile;
        QString socketPath;
        {
            SingleInstance probe(profile.path(), runtime.path());
            socketPath = probe.SocketPath();
        }
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForStarted());
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QFile lock(QDir(profile.path()).filePath(QStringLiteral("tavrin-instance.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\ntavrin\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket(socketPath);
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();

        SingleInstance next(profile.path(), runtime.path());
        QVERIFY(next.Claim());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
