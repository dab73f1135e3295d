#include "base/App.h"
#include "app/AppShell.h"
#include "support/TestFiles.h"
#include "support/ScriptedAnswerer.h"
#include "support/StrayDescriptors.h"
#include "update/RelaunchResult.h"
#include "update/UpdateInstaller.h"
#include "update/VersionText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using Updater::UpdateInstaller;

namespace {



// A program stub that records which copy ran and with what arguments.
QByteArray stub(const QByteArray& which, const QString& record)
{
    return "#!/bin/bash\nprintf '%s\\n' " + which + " \"$@\" > " + UpdateInstaller::ShellQuote(record).toUtf8() + "\n";
}

struct RunResult {
    int exitCode = -1;
    QString output;
};

RunResult runBash(const QStringList& arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/bash"), arguments);
    process.waitForFinished(timeoutMs);
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

class TestUpdateInstaller : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> mRoot;
    std::optional<QByteArray> mSavedTemp;
    QString mInstallName = QStringLiteral("install");
    QString install() const { return mRoot->filePath(mInstallName); }
    QString fresh() const { return mRoot->filePath("download/tavrin-2.1"); }
    QString record() const { return mRoot->filePath("record"); }
    // The installer's own temporary folders land here, so a test sees what it leaves.
    QString temp() const { return mRoot->filePath("tmp"); }
    QStringList leftInTemp() const { return QDir(temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    // A fake install: the program stub and its companion folder, and the unpacked new release.
    void makeFakeInstall()
    {
        QVERIFY(TestFiles::Write(install() + "/tavrin", stub("old", record()), true));
        QVERIFY(TestFiles::Write(install() + "/lib/old.so", "old"));
        QVERIFY(TestFiles::Write(install() + "/user-notes.txt", "mine"));
        QVERIFY(TestFiles::Write(fresh() + "/tavrin", stub("new", record()), true));
        QVERIFY(TestFiles::Write(fresh() + "/lib/new.so", "new"));
        QVERIFY(TestFiles::Write(fresh() + "/share/it's here.txt", "quoted"));
        QVERIFY(TestFiles::Write(fresh() + "/.DS_Store", "x"));
        UpdateInstaller::SetRunningExecutableForTests(install() + "/tavrin");
    }

private slots:
    void init()
    {
        mRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(temp()));
        if (qEnvironmentVariableIsSet("TMPDIR"))
            mSavedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp()));
        AppShell::ResetForTests();
        // Scripts run here wait for a program that has already quit, unless a test says otherwise.
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        QVERIFY(ended.waitForStarted(60000));
        const qint64 pid = ended.processId();
        QVERIFY(ended.waitForFinished(60000));
        UpdateInstaller::SetRunningPidForTests(pid);
    }
    void cleanup()
    {
        if (mSavedTemp)
            qputenv("TMPDIR", *mSavedTemp);
        else
            qunsetenv("TMPDIR");
        mSavedTemp.reset();
        mInstallName = QStringLiteral("install");
        AppShell::ResetForTests();
        UpdateInstaller::SetRunningExecutableForTests({});
        UpdateInstaller::SetRunningPidForTests(0);
        UpdateInstaller::SetWaitSecondsForTests(0);
    }

