// Files that hold the API key or may come to (config.xml, api.json, regfolderid, logs, plists, pid
// files) are for their owner only, in folders only the owner can enter: as the installer, the
// launch-agent loader, its keeper and the trace log make them, and tightened at start when an
// earlier version left them open.

#include "base/App.h"
#include "platform/ResourceFolder.h"
#include "platform/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/LaunchAgentControl.h"
#include "support/FakeDaemon.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::PrivateFiles;
using tavrin::platform::SpecialFolders;

namespace {

int modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QString octal(int mode)
{
    return QString::number(mode, 8);
}

// The folders that hold such files, each closed to others.
QStringList privateFolders()
{
    const QString support = QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
    return {support, QDir(SpecialFolders::Logs()).filePath(QStringLiteral("tavrind")), SpecialFolders::LaunchAgents(),
            LaunchAgentLoader::StateFolder()};
}

void write(const QString& path, int mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
    mode_t mUmask = 0;

private slots:
    // A usual umask would leave new files readable by everyone.
    void initTestCase() { mUmask = ::umask(022); }
    void cleanupTestCase() { ::umask(mUmask); }

    void everyFileAndFolderWeCreateIsForItsOwnerOnly()
    {
        TestHome home;
        QTemporaryDir resources;
        FakeDaemon::WriteResources(resources.path(), QStringLiteral("tavrind v1.2.3"));
        tavrin::ResourceFolder::SetPathForTests(resources.path());
        auto restore = qScopeGuard([] {
            LaunchAgentLoader::Unload(tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind")));
            tavrin::ResourceFolder::SetPathForTests({});
        });

        // What a first start makes: the daemon and its agent (run under the keeper, which opens
        // the daemon's logs and writes its pid file), the rotator's agent, the trace log.
        tavrin::DaemonInstaller installer;
        installer.CopyDaemon();
        installer.CreateLogRotatorPlistFile();
        App::initTraceLog();
        QTRY_VERIFY(LaunchAgentLoader::ProgramPid(QStringLiteral("com.tavrin.tavrind")) > 0);
        const QString logs = QDir(SpecialFolders::Logs()).filePath(QStringLiteral("tavrind"));
        QTRY_VERIFY(QFile(QDir(logs).filePath(QStringLiteral("tavrind.log"))).size() > 0);

        QStringList expected{QStringLiteral("api.json"), QStringLiteral("tavrind.log"), QStringLiteral("tavrind-error.log"),
                             QStringLiteral("tavrin_trace_log.log"), QStringLiteral("com.tavrin.tavrind.plist"),
                             QStringLiteral("com.tavrin.log-rotate.plist"), QStringLiteral("com.tavrin.tavrind.pid")};
        for (const QString& folder : privateFolders()) {
            QCOMPARE(octal(modeOf(folder)), QStringLiteral("700"));
            for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
                QVERIFY2((modeOf(entry.filePath()) & 077) == 0,
                         qPrintable(entry.filePath() + QStringLiteral(" is ") + octal(modeOf(entry.filePath()))));
                expected.removeAll(entry.fileName());
            }
        }
        QVERIFY2(expected.isEmpty(), qPrintable(QStringLiteral("not made: ") + expected.join(QLatin1Char(' '))));
    }

    // A log the keeper finds already there (rotated by hand, or left by an earlier version) is
    // closed to others at its next start of the program, as is a rewritten pid file.
    void theKeeperClosesItsLogsAndPidFile()
    {
        TestHome home;
        const QString folder = QDir(home.path()).filePath(QStringLiteral("agent"));
        const QString program = QDir(folder).filePath(QStringLiteral("tavrind"));
        QDir().mkpath(folder);
        FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        const QString out = QDir(folder).filePath(QStringLiteral("out.log"));
        const QString err = QDir(folder).filePath(QStringLiteral("err.log"));
        write(out, 0644);
        write(err, 0666);
        const QString plist = QDir(folder).filePath(QStringLiteral("com.example.kept.plist"));
        QFile file(plist);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>Label</key><string>com.example.kept</string>"
                                  "<key>ProgramArguments</key><array><string>%1</string></array>"
                                  "<key>KeepAlive</key><true/>"
                                  "<key>StandardOutPath</key><string>%2</string>"
                                  "<key>StandardErrorPath</key><string>%3</string></dict></plist>\n")
                       .arg(program.toHtmlEscaped(), out.toHtmlEscaped(), err.toHtmlEscaped())
                       .toUtf8());
        file.close();
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(plist); });
        QTRY_VERIFY(LaunchAgentLoader::ProgramPid(QStringLiteral("com.example.kept")) > 0);
        QCOMPARE(octal(modeOf(out)), QStringLiteral("600"));
        QCOMPARE(octal(modeOf(err)), QStringLiteral("600"));
        // The keeper writes its pid file once it runs its program.
        QTRY_COMPARE(octal(modeOf(QDir(LaunchAgentLoader::StateFolder()).filePath(QStringLiteral("com.example.kept.pid")))),
                     QStringLiteral("600"));
        QCOMPARE(octal(modeOf(LaunchAgentLoader::StateFolder())), QStringLiteral("700"));
    }

    void whatAnEarlierVersionLeftOpenIsTightenedAtStart()
    {
        TestHome home;
        const QString support = privateFolders().at(0);
        const QString logs = privateFolders().at(1);
        const QString agents = privateFolders().at(2);
        const QString state = privateFolders().at(3);
        write(QDir(support).filePath(QStringLiteral("config.xml")), 0644);
        write(QDir(support).filePath(QStringLiteral("api.json")), 0644);
        write(QDir(support).filePath(QStringLiteral("regfolderid")), 0664);
        write(QDir(support).filePath(QStringLiteral("bin/tavrind")), 0755);
        write(QDir(logs).filePath(QStringLiteral("tavrind.log")), 0644);
        write(QDir(logs).filePath(QStringLiteral("tavrin_trace_log.log")), 0666);
        write(QDir(agents).filePath(QStringLiteral("com.tavrin.tavrind.plist")), 0644);
        write(QDir(agents).filePath(QStringLiteral("com.other.agent.plist")), 0644);
        write(QDir(state).filePath(QStringLiteral("com.tavrin.tavrind.pid")), 0644);
        write(QDir(state).filePath(QStringLiteral("com.tavrin.tavrind.pid.lock")), 0644);
        for (const QString& folder : privateFolders())
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

        PrivateFiles::TightenAtStart({support, logs, state});

        for (const QString& folder : privateFolders())
            QCOMPARE(octal(modeOf(folder)), QStringLiteral("700"));
        for (const QString& path : {QDir(support).filePath(QStringLiteral("config.xml")),
                                    QDir(support).filePath(QStringLiteral("api.json")),
                                    QDir(support).filePath(QStringLiteral("regfolderid")),
                                    QDir(logs).filePath(QStringLiteral("tavrind.log")),
                                    QDir(logs).filePath(QStringLiteral("tavrin_trace_log.log")),
                                    QDir(agents).filePath(QStringLiteral("com.tavrin.tavrind.plist")),
                                    QDir(state).filePath(QStringLiteral("com.tavrin.tavrind.pid"))})
            QCOMPARE(octal(modeOf(path)) + QLatin1Char(' ') + path, QStringLiteral("600 ") + path);
        // The daemon program still runs; another program's agent is not ours to change.
        QCOMPARE(octal(modeOf(QDir(support).filePath(QStringLiteral("bin/tavrind")))), QStringLiteral("755"));
        QCOMPARE(octal(modeOf(QDir(agents).filePath(QStringLiteral("com.other.agent.plist")))), QStringLiteral("644"));
        // A lock others could open may be held by them: closing its mode would make it look ours
        // alone, and keep every keeper out for as long as they hold it. Its taker replaces it.
        QCOMPARE(octal(modeOf(QDir(state).filePath(QStringLiteral("com.tavrin.tavrind.pid.lock")))), QStringLiteral("644"));
#ifndef Q_OS_MACOS
        QCOMPARE(octal(modeOf(SpecialFolders::Library())), QStringLiteral("700"));
#endif
    }
};

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
