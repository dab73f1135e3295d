/*
 * Takes launch agents described by property lists through LaunchAgentLoader's Load, RunningPid and
 * Unload. plistText builds the list, writeText puts it in a folder under a TestHome, and the
 * loader is then judged by its return codes, by the pid it reports for the label and by what the
 * started program wrote to its output file. Agents kept alive are started, calendar agents are
 * only accepted, and lists that cannot be used fail both ways.
 */
#include "platform/LaunchAgentLoader.h"
#include "platform/SpecialFolders.h"
#include "support/FakeDaemon.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using tavrin::platform::LaunchAgentLoader;

namespace {
// A file that cannot be opened reads as empty text, so a test can poll an output file before the
// program has created it.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Exactly one of KeepAlive and StartCalendarInterval is written, and that decides whether a load
// runs the program. Each piece has its own arg() call before it is appended, so a percent sign in
// a path already inserted is not taken for a placeholder.
QString plistText(const QString& label, const QString& program, const QStringList& arguments, const QString& out,
                  bool keepAlive)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                  "<key>Label</key><string>%1</string>\n<key>ProgramArguments</key><array>\n")
                       .arg(label.toHtmlEscaped());
    // The program's path goes first, as the array holds the whole command line, and its arguments
    // follow.
    for (const QString& argument : QStringList{program} + arguments)
        text += QStringLiteral("<string>%1</string>\n").arg(argument.toHtmlEscaped());
    // This value is escaped by hand: a&amp;b in the list must reach the program as a&b.
    text += QStringLiteral("</array>\n<key>EnvironmentVariables</key><dict><key>TQTRACE</key><string>a&amp;b</string>"
                           "<key>TQNORESTART</key><string>1</string></dict>\n");
    if (keepAlive)
        text += QStringLiteral("<key>KeepAlive</key><true/>\n");
    else
        text += QStringLiteral("<key>StartCalendarInterval</key><dict><key>Hour</key><integer>0</integer></dict>\n");
    text += QStringLiteral("<key>StandardOutPath</key><string>%1</string>\n</dict>\n</plist>\n").arg(out.toHtmlEscaped());
    return text;
}

// The file is flushed and closed when the QFile goes out of scope, so the text can be read by the
// time the caller passes the path to the loader.
void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}
} // namespace

class TestLaunchAgentLoader : public QObject {
    Q_OBJECT
private slots:
    // One agent through its whole life: the odd characters in its paths must survive the property
    // list's escaping and reach the started program unchanged.
    void loadStartsOnceAndUnloadStops()
    {
        TestHome home;
        const QString folder = QDir(home.path()).filePath(QStringLiteral("odd & <folder> 'x'"));
        QDir().mkpath(folder);
        const QString program = QDir(folder).filePath(QStringLiteral("tavrind"));
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        const QString out = QDir(folder).filePath(QStringLiteral("out & log.txt"));
        const QString plist = QDir(folder).filePath(QStringLiteral("com.example.agent.plist"));
        writeText(plist, plistText(QStringLiteral("com.example.agent"), program, {QStringLiteral("-home"), folder}, out, true));

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        const qint64 pid = LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent"));
        QVERIFY(pid > 0);
        // The program writes in its own time after Load returns, so this polls. The output is read
        // once afterwards, which counts on the arguments and TQTRACE being there by the time
        // TQNORESTART is.
        QTRY_VERIFY(readText(out).contains(QStringLiteral("TQNORESTART=1")));
        const QString output = readText(out);
        QVERIFY2(output.contains(QStringLiteral("args: [-home] [%1]").arg(folder)), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("TQTRACE=a&b")));

        // Loading a running agent succeeds and starts nothing new.
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        // The same pid as before shows that the running process was neither replaced nor
        // restarted.
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent")), pid);

        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
        // Asked without polling: by the time Unload returns 0 the agent must no longer be reported
        // as running.
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent")), 0);
        // Unloading what is not running is no failure: an upgrade must not be blocked by it.
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);

        // A stopped agent starts again on the next load (this is how the periodic reload revives it).
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QVERIFY(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.agent")) > 0);
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
    }

    void aCalendarAgentIsAcceptedButNotRun()
    {
        TestHome home;
        const QString program = QDir(home.path()).filePath(QStringLiteral("job"));
        FakeDaemon::Write(program, QStringLiteral("x"));
        const QString plist = QDir(home.path()).filePath(QStringLiteral("com.example.job.plist"));
        const QString out = QDir(home.path()).filePath(QStringLiteral("job.txt"));
        writeText(plist, plistText(QStringLiteral("com.example.job"), program, {}, out, false));
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.job")), 0);
        // The list names this file for the program's output, so its absence is a second sign,
        // beside the pid, that nothing ran.
        QVERIFY(!QFile::exists(out));
        QCOMPARE(LaunchAgentLoader::Unload(plist), 0);
    }

    void brokenPropertyListsFail_data()
    {
        QTest::addColumn<QString>("content");
        // A null string stands for no file at all; the test tells it from content by isNull().
        QTest::newRow("missing file") << QString();
        QTest::newRow("not xml") << QStringLiteral("<plist><dict><key>Label</key>");
        QTest::newRow("no program") << QStringLiteral("<plist version=\"1.0\"><dict><key>Label</key><string>x</string></dict></plist>");
        // Program and KeepAlive are both given, so the absent label alone has to make this one
        // fail.
        QTest::newRow("no label") << QStringLiteral(
            "<plist version=\"1.0\"><dict><key>ProgramArguments</key><array><string>/bin/true</string></array>"
            "<key>KeepAlive</key><true/></dict></plist>");
    }
    void brokenPropertyListsFail()
    {
        QFETCH(QString, content);
        TestHome home;
        const QString plist = QDir(home.path()).filePath(QStringLiteral("agent.plist"));
        if (!content.isNull())
            writeText(plist, content);
        // Unloading an agent that is not running returns 0 when its list is sound, so a failure of
        // Unload here comes from the list itself.
        QVERIFY(LaunchAgentLoader::Load(plist) != 0);
        QVERIFY(LaunchAgentLoader::Unload(plist) != 0);
    }
};

QTEST_GUILESS_MAIN(TestLaunchAgentLoader)
#include "tst_launchagentloader.moc"
