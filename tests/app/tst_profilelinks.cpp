// Nothing the application, its keeper or the stand-in daemon writes goes through a link. Where
// another user can swap what a folder of the profile holds, he plants a link at the name of a file
// that is written, pointing at any file of the user's; the write must replace the link with a
// regular file of its own and leave the file it pointed at as it was. A hard link (the user's own
// file under a second name, in the same file system) is replaced just so: the file keeps its bytes
// and its mode, and the written name becomes a file of its own.

#include "app/AppShell.h"
#include "base/App.h"
#include "base/AppData.h"
#include "base/TraceLog.h"
#include "platform/AgentPidFile.h"
#include "single/InstanceLock.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/ResourceFolder.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/XmlDocument.h"
#include "tracking/EventTracker.h"
#include "update/HTTPSSocket.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"
#include "support/FakeDaemon.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::SpecialFolders;
using Updater::HTTPSocketAsync;

namespace {

// The user's own file that the planted link points at.
const QByteArray kThesis = "Chapter 1\nthe user's own words, 4242 bytes of them in real life\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name itself, not what it leads to: "regular file", "link", "missing" or "other".
QString kindAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    if (S_ISREG(info.st_mode))
        return QStringLiteral("regular file");
    return S_ISLNK(info.st_mode) ? QStringLiteral("link") : QStringLiteral("other");
}

int modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The names the file at path has; 0 when there is none.
int linksOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_nlink) : 0;
}

// Plists of the test's own agents to unload before the home goes.
QStringList& loaded()
{
    static QStringList plists;
    return plists;
}

// What a row keeps until its file is looked at: a held lock, a checker made before the link.
std::shared_ptr<void>& kept()
{
    static std::shared_ptr<void> held;
    return held;
}

// An agent of the test's own: the fake daemon, which prints its arguments and runs on, its logs
// beside it. Kept alive, it runs under the keeper; else it is started once, as it is loaded.
struct Agent {
    bool keepAlive;
    QString label;
    QString folder;
    QString plist;
    QString out;
    QString err;
    Agent(const QString& home, bool keepAlive)
        : keepAlive(keepAlive)
        , label(keepAlive ? QStringLiteral("com.example.kept") : QStringLiteral("com.example.once"))
        , folder(QDir(home).filePath(QStringLiteral("agent")))
        , plist(QDir(folder).filePath(label + QStringLiteral(".plist")))
        , out(QDir(folder).filePath(QStringLiteral("out.log")))
        , err(QDir(folder).filePath(QStringLiteral("err.log")))
    {
        QDir().mkpath(folder);
        const QString program = QDir(folder).filePath(QStringLiteral("tavrind"));
        if (!QFile::exists(program))
            FakeDaemon::Write(program, QStringLiteral("tavrind v1.0.0"));
        QFile file(plist);
        if (file.exists() || !file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>Label</key><string>%1</string>"
                                  "<key>ProgramArguments</key><array><string>%2</string></array>"
                                  "<key>%3</key><true/>"
                                  "<key>StandardOutPath</key><string>%4</string>"
                                  "<key>StandardErrorPath</key><string>%5</string></dict></plist>\n")
                       .arg(label, program.toHtmlEscaped(), keepAlive ? QStringLiteral("KeepAlive") : QStringLiteral("RunAtLoad"),
                            out.toHtmlEscaped(), err.toHtmlEscaped())
                       .toUtf8());
    }
    QString record() const { return QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid")); }
    // Loads it and waits for its program to run, for its record and, under the keeper, for the
    // keeper's own record: a name that still leads to another file (a hard link is a regular file
    // too) holds no record, and the program is found through the keeper's lock meanwhile.
    void run()
    {
        loaded() << plist;
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(label) > 0, 30000);
        if (keepAlive)
            QTRY_VERIFY_WITH_TIMEOUT(linksOf(record()) == 1
                                         && AgentPidFile::Read(record()).programPid == LaunchAgentLoader::ProgramPid(label),
                                     30000);
        // The fake daemon's first words: its output went to the log.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(out).contains("args:"), 30000);
    }
};

// One file that is written: where it lies in the home, what is there before the link is planted,
// and the write itself (which may wait for a started program).
struct Writer {
    std::function<QString(const QString& home)> name;
    std::function<void(const QString& home, const QString& name)> write;
    std::function<void(const QString& home)> prepare = [](const QString&) {};
};

// Started by the first row that fetches from them, for the rest of the test.
std::unique_ptr<StandinServices>& servicesSlot()
{
    static std::unique_ptr<StandinServices> running;
    return running;
}

StandinServices& services()
{
    if (!servicesSlot()) {
        servicesSlot() = std::make_unique<StandinServices>();
        servicesSlot()->start();
    }
    return *servicesSlot();
}

std::unique_ptr<StandinDaemon>& daemon()
{
    static std::unique_ptr<StandinDaemon> running;
    return running;
}

QString support()
{
    return QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
}

QString updateFolder(const QString& home)
{
    const QString folder = QDir(home).filePath(QStringLiteral("update"));
    QDir().mkpath(folder);
    return folder;
}

