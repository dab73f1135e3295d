#include "base/TraceLog.h"
#include "platform/AgentPidFile.h"
#include "platform/SpecialFolders.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

using tavrin::platform::SpecialFolders;

// The application and the keeper started with standard input, output or error closed: each
// closed one is the null device from the start, so none of their own descriptors (Qt's event
// descriptor, a lock, a pipe) takes its number and gets their warnings.
class TestStandardStreams : public QObject {
    Q_OBJECT
private slots:
    void closedStandardStreamsAreTheNullDevice_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QList<int>>("closed");
        QTest::newRow("application, error closed") << QStringLiteral("application") << QList<int>{2};
        QTest::newRow("application, all three closed") << QStringLiteral("application") << QList<int>{0, 1, 2};
        QTest::newRow("keeper, error closed") << QStringLiteral("keeper") << QList<int>{2};
        QTest::newRow("keeper, all three closed") << QStringLiteral("keeper") << QList<int>{0, 1, 2};
    }
    void closedStandardStreamsAreTheNullDevice()
    {
        QFETCH(QString, program);
        QFETCH(QList<int>, closed);
        TestHome home;
        QVERIFY(QDir().mkpath(SpecialFolders::Library()));
        const QString pidFile = QDir(SpecialFolders::Library()).filePath(QStringLiteral("kept.pid"));
        // Where the application waits: a file where the daemon's home must go stops its start-up
        // in a box, after its own descriptors are made, with a line in its trace.
        QProcess started;
        if (program == QLatin1String("application")) {
            QVERIFY(TestFiles::Write(SpecialFolders::ApplicationSupport(), "not a folder"));
            started.setProgram(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")));
        } else {
            started.setProgram(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper"));
            started.setArguments({pidFile, QString(), QString(), QString(), QStringLiteral("--"), QStringLiteral("/bin/sleep"),
                                  QStringLiteral("60")});
        }
        started.setChildProcessModifier([closed] {
            for (const int fd : closed)
                ::close(fd);
        });
        started.start();
        QVERIFY2(started.waitForStarted(), qPrintable(started.errorString()));
        const auto stop = qScopeGuard([&started] {
            started.terminate();
            if (!started.waitForFinished(10000)) {
                started.kill();
                started.waitForFinished();
            }
        });
        if (program == QLatin1String("application"))
            QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(tavrin::TraceLog::FilePath()).contains("tavrin cannot start"), 15000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(tavrin::platform::AgentPidFile::Read(pidFile).programPid > 0, 15000);
        QCOMPARE(started.state(), QProcess::Running);

        for (const int fd : closed) {
            const QString link = QStringLiteral("/proc/%1/fd/%2").arg(started.processId()).arg(fd);
            QCOMPARE(QFile::symLinkTarget(link), QStringLiteral("/dev/null"));
        }
    }
};

QTEST_GUILESS_MAIN(TestStandardStreams)
#include "tst_standardstreams.moc"
