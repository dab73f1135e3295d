/*
 * Runs the daemon's installer in temporary homes, with small fake programs in place of the bundled
 * ones. Before each test init() lays out fresh resources and hooks into the installer's settings,
 * and cleanup() takes the hooks for the resources and the messages away again. A test then makes a
 * Home and, where no real process is wanted, a LoaderRecorder after it, which answers the
 * launch-agent commands itself. Tests without the recorder start the fake daemon for real and look
 * at its process and log.
 */
#include "single/LaunchAgentLoader.h"
#include "platform/ResourceFolder.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "support/FakeDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using tavrin::DaemonInstaller;
using tavrin::platform::LaunchAgentLoader;
using tavrin::ResourceFolder;

namespace {
// A file that cannot be opened reads as empty, so two missing files compare as equal. Where it
// matters that a file is there, the tests ask for that separately.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString support()
{
    return DaemonInstaller::SupportFolderPath();
}
// Where CopyDaemon puts the program. Asked for anew at each call, as each test has a home of its
// own.
QString installedProgram()
{
    return QDir(support()).filePath(QStringLiteral("bin/tavrind"));
}

// What an application start does with the installer.
void runInstall()
{
    // The order counts: CopyLogRotator does not make the bin folder, so on a first start it
    // depends on CopyDaemon having made it. One installer serves the three steps.
    DaemonInstaller installer;
    installer.CopyDaemon();
    installer.CopyLogRotator();
    installer.CreateLogRotatorPlistFile();
}

// Every file under the Library folder with its content digest and modification time.
QMap<QString, QString> snapshot()
{
    // The time is kept beside the digest so that a file written again with the same content still
    // shows as changed. Hidden files are included, so a forgotten .tavrind.new would show as well.
    // The map is sorted by path, which lets two snapshots be compared key by key.
    QMap<QString, QString> files;
    QDirIterator it(tavrin::platform::SpecialFolders::Library(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, QString::fromLatin1(QCryptographicHash::hash(readBytes(path), QCryptographicHash::Md5).toHex())
                               + QLatin1Char(' ') + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

// A temporary home whose daemon agent is unloaded before the home goes away.
struct Home : TestHome {
    // Runs before the destructor of TestHome, so the agent's property list is still there for the
    // unload.
    ~Home()
    {
        // The handler goes first so that the unload reaches the real loader. A handler left by a
        // test would only answer the command, and a started daemon would outlive its home.
        LaunchAgentLoader::SetHandlerForTests({});
        LaunchAgentLoader::Unload(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind")));
    }
};

// Records the launch-agent commands instead of running them.
struct LoaderRecorder {
    // One entry for each command, as the verb and the bare file name, for example "load
    // com.tavrin.tavrind.plist". The folder is left out since it changes with each home.
    QStringList calls;
    // Answered to unload commands only; a load always succeeds here. Set to something other than
    // 0, it plays an agent that cannot be stopped.
    int unloadExitCode = 0;
    // Called during the command, after it was recorded, so a test can look at the files as they
    // are at that moment.
    std::function<void(const QString&)> onCall;
    LoaderRecorder()
    {
        // The handler keeps a pointer to this object, so the object must stay where it is and the
        // destructor has to take the handler away. Made after Home, it goes before it, and Home's
        // unload then runs for real.
        LaunchAgentLoader::SetHandlerForTests([this](const QString& verb, const QString& path) {
            calls.append(verb + QLatin1Char(' ') + QFileInfo(path).fileName());
            if (onCall)
                onCall(verb);
            return verb == QStringLiteral("unload") ? unloadExitCode : 0;
        });
    }
    ~LoaderRecorder() { LaunchAgentLoader::SetHandlerForTests({}); }
};
} // namespace

// The resource folder lives as long as the whole class, but its content is made anew for each
// test, since some tests overwrite or remove the bundled programs.
class TestDaemonInstaller : public QObject {
    Q_OBJECT
    QTemporaryDir mResources;
    // What the launch-agent code would tell the user, in order. Emptied before each test and each
    // row.
    QStringList mMessages;

private slots:
    void init()
    {
        QVERIFY(mResources.isValid());
        // Clears out what the last test left, such as a newer daemon or a missing log-rotate, and
        // the folder itself with it, which is why it is made again next.
        QDir(mResources.path()).removeRecursively();
        QDir().mkpath(mResources.path());
        // The bundled daemon is version 1.2.3 unless a test writes another one over it. Tests that
        // plant an older installed program rely on that.
        FakeDaemon::WriteResources(mResources.path(), QStringLiteral("tavrind v1.2.3 \"Fake\" (kit7 linux-amd64)"));
        ResourceFolder::SetPathForTests(mResources.path());
        // Stage 3 makes api.json say "release", which the first-start test expects. Setting it
        // here also undoes what apiJsonFollowsTheStageAndIsNeverReplaced() set.
        DaemonInstaller::SetStageCodeForTests(3);
        mMessages.clear();
        // The handler holds this object, so cleanup() removes it again.
        tavrin::SetLaunchAgentMessageHandler([this](const QString& message) { mMessages.append(message); });
    }
    void cleanup()
    {
        // Runs when the test function has returned, also after a failure. The Home in it is gone
        // by then, so the unload in its destructor still had these hooks.
        ResourceFolder::SetPathForTests({});
        tavrin::SetLaunchAgentMessageHandler({});
    }

    // A start in an empty home, with the real loader. First the files are checked, then that the
    // daemon runs and was given the right arguments and environment.
    void firstStartLaysOutEverythingAndStartsTheDaemon()
    {
        Home home;
        runInstall();

        // The bytes alone would not do: the copy has to be executable too, or the agent could not
        // start it.
        QCOMPARE(readBytes(installedProgram()), readBytes(ResourceFolder::FilePath(QStringLiteral("tavrind"))));
        QVERIFY(QFileInfo(installedProgram()).isExecutable());
        QVERIFY(QFileInfo(QDir(support()).filePath(QStringLiteral("bin/log-rotate"))).isExecutable());
        QCOMPARE(readBytes(QDir(support()).filePath(QStringLiteral("api.json"))), QByteArray("{\"stage\": \"release\"}\n"));
        QVERIFY(QFile::exists(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind"))));
        QVERIFY(QFile::exists(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate"))));
        // A file of this name beside the program would be a copy that was not finished or not
        // cleared away.
        QVERIFY(!QFile::exists(QDir(support()).filePath(QStringLiteral("bin/.tavrind.new"))));

        // The agent runs the installed program with its home folder and environment.
        QVERIFY(LaunchAgentLoader::RunningPid(QStringLiteral("com.tavrin.tavrind")) > 0);
        const QString log = QDir(tavrin::platform::SpecialFolders::Logs()).filePath(QStringLiteral("tavrind/tavrind.log"));
        // The daemon is a process of its own and writes when it gets to it, so its output is
        // waited for. The checks after this one read the log once, without waiting.
        QTRY_VERIFY(readBytes(log).contains("TQTRACE=events"));
        // The fake daemon logs its arguments in brackets, so this also shows that the folder's
        // path, blanks included, arrived as one argument.
        QVERIFY(readBytes(log).contains(QStringLiteral("args: [-home] [%1]").arg(support()).toUtf8()));
        QVERIFY(readBytes(log).contains(QStringLiteral("HOME=%1").arg(home.path()).toUtf8()));
        QVERIFY(readBytes(log).contains("TQNORESTART=1"));
    }

    void aSecondStartWithTheSameVersionChangesOnlyTheRotator()
    {
        Home home;
        // With the recorder no daemon is started, so none writes into the home between the two
        // snapshots.
        LoaderRecorder loader;
        runInstall();
        const auto before = snapshot();
        QTest::qWait(20); // let a rewrite show in the modification times
        // Drops the commands of the first start, so that only those of the second are compared
        // below.
        loader.calls.clear();
        runInstall();
        const auto after = snapshot();

        // The second start may neither add nor remove a file. This also makes sure that each path
        // looked up below is in both snapshots.
        QCOMPARE(after.keys(), before.keys());
        QStringList changed;
        for (const QString& path : before.keys())
            if (before.value(path) != after.value(path))
                changed.append(QFileInfo(path).fileName());
        changed.sort();
        // The rotator's script and property list are written again at each start, whatever is
        // there. The daemon's program, its property list and api.json must keep even their
        // modification times.
        QCOMPARE(changed, (QStringList{QStringLiteral("com.tavrin.log-rotate.plist"), QStringLiteral("log-rotate")}));
        // There is no unload, since the daemon is not replaced, but both agents are loaded again.
        QCOMPARE(loader.calls, (QStringList{QStringLiteral("load com.tavrin.tavrind.plist"),
                                            QStringLiteral("load com.tavrin.log-rotate.plist")}));
    }

    // Each row has the line the installed program prints, its exit code, the line of the bundled
    // one, and whether the bundled one must take its place.
    void upgradeDecision_data()
    {
        QTest::addColumn<QString>("installedLine");
        QTest::addColumn<int>("installedExit");
        QTest::addColumn<QString>("bundledLine");
        QTest::addColumn<bool>("replaced");
        // Compared as text, "10" would come before "9" and the upgrade would be missed; as numbers
        // 10 is more than 9.
        QTest::newRow("higher minor as numbers") << "tavrind v1.9.5" << 0 << "tavrind v1.10.0" << true;
        QTest::newRow("higher patch") << "tavrind v1.2.3 x" << 0 << "tavrind v1.2.4 y" << true;
        QTest::newRow("equal") << "tavrind v1.2.3 x" << 0 << "tavrind v1.2.3 y" << false;
        // The major number decides first: 2 against 1 settles it, and the 99s behind do not count.
        QTest::newRow("lower") << "tavrind v2.0.0" << 0 << "tavrind v1.99.99" << false;
        // A program that cannot tell its version is damaged: installed again, whatever the bundle says.
        QTest::newRow("installed cannot tell") << "tavrind v1.0.0" << 1 << "tavrind v9.0.0" << true;
        // The line begins with another program's name, so no version is read from it. Even the low
        // 0.0.1 then replaces the program.
        QTest::newRow("installed prints no version") << "daemon 1.0.0" << 0 << "tavrind v0.0.1" << true;
        // A version needs three parts, so v2.0 counts as none. The installed program can tell its
        // version and therefore stays, although 2 is more than 1.
        QTest::newRow("bundled two parts") << "tavrind v1.0.0" << 0 << "tavrind v2.0" << false;
    }
    void upgradeDecision()
    {
        QFETCH(QString, installedLine);
        QFETCH(int, installedExit);
        QFETCH(QString, bundledLine);
        QFETCH(bool, replaced);
        Home home;
        LoaderRecorder loader;
        QDir().mkpath(QFileInfo(installedProgram()).path());
        // The installed program is put there by hand, before the installer runs. Its folder has to
        // be made first, as the home starts out empty.
        FakeDaemon::Write(installedProgram(), installedLine, installedExit);
        FakeDaemon::Write(ResourceFolder::FilePath(QStringLiteral("tavrind")), bundledLine);
        // Kept for the rows without an upgrade, where the installed program must still have these
        // bytes afterwards.
        const QByteArray old = readBytes(installedProgram());

        // The program must be in place at every command the installer gives.
        int missing = 0;
        // Looks at the disk during each command. If the program were removed before the unload, or
        // put in place only after the load, the count would rise.
        loader.onCall = [&missing](const QString&) {
            if (!QFileInfo(installedProgram()).isExecutable())
                ++missing;
        };
        // Only the daemon's step is run, so no command for the rotator's agent gets into the
        // recorded list.
        DaemonInstaller().CopyDaemon();

        QCOMPARE(missing, 0);
        QCOMPARE(readBytes(installedProgram()), replaced ? readBytes(ResourceFolder::FilePath(QStringLiteral("tavrind"))) : old);
        const QStringList expectedCalls = replaced ? QStringList{QStringLiteral("unload com.tavrin.tavrind.plist"),
                                                                 QStringLiteral("load com.tavrin.tavrind.plist")}
                                                   : QStringList{QStringLiteral("load com.tavrin.tavrind.plist")};
        // An upgrade stops the old daemon before the new one is loaded. Without an upgrade a
        // single load is given, which brings up a daemon that is not running.
        QCOMPARE(loader.calls, expectedCalls);
        // After an upgrade the property list (deleted by the unload) is written again.
        QVERIFY(QFile::exists(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind"))));
        QVERIFY(!QFile::exists(QDir(support()).filePath(QStringLiteral("bin/.tavrind.new"))));
        QVERIFY(mMessages.isEmpty());
    }

    // The installed 1.0.0 is older than the bundled 1.2.3, so an upgrade is tried. When the old
    // daemon cannot be stopped, its program must not be exchanged under it.
    void aFailedUnloadLeavesTheInstalledDaemonAlone()
    {
        Home home;
        LoaderRecorder loader;
        loader.unloadExitCode = 5;
        QDir().mkpath(QFileInfo(installedProgram()).path());
        FakeDaemon::Write(installedProgram(), QStringLiteral("tavrind v1.0.0"));
        const QByteArray old = readBytes(installedProgram());

        DaemonInstaller().CopyDaemon();

        // The user gets one message, with the loader's exit code in it.
        QCOMPARE(mMessages, QStringList{QStringLiteral("The exit code is: 5")});
        QCOMPARE(readBytes(installedProgram()), old);
        QVERIFY(QFile::exists(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind"))));
        QVERIFY(!QFile::exists(QDir(support()).filePath(QStringLiteral("bin/.tavrind.new"))));
        // The start ends with a load even so, and the old version stays in service.
        QCOMPARE(loader.calls.last(), QStringLiteral("load com.tavrin.tavrind.plist"));
    }

    // The same upgrade with the real loader and a running process: 1.2.3 is installed and started,
    // then a start with 1.2.4 in the bundle follows.
    void aRunningDaemonIsReplacedByTheNewerOne()
    {
        Home home;
        runInstall();
        const qint64 oldPid = LaunchAgentLoader::RunningPid(QStringLiteral("com.tavrin.tavrind"));
        QVERIFY(oldPid > 0);
        FakeDaemon::Write(ResourceFolder::FilePath(QStringLiteral("tavrind")), QStringLiteral("tavrind v1.2.4"));
        runInstall();
        const qint64 newPid = LaunchAgentLoader::RunningPid(QStringLiteral("com.tavrin.tavrind"));
        QVERIFY(newPid > 0);
        // A different process ID shows that the old process was stopped and a new one started;
        // replacing the file alone would leave the old one running.
        QVERIFY(newPid != oldPid);
        QCOMPARE(readBytes(installedProgram()), readBytes(ResourceFolder::FilePath(QStringLiteral("tavrind"))));
    }

    // Stage 0 gives "testing", 2 and 3 give "release". A null array in the existing column means
    // that no file is there beforehand.
    void apiJsonFollowsTheStageAndIsNeverReplaced_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("development") << 0 << QByteArray() << QByteArray("{\"stage\": \"testing\"}\n");
        QTest::newRow("final") << 3 << QByteArray() << QByteArray("{\"stage\": \"release\"}\n");
        QTest::newRow("beta") << 2 << QByteArray() << QByteArray("{\"stage\": \"release\"}\n");
        QTest::newRow("existing stays") << 0 << QByteArray("{\"mine\": 1}") << QByteArray("{\"mine\": 1}");
    }
    void apiJsonFollowsTheStageAndIsNeverReplaced()
    {
        QFETCH(int, stage);
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, expected);
        Home home;
        // CopyApiJson is called directly here, without CopyDaemon ahead of it, so the test has to
        // make the folder itself.
        QDir().mkpath(support());
        const QString apiJson = QDir(support()).filePath(QStringLiteral("api.json"));
        // The file is closed at the end of this block, so its content is on disk before the
        // installer looks for it.
        if (!existing.isNull()) {
            QFile file(apiJson);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(existing);
        }
        // Overrides the 3 that init() set, and has to come before the copy, which goes by the
        // stage.
        DaemonInstaller::SetStageCodeForTests(stage);
        DaemonInstaller().CopyApiJson(support());
        QCOMPARE(readBytes(apiJson), expected);
    }

    // Two halves: without a bin folder the copy leaves none behind, and with one it replaces an
    // older script.
    void theRotatorIsReplacedButItsFolderNotMade()
    {
        Home home;
        DaemonInstaller installer;
        installer.CopyLogRotator();
        QVERIFY(!QFileInfo::exists(DaemonInstaller::BinFolderPath()));

        QDir().mkpath(DaemonInstaller::BinFolderPath());
        const QString rotator = QDir(DaemonInstaller::BinFolderPath()).filePath(QStringLiteral("log-rotate"));
        QFile stale(rotator);
        // The old script is made without the right to execute, so the check at the end shows that
        // the copy sets it and does not just take over what was there.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old");
        stale.close();
        installer.CopyLogRotator();
        QCOMPARE(readBytes(rotator), readBytes(ResourceFolder::FilePath(QStringLiteral("log-rotate"))));
        QVERIFY(QFileInfo(rotator).isExecutable());
    }

    // A version is given only if the program ends with 0 and its output starts with "tavrind v";
    // anything else gives an empty string, not an error.
    void getVersionRunsTheProgramWithoutAShell_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version with words after it") << "tavrind v1.18.2 \"Heron\" (kit7)" << 0 << "1.18.2";
        QTest::newRow("non-zero exit") << "tavrind v1.18.2" << 1 << "";
        QTest::newRow("other program name") << "otherd v1.18.2" << 0 << "";
        QTest::newRow("not at the start") << "hello tavrind v1.18.2" << 0 << "";
        // The character ahead of the patch number is not held to be a dot, and it comes back in
        // the answer as it was printed.
        QTest::newRow("any character before the patch") << "tavrind v1.2-3" << 0 << "1.2-3";
    }
    void getVersionRunsTheProgramWithoutAShell()
    {
        QFETCH(QString, line);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        // Blanks, quotes, a semicolon and a command substitution in the path: it names one program
        // only as long as no shell takes it apart. The Xs at the end are replaced by
        // QTemporaryDir.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/a b;$(touch x) 'q'-XXXXXX"));
        const QString program = QDir(dir.path()).filePath(QStringLiteral("tav rind"));
        FakeDaemon::Write(program, line, exitCode);
        QCOMPARE(DaemonInstaller().GetVersion(program), expected);
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("x"))));
        // A program that does not exist has no version either, and asking for it raises nothing.
        QCOMPARE(DaemonInstaller().GetVersion(QDir(dir.path()).filePath(QStringLiteral("missing"))), QString());
    }

    // Each I/O failure is one trace line (text, line end, number and message) and the run goes on
    // as far as it sensibly can.
    void ioFailuresBecomeTraceLines_data()
    {
        QTest::addColumn<QString>("blocker");   // made a plain file so that a folder cannot be
        QTest::addColumn<bool>("dropRotator");  // the bundled log-rotate is missing
        QTest::addColumn<QStringList>("starts"); // the start of each trace text, in order
        // The daemon's step gives up after its first failure, so the bin folder brings no line of
        // its own. The rotator's copy is still tried, and fails for want of the folder.
        QTest::newRow("support folder") << "Library/Application Support" << false
                                        << QStringList{"IOException when trying to create ~/Library/Application Support/com.tavrin.tavrind folder\nError number: ",
                                                       "IOException when copying log-rotate script to "};
        QTest::newRow("bin folder") << "Library/Application Support/com.tavrin.tavrind/bin" << false
                                    << QStringList{"IOException when trying to create bin folder at ",
                                                   "IOException when copying log-rotate script to "};
        QTest::newRow("agents folder") << "Library/LaunchAgents" << false
                                       << QStringList{"The launch agents folder ",
                                                      "IOException when trying to create LaunchAgents folder \nError number: "};
        // No blocker here: the folders can be made, and the missing source file is the one thing
        // that goes wrong.
        QTest::newRow("rotator missing") << QString() << true
                                         << QStringList{"IOException when copying log-rotate script to "};
    }
    void ioFailuresBecomeTraceLines()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, dropRotator);
        QFETCH(QStringList, starts);
        Home home;
        LoaderRecorder loader;
        // Started before the install, so that the list read afterwards has the failures of this
        // run.
        TraceReader::Start();
        if (!blocker.isEmpty()) {
            // The table's paths begin with "Library", seven letters; mid(7) leaves "/Application
            // Support", which is put behind the real Library folder of this home.
            const QString path = tavrin::platform::SpecialFolders::Library() + blocker.mid(7);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            // Opening creates the file. Left empty, it is enough: where a plain file stands no
            // folder of that name can be made, nor anything below it.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (dropRotator)
            QFile::remove(ResourceFolder::FilePath(QStringLiteral("log-rotate")));

        runInstall();

        const QStringList texts = TraceReader::Texts();
        // Comes first so that the loop stays within the list, and so that one failure traced twice
        // or an extra one fails the test.
        QCOMPARE(texts.size(), starts.size());
        for (qsizetype i = 0; i < starts.size(); ++i) {
            const QString start = starts.at(i);
            QVERIFY2(texts.at(i).startsWith(start), qPrintable(texts.at(i)));
            // The second line of each text has to hold a number, a dash and some message, for
            // example "Error number: 20 - Not a directory". The message itself is left open, as it
            // is the system's.
            QVERIFY2(QRegularExpression(QStringLiteral("\nError number: \\d+ - \\S")).match(texts.at(i)).hasMatch(),
                     qPrintable(texts.at(i)));
        }
    }

    // The daemon's agent is written only once its program is in place, so no loaded agent ever
    // retries a missing program; each failure is kept, with its file, for the start-up's message.
    void theAgentComesOnlyWithItsProgram_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("programInstalled");
        QTest::addColumn<QString>("problem"); // "$TARGET" and "$LOGS" stand for the paths
        // In this row neither the program nor its agent may be there afterwards.
        QTest::newRow("program cannot be copied") << "copy" << false << "The daemon program could not be copied to $TARGET: ";
        // Here the program is copied all the same, but its agent is held back, so having the
        // program is not enough for the agent to be written.
        QTest::newRow("log folder cannot be made") << "logs" << true << "The daemon's log folder $LOGS could not be created: ";
    }
    void theAgentComesOnlyWithItsProgram()
    {
        // Chooses one of two faults. "copy" removes the bundled program; any other value puts a
        // file where the log folder belongs.
        QFETCH(QString, fault);
        QFETCH(bool, programInstalled);
        QFETCH(QString, problem);
        Home home;
        LoaderRecorder loader;
        if (fault == QLatin1String("copy")) {
            QVERIFY(QFile::remove(ResourceFolder::FilePath(QStringLiteral("tavrind"))));
        } else {
            // A file where the log folder belongs.
            QDir().mkpath(tavrin::platform::SpecialFolders::Library());
            QFile blocker(tavrin::platform::SpecialFolders::Logs());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        runInstall();

        QCOMPARE(QFile::exists(installedProgram()), programInstalled);
        // Must hold in both rows. An agent that was written would be started by the system even
        // though the daemon cannot run.
        QVERIFY(!QFile::exists(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind"))));
        // The real paths are known only once the home exists, so the table has placeholders that
        // are filled in here.
        problem.replace(QStringLiteral("$TARGET"), installedProgram())
            .replace(QStringLiteral("$LOGS"), QDir(tavrin::platform::SpecialFolders::Logs()).filePath(QStringLiteral("tavrind")));
        const QStringList problems = tavrin::InstallProblems::All();
        // Only the first problem is compared, and only its start: the system's own message follows
        // the colon, and later steps may add problems of their own.
        QVERIFY2(!problems.isEmpty() && problems.first().startsWith(problem), qPrintable(problems.join('\n')));
    }

    void aFailedRotatorLoadIsTraced()
    {
        Home home;
        LoaderRecorder loader;
        TraceReader::Start();
        loader.unloadExitCode = 0;
        // Takes the place of the recorder's handler, which would answer each load with 0. Now
        // every command fails with 5.
        LaunchAgentLoader::SetHandlerForTests([](const QString&, const QString&) { return 5; });
        DaemonInstaller().CreateLogRotatorPlistFile();
        // The whole list is compared, so the failed load has to be the one thing traced; writing
        // the property list itself went well.
        QCOMPARE(TraceReader::Texts(),
                 QStringList{QStringLiteral("Error trying to load log-rotator LaunchAgents plist file \n")
                             + tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate"))});
    }

    // Each of the three parts is compared as a number, from the left, and the first that differs
    // decides. What is not a version of at least three numbers is never newer, nor is anything
    // newer than it.
    void isNewerVersion_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("newer");
        // As text "10" would sort before "9" and this would come out false.
        QTest::newRow("patch as number") << "1.2.10" << "1.2.9" << true;
        QTest::newRow("minor wins over patch") << "1.3.0" << "1.2.99" << true;
        QTest::newRow("major as number") << "2.0.0" << "10.0.0" << false;
        QTest::newRow("minor as number") << "1.10.0" << "1.9.5" << true;
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << false;
        // An unknown version gives false on either side. That an installed program without a
        // version is replaced all the same, as upgradeDecision() shows, is therefore decided
        // outside this method.
        QTest::newRow("empty reference") << "1.2.3" << "" << false;
        QTest::newRow("empty candidate") << "" << "1.2.3" << false;
        QTest::newRow("two parts") << "2.0" << "1.9.9" << false;
        // Only three parts count: both are 1.2.3 here, and equal versions are not newer.
        QTest::newRow("fourth part ignored") << "1.2.3.9" << "1.2.3.1" << false;
        QTest::newRow("not a number") << "1.2.x" << "1.2.0" << false;
        QTest::newRow("older") << "1.2.2" << "1.2.3" << false;
    }
    void isNewerVersion()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, reference);
        QFETCH(bool, newer);
        QCOMPARE(DaemonInstaller().IsNewerVersion(candidate, reference), newer);
    }
};

QTEST_GUILESS_MAIN(TestDaemonInstaller)
#include "tst_daemoninstaller.moc"
