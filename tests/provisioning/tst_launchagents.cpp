/*
 * Checks the property lists written for the daemon and log rotation agents, and how enabling and
 * disabling an agent treats its list file. The expected lists are spelled out in full and compared
 * as bytes, except where paths hold markup characters: there the parsed values are compared. Tests
 * that only need to know what was asked of the loader put a recorder in its place, while the last
 * two let the real loader act on running processes. Every test creates its TestHome before looking
 * up a path, because the folders follow the home.
 */
#include "platform/AgentPidFile.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "support/FakeDaemon.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <QtTest>

#include <unistd.h>

using tavrin::LaunchControl;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::SpecialFolders;

namespace {
// A file that cannot be opened reads as empty. Comparisons with a non-empty list therefore fail on
// a missing file, and polling a log that does not exist yet simply tries again.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder first, since a fresh home has no LaunchAgents folder. The bytes are
// flushed when the local QFile is destroyed, so a caller can read them back at once.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The <string> values of a property list in document order; fails on XML that does not parse.
QStringList stringValues(const QByteArray& plist)
{
    QStringList values;
    QXmlStreamReader xml(plist);
    // atEnd() is also true after a parse error, so malformed input ends the loop instead of
    // spinning, and hasError() has to be asked afterwards.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"string")
            values.append(xml.readElementText());
    }
    // The error becomes one more value, so the comparison with the expected list fails and prints
    // the parser's message.
    if (xml.hasError())
        values.append(QStringLiteral("XML ERROR: ") + xml.errorString());
    return values;
}

// Stops after the opening plist tag because the bodies differ: the daemon's dict is indented by
// one tab, the rotator's not at all.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n";

// Paths go in without XML escaping, so this fits only homes free of markup characters. The home
// itself appears once, as the HOME value; the other paths lie under the library folder.
QByteArray expectedDaemonPlist(const QString& home, const QString& library)
{
    const QByteArray support = (library + "/Application Support/com.tavrin.tavrind").toUtf8();
    const QByteArray logs = (library + "/Logs/tavrind").toUtf8();
    // The two TQTRACE lines are indented with 20 and 24 spaces where their neighbours use tabs.
    // That is part of the byte comparison, so do not tidy it here alone.
    return kHeader
        + "\t<dict>\n"
          "\t\t<key>Label</key>\n"
          "\t\t<string>com.tavrin.tavrind</string>\n"
          "\n"
          "\t\t<key>ProgramArguments</key>\n"
          "\t\t<array>\n"
          "\t\t\t<string>" + support + "/bin/tavrind</string>\n"
          "\t\t\t<string>-home</string>\n"
          "\t\t\t<string>" + support + "</string>\n"
          "\t\t</array>\n"
          "\n"
          "\t\t<key>EnvironmentVariables</key>\n"
          "\t\t<dict>\n"
          "\t\t\t<key>HOME</key>\n"
          "\t\t\t<string>" + home.toUtf8() + "</string>\n"
          "\t\t\t<key>TQNORESTART</key>\n"
          "\t\t\t<string>1</string>\n"
        + QByteArray(20, ' ') + "<key>TQTRACE</key>\n"
        + QByteArray(24, ' ') + "<string>events</string>\n"
          "\t\t</dict>\n"
          "\n"
          "\t\t<key>KeepAlive</key>\n"
          "\t\t<true/>\n"
          "\n"
          "\t\t<key>LowPriorityIO</key>\n"
          "\t\t<true/>\n"
          "\n"
          "\t\t<key>ProcessType</key>\n"
          "\t\t<string>Background</string>\n"
          "\n"
          "\t\t<key>StandardOutPath</key>\n"
          "\t\t<string>" + logs + "/tavrind.log</string>\n"
          "\n"
          "\t\t<key>StandardErrorPath</key>\n"
          "\t\t<string>" + logs + "/tavrind-error.log</string>\n"
          "\t</dict>\n"
          "</plist>\n";
}