    void quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "tavrin" << "'tavrin'";
        QTest::newRow("empty") << "" << "''";
        QTest::newRow("single quote") << "it's" << "'it'\\''s'";
        QTest::newRow("shell characters") << "$(rm -rf ~) `x` \"y\" \\z" << "'$(rm -rf ~) `x` \"y\" \\z'";
    }
    void quoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(UpdateInstaller::ShellQuote(value), quoted);
        // bash reads it back as the one word it was.
        const RunResult result = runBash({"-c", "printf '%s' " + quoted});
        QCOMPARE(result.output, value);
    }

    void pathQuoting()
    {
        QCOMPARE(UpdateInstaller::ShellPathQuote("/opt/tavrin///"), QStringLiteral("'/opt/tavrin'"));
        QCOMPARE(UpdateInstaller::ShellPathQuote("/"), QStringLiteral("'/'"));
        QCOMPARE(UpdateInstaller::GetAppVersionForScript(), Updater::AppVersionString() + "_64-bit");
    }

    void arrays()
    {
        QCOMPARE(UpdateInstaller::ArrayToShellScript({}, "N"), QString());
        QCOMPARE(UpdateInstaller::ArrayToShellScript({"a", "b"}, "NEW_APP_OTHER_NAME"),
                 QStringLiteral("NEW_APP_OTHER_NAME[0]='a'\nNEW_APP_OTHER_NAME[1]='b'\n"));
        const QStringList values{"it's", "a b", "$HOME", "back\\slash"};
        const RunResult result = runBash(
            {"-c", UpdateInstaller::ArrayToShellScript(values, "N") + "printf '%s|' \"${N[@]}\""});
        QCOMPARE(result.output, values.join('|') + '|');
    }

    void manifest()
    {
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("Tavrin"), "x"));
        QVERIFY(TestFiles::Write(folder.filePath(".ds_store"), "x"));
        QVERIFY(TestFiles::Write(folder.filePath("lib/a"), "x"));
        QVERIFY(TestFiles::Write(folder.filePath("a b.txt"), "x"));
        QCOMPARE(UpdateInstaller::GetManifest(folder.path(), "tavrin"), QStringList({"a b.txt", "lib"}));
        QTemporaryDir empty;
        QCOMPARE(UpdateInstaller::GetManifest(empty.path(), "tavrin"), QStringList());
    }

    void scriptIsSoundBash()
    {
        makeFakeInstall();
        UpdateInstaller installer;
        installer.ReplacementAppFolder = fresh();
        installer.ReplacementExecutableName = "tavrin";
        const QString script = installer.LinuxScript(mRoot->filePath("scripts"), mRoot->filePath("marker"));
        installer.Cancel();
        QVERIFY(script.startsWith("#!/bin/bash\n"));
        QVERIFY(!script.contains('\r'));
        QVERIFY(!script.contains("@@"));
        QVERIFY(script.contains("NEW_APP_OTHER_UB=1\n"));
        QVERIFY(script.contains("NEW_APP_OTHER_NAME[1]='share'\n"));
        QVERIFY(script.contains("APP_VERSION='" + Updater::AppVersionString() + "_64-bit'\n"));
        QDir().mkpath(mRoot->filePath("scripts"));
        const QString path = UpdateInstaller::SaveScript(script, mRoot->filePath("scripts"));
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
        const RunResult check = runBash({"-n", path});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    }

    // The whole route: handed to the application, released when it closes. The old program takes
    // its time to quit: nothing is swapped until its process has ended.
    void replacesAndRelaunches()
    {
        makeFakeInstall();
        QProcess quitting;
        quitting.start(QStringLiteral("/bin/bash"), {"-c", "read -r _"});
        QVERIFY(quitting.waitForStarted());
        UpdateInstaller::SetRunningPidForTests(quitting.processId());
        auto installer = std::make_shared<UpdateInstaller>();
        installer->ReplacementAppFolder = fresh();
        installer->ReplacementExecutableName = "tavrin";
        installer->DownloadFolder = mRoot->filePath("download");
        ScriptedAnswerer answerer;
        Updater::StartUpdate(installer);
        installer.reset();
        AppShell::Event_Close();
        QCOMPARE(answerer.dialogs.size(), 0);
        QTest::qWait(1000);
        QVERIFY(!QFileInfo::exists(record()));
        QCOMPARE(TestFiles::Read(install() + "/lib/old.so"), QByteArray("old"));
        quitting.closeWriteChannel();
        QVERIFY(quitting.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::Read(record()),
                                  "new\n--vanu-success\n" + (Updater::AppVersionString() + "_64-bit").toUtf8() + "\n", 5000);
        QCOMPARE(TestFiles::Read(install() + "/lib/new.so"), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(install() + "/lib/old.so"));
        QCOMPARE(TestFiles::Read(install() + "/share/it's here.txt"), QByteArray("quoted"));
        QCOMPARE(TestFiles::Read(install() + "/user-notes.txt"), QByteArray("mine"));   // not the program's
        QVERIFY(!QFileInfo::exists(install() + "/.DS_Store"));
        // No backup is left behind.
        QTRY_COMPARE(QDir(install()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList({"lib", "share", "tavrin", "user-notes.txt"}));
        // Nor the download it came from, nor the script's own folder.
        QTRY_VERIFY(!QFileInfo::exists(mRoot->filePath("download")));
        QTRY_COMPARE(leftInTemp(), QStringList());
    }

    // The script holds nothing of the application's, so neither does the new program it starts:
    // whatever the application holds without the flag that closes it on exec as it hands over (a
    // pipe another thread just made, a file), the new program holds standard input, output and error.
    void theRelaunchedProgramHoldsNothingOfTheApplications()
    {
        makeFakeInstall();
        const QString listing = mRoot->filePath("descriptors");
        QVERIFY(TestFiles::Write(fresh() + "/tavrin",
                                 "#!/bin/bash\nls -l /proc/self/fd/ > " + UpdateInstaller::ShellQuote(listing + ".part").toUtf8()
                                     + "\nmv -- " + UpdateInstaller::ShellQuote(listing + ".part").toUtf8() + " "
                                     + UpdateInstaller::ShellQuote(listing).toUtf8() + "\n",
                                 true));
        auto installer = std::make_shared<UpdateInstaller>();
        installer->ReplacementAppFolder = fresh();
        installer->ReplacementExecutableName = "tavrin";
        installer->DownloadFolder = mRoot->filePath("download");
        ScriptedAnswerer answerer;
        const StrayDescriptors strays;
        QVERIFY(strays.IsOpen());
        Updater::StartUpdate(installer);
        installer.reset();
        AppShell::Event_Close();
        QCOMPARE(answerer.dialogs.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(listing), 60000);
        const QByteArray held = TestFiles::Read(listing);
        QVERIFY2(held.contains(" 0 -> "), held.constData());
        QCOMPARE(StrayDescriptors::Listed(held), (QStringList{"0", "1", "2"}));
        QTRY_COMPARE(leftInTemp(), QStringList());
    }

    // A new file that cannot be moved in: the old files come back and relaunch with the failure.
    void failedMoveRestoresTheOldProgram()
    {
        makeFakeInstall();
        UpdateInstaller installer;
        installer.ReplacementAppFolder = fresh();
        installer.ReplacementExecutableName = "tavrin";
        QDir().mkpath(mRoot->filePath("scripts"));
        const QString path = UpdateInstaller::SaveScript(
            installer.LinuxScript(mRoot->filePath("scripts"), mRoot->filePath("no-marker")), mRoot->filePath("scripts"));
        installer.Cancel();
        QVERIFY(QDir(fresh() + "/share").removeRecursively());   // listed, but gone when moved
        const RunResult result = runBash({path});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.output.contains("Could not move in new application"));
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::Read(record()), QByteArray("old\n--vanu-fail\n"), 60000);
        QCOMPARE(TestFiles::Read(install() + "/lib/old.so"), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(install() + "/lib/new.so"));
        QCOMPARE(QDir(install()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"lib", "tavrin", "user-notes.txt"}));
        QVERIFY(QFileInfo::exists(mRoot->filePath("scripts")));   // kept for a look afterwards
    }

    // The application never quits, or never finishes its hand-over: the script gives up after its
    // wait and changes nothing.
    void scriptGivesUpWhenTheApplicationNeverQuits_data()
    {
        QTest::addColumn<bool>("processRuns");
        QTest::addColumn<bool>("markerStays");
        QTest::newRow("process never ends") << true << false;
        QTest::newRow("marker never goes") << false << true;
    }
    void scriptGivesUpWhenTheApplicationNeverQuits()
    {
        QFETCH(bool, processRuns);
        QFETCH(bool, markerStays);
        makeFakeInstall();
        QProcess running;
        if (processRuns) {
            running.start(QStringLiteral("/bin/bash"), {"-c", "read -r _"});
            QVERIFY(running.waitForStarted());
            UpdateInstaller::SetRunningPidForTests(running.processId());
        }
        if (markerStays)
            QVERIFY(TestFiles::Write(mRoot->filePath("marker"), ""));
        UpdateInstaller::SetWaitSecondsForTests(1);
        UpdateInstaller installer;
        installer.ReplacementAppFolder = fresh();
        installer.ReplacementExecutableName = "tavrin";
        const QString script = installer.LinuxScript(mRoot->filePath("scripts"), mRoot->filePath("marker"));
        installer.Cancel();
        QDir().mkpath(mRoot->filePath("scripts"));
        const RunResult result = runBash({UpdateInstaller::SaveScript(script, mRoot->filePath("scripts"))});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.output.contains("Checking to see if tavrin ("));
        QVERIFY(result.output.trimmed().endsWith("ERROR: Could not update app, it never quit"));
        QCOMPARE(TestFiles::Read(install() + "/lib/old.so"), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(record()));
        if (processRuns) {
            running.closeWriteChannel();
            QVERIFY(running.waitForFinished(60000));
        }
    }

    // Values go into the script in one pass: an install folder whose name holds a later
    // placeholder stays one quoted word, and a companion file named as a command is moved, never
    // run.
    void aValueHoldingAPlaceholderStaysAValue()
    {
        mInstallName = QStringLiteral("app@@NEW_APP_OTHER_ARRAY@@@@NEW_APP_OTHER_UB@@");
        makeFakeInstall();
        const QString pwned = mRoot->filePath("PWNED");
        const QString command = "$(touch " + pwned + ")";
        QVERIFY(TestFiles::Write(fresh() + "/" + command, "data"));
        UpdateInstaller installer;
        installer.ReplacementAppFolder = fresh();
        installer.ReplacementExecutableName = "tavrin";
        QDir().mkpath(mRoot->filePath("scripts"));
        const QString script = installer.LinuxScript(mRoot->filePath("scripts"), mRoot->filePath("no-marker"));
        installer.Cancel();
        QVERIFY(script.contains("APP_PARENT=" + UpdateInstaller::ShellPathQuote(install()) + "\n"));
        const RunResult result = runBash({UpdateInstaller::SaveScript(script, mRoot->filePath("scripts"))});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::Read(record()).left(4), QByteArray("new\n"), 60000);
        QCOMPARE(TestFiles::Read(install() + "/" + command), QByteArray("data"));
        QVERIFY(!QFileInfo::exists(pwned));
    }

    // A release whose program name holds a placeholder, a slash or what the shell would read is
    // refused like any unusable release: one box, no script, nothing run.
    void aCraftedProgramNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        const QString cannot = QStringLiteral("The new release's program name \"%1\" cannot be used");
        for (const QString& name : {QStringLiteral("prog@@NEW_APP_OTHER_ARRAY@@"), QStringLiteral("$(touch PWNED)"),
                                    QStringLiteral("`touch PWNED`"), QStringLiteral("prog;touch PWNED"),
                                    QStringLiteral("prog name"), QStringLiteral("prog\ntouch PWNED"), QStringLiteral("prog'")})
            QTest::newRow(qPrintable(name)) << name << cannot.arg(name);
        QTest::newRow("slash") << QStringLiteral("lib/tavrin")
                               << QStringLiteral("The new release holds no program named \"lib/tavrin\"");
    }
    void aCraftedProgramNameIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        makeFakeInstall();
        const QString pwned = mRoot->filePath("PWNED");
        QVERIFY(TestFiles::Write(fresh() + "/" + name, stub("crafted", record()), true));
        QVERIFY(TestFiles::Write(fresh() + "/$(touch " + pwned + ")", "data"));
        QCOMPARE(UpdateInstaller::UnusableExecutable(fresh(), name), problem);
        ScriptedAnswerer answerer;
        auto installer = std::make_shared<UpdateInstaller>();
        installer->ReplacementAppFolder = fresh();
        installer->ReplacementExecutableName = name;
        installer->DownloadFolder = mRoot->filePath("download");
        Updater::StartUpdate(installer);
        installer.reset();
        AppShell::Event_Close();
        QCOMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs.first().labels.first(), "Could not complete update - " + problem);
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(pwned));
        QVERIFY(!QFileInfo::exists(record()));
        QCOMPARE(TestFiles::Read(install() + "/lib/old.so"), QByteArray("old"));
        // No script: its folder went, and so did the download it would have used.
        QCOMPARE(leftInTemp(), QStringList());
        QVERIFY(!QFileInfo::exists(mRoot->filePath("download")));
    }

    void failuresShowThroughTheSeam()
    {
        makeFakeInstall();
        ScriptedAnswerer answerer;
        {
            UpdateInstaller installer;
            installer.ReplacementAppFolder = fresh();
            installer.ReplacementExecutableName = "missing-program";
        }
        QCOMPARE(answerer.dialogs.size(), 1);
        QCOMPARE(answerer.dialogs.first().labels.first(),
                 QStringLiteral("Could not complete update - The new release holds no program named \"missing-program\""));
        QCOMPARE(leftInTemp(), QStringList());

        QVERIFY(TestFiles::Write(mRoot->filePath("plain-file"), "x"));
        QCOMPARE(UpdateInstaller::SaveScript("#!/bin/bash\n", mRoot->filePath("plain-file")), QString());
        QCOMPARE(answerer.dialogs.size(), 2);
        QVERIFY(answerer.dialogs.last().labels.first().startsWith("Error writing script file: "));
        QCOMPARE(TestFiles::Read(install() + "/lib/old.so"), QByteArray("old"));
    }

    void cancelledOrEmptyInstallsNothing()
    {
        makeFakeInstall();
        ScriptedAnswerer answerer;
        auto installer = std::make_shared<UpdateInstaller>();
        installer->ReplacementAppFolder = fresh();
        installer->ReplacementExecutableName = "tavrin";
        Updater::StartUpdate(installer);
        installer.reset();
        Updater::CancelUpdate();
        QVERIFY(!App::UpdateInstaller);
        Updater::CancelUpdate();
        {
            UpdateInstaller missing;
            missing.ReplacementAppFolder = mRoot->filePath("nowhere");
        }
        AppShell::Event_Close();
        QTest::qWait(1500);
        QVERIFY(!QFileInfo::exists(record()));
        QCOMPARE(TestFiles::Read(install() + "/lib/old.so"), QByteArray("old"));
        QCOMPARE(answerer.dialogs.size(), 0);
        QCOMPARE(leftInTemp(), QStringList());
    }

    void relaunchResult_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("failed");
        QTest::newRow("nothing") << QStringList{"tavrin"} << false << "kept" << 0 << false;
        QTest::newRow("64-bit") << QStringList{"tavrin", "--vanu-success", "2.0 (598)_64-bit"} << true << "2.0 (598)" << 2
                                << false;
        QTest::newRow("32-bit") << QStringList{"tavrin", "--vanu-success", "1.9_32-bit"} << true << "1.9" << 1 << false;
        QTest::newRow("no suffix") << QStringList{"tavrin", "--vanu-success", "1.9"} << true << "1.9" << 0 << false;
        QTest::newRow("switch last") << QStringList{"tavrin", "--vanu-success"} << true << "" << 0 << false;
        QTest::newRow("failure") << QStringList{"tavrin", "--vanu-fail"} << false << "kept" << 0 << true;
        QTest::newRow("failure switch inside a word") << QStringList{"tavrin", "--vanu-failure"} << false << "kept" << 0 << true;
        QTest::newRow("success switch inside a word") << QStringList{"tavrin", "x--vanu-success", "1.9"} << true << "1.9" << 0
                                                      << false;
        QTest::newRow("suffix in capitals") << QStringList{"tavrin", "--vanu-success", "1.9_64-BIT"} << true << "1.9" << 2
                                            << false;
        QTest::newRow("only the first suffix found") << QStringList{"tavrin", "--vanu-success", "1.9_64-bit_32-bit"} << true
                                                     << "1.9_64-bit" << 1 << false;
    }
    void relaunchResult()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, succeeded);
        QFETCH(QString, version);
        QFETCH(int, bits);
        QFETCH(bool, failed);
        QString previous = "kept";
        Updater::BitTypes bitness = Updater::BitTypes::BitsUnknown;
        QCOMPARE(Updater::DidLastUpdateSucceed(previous, bitness, arguments), succeeded);
        QCOMPARE(previous, version);
        QCOMPARE(int(bitness), bits);
        QCOMPARE(Updater::DidLastUpdateFail(arguments), failed);
    }
};

QTEST_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
