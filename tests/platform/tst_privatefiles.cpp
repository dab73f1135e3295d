// Files that hold the API key or may come to (config.xml, api.json, regfolderid, logs, plists, pid
// files) are for their owner only, in folders only the owner can enter: as the installer, the
// launch-agent loader, its keeper and the trace log make them, and tightened at start when an
// earlier version left them open.

#include "base/App.h"
#include "platform/AgentPidFile.h"
#include "platform/ResourceFolder.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/LaunchAgentControl.h"
#include "support/FakeDaemon.h"
#include "support/TestHome.h"
#include "support/WriterProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
        // The program is known as the keeper's child a moment before the keeper has written its record.
        QTRY_VERIFY(tavrin::platform::AgentPidFile::Read(QDir(LaunchAgentLoader::StateFolder()).filePath(QStringLiteral("com.tavrin.tavrind.pid")))
                        .programPid > 0);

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

    // Logs are appended to and the trace is made anew by name from their folder: a link, a pipe
    // or a socket at the name is replaced by a new private file, and what a link led to is never
    // opened; a file of ours there is used (and closed to others), a device as it is.
    void whatStandsAtTheNameIsReplacedUnlessItIsAFile_data()
    {
        QTest::addColumn<bool>("anew");
        QTest::addColumn<QString>("there");
        QTest::addColumn<QByteArray>("expected");
        for (const bool anew : {false, true}) {
            const char* how = anew ? "made anew" : "appended to";
            QTest::addRow("%s: a link to a file", how) << anew << QStringLiteral("link to a file") << QByteArray("line\n");
            QTest::addRow("%s: a link to nothing", how) << anew << QStringLiteral("link to nothing") << QByteArray("line\n");
            QTest::addRow("%s: a hard link", how) << anew << QStringLiteral("hard link") << QByteArray("line\n");
            QTest::addRow("%s: a pipe", how) << anew << QStringLiteral("pipe") << QByteArray("line\n");
            QTest::addRow("%s: a file open to others", how)
                << anew << QStringLiteral("file") << QByteArray(anew ? "line\n" : "earlier\nline\n");
        }
        QTest::addRow("appended to: a device") << false << QStringLiteral("device") << QByteArray();
    }
    void whatStandsAtTheNameIsReplacedUnlessItIsAFile()
    {
        QFETCH(bool, anew);
        QFETCH(QString, there);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("tavrind.log"));
        const QString own = dir.filePath(QStringLiteral("thesis.txt"));
        write(own, 0604);
        const QByteArray nameBytes = QFile::encodeName(name);
        if (there.startsWith(QLatin1String("link")))
            QVERIFY(QFile::link(there.endsWith(QLatin1String("file")) ? own : dir.filePath(QStringLiteral("missing")), name));
        else if (there == QLatin1String("hard link"))
            QCOMPARE(::link(QFile::encodeName(own).constData(), nameBytes.constData()), 0);
        else if (there == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(nameBytes.constData(), 0644), 0);
        else if (there == QLatin1String("device") && ::mknod(nameBytes.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("No device can be made here (not root)");
        else if (there == QLatin1String("device"))
            QCOMPARE(::chmod(nameBytes.constData(), 0666), 0);
        else if (there == QLatin1String("file")) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier\n");
            file.close();
            QCOMPARE(::chmod(nameBytes.constData(), 0644), 0);
        }

        QString error;
        const int fd = anew ? PrivateFiles::CreateAnew(name, &error) : PrivateFiles::OpenAppending(name, &error);
        QVERIFY2(fd >= 0, qPrintable(error));
        QCOMPARE(::write(fd, "line\n", 5), ssize_t(5));
        ::close(fd);

        struct stat info {};
        QCOMPARE(::lstat(nameBytes.constData(), &info), 0);
        if (there == QLatin1String("device")) {
            QVERIFY(S_ISCHR(info.st_mode));
            QCOMPARE(octal(int(info.st_mode & 07777)), QStringLiteral("666"));
            return;
        }
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(octal(int(info.st_mode & 07777)), QStringLiteral("600"));
        QCOMPARE(int(info.st_nlink), 1);
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        QFile thesis(own);
        QVERIFY(thesis.open(QIODevice::ReadOnly));
        QCOMPARE(thesis.readAll(), QByteArray("x"));
        QCOMPARE(octal(modeOf(own)), QStringLiteral("604"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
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
        // The user's own file, with a second name in the log folder: it is his, and keeps its mode.
        const QString thesis = QDir(home.path()).filePath(QStringLiteral("thesis.txt"));
        write(thesis, 0644);
        QCOMPARE(::link(QFile::encodeName(thesis).constData(),
                        QFile::encodeName(QDir(logs).filePath(QStringLiteral("tavrind-error.log"))).constData()),
                 0);
        for (const QString& folder : privateFolders())
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

        PrivateFiles::TightenAtStart({{support, {}}, {logs, {}}, {state, {}}}, {});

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
        QCOMPARE(octal(modeOf(thesis)), QStringLiteral("644"));
#ifndef Q_OS_MACOS
        QCOMPARE(octal(modeOf(SpecialFolders::Library())), QStringLiteral("700"));
#endif
    }

    // A write killed midway leaves its new file in a folder of ours, beside a file that may not be
    // written again for long (a configuration copy of megabytes): the next start removes it, and
    // never the file of a writer still at work.
    void whatKilledWritesLeftIsRemovedAtStart()
    {
        TestHome home;
        const QStringList folders = privateFolders();
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(folder));
        const auto beginWrites = [&folders] {
            for (int i = 0; i < folders.size(); ++i)
                WriterProcess::BeginWrite(folders.at(i), kWritten[i]);
        };
        WriterProcess killed(beginWrites);
        WriterProcess working(beginWrites);
        QVERIFY(killed.Ready());
        QVERIFY(working.Ready());
        killed.Kill();
        for (const QString& folder : folders)
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

        tightenOurs();

        for (const QString& folder : folders) {
            const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(left.size(), 1);
            QVERIFY2(left.first().contains(QString::fromLatin1(working.Mark())), qPrintable(folder + QLatin1Char('/') + left.first()));
        }
    }

    // Names this program never makes in a folder survive its start, whatever their mark says of a
    // writer: the user's drafts, other programs' files, our whole marks on names we do not write
    // in that folder, and links and pipes, which are neither followed nor opened.
    void namesThisProgramNeverMadeSurviveTheStart()
    {
        TestHome home;
        const QStringList folders = privateFolders();
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(folder));
        const QString usersFile = QDir(home.path()).filePath(QStringLiteral("notes.txt"));
        write(usersFile, 0644);
        WriterProcess killed([&folders] {
            for (int i = 0; i < folders.size(); ++i)
                WriterProcess::BeginWrite(folders.at(i), kWritten[i]);
        });
        QVERIFY(killed.Ready());
        const QString pid = QString::number(killed.Pid());
        const QString mark = QString::fromLatin1(killed.Mark());
        killed.Kill();
        QStringList planted = {QStringLiteral(".notes.txt.new-%1-draft").arg(pid), QStringLiteral(".x.plist.new-%1-x").arg(pid),
                               QStringLiteral(".thesis.new-%1-2").arg(pid), QStringLiteral(".x.plist.new-%1-k3").arg(mark)};
        QStringList ourLeftovers;
        for (int i = 0; i < folders.size(); ++i) {
            const QDir folder(folders.at(i));
            ourLeftovers << folder.entryList({QLatin1Char('.') + QString::fromLatin1(kWritten[i]) + QStringLiteral(".new-*")},
                                             QDir::Files | QDir::Hidden);
            QCOMPARE(ourLeftovers.size(), i + 1);
            for (const QString& name : std::as_const(planted))
                write(folder.filePath(name), 0600);
            // Our whole mark on a name written in another folder of ours, never in this one.
            write(folder.filePath(QStringLiteral(".%1.new-%2-k3").arg(QString::fromLatin1(kWritten[(i + 1) % 4]), mark)), 0600);
            const QByteArray link = QFile::encodeName(folder.filePath(QStringLiteral(".%1.new-%2-k4").arg(QString::fromLatin1(kWritten[i]), mark)));
            QCOMPARE(::symlink(QFile::encodeName(usersFile).constData(), link.constData()), 0);
            const QByteArray pipe = QFile::encodeName(folder.filePath(QStringLiteral(".%1.new-%2-k5").arg(QString::fromLatin1(kWritten[i]), mark)));
            QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        }
        QHash<QString, QStringList> before;
        for (const QString& folder : folders)
            before[folder] = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        tightenOurs();

        for (int i = 0; i < folders.size(); ++i) {
            QStringList expected = before.value(folders.at(i));
            expected.removeOne(ourLeftovers.at(i));
            expected.sort();
            QStringList left = QDir(folders.at(i)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            left.sort();
            QCOMPARE(left, expected);
        }
        QCOMPARE(QFile(usersFile).size(), qint64(1));
    }

private:
    // A name this program writes whole in each of privateFolders().
    static constexpr const char* kWritten[] = {"config.xml", "tavrind.log", "com.tavrin.tavrind.plist",
                                               "com.tavrin.tavrind.pid"};

    static void tightenOurs()
    {
        const QStringList folders = privateFolders();
        PrivateFiles::TightenAtStart({{folders.at(0), {QStringLiteral("config.xml"), QStringLiteral("api.json")}},
                                      {folders.at(1), {QStringLiteral("tavrind.log")}},
                                      {folders.at(3), {QStringLiteral("com.tavrin.tavrind.pid"), QStringLiteral("com.tavrin.tavrind.pid.lock")}}},
                                     {QStringLiteral("com.tavrin.tavrind.plist")});
    }
};

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