// The program path is the only part that varies. Hour 0 with minute 0 and no day given means once
// a day at midnight.
QByteArray expectedRotatorPlist(const QString& library)
{
    return kHeader
        + "<dict>\n"
          "\t<key>Label</key>\n"
          "\t<string>com.tavrin.log-rotate</string>\n"
          "\t<key>ProgramArguments</key>\n"
          "\t<array>\n"
          "\t\t<string>" + library.toUtf8() + "/Application Support/com.tavrin.tavrind/bin/log-rotate</string>\n"
          "\t</array>\n"
          "\t<key>StartCalendarInterval</key>\n"
          "\t<dict>\n"
          "\t\t<key>Hour</key>\n"
          "\t\t<integer>0</integer>\n"
          "\t\t<key>Minute</key>\n"
          "\t\t<integer>0</integer>\n"
          "\t</dict>\n"
          "</dict>\n"
          "</plist>\n";
}

// Stands in for the loader during its lifetime, keeping each request as "verb path" in order of
// arrival.
struct LoaderRecorder {
    QStringList calls;
    int exitCode = 0;
    LoaderRecorder()
    {
        // The handler captures this object by address, so a recorder must not be copied or moved.
        // exitCode is read at each call, so a test can change the answer between two loads.
        LaunchAgentLoader::SetHandlerForTests([this](const QString& verb, const QString& path) {
            calls.append(verb + QLatin1Char(' ') + path);
            return exitCode;
        });
    }
    // Installs an empty handler, not the one set before, so two recorders must not overlap.
    ~LoaderRecorder() { LaunchAgentLoader::SetHandlerForTests({}); }
};
} // namespace

class TestLaunchAgents : public QObject {
    Q_OBJECT
private slots:
    void daemonPropertyListIsWrittenOnceByteForByte()
    {
        TestHome home;
        const QString plist = tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind"));
        QCOMPARE(plist, SpecialFolders::LaunchAgents() + QStringLiteral("/com.tavrin.tavrind.plist"));
        // With the folder absent at this point, the call below must create it as well as the file.
        QVERIFY(!QFileInfo::exists(SpecialFolders::LaunchAgents()));

        LaunchControl().CreatePlistFile();
        QCOMPARE(readBytes(plist), expectedDaemonPlist(home.path(), SpecialFolders::Library()));
        // Both log paths in the list point into this folder, so writing the list has to create it
        // too.
        QVERIFY(QFileInfo(SpecialFolders::Logs() + QStringLiteral("/tavrind")).isDir());

        // An existing list is never rewritten, however stale.
        writeBytes(plist, "edited by hand");
        const QDateTime modified = QFileInfo(plist).lastModified();
        // Lets the clock move on, so that writing the file again would show as a different
        // modification time.
        QTest::qWait(20);
        LaunchControl().CreatePlistFile();
        QCOMPARE(readBytes(plist), QByteArray("edited by hand"));
        QCOMPARE(QFileInfo(plist).lastModified(), modified);
    }

