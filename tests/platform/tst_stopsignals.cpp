// A request to end from outside (Ctrl-C, SIGTERM, a closed terminal's hang-up) ends the real
// application as a confirmed quit does.

#include "base/TraceLog.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/InstanceStarts.h"
#include "support/OwnRuntime.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestStopSignals : public QObject {
    Q_OBJECT

private slots:
    // The application waits in a box of its start-up when the signal comes: it ends by itself,
    // its last trace lines reach the file and the profile's lock goes, so the next start is the
    // first again.
    void aStopSignalEndsTheApplicationAsAQuitDoes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("hang-up") << int(SIGHUP);
    }
    void aStopSignalEndsTheApplicationAsAQuitDoes()
    {
        QFETCH(int, signalNumber);
        TestHome home;
        // A file where the daemon's home must go: the start-up stops in its box and waits there.
        QVERIFY(QDir().mkpath(SpecialFolders::Library()));
        QVERIFY(TestFiles::Write(SpecialFolders::ApplicationSupport(), "not a folder"));
        const QString claim = InstanceStarts::ClaimOf(SpecialFolders::Library());

        QProcess app;
        app.start(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")), {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const auto stop = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished();
        });
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardError()).contains("tavrin cannot start"), 15000);
        // (A start that will not run has let go of its claim before its box.)
        QVERIFY(!QFile::exists(claim));

        QVERIFY(TestProcesses::Signal(app.processId(), signalNumber));
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        const QList<QByteArray> lines = TestFiles::Read(tavrin::TraceLog::FilePath()).trimmed().split('\n');
        QVERIFY2(lines.last().endsWith("Ending on signal " + QByteArray::number(signalNumber)), lines.last().constData());
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