QHash<QString, Writer> writers()
{
    QHash<QString, Writer> all;
    const auto underKeeper = [](auto pick) {
        return Writer{[pick](const QString& home) { return pick(Agent(home, true)); },
                      [](const QString& home, const QString&) { Agent(home, true).run(); }};
    };
    all.insert(QStringLiteral("keeper's record"), underKeeper([](const Agent& agent) { return agent.record(); }));
    all.insert(QStringLiteral("keeper's lock"),
               underKeeper([](const Agent& agent) { return agent.record() + QStringLiteral(".lock"); }));
    all.insert(QStringLiteral("kept program's output"), underKeeper([](const Agent& agent) { return agent.out; }));
    all.insert(QStringLiteral("kept program's error log"), underKeeper([](const Agent& agent) { return agent.err; }));
    const auto startedOnce = [](auto pick) {
        return Writer{[pick](const QString& home) { return pick(Agent(home, false)); },
                      [](const QString& home, const QString&) { Agent(home, false).run(); }};
    };
    all.insert(QStringLiteral("record of a program started once"), startedOnce([](const Agent& agent) { return agent.record(); }));
    all.insert(QStringLiteral("output of a program started once"), startedOnce([](const Agent& agent) { return agent.out; }));
    all.insert(QStringLiteral("error log of a program started once"), startedOnce([](const Agent& agent) { return agent.err; }));

    // The daemon's agent is written only when its name is free; a link there is no agent of the
    // application's, and the load writes the agent again in its place.
    all.insert(QStringLiteral("daemon's agent"),
               Writer{[](const QString&) { return tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.tavrind")); },
                      [](const QString& home, const QString& name) {
                          const QString resources = QDir(home).filePath(QStringLiteral("resources"));
                          FakeDaemon::WriteResources(resources, QStringLiteral("tavrind v1.2.3"));
                          tavrin::ResourceFolder::SetPathForTests(resources);
                          loaded() << name;
                          tavrin::DaemonInstaller installer;
                          installer.CopyDaemon();
                          QTRY_VERIFY(LaunchAgentLoader::ProgramPid(QStringLiteral("com.tavrin.tavrind")) > 0);
                      }});
    all.insert(QStringLiteral("log rotation agent"),
               Writer{[](const QString&) { return tavrin::LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate")); },
                      [](const QString&, const QString&) { tavrin::DaemonInstaller().CreateLogRotatorPlistFile(); }});
    all.insert(QStringLiteral("daemon's configuration"),
               Writer{[](const QString&) { return QDir(support()).filePath(QStringLiteral("config.xml")); },
                      [](const QString&, const QString& name) {
                          const auto document = tavrin::XmlDocument::Parse("<configuration><device id=\"A\"/></configuration>");
                          QVERIFY(tavrin::DaemonConfigFile::WriteBack(document, name, QStringLiteral("Saving new config.xml")));
                          QVERIFY(readAll(name).contains("<device id=\"A\""));
                      }});
    all.insert(QStringLiteral("trace log"), Writer{[](const QString&) { return tavrin::TraceLog::FilePath(); },
                                                   [](const QString&, const QString& name) {
                                                       App::initTraceLog();
                                                       App::tracingOn = true;
                                                       App::tracelog(QStringLiteral("traced"));
                                                       tavrin::TraceLog::Flush();
                                                       QVERIFY(readAll(name).contains("traced"));
                                                   }});
    all.insert(QStringLiteral("application data"), Writer{[](const QString&) { return AppData::FilePath(); },
                                                          [](const QString&, const QString& name) {
                                                              AppData store;
                                                              store.Set(QStringLiteral("k"), QJsonObject{{"a", 1}});
                                                              QVERIFY(readAll(name).contains("\"a\":1"));
                                                          }});
    all.insert(QStringLiteral("update preferences"),
               Writer{[](const QString& home) { return QDir(updateFolder(home)).filePath(QStringLiteral("Vanu_Preferences")); },
                      [](const QString&, const QString& name) {
                          std::static_pointer_cast<Updater::UpdateChecker>(kept())->IgnoreVersion("2.0");
                          QVERIFY(readAll(name).contains("2.0"));
                      },
                      // Made (and its preferences read) before the link is planted.
                      [](const QString& home) {
                          kept() = Updater::UpdateChecker::Create(updateFolder(home), QStringLiteral("Vanu_Preferences"));
                      }});
    all.insert(QStringLiteral("update script"),
               Writer{[](const QString& home) { return QDir(updateFolder(home)).filePath(QStringLiteral("vanu_updater.sh")); },
                      [](const QString& home, const QString& name) {
                          QCOMPARE(Updater::UpdateInstaller::SaveScript(QStringLiteral("#!/bin/sh\n"), updateFolder(home)), name);
                          QCOMPARE(modeOf(name), 0700);
                      }});
    all.insert(QStringLiteral("downloaded release"),
               Writer{[](const QString& home) { return QDir(updateFolder(home)).filePath(QStringLiteral("archive.zip")); },
                      [](const QString&, const QString& name) {
                          HTTPSocketAsync client;
                          QSignalSpy files(&client, &HTTPSocketAsync::FileReceived);
                          client.Get(services().url(QStringLiteral("/updates/file/archive.zip?size=5000")), name);
                          QVERIFY(files.wait(HangGuard::Ms()));
                          QCOMPARE(QFileInfo(name).size(), 5000);
                      }});
    all.insert(QStringLiteral("release fetched at once"),
               Writer{[](const QString& home) { return QDir(updateFolder(home)).filePath(QStringLiteral("notes.html")); },
                      [](const QString&, const QString& name) {
                          QVERIFY(Updater::HTTPSSocket().Get(services().url(QStringLiteral("/updates/file/notes?size=300")), name, 10));
                          QCOMPARE(QFileInfo(name).size(), 300);
                      }});
    all.insert(QStringLiteral("event log"),
               Writer{[](const QString&) { return QDir(SpecialFolders::Documents()).filePath(QStringLiteral("tavrin-events-2026-03-01.txt")); },
                      [](const QString&, const QString& name) {
                          tavrin::EventTracker tracker;
                          tracker.outputField = [](const QString&) {};
                          tracker.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0)); };
                          tracker.startFileOutput();
                          QVERIFY(tracker.FileOutputActive());
                          tracker.outputText(QStringLiteral("marked"));
                          tracker.stopFileOutput();
                          QVERIFY(readAll(name).contains("marked"));
                      }});
    all.insert(QStringLiteral("instance lock"),
               Writer{[](const QString& home) { return QDir(home).filePath(QStringLiteral("profile/instance.lock")); },
                      [](const QString&, const QString& name) {
                          auto lock = std::make_shared<tavrin::platform::InstanceLock>(name);
                          kept() = lock;
                          QCOMPARE(lock->Take(), tavrin::platform::InstanceLock::Outcome::Taken);
                          QVERIFY(readAll(name).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
                      }});
    // The stand-in daemon rewrites its configuration on a post while it runs.
    all.insert(QStringLiteral("stand-in daemon's configuration"),
               Writer{[](const QString& home) { return QDir(home).filePath(QStringLiteral("standin/config.xml")); },
                      [](const QString&, const QString& name) {
                          QJsonObject config = daemon()->get(QStringLiteral("/rest/system/config")).json().object();
                          config.insert(QStringLiteral("version"), config.value(QStringLiteral("version")).toInt());
                          QCOMPARE(daemon()->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
                          QTRY_VERIFY(readAll(name).contains("<configuration"));
                      },
                      [](const QString& home) {
                          daemon() = std::make_unique<StandinDaemon>();
                          const QString folder = QDir(home).filePath(QStringLiteral("standin"));
                          QDir().mkpath(folder);
                          daemon()->setHomePath(folder);
                          QVERIFY2(daemon()->start(), qPrintable(daemon()->errorString()));
                      }});
    return all;
}

} // namespace

