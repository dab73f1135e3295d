// The application's command line: help, the version and a refusal are answered before anything
// starts (no display, nothing made in the profile); the arguments it takes keep working.
#include "app/CommandLine.h"
#include "base/App.h"
#include "platform/OutsideText.h"
#include "single/LaunchAgentLoader.h"
#include "platform/SpecialFolders.h"
#include "support/FakeDaemon.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Request = CommandLine::Request;
// Lets Request be a column of test data and be read back with QFETCH. It has to stand at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(CommandLine::Request)

namespace {
// The path keeps its ".." as written. The usage line is expected to show the program exactly as it
// was started, so the run and the expected text both take it from here.
QString appProgram()
{
    return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin"));
}

// What a run of the real program left: exit code and both outputs.
struct Run {
    // Stays -1 when the program did not start, did not end in time or crashed, which no test
    // expects as an answer.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program in a home of its own, without a display or a platform named: an application
// object made by mistake would end the run with its own complaint, not with the answer.
Run runProgram(const QStringList& arguments, const QString& home)
{
    // The XDG variables are removed along with the display ones: were they kept, the program could
    // write outside the given home, where entriesUnder does not look.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(appProgram(), arguments);
    Run run;
    // False after 30 seconds, and also when the program could not be started. The second wait lets
    // the killed process end before QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so -1 is reported in its place.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Hidden entries must be listed, since a profile lies under names such as .local. Full paths are
// returned, so a failed comparison shows what was made.
QStringList entriesUnder(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}
} // namespace

// The first test reads command lines inside the test process through CommandLine alone. The others
// start the built program and judge it by its exit code, its output and what it leaves behind.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // What each command line asks for, and what of it reaches the application: Qt's own options
    // (with their values) and an update's relaunch switches are no URLs and no refusal.
    void eachCommandLineIsReadAsAsked_data()
    {
        // For a refusal the last two columns are not compared; the test checks the wording of the
        // refusal and returns.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("plist");
        const QStringList none;
        QTest::newRow("nothing") << none << Request::Run << none << QString();
        QTest::newRow("a URL") << QStringList{"tavrin://signin?token=a"} << Request::Run << QStringList{"tavrin://signin?token=a"}
                               << QString();
        QTest::newRow("help") << QStringList{"--help"} << Request::Help << none << QString();
        QTest::newRow("help, short, with a URL") << QStringList{"tavrin://x", "-h"} << Request::Help << QStringList{"tavrin://x"}
                                                 << QString();
        QTest::newRow("version") << QStringList{"--version"} << Request::Version << none << QString();
        QTest::newRow("version, short") << QStringList{"-v"} << Request::Version << none << QString();
        // Help wins over the version although it comes second.
        QTest::newRow("help before the version") << QStringList{"--version", "--help"} << Request::Help << none << QString();
        QTest::newRow("unknown option") << QStringList{"--bogus"} << Request::Refuse << none << QString();
        // A single dash before a longer word is read as one unknown option, not as a row of short
        // ones.
        QTest::newRow("unknown single-dash word") << QStringList{"-bogus", "tavrin://x"} << Request::Refuse << none << QString();
        // An unknown option is refused even when help is asked for beside it.
        QTest::newRow("unknown beside help") << QStringList{"--help", "--bogus"} << Request::Refuse << none << QString();
        QTest::newRow("unload without its file") << QStringList{"--unload-agent"} << Request::Refuse << none << QString();
        QTest::newRow("unload") << QStringList{"--unload-agent", "/a b/x.plist"} << Request::UnloadAgent << none
                                << QStringLiteral("/a b/x.plist");
        QTest::newRow("unload, the file after =") << QStringList{"--unload-agent=/x.plist"} << Request::UnloadAgent << none
                                                  << QStringLiteral("/x.plist");
        QTest::newRow("Qt's options") << QStringList{"-platform", "offscreen", "-style=fusion", "--reverse", "-display", ":1",
                                                     "tavrin://x", "-qwindowtitle", "t"}
                                      << Request::Run << QStringList{"tavrin://x"} << QString();
        // The version after the switch belongs to it and must not show up among the URLs.
        QTest::newRow("update succeeded") << QStringList{"--vanu-success", "1.2.3_64-bit"} << Request::Run << none << QString();
        QTest::newRow("update failed") << QStringList{"--vanu-fail"} << Request::Run << none << QString();
        // Everything after "--" is taken as given, so "-x" is neither an option nor refused.
        QTest::newRow("a URL that looks like an option, after --") << QStringList{"--", "-x"} << Request::Run
                                                                   << QStringList{"-x"} << QString();
    }
    void eachCommandLineIsReadAsAsked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Request, request);
        QFETCH(QStringList, given);
        QFETCH(QString, plist);
        // The first entry takes the place of the program's own path, as in the arguments of main,
        // and is not expected in Given().
        const CommandLine line(QStringList{QStringLiteral("/usr/bin/tavrin")} + arguments);
        QCOMPARE(line.What(), request);
        if (request == Request::Refuse) {
            // One line that names the fault.
            QVERIFY(line.Refusal().endsWith(QLatin1Char('\n')));
            // Together with the check above, this means the only line break is the one at the end.
            QCOMPARE(line.Refusal().count(QLatin1Char('\n')), 1);
            QVERIFY2(line.Refusal().startsWith(QStringLiteral("tavrin: ")), qPrintable(line.Refusal()));
            return;
        }
        QCOMPARE(line.Given(), given);
        QCOMPARE(line.AgentPlist(), plist);
    }

    // The real program, as a user types it in a fresh home without a display: it answers and
    // ends, and nothing is made under the home (no profile, no daemon, no keeper).
    void theProgramAnswersAndStartsNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");   // what standard output holds (a part of it)
        QTest::addColumn<QByteArray>("err");   // the whole of standard error
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << QByteArray("Usage: " + QFile::encodeName(appProgram()) + " [options] [url...]\n")
                              << QByteArray();
        QTest::newRow("help names the unload") << QStringList{"-h"} << 0 << QByteArray("--unload-agent <plist>") << QByteArray();
        // The expected version comes from the same function that the application's code offers, so
        // a new version needs no change here.
        QTest::newRow("version") << QStringList{"--version"} << 0 << ("tavrin " + App::fullVersionString().toUtf8() + "\n")
                                 << QByteArray();
        // A refusal ends with 2, where an answer ends with 0 and a failed unload with 1. The
        // option is named without its dashes, so "--bogus" and "-bogus" give the same text.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                        << QByteArray("tavrin: Unknown option 'bogus'. See tavrin --help.\n");
        // A URL ahead of the unknown option does not get the program started.
        QTest::newRow("unknown option with a URL") << QStringList{"tavrin://x", "-bogus"} << 2 << QByteArray()
                                                   << QByteArray("tavrin: Unknown option 'bogus'. See tavrin --help.\n");
        QTest::newRow("unload without its file") << QStringList{"--unload-agent"} << 2 << QByteArray()
                                                 << QByteArray("tavrin: Missing value after '--unload-agent'. See tavrin --help.\n");
    }
    void theProgramAnswersAndStartsNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        // A new empty folder for every row, so whatever is found in it afterwards was made by this
        // run.
        QTemporaryDir home;
        const Run run = runProgram(arguments, home.path());
        // Compared before the exit code, so a failure first shows what the program complained of.
        QCOMPARE(run.err, err);
        QCOMPARE(run.exitCode, exitCode);
        // contains() is true for an empty text, so a row that expects no output needs an exact
        // comparison.
        if (out.isEmpty())
            QCOMPARE(run.out, QByteArray());
        else
            QVERIFY2(run.out.contains(out), run.out.constData());
        QCOMPARE(entriesUnder(home.path()), QStringList());
        // A process left running in the background need not leave a file, so the keepers are
        // counted as well.
        QCOMPARE(TestProcesses::Count(QStringLiteral("tavrin-keeper"), home.path()), 0);
    }

    // An unload that cannot be made says why in an unload's words, and what is so of the path it
    // was given; it ends 1, and nothing is made under the home. (HOME and the list: after the
    // test's home; in what it says, %1: the test's home, %2: HOME as outside text is shown.)
    void anUnloadThatCannotBeMadeSaysWhy_data()
    {
        QTest::addColumn<QString>("homeAfter");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("err");
        // Where this profile's lists lie below HOME once the XDG variables are removed.
        const QString agents = QStringLiteral("/.local/share/tavrin/Library/LaunchAgents");
        // The dot is only in HOME; the path of the list is written without it. With a home of
        // /tmp/x, HOME is "/tmp/x/." and the message must show it with the dot.
        QTest::newRow("a data path with dots")
            << QStringLiteral("/.") << agents + QStringLiteral("/com.tavrin.tavrind.plist")
            << QStringLiteral("tavrin cannot unload the launch agent: the path \"%2\" in HOME holds \".\" or \"..\", and after a "
                              "link \"..\" leads elsewhere than the path without them says: nothing was stopped. Set HOME to the "
                              "folder's path without them, then unload it again.\n");
        const QString folder = QStringLiteral(" is the folder of this profile's launch agents' lists, not a list: nothing was stopped\n");
        QTest::newRow("the lists' folder") << QString() << agents << QStringLiteral("tavrin: %1") + agents + folder;
        // The message repeats the path as it was given, slash included.
        QTest::newRow("the lists' folder, a slash after it")
            << QString() << agents + QLatin1Char('/') << QStringLiteral("tavrin: %1") + agents + QLatin1Char('/') + folder;
    }
    void anUnloadThatCannotBeMadeSaysWhy()
    {
        QFETCH(QString, homeAfter);
        QFETCH(QString, list);
        QFETCH(QString, err);
        QTemporaryDir home;
        const Run run = runProgram({QStringLiteral("--unload-agent"), home.path() + list}, home.path() + homeAfter);
        const QString shownHome = tavrin::OutsideText::Visible(home.path() + homeAfter);
        // %2 has to be filled in before arg(), which replaces the lowest marker it finds. In the
        // first row, which has no %1, arg() would otherwise put "/tmp/x" where "/tmp/x/." belongs.
        QCOMPARE(QString::fromLocal8Bit(run.err), QString(err).replace(QStringLiteral("%2"), shownHome).arg(home.path()));
        // The command line itself was well formed, so the run ends with 1 and not with the 2 of a
        // refusal.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(entriesUnder(home.path()), QStringList());
    }

    // "--unload-agent PLIST" still stops the program of an agent of this profile, without a display.
    void unloadAgentStopsTheAgent()
    {
        TestHome home;
        const QString program = QDir(home.path()).filePath(QStringLiteral("sleeper"));
        FakeDaemon::Write(program, QStringLiteral("sleeper v1"));
        const QString label = QStringLiteral("com.example.sleeper");
        const QString plist = QDir(tavrin::platform::SpecialFolders::LaunchAgents()).filePath(label + QStringLiteral(".plist"));
        // KeepAlive asks for the program to be started again whenever it ends, so stopping the
        // agent has to end its keeper too, not just the sleeper.
        QVERIFY(TestFiles::Write(plist, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                                       "<key>Label</key><string>%1</string>\n<key>ProgramArguments</key>"
                                                       "<array><string>%2</string></array>\n<key>KeepAlive</key><true/>\n"
                                                       "</dict>\n</plist>\n")
                                            .arg(label, program)
                                            .toUtf8()));
        QCOMPARE(tavrin::platform::LaunchAgentLoader::Load(plist), 0);
        // Unloads the agent also when a check below returns early, and does so before the test's
        // home is destroyed, since it is declared later. After a successful run it unloads a
        // second time.
        const auto unload = qScopeGuard([&] { tavrin::platform::LaunchAgentLoader::Unload(plist); });
        // The sleeper may come up a little after Load has returned.
        QTRY_VERIFY(tavrin::platform::LaunchAgentLoader::ProgramPid(label) > 0);
        // This is the keeper's process, not the sleeper's. It is noted now because RunningPid
        // gives 0 once the agent is unloaded, and the last check still needs the number.
        const qint64 keeper = tavrin::platform::LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0);

        // runProgram would set another HOME and drop the XDG variables. This run has to find the
        // profile in which the test loaded the agent, so only the display and platform variables
        // go.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(appProgram(), {QStringLiteral("--unload-agent"), plist});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Must hold as soon as the command has ended; the keeper's process itself may take a
        // moment longer to disappear, so that is waited for.
        QCOMPARE(tavrin::platform::LaunchAgentLoader::RunningPid(label), 0);
        QTRY_VERIFY(!TestProcesses::IsAlive(keeper));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