    // Paths are outside input to the XML: markup characters and letters beyond ASCII in them must
    // still give a valid list whose values are the paths themselves.
    void valuesAreEscaped()
    {
        TestHome home;
        const QString oddHome = QDir(home.path()).filePath(QStringLiteral("Tom & Jerry <\"home\"> caf\u00e9"));
        QDir().mkpath(oddHome);
        qputenv("HOME", oddHome.toUtf8());
        qputenv("XDG_DATA_HOME", (oddHome + QStringLiteral("/.local/share")).toUtf8());
        const QString library = SpecialFolders::Library();
        // Without this check the test could pass on plain paths that need no escaping at all.
        QVERIFY(library.contains(QStringLiteral("Tom & Jerry")));

        const QByteArray daemon = LaunchControl().LaunchdPlist().toUtf8();
        const QString support = library + QStringLiteral("/Application Support/com.tavrin.tavrind");
        // The parser undoes the escaping, so an ampersand written as an entity compares as a plain
        // one. Keys and the true elements are not strings and do not appear among the ten values.
        QCOMPARE(stringValues(daemon),
                 (QStringList{QStringLiteral("com.tavrin.tavrind"), support + QStringLiteral("/bin/tavrind"),
                              QStringLiteral("-home"), support, oddHome, QStringLiteral("1"), QStringLiteral("events"),
                              QStringLiteral("Background"), library + QStringLiteral("/Logs/tavrind/tavrind.log"),
                              library + QStringLiteral("/Logs/tavrind/tavrind-error.log")}));

        // Creating the rotator's list also loads the agent; the recorder takes that call.
        LoaderRecorder loader;
        tavrin::DaemonInstaller().CreateLogRotatorPlistFile();
        const QByteArray rotator = readBytes(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate")));
        QCOMPARE(stringValues(rotator), (QStringList{QStringLiteral("com.tavrin.log-rotate"),
                                                     support + QStringLiteral("/bin/log-rotate")}));
    }

    void rotatorPropertyListIsRewrittenAndLoadedEachTime()
    {
        TestHome home;
        LoaderRecorder loader;
        const QString plist = tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate"));
        tavrin::DaemonInstaller().CreateLogRotatorPlistFile();
        QCOMPARE(readBytes(plist), expectedRotatorPlist(SpecialFolders::Library()));
        // No shell expands the paths in a property list, so a tilde would stay literal.
        QVERIFY(!readBytes(plist).contains("~/Library"));

        writeBytes(plist, "stale");
        loader.exitCode = 3; // a failed load leaves the new file in place
        tavrin::DaemonInstaller().CreateLogRotatorPlistFile();
        QCOMPARE(readBytes(plist), expectedRotatorPlist(SpecialFolders::Library()));
        // Both loads are recorded, the second although it returned 3.
        QCOMPARE(loader.calls, (QStringList{QStringLiteral("load ") + plist, QStringLiteral("load ") + plist}));
    }

    // A list naming another program in the daemon agent's place (here a shell told to leave a
    // mark) is written again byte for byte as the application writes it, the trace says so, and
    // only the installed daemon program runs, with the application's arguments.
    void aForeignDaemonAgentIsWrittenAgainAndOnlyTheDaemonRuns()
    {
        TestHome home;
        TraceReader::Start();
        const QString label = LaunchControl::Label();
        const QString plist = tavrin::LaunchAgentPlistPath(label);
        const QString support = tavrin::DaemonInstaller::SupportFolderPath();
        // No recorder is used in this test, so the loader really starts what the list names, and a
        // program has to exist at the daemon's path.
        FakeDaemon::Write(tavrin::DaemonInstaller().DaemonTargetPath(), QStringLiteral("tavrind v1.0.0"));
        const QString marker = QDir(home.path()).filePath(QStringLiteral("pwned"));
        LaunchControl().CreatePlistFile();
        QByteArray planted = readBytes(plist);
        // Turns the genuine list into one that runs /bin/sh -c "touch <marker>". The daemon's path
        // begins with the support folder, but the closing tag in the last search string keeps it
        // from matching there.
        planted.replace("\t\t\t<string>-home</string>\n", "\t\t\t<string>-c</string>\n")
            .replace(("<string>" + tavrin::DaemonInstaller().DaemonTargetPath() + "</string>").toUtf8(), "<string>/bin/sh</string>")
            .replace(("<string>" + support + "</string>").toUtf8(), ("<string>touch " + marker + "</string>").toUtf8());
        // replace() does nothing when its text is not found, so this proves that the program was
        // really swapped.
        QVERIFY(planted.contains("/bin/sh"));
        writeBytes(plist, planted);
        // Runs on an early return as well, so a started agent does not outlive the test. Being
        // declared after home, it unloads before the home is destroyed.
        const auto stop = qScopeGuard([&] { LaunchAgentLoader::Unload(plist); });

        tavrin::EnableLaunchAgent(label);
        QCOMPARE(readBytes(plist), expectedDaemonPlist(home.path(), SpecialFolders::Library()));
        const QStringList traced = TraceReader::Texts();
        QVERIFY2(traced.contains(QStringLiteral("The launch agent %1 is written again as this application writes it: "
                                                "it would run /bin/sh -c touch %2").arg(plist, marker)),
                 qPrintable(traced.join(QLatin1Char('\n'))));
        const QString log = SpecialFolders::Logs() + QStringLiteral("/tavrind/tavrind.log");
        // The daemon starts in its own time, so its log is polled. It prints each argument in
        // brackets.
        QTRY_VERIFY(readBytes(log).contains(("args: [-home] [" + support + "]").toUtf8()));
        QTRY_VERIFY(LaunchAgentLoader::ProgramPid(label) > 0); // recorded once the keeper started it
        // Asked only after the daemon has been seen running, since an earlier look could come
        // before anything had started.
        QVERIFY(!QFile::exists(marker));
    }

    // Only a successful unload removes the list, and only a failed unload shows a message. In the
    // last row exit code 3 makes DisableLaunchAgent return false, keeps the file and shows "The
    // exit code is: 3"; a failed load shows nothing.
    void enableAndDisable_data()
    {
        QTest::addColumn<bool>("disable");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("plistStays");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("load succeeds") << false << 0 << true << QStringList();
        QTest::newRow("load fails quietly") << false << 113 << true << QStringList();
        QTest::newRow("unload succeeds") << true << 0 << false << QStringList();
        QTest::newRow("unload fails") << true << 3 << true << QStringList{QStringLiteral("The exit code is: 3")};
    }
    void enableAndDisable()
    {
        QFETCH(bool, disable);
        QFETCH(int, exitCode);
        QFETCH(bool, plistStays);
        QFETCH(QStringList, messages);
        TestHome home;
        QStringList shown;
        tavrin::SetLaunchAgentMessageHandler([&shown](const QString& message) { shown.append(message); });
        const QString plist = tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind"));
        // Only the file's existence is checked later, so its content does not matter here.
        writeBytes(plist, "list");
        LoaderRecorder loader;
        loader.exitCode = exitCode;

        if (disable)
            QCOMPARE(tavrin::DisableLaunchAgent(QStringLiteral("com.tavrin.tavrind")), exitCode == 0);
        else
            tavrin::EnableLaunchAgent(QStringLiteral("com.tavrin.tavrind"));

        // Exactly one request is expected even when it fails, so there is no second try.
        QCOMPARE(loader.calls, QStringList{(disable ? QStringLiteral("unload ") : QStringLiteral("load ")) + plist});
        QCOMPARE(QFile::exists(plist), plistStays);
        QCOMPARE(shown, messages);
        tavrin::SetLaunchAgentMessageHandler({});
    }

    // An unload that cannot stop the agent (its record names a process of ours by its number and
    // start time alone, which proves nothing, so it is not signalled) fails, and its box names the
    // cause besides the exit code; the agent's file stays, so the agent can be loaded again.
    void aFailedUnloadNamesItsCause()
    {
        TestHome home;
        QStringList shown;
        tavrin::SetLaunchAgentMessageHandler([&shown](const QString& message) { shown.append(message); });
        // The handler refers to the local list of messages, so it must be gone before that list
        // is, also when a check returns early.
        const auto quiet = qScopeGuard([] { tavrin::SetLaunchAgentMessageHandler({}); });
        const QString label = QStringLiteral("com.tavrin.tavrind");
        const QString plist = tavrin::LaunchAgentPlistPath(label);
        writeBytes(plist, kHeader + "<dict>\n<key>Label</key><string>com.tavrin.tavrind</string>\n<key>ProgramArguments</key>"
                                    "<array><string>/bin/sleep</string></array>\n<key>KeepAlive</key><true/>\n</dict>\n</plist>\n");
        QVERIFY(QFile::setPermissions(plist, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QProcess named;
        named.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(named.waitForStarted(60000));
        // Declared after the process, so it is killed and reaped before the QProcess is destroyed.
        const auto stop = qScopeGuard([&] {
            named.kill();
            named.waitForFinished(5000);
        });
        const QByteArray stat = TestFiles::Read(QStringLiteral("/proc/%1/stat").arg(named.processId()));
        tavrin::platform::AgentPidFile::Record record;
        record.pid = named.processId();
        record.program = QStringLiteral("/bin/sleep");
        // The program name in /proc stat stands in parentheses and may itself hold spaces or
        // parentheses, so splitting starts two characters after the last closing one. Index 0 is
        // then field 3, the state, and index 19 is field 22, the start time in clock ticks since
        // boot.
        record.started = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19).toLongLong();
        // A missing or unreadable field converts to 0, which would leave the record without a
        // usable start time.
        QVERIFY(record.started > 0);
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(LaunchAgentLoader::StateFolder()));
        QString why;
        // The record is named after the label, which is how the unload below comes upon this
        // process.
        QVERIFY2(tavrin::platform::AgentPidFile::Write(QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid")),
                                                       record, &why),
                 qPrintable(why));

        QVERIFY(!tavrin::DisableLaunchAgent(label));
        QCOMPARE(shown, QStringList{QStringLiteral("The exit code is: 1\ncannot unload %1: process %2 is named by the agent's record "
                                                   "alone, which does not prove it the agent's keeper: it is not signalled")
                                        .arg(label)
                                        .arg(named.processId())});
        QVERIFY(QFile::exists(plist));
        QCOMPARE(named.state(), QProcess::Running);
    }
};

// The tests need an event loop for processes and waiting, but no GUI. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestLaunchAgents)
#include "tst_launchagents.moc"