class TestProfileLinks : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { servicesSlot().reset(); }

    void aLinkAtTheNameIsReplacedAndWhatItLedToKept_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hard");
        QStringList names = writers().keys();
        names.sort();
        for (const QString& name : std::as_const(names)) {
            QTest::newRow(qPrintable(name)) << name << false;
            QTest::addRow("%s, hard link", qPrintable(name)) << name << true;
        }
    }
    void aLinkAtTheNameIsReplacedAndWhatItLedToKept()
    {
        QFETCH(QString, file);
        QFETCH(bool, hard);
        const Writer writer = writers().value(file);
        TestHome home;
        AppShell::ResetForTests();
        const auto cleanUp = qScopeGuard([] {
            for (const QString& plist : std::exchange(loaded(), {}))
                LaunchAgentLoader::Unload(plist);
            daemon().reset();
            kept().reset();
            tavrin::ResourceFolder::SetPathForTests({});
            AppShell::ResetForTests();
        });
        writer.prepare(home.path());
        const QString name = writer.name(home.path());
        const QString thesis = QDir(home.path()).filePath(QStringLiteral("Documents/thesis.txt"));
        QDir().mkpath(QFileInfo(thesis).path());
        QFile own(thesis);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write(kThesis);
        own.close();
        // Readable by the group; a hard link's file also by everybody, as a user's files usually are.
        const int mode = hard ? 0644 : 0640;
        QCOMPARE(::chmod(QFile::encodeName(thesis).constData(), mode_t(mode)), 0);
        // Private, as the application makes its folders: a runtime folder open to others is one it
        // would not use.
        QCOMPARE(tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(name).path()), 0);
        QFile::remove(name);
        if (hard)
            QCOMPARE(::link(QFile::encodeName(thesis).constData(), QFile::encodeName(name).constData()), 0);
        else
            QVERIFY(QFile::link(thesis, name));

        writer.write(home.path(), name);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(readAll(thesis), kThesis);
        QCOMPARE(modeOf(thesis), mode);
        QCOMPARE(kindAt(name), QStringLiteral("regular file"));
        if (hard) {
            // The name is a file of its own now: the user's file has its one name back.
            QCOMPARE(linksOf(name), 1);
            QCOMPARE(linksOf(thesis), 1);
        }
    }
};

QTEST_MAIN(TestProfileLinks)
#include "tst_profilelinks.moc"
