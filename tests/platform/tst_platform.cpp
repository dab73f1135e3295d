#include "platform/CommandRunner.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using tavrin::platform::CommandRunner;
using tavrin::platform::SpecialFolders;

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void libraryTreeFollowsTheTestHome()
    {
        TestHome home;
        QVERIFY(home.isValid());
        const QString library = SpecialFolders::Library();
        QVERIFY(library.startsWith(home.path()));
        QCOMPARE(SpecialFolders::ApplicationSupport(), QDir(library).filePath("Application Support"));
        QCOMPARE(SpecialFolders::Logs(), QDir(library).filePath("Logs"));
        QCOMPARE(SpecialFolders::LaunchAgents(), QDir(library).filePath("LaunchAgents"));
        QCOMPARE(SpecialFolders::Home(), home.path());
    }

    void commandRunnerPassesArgumentsUnchanged()
    {
        QTemporaryDir dir(QDir::tempPath() + "/with blank XXXXXX");
        const QString script = QDir(dir.path()).filePath("echo it.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s|' \"$@\"\nexit 3\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

        const auto result = CommandRunner::Run(script, {"-version", "a b", "$(x); 'q'"});
        QVERIFY(result.started);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.output, QByteArray("-version|a b|$(x); 'q'|"));
    }

    void commandRunnerReportsAMissingProgram()
    {
        const auto result = CommandRunner::Run("/nonexistent/program", {});
        QVERIFY(!result.started);
        QCOMPARE(result.exitCode, -1);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
