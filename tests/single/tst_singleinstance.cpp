// One application per profile: a second start hands over to the first and ends.

#include "single/InstanceChannel.h"
#include "single/InstanceLock.h"
#include "platform/OutsideText.h"
#include "platform/ProgramPathCheck.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/FullTmpfs.h"
#include "support/OwnRuntime.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSysInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

namespace {

// A start that ran beside the first (the fault a test shows) starts a keeper and a daemon in
// the profile: whatever runs there (its command line names one of the folders) is ended.
void EndWhatRunsIn(const QStringList& folders)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (pid <= 0 || pid == QCoreApplication::applicationPid() || !command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = command.readAll();
        for (const QString& folder : folders) {
            if (line.contains(QFile::encodeName(folder)))
                TestProcesses::Signal(pid, SIGKILL);
        }
    }
}

// Where a start keeps the profile's lock: in the profile's folder in the runtime folder.
QString LockPathOf(const QString& profile)
{
    return QDir(OwnRuntime::FolderOf(profile)).filePath(QString::fromLatin1(SingleInstance::kLockName));
}

// The same, with the folder that holds it made.
QString MadeLockPathOf(const QString& profile)
{
    return QDir(OwnRuntime::TakeFolderOf(profile)).filePath(QString::fromLatin1(SingleInstance::kLockName));
}

// The socket's path beside the lock at lockPath, where a start asks.
QString SocketBeside(const QString& lockPath)
{
    return QDir(QFileInfo(lockPath).path()).filePath(QString::fromLatin1(SingleInstance::kSocketName));
}

// A session of its own: a home, and a row of private folders of its own in place of /tmp's,
// which its starts share.
struct Session {
    TestHome home;
    OwnRuntime runtime;
};

// A profile in a session of its own, with this test program running as its instance (see main):
// a process of ours other than the test. Whatever runs there when it goes (the real application's
// keeper and daemon, when a start ran) is ended with it.
struct RunningProfile : Session {
    QTemporaryDir data{QStringLiteral("/tmp/td-XXXXXX")};
    QString library;
    QString lockPath;
    QProcess first;

    RunningProfile()
    {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        library = SpecialFolders::Library();
        QDir().mkpath(library);
        lockPath = LockPathOf(library);
    }
    ~RunningProfile()
    {
        TestProcesses::Signal(first.processId(), SIGCONT);
        first.kill();
        first.waitForFinished();
        EndWhatRunsIn({data.path(), home.path()});
    }
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    static QString AppProgram() { return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")); }

    // The real application started as a user starts it: as root, without the right to read and
    // write any file whatever its mode, which no user has (and without which root's runs show
    // nothing of what a user's start meets).
    static void StartAsAUser(QProcess& app, const QStringList& arguments,
                             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        if (::geteuid() == 0)
            app.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                             QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                                             AppProgram()}
                                                     + arguments);
        else
            app.start(AppProgram(), arguments);
    }

    // A process of another user (a throwaway user id), running a short program in the system's
    // Python, which any user can run.
    static void StartAsAnotherUser(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                             QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                                                             QStringLiteral("-c"), program}
                                                     + arguments);
    }

    static void Stop(QProcess& process)
    {
        process.kill();
        process.waitForFinished();
    }

    // This test program itself, run as an instance of its own (see main): a process of ours other
    // than the test, which claims the profile as the application does, keeps its names while its
    // loop runs and says what it is asked. Started as a user starts it, when asked; from a copy of
    // this program, when one is given.
    static void StartFirstInstance(QProcess& first, const QString& profile, const QStringList& arguments = {},
                                   bool asAUser = false, const QString& copy = {})
    {
        const QString program = copy.isEmpty() ? QCoreApplication::applicationFilePath() : copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::SeparateChannels);
        const QStringList given = QStringList{QStringLiteral("--first-instance"), profile} + arguments;
        if (asAUser && ::geteuid() == 0)
            first.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                               QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), program}
                                                       + given);
        else
            first.start(program, given);
    }

    // Starts this program (or a copy of it) as the profile's running instance; false when it does
    // not come up.
    static bool StartRunning(RunningProfile& profile, const QString& copy = {})
    {
        StartFirstInstance(profile.first, profile.library, {}, false, copy);
        return ReadUntil(profile.first, &QProcess::readAllStandardOutput, "ready\n").contains("ready\n");
    }

    // The real application, started as a user starts it, saying what it does on its way.
    static void StartApp(QProcess& app, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        app.setProcessEnvironment(environment);
        app.start(AppProgram(), arguments);
    }

    // Whether the process holds the lock at its name and listens where it names.
    static bool KeepsTheProfile(qint64 pid, const QString& lockPath)
    {
        const std::optional<tavrin::platform::InstanceLock::Holding> holding = tavrin::platform::InstanceLock::HoldingOf(lockPath);
        if (!holding || holding->pid != pid)
            return false;
        QLocalSocket reach;
        reach.connectToServer(QDir(QFileInfo(lockPath).path()).filePath(QString::fromLatin1(tavrin::platform::SingleInstance::kSocketName)));
        return reach.waitForConnected(2000);
    }

    static QByteArray ReadUntil(QProcess& process, QByteArray (QProcess::*read)(), const QByteArray& wanted, int ms = 15000)
    {
        QByteArray said;
        QDeadlineTimer deadline(ms);
        while (!said.contains(wanted) && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            said += (process.*read)();
        }
        return said + (process.*read)();
    }

    // Every item below folder, by its path there, with its identity.
    static QStringList Listing(const QString& folder)
    {
        QStringList items;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            ::lstat(QFile::encodeName(path).constData(), &info);
            items << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') + QString::number(info.st_ino);
        }
        items.sort();
        return items;
    }

private slots:
    // The real application, started a second time for the same profile, asks the first to come
    // forward (with its arguments) and ends at once; nothing of its own start-up runs. The lock and
    // the socket are in the profile's folder in the runtime folder; nothing of them, and nothing
    // at all, is made in the profile. Its arguments pass whole, whatever they hold (the words the
    // channel itself says among them).
    void secondStartBringsTheFirstForwardAndEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a link") << QStringList{QStringLiteral("tavrin://open/folder")};
        QTest::newRow("a control character and the meeting word") << QStringList{QStringLiteral("\x01meet")};
        QTest::newRow("the channel's words") << QStringList{QStringLiteral("meet"), QStringLiteral("start")};
    }
    void secondStartBringsTheFirstForwardAndEnds()
    {
        QFETCH(QStringList, arguments);
        Session session;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        QVERIFY(QFile::exists(first.SocketPath()));
        const QString folder = OwnRuntime::FolderOf(SpecialFolders::Library());
        QCOMPARE(QFileInfo(first.SocketPath()).path(), folder);
        QCOMPARE(first.LockPath(), LockPathOf(SpecialFolders::Library()));
        QVERIFY(RuntimeFolder::IsPrivate(folder));
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), arguments);
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(10000), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Its start-up never ran: nothing was made in the profile.
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
    }

    // The lock of a live instance removed, or replaced by a file nobody holds: a later start of
    // the real application still finds the instance where it listens, hands over and ends; no
    // second instance runs beside the first.
    void aLiveInstanceIsFoundWhateverBecameOfItsLock_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced") << true;
    }
    void aLiveInstanceIsFoundWhateverBecameOfItsLock()
    {
        QFETCH(bool, replaced);
        Session session;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString lockPath = first.LockPath();
        QVERIFY(QFile::remove(lockPath));
        if (replaced) {
            QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nelsewhere\n"));
            QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
        }
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(10000), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
    }

    // Every start of the user meets the running instance whatever its environment: with or without
    // a session's runtime folder, under another temporary folder (a long one too), through a link to
    // the data folder or straight to it, or through the path where a moved data folder left a link.
    // It hands over and ends with 0, making nothing.
    void everyStartMeetsTheInstanceWhateverItsEnvironment_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("a session's runtime folder, then none") << QStringLiteral("runtime") << QStringLiteral("direct");
        QTest::newRow("none, then a session's runtime folder") << QStringLiteral("direct") << QStringLiteral("runtime");
        QTest::newRow("two temporary folders, the second long") << QStringLiteral("temporary") << QStringLiteral("long temporary");
        QTest::newRow("the data folder through a link, then straight") << QStringLiteral("link") << QStringLiteral("direct");
        QTest::newRow("the data folder straight, then through a link") << QStringLiteral("direct") << QStringLiteral("link");
        QTest::newRow("the data folder moved, a link left at its path") << QStringLiteral("direct") << QStringLiteral("moved");
        QTest::newRow("the data folder moved, the link to a copy") << QStringLiteral("direct") << QStringLiteral("copy");
        // A profile is the folder on disk, whatever path its start was given.
        QTest::newRow("the data folder renamed, its link pointed at the new name") << QStringLiteral("link") << QStringLiteral("relinked");
        QTest::newRow("the data folder through a bind mount") << QStringLiteral("direct") << QStringLiteral("bound");
        QTest::newRow("a name of the row made private after the start") << QStringLiteral("direct") << QStringLiteral("row made private");
        // The profile made after the start (as the application makes it in its first seconds): it
        // is the instance's from then on, wherever it goes.
        QTest::newRow("the profile made after the start, its data folder moved, the new place given")
            << QStringLiteral("unmade") << QStringLiteral("moved away");
        QTest::newRow("the profile made after the start, then through a bind mount") << QStringLiteral("unmade") << QStringLiteral("bound");
    }
    void everyStartMeetsTheInstanceWhateverItsEnvironment()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Session session;
        QTemporaryDir base(QStringLiteral("/tmp/te-XXXXXX"));
        const QString data = base.filePath(QStringLiteral("data"));
        const QString link = base.filePath(QStringLiteral("link"));
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        QString longTemporary = base.filePath(QStringLiteral("t"));
        longTemporary += QString(150 - int(longTemporary.size()), QLatin1Char('t'));
        for (const QString& folder : {data, runtime, base.filePath(QStringLiteral("temporary")), longTemporary})
            QVERIFY(QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(QFile::link(data, link));
        const QString bound = base.filePath(QStringLiteral("bound"));
        const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
        if (first == QLatin1String("unmade"))
            QVERIFY(QDir(data).removeRecursively());
        auto environmentOf = [&](const QString& what) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            environment.insert(QStringLiteral("XDG_DATA_HOME"), what == QLatin1String("link") || what == QLatin1String("relinked") ? link
                                                                : what == QLatin1String("bound")                                 ? bound
                                                                : what == QLatin1String("moved away")                            ? elsewhere
                                                                                                                                 : data);
            if (what == QLatin1String("runtime"))
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            if (what.endsWith(QLatin1String("temporary")))
                environment.insert(QStringLiteral("TMPDIR"), what == QLatin1String("temporary") ? base.filePath(QStringLiteral("temporary"))
                                                                                                : longTemporary);
            return environment;
        };
        // This process is the first start, in its environment.
        const QProcessEnvironment firstEnvironment = environmentOf(first);
        const QByteArray savedTemporary = qgetenv("TMPDIR");
        const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
        const auto restore = qScopeGuard([&] {
            hadTemporary ? qputenv("TMPDIR", savedTemporary) : qunsetenv("TMPDIR");
        });
        for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString value = firstEnvironment.value(QLatin1String(name));
            firstEnvironment.contains(QLatin1String(name)) ? qputenv(name, QFile::encodeName(value)) : qunsetenv(name);
        }
        // The first name of the row not private at the start (another mode), made private later.
        const QString firstOfRow = QDir(session.runtime.path()).filePath(QStringLiteral("tavrin-%1").arg(::getuid()));
        if (second == QLatin1String("row made private"))
            QVERIFY(::mkdir(QFile::encodeName(firstOfRow).constData(), 0755) == 0 && ::chmod(QFile::encodeName(firstOfRow).constData(), 0755) == 0);
        SingleInstance instance(SpecialFolders::Library());
        QVERIFY(instance.Claim());
        QSignalSpy asked(&instance, &SingleInstance::activationRequested);
        if (first == QLatin1String("unmade")) {
            QVERIFY(QDir().mkpath(SpecialFolders::Library()));
            instance.HoldProfile();
        }
        if (second == QLatin1String("moved away")) {
            QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(elsewhere).constData()), 0);
            QVERIFY(QFile::link(elsewhere, data));
        }
        if (second == QLatin1String("row made private")) {
            QVERIFY(!instance.LockPath().startsWith(firstOfRow + QLatin1Char('/')));
            QCOMPARE(::chmod(QFile::encodeName(firstOfRow).constData(), 0700), 0);
        }
        if (second == QLatin1String("relinked")) {
            const QString renamed = base.filePath(QStringLiteral("renamed"));
            QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(renamed).constData()), 0);
            QVERIFY(QFile::remove(link) && QFile::link(renamed, link));
        }
        std::optional<QScopeGuard<std::function<void()>>> unmount;
        if (second == QLatin1String("bound")) {
            QVERIFY(QDir().mkpath(bound));
            if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), data, bound}) != 0)
                QSKIP("a folder cannot be mounted at a second path here (it takes the superuser, outside a container)");
            unmount.emplace(std::function<void()>([bound] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), bound}); }));
        }
        if (second == QLatin1String("moved") || second == QLatin1String("copy")) {
            // Moved to another place (another disk, in a user's eyes) while it runs, a link left at
            // its path; or the link then led to a copy of it.
            const QString moved = base.filePath(QStringLiteral("moved"));
            QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(moved).constData()), 0);
            if (second == QLatin1String("copy"))
                QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("copy"))));
            QVERIFY(QFile::link(second == QLatin1String("copy") ? base.filePath(QStringLiteral("copy")) : moved, data));
        }
        const QStringList before = Listing(base.path());

        QProcess app;
        StartAsAUser(app, {QStringLiteral("tavrin://open/folder")}, environmentOf(second));
        const auto stop = qScopeGuard([&app] { Stop(app); });
        QVERIFY2(asked.wait(20000), app.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QVERIFY2(app.waitForFinished(20000), app.readAllStandardError().constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // (Qt's own start-up makes its runtime folder in the temporary folder when the session
        // names none, as every Qt program does: not ours.)
        const QStringList qtsOwn = Listing(base.path()).filter(QRegularExpression(QStringLiteral("^[^/]+/runtime-[^/ ]+ \\d+$")));
        QStringList made = Listing(base.path());
        for (const QString& qts : qtsOwn)
            made.removeOne(qts);
        QCOMPARE(made.join(QLatin1Char('\n')), before.join(QLatin1Char('\n')));
    }

    // The profile moved away for a few seconds and back while the instance runs (a user setting it
    // aside, a tool renaming it away and back): nothing is made in the gap, it is afterwards
    // exactly what was put back, and a start of the real application, in the gap and after it,
    // hands over to the running one (0) and makes nothing.
    void theProfileMovedAwayAndBackStaysAsPutBack()
    {
        RunningProfile profile;
        const QString& library = profile.library;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QVERIFY(TestFiles::Write(QDir(library).filePath(QStringLiteral("Application Support/com.tavrin.tavrind/config.xml")),
                                 "<configuration/>"));
        const QStringList before = Listing(library);
        const QString away = library + QStringLiteral(".away");
        QCOMPARE(::rename(QFile::encodeName(library).constData(), QFile::encodeName(away).constData()), 0);
        int asked = 0;
        for (const bool back : {false, true}) {
            if (back)
                QCOMPARE(::rename(QFile::encodeName(away).constData(), QFile::encodeName(library).constData()), 0);
            QProcess second;
            StartApp(second, {QStringLiteral("tavrin://open/%1").arg(int(back))});
            const auto stop = qScopeGuard([&second] { Stop(second); });
            QVERIFY2(second.waitForFinished(30000), second.readAllStandardError().constData());
            QCOMPARE(second.exitCode(), 0);
            const QByteArray said = ReadUntil(first, &QProcess::readAllStandardOutput, QStringLiteral("asked tavrin://open/%1\n").arg(int(back)).toUtf8());
            QVERIFY2(said.contains(QStringLiteral("asked tavrin://open/%1\n").arg(int(back)).toUtf8()), said.constData());
            ++asked;
            // Nothing made in the gap, by the start or by the running one.
            if (!back)
                QVERIFY(!QFileInfo::exists(library));
        }
        QCOMPARE(asked, 2);
        QCOMPARE(Listing(library), before);
        QVERIFY(!QFileInfo::exists(away));
        QVERIFY(KeepsTheProfile(first.processId(), profile.lockPath));
    }

    // The profile removed whole while the instance runs (its Library, or the folder above it too),
    // then the real application started: it finds the running one, hands over, ends with 0 and
    // makes nothing: no folder, no install, no keeper.
    void aStartMakesNothingWhateverBecameOfTheProfile_data()
    {
        QTest::addColumn<bool>("above");
        QTest::newRow("Library removed whole") << false;
        QTest::newRow("the folder above it removed too") << true;
    }
    void aStartMakesNothingWhateverBecameOfTheProfile()
    {
        QFETCH(bool, above);
        RunningProfile profile;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        const QString removed = above ? QFileInfo(profile.library).path() : profile.library;
        QVERIFY(QDir(removed).removeRecursively());

        QProcess second;
        StartApp(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForFinished(30000), second.readAllStandardError().constData());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QByteArray said = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
        QVERIFY2(said.contains("asked tavrin://open/folder\n"), said.constData());
        QVERIFY(!QFileInfo::exists(removed));
        QVERIFY(KeepsTheProfile(first.processId(), profile.lockPath));
    }

    // The profile's folder in the runtime folder removed while the instance runs (a cleaner): its
    // lock and socket come back, the lock's record as it was (it never grows), and a later start
    // of the real application hands over to it. Should a start take the profile in the gap (the
    // running one stopped meanwhile), the two meet once the running one goes on, and the later
    // ends with 0, also from within a box of its own; the running one keeps the profile.
    void aRemovedRuntimeFolderIsTakenAgain_data()
    {
        QTest::addColumn<QString>("race");
        QTest::newRow("no start in the gap") << QString();
        QTest::newRow("the whole row's folder, no start in the gap") << QStringLiteral("row");
        QTest::newRow("a start of this program in the gap") << QStringLiteral("instance");
        QTest::newRow("a start of the application in the gap, in its box") << QStringLiteral("application");
    }
    void aRemovedRuntimeFolderIsTakenAgain()
    {
        QFETCH(QString, race);
        RunningProfile profile;
        const QString& lockPath = profile.lockPath;
        QProcess& first = profile.first;
        if (race == QLatin1String("application")) {
            // A file where the daemon's home must go: the application's start-up stops in its box
            // and waits there.
            QVERIFY(TestFiles::Write(SpecialFolders::ApplicationSupport(), "not a folder"));
            StartApp(first, {});
            QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(first.processId(), lockPath), 30000);
        } else {
            QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        }
        const QByteArray record = TestFiles::Read(lockPath);
        const bool row = race == QLatin1String("row");
        if (!race.isEmpty() && !row)
            QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        QVERIFY(QDir(QFileInfo(row ? QFileInfo(lockPath).path() : lockPath).path()).removeRecursively());

        QProcess second;
        const auto stop = qScopeGuard([&second] { Stop(second); });
        if (race.isEmpty() || row) {
            QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(first.processId(), lockPath), 15000);
            QCOMPARE(TestFiles::Read(lockPath), record);
            StartApp(second, {QStringLiteral("tavrin://open/folder")});
            QVERIFY2(second.waitForFinished(30000), second.readAllStandardError().constData());
            QCOMPARE(second.exitCode(), 0);
            const QByteArray said = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
            QVERIFY2(said.contains("asked tavrin://open/folder\n"), said.constData());
            return;
        }
        if (race == QLatin1String("application"))
            StartApp(second, {});
        else
            StartFirstInstance(second, profile.library);
        // Nothing it can see names a live instance: it takes the profile (and, as the
        // application, stops in its box).
        QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(second.processId(), lockPath) || second.state() == QProcess::NotRunning, 30000);
        QVERIFY2(second.state() == QProcess::Running, second.readAllStandardError().constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        QVERIFY2(second.waitForFinished(30000), second.readAllStandardError().constData());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(first.processId(), lockPath), 15000);
        QCOMPARE(first.state(), QProcess::Running);
    }

    // The meeting word (another instance that cannot keep its lock for this one's) counts only from
    // a process proved to run this very program, by its executable file, not its name: from any
    // other program of the user's that says it (a client of his own, a copy of this program named
    // as the kernel names one replaced since), started before the instance, it changes nothing,
    // and the instance keeps the profile; from this program started before, the instance hands
    // over and ends.
    void theMeetingWordCountsOnlyFromThisProgram_data()
    {
        QTest::addColumn<QString>("meeter");
        QTest::addColumn<bool>("heeded");
        QTest::newRow("a python3 client of the user's") << QStringLiteral("python") << false;
        QTest::newRow("a copy of this program named \"... (deleted)\"") << QStringLiteral("copy") << false;
        QTest::newRow("this program") << QStringLiteral("own") << true;
    }
    void theMeetingWordCountsOnlyFromThisProgram()
    {
        QFETCH(QString, meeter);
        QFETCH(bool, heeded);
        RunningProfile profile;
        QProcess& first = profile.first;
        // For the copy: the instance runs from a copy of this program too, and the meeter from
        // another beside it, named as the kernel names the instance's own file once it is replaced.
        QTemporaryDir copies;
        const QString instance = meeter == QLatin1String("copy") ? copies.filePath(QStringLiteral("tavrin")) : QString();
        const QString copy = instance + QStringLiteral(" (deleted)");
        if (!instance.isEmpty())
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), instance)
                    && QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess older;
        const auto stop = qScopeGuard([&older] { Stop(older); });
        if (meeter == QLatin1String("python")) {
            older.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import socket, sys\n"
                                        "print('waiting', flush=True)\n"
                                        "at = sys.stdin.readline().strip()\n"
                                        "s = socket.socket(socket.AF_UNIX)\n"
                                        "s.connect(at)\n"
                                        "s.sendall(bytes.fromhex(sys.argv[1]))\n"
                                        "s.settimeout(10)\n"
                                        "got = b''\n"
                                        "try:\n"
                                        "    while True:\n"
                                        "        d = s.recv(16)\n"
                                        "        if not d: break\n"
                                        "        got += d\n"
                                        "except OSError: pass\n"
                                        "print('answer [%s]' % got.decode(errors='replace'), flush=True)\n"),
                         QString::fromLatin1(tavrin::platform::InstanceChannel::MeetMessage().toHex())});
        } else {
            older.start(meeter == QLatin1String("copy") ? copy : QCoreApplication::applicationFilePath(), {QStringLiteral("--meet")});
        }
        QVERIFY2(ReadUntil(older, &QProcess::readAllStandardOutput, "waiting\n").contains("waiting\n"),
                 older.readAllStandardError().constData());
        // The instance starts after it.
        QVERIFY2(StartRunning(profile, instance), first.readAllStandardError().constData());
        older.write(QFile::encodeName(SocketBeside(profile.lockPath)) + '\n');
        const QByteArray answer = ReadUntil(older, &QProcess::readAllStandardOutput, "answer [");
        QVERIFY2(older.waitForFinished(30000), answer.constData());
        if (heeded) {
            QVERIFY2(ReadUntil(first, &QProcess::readAllStandardOutput, "superseded\n").contains("superseded\n"), answer.constData());
            QVERIFY(first.waitForFinished(30000));
            QCOMPARE(first.exitCode(), 0);
            return;
        }
        QVERIFY2(answer.contains("answer []"), answer.constData());
        QVERIFY(KeepsTheProfile(first.processId(), profile.lockPath));
        // It still comes forward for a later start.
        QProcess later;
        StartFirstInstance(later, profile.library, {QStringLiteral("tavrin://later")});
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitCode(), 0);
        const QByteArray said = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://later\n");
        QVERIFY2(said.contains("asked tavrin://later\n"), said.constData());
        QVERIFY2(!said.contains("superseded"), said.constData());
    }

    // What listens at the instance's socket and answers, but not as an instance of tavrin does, is
    // told as such: not as one that stayed silent.
    void aWrongAnswerIsToldAsSuch()
    {
        Session session;
        QTemporaryDir profile;
        const QString socketPath = SocketBeside(MadeLockPathOf(profile.path()));
        QProcess other;
        other.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                QStringLiteral("import socket, sys\n"
                                                               "s = socket.socket(socket.AF_UNIX)\n"
                                                               "s.bind(sys.argv[1])\n"
                                                               "s.listen(4)\n"
                                                               "print('listening', flush=True)\n"
                                                               "while True:\n"
                                                               "    c, _ = s.accept()\n"
                                                               "    c.recv(4096)\n"
                                                               "    c.sendall(b'no')\n"),
                                                socketPath});
        const auto stop = qScopeGuard([&other] { Stop(other); });
        QVERIFY2(ReadUntil(other, &QProcess::readAllStandardOutput, "listening").contains("listening"),
                 other.readAllStandardError().constData());
        SingleInstance next(profile.path());
        QVERIFY(!next.Claim({QStringLiteral("tavrin://open")}));
        const QString refusal = next.Refusal();
        QVERIFY2(refusal.contains(QStringLiteral("it answered at %1, but not as an instance of tavrin does")
                                      .arg(tavrin::OutsideText::Path(QDir::toNativeSeparators(socketPath)))),
                 qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("(process %1, listening at ").arg(other.processId())), qPrintable(refusal));
        QVERIFY2(!refusal.contains(QStringLiteral("did not answer")), qPrintable(refusal));
    }

    // Another start stopped in the user's turn: a start says, while it waits, which process keeps
    // it; and once its wait is over, it asks the running instance again before it tells the user
    // anything, so an instance that answers by then is brought forward, never named as one to quit.
    void aStartKeptOutOfItsTurnAsksAgainBeforeItSpeaks()
    {
        RunningProfile profile{};
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        // (This process is the stopped start that keeps the turn.)
        const QString turn = QDir(QFileInfo(QFileInfo(profile.lockPath).path()).path()).filePath(QString::fromLatin1(SingleInstance::kTurnName));
        const int held = ::open(QFile::encodeName(turn).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        // The instance cannot be reached when the start first asks: stopped, its socket's name gone.
        QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        QVERIFY(QFile::remove(SocketBeside(profile.lockPath)));

        QProcess second;
        StartApp(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        const QByteArray holder = "is held by process " + QByteArray::number(QCoreApplication::applicationPid()) + " of user id";
        QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, holder);
        QVERIFY2(said.contains(holder), said.constData());
        // It answers again (its socket put back) while the start still waits for the turn.
        QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n", 40000);
        said += second.readAllStandardError();
        QVERIFY2(asked.contains("asked tavrin://open/folder\n"), said.constData());
        QVERIFY(second.waitForFinished(20000));
        said += second.readAllStandardError();
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
    }

    // A start that waits for a live holder judges it again all the while: the running one killed
    // while stopped as the start asks it, the start takes the profile as soon as it is gone, rather
    // than wait its whole while and refuse in the name of a process that no longer runs.
    void aStartTakesOverOnceItsHolderIsGone()
    {
        RunningProfile profile;
        const QString &library = profile.library, &lockPath = profile.lockPath;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));

        QProcess second;
        StartFirstInstance(second, library, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, "waits for it to answer");
        QVERIFY2(said.contains("waits for it to answer"), said.constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGKILL));
        QVERIFY(first.waitForFinished());
        const QByteArray ready = ReadUntil(second, &QProcess::readAllStandardOutput, "ready\n", 30000);
        said += second.readAllStandardError();
        QVERIFY2(ready.contains("ready\n"), said.constData());
        QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
        QVERIFY(KeepsTheProfile(second.processId(), lockPath));
    }

    // A box says what is so at its end. A running instance stopped for a while during a later
    // start's wait answers once it goes on: the start hands over and ends, with no box, also when
    // the stopped one's socket takes no more connections (many starts at once fill its queue).
    // One that stays stopped past the wait is named in the start's box, and does not come forward
    // behind it once it goes on: the start that gave up has closed its connection.
    void aStoppedInstanceComesForwardOnlyWhileTheStartWaits_data()
    {
        QTest::addColumn<bool>("goesOnInTime");
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("goes on during the wait") << true << false;
        QTest::newRow("goes on during the wait, its queue full") << true << true;
        QTest::newRow("stays stopped past the wait") << false << false;
    }
    void aStoppedInstanceComesForwardOnlyWhileTheStartWaits()
    {
        QFETCH(bool, goesOnInTime);
        QFETCH(bool, queueFull);
        RunningProfile profile{};
        const QString& library = profile.library;
        QProcess& first = profile.first;
        QVERIFY2(StartRunning(profile), first.readAllStandardError().constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        // Connections it cannot take while stopped, until its socket takes no more.
        QList<int> queued;
        const auto closeQueued = qScopeGuard([&queued] {
            for (const int fd : queued)
                ::close(fd);
        });
        if (queueFull) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray socketName = QFile::encodeName(QDir(OwnRuntime::FolderOf(library)).filePath(QString::fromLatin1(SingleInstance::kSocketName)));
            std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
            for (int i = 0; i < 4096; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                QVERIFY(fd >= 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    QCOMPARE(errno, EAGAIN);
                    ::close(fd);
                    break;
                }
                queued << fd;
            }
            QVERIFY(queued.size() < 4096);
        }

        QProcess second;
        if (goesOnInTime)
            StartApp(second, {QStringLiteral("tavrin://open/folder")});
        else
            StartFirstInstance(second, library, {QStringLiteral("tavrin://given/up")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        const QByteArray waits = queueFull ? "asks again while it waits" : "waits for it to answer";
        QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, waits);
        QVERIFY2(said.contains(waits), said.constData());
        if (goesOnInTime) {
            QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
            const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n", 20000);
            QVERIFY2(asked.contains("asked tavrin://open/folder\n"), (said + second.readAllStandardError()).constData());
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
            said += second.readAllStandardError();
            QCOMPARE(second.exitCode(), 0);
            QVERIFY2(!said.contains("cannot be brought forward"), said.constData());
            return;
        }
        // (Its whole wait, then its box.)
        QVERIFY(second.waitForFinished(60000));
        said += second.readAllStandardError();
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(said.contains("(process " + QByteArray::number(first.processId()) + ", listening at "), said.constData());
        QVERIFY2(said.contains("did not answer"), said.constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        // A later start reaches it, and is the one it comes forward for.
        QProcess third;
        StartFirstInstance(third, library, {QStringLiteral("tavrin://third")});
        QVERIFY(third.waitForFinished(30000));
        QCOMPARE(third.exitCode(), 0);
        const QByteArray asked = ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://third\n");
        QVERIFY2(asked.contains("asked tavrin://third\n"), asked.constData());
        QVERIFY2(!asked.contains("given/up"), asked.constData());
    }

    // The private folder of ours in the temporary folder that holds the profiles' folders removed
    // while the instance runs (a cleaner), and something else put at its name (a link to a folder,
    // another user's folder): the instance takes its lock and listens again only in a folder that
    // passes the check a start makes, never in what stands at the name, and a later start of the
    // real application reaches it there.
    void aRuntimeBaseReplacedUnderTheInstanceIsNotUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("removed") << QString();
        QTest::newRow("a link to a folder of ours") << QStringLiteral("link");
        QTest::newRow("another user's folder, open to all") << QStringLiteral("foreign");
    }
    void aRuntimeBaseReplacedUnderTheInstanceIsNotUsed()
    {
        QFETCH(QString, planted);
        if (planted == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        TestHome home;
        // The row's folder in place of /tmp, sticky and open to all as /tmp is.
        const OwnRuntime runtime;
        const QDir temp(runtime.path());

        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString before = first.SocketPath();
        const QString folder = QFileInfo(QFileInfo(before).path()).path();
        QCOMPARE(folder, temp.filePath(QStringLiteral("tavrin-") + QString::number(::getuid())));
        // What is put at the name is made aside first, then moved there at once.
        const QString target = temp.filePath(QStringLiteral("elsewhere"));
        const QString plant = temp.filePath(QStringLiteral("planted"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(target, plant));
        } else if (planted == QLatin1String("foreign")) {
            QVERIFY(QDir().mkpath(plant));
            QCOMPARE(::chmod(QFile::encodeName(plant).constData(), 0777), 0);
            QCOMPARE(::chown(QFile::encodeName(plant).constData(), 65534, 65534), 0);
        }
        QCOMPARE(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(folder + QStringLiteral(".gone")).constData()), 0);
        if (!planted.isEmpty())
            QCOMPARE(::rename(QFile::encodeName(plant).constData(), QFile::encodeName(folder).constData()), 0);
        QVERIFY(QDir(folder + QStringLiteral(".gone")).removeRecursively());

        QTRY_VERIFY_WITH_TIMEOUT(KeepsTheProfile(QCoreApplication::applicationPid(), first.LockPath()), 15000);
        const QString now = first.SocketPath();
        QCOMPARE(QFileInfo(now).path(), QFileInfo(first.LockPath()).path());
        QCOMPARE(LockPathOf(SpecialFolders::Library()), first.LockPath());
        QVERIFY(RuntimeFolder::IsPrivate(QFileInfo(now).path()));
        QVERIFY(RuntimeFolder::IsPrivate(QFileInfo(QFileInfo(now).path()).path()));
        QCOMPARE(now == before, planted.isEmpty());
        // Nothing of ours in what was put there.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());
        if (planted == QLatin1String("foreign"))
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(15000), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        if (planted == QLatin1String("foreign"))
            ::chown(QFile::encodeName(folder).constData(), ::getuid(), ::getgid());
    }

    // What the lock's record says of its holder is anybody's text who could write the profile:
    // in the box it is written out and cut, as every outside text is.
    void theHoldersRecordIsShownThroughTheWriter_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("shown");  // what stands in the box instead
        QTest::newRow("direction override") << QByteArray("gpj\u202Eexe.txt") << QStringLiteral("gpj<U+202E>exe.txt");
        QTest::newRow("line separator") << QByteArray("one\u2028two") << QStringLiteral("one<U+2028>two");
        QTest::newRow("3,000 characters") << QByteArray(3000, 'x') << QStringLiteral("\u2026");
    }
    void theHoldersRecordIsShownThroughTheWriter()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, shown);
        Session session;
        QTemporaryDir profile;
        const QString lockPath = MadeLockPathOf(profile.path());
        const QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + "\n" + program + "\n"
                                  + QSysInfo::machineHostName().toUtf8() + "\nsocket "
                                  + QFile::encodeName(SocketBeside(lockPath)) + "\n";
        QVERIFY(TestFiles::Write(lockPath, record));
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        SingleInstance next(profile.path());
        QVERIFY(!next.Claim());
        const QString refusal = next.Refusal();
        QVERIFY2(refusal.contains(shown), qPrintable(refusal));
        for (const QChar acting : {QChar(0x202E), QChar(0x2028), QChar(QLatin1Char('\n'))})
            QVERIFY2(!refusal.contains(acting), qPrintable(refusal));
        QVERIFY2(refusal.size() < 600, qPrintable(refusal));
    }

    // A start in a sandbox of its own (a pid namespace that lists no holder of the lock) says what
    // it knows: the lock is held and its holder cannot be seen from here; not that another start
    // takes it at the same moment.
    void aHolderUnseenFromASandboxIsSaidSo()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make a pid namespace here");
        Session session;
        const QString lockPath = MadeLockPathOf(SpecialFolders::Library());
        QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nsandbox\n"));
        QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                                 QStringLiteral("--kill-child"), AppProgram()});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        const QByteArray said = ReadUntil(second, &QProcess::readAllStandardError, "cannot be brought forward", 30000);
        if (said.contains("unshare failed"))
            QSKIP(said.constData());
        QVERIFY2(said.contains("cannot be brought forward"), said.constData());
        QVERIFY2(said.contains("cannot be seen from here") || said.contains("not visible from here"), said.constData());
        QVERIFY2(!said.contains("at the same moment"), said.constData());
        QCOMPARE(said.count("Another instance"), 1);
    }

    // Another profile is another application: both run.
    void anotherProfileIsItsOwnFirstInstance()
    {
        Session session;
        QTemporaryDir profileA;
        QTemporaryDir profileB;
        SingleInstance a(profileA.path());
        SingleInstance b(profileB.path());
        QVERIFY(a.Claim());
        QVERIFY(b.Claim());
        QVERIFY(a.SocketPath() != b.SocketPath());
    }

    // Where the profile's folder of ours is no longer private (its mode changed under it), no lock
    // is kept there: the start ends at once with a word that names the folder, rather than wait for
    // nobody or run unguarded.
    void aFolderNoLongerPrivateIsNamed()
    {
        Session session;
        QTemporaryDir profile;
        const QString folder = OwnRuntime::TakeFolderOf(profile.path());
        QVERIFY(!folder.isEmpty());
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        const auto restore = qScopeGuard([&folder] { ::chmod(QFile::encodeName(folder).constData(), 0700); });
        SingleInstance instance(profile.path());
        QVERIFY(!instance.Claim());
        QVERIFY2(instance.Refusal().startsWith(QStringLiteral("tavrin cannot start: the folder %1 is not a private folder").arg(folder)),
                 qPrintable(instance.Refusal()));
    }

    // What a crash or a full disk leaves in the lock (nothing, a torn record, a holder that has
    // ended or whose number another program now has) is taken over at once: this start is the
    // first and listens.
    void aLockLeftBehindIsTakenOver_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("torn record") << QStringLiteral("torn");
        QTest::newRow("unreadable") << QStringLiteral("unreadable");
        QTest::newRow("holder has ended, socket left") << QStringLiteral("ended");
        QTest::newRow("holder's number runs another program") << QStringLiteral("other program");
    }
    void aLockLeftBehindIsTakenOver()
    {
        QFETCH(QString, left);
        Session session;
        QTemporaryDir profile;
        const QString lockPath = MadeLockPathOf(profile.path());
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QProcess other;
        QByteArray record;
        if (left == QLatin1String("torn")) {
            record = "12";
        } else if (left == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            record = QByteArray::number(QCoreApplication::applicationPid()) + "\ntavrin\n" + host + "\n";
        } else if (left == QLatin1String("ended")) {
            other.start(QStringLiteral("true"), {});
            QVERIFY(other.waitForFinished());
            record = QByteArray::number(other.processId()) + "\ntavrin\n" + host + "\n";
        } else if (left == QLatin1String("other program")) {
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(other.waitForStarted());
            record = QByteArray::number(other.processId()) + "\ntavrin\n" + host + "\n";
        }
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(record);
        lock.close();
        if (left == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(lockPath, {}));

        SingleInstance next(profile.path());
        QFile leftSocket(next.SocketPath());
        QVERIFY(leftSocket.open(QIODevice::WriteOnly));
        leftSocket.close();
        // True: not the wait for a first instance that is not there (asking another ends in false).
        QVERIFY(next.Claim());
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        QLocalSocket reach;
        reach.connectToServer(next.SocketPath());
        QVERIFY(reach.waitForConnected(2000));
        other.kill();
        other.waitForFinished();
    }

    // Whatever a crash or a stray program left at the lock's name
    // inside the profile's folder, which is ours, is taken away and never followed: this start holds the
    // lock at once, and a second start of the real application hands over to it rather than run
    // beside it. Run as root, another user's files are read and written like any, so the rows
    // that are not plain files show the fault there too.
    void whatIsLeftAtTheLocksNameIsReplaced_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("another user's folder, not empty") << QStringLiteral("folder");
        QTest::newRow("a link to nowhere") << QStringLiteral("dangling link");
        QTest::newRow("a link to another user's file") << QStringLiteral("link");
        QTest::newRow("a pipe") << QStringLiteral("pipe");
    }
    void whatIsLeftAtTheLocksNameIsReplaced()
    {
        QFETCH(QString, left);
        Session session;
        QTemporaryDir elsewhere;
        const QString profile = SpecialFolders::Library();
        const QString lockPath = MadeLockPathOf(profile);
        const QByteArray lockName = QFile::encodeName(lockPath);
        const QString target = elsewhere.filePath(QStringLiteral("document"));
        const QByteArray kept = "somebody's own words\n";
        const bool root = ::geteuid() == 0;
        auto giveAway = [root](const QString& path) { return !root || ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0; };

        if (left == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lockPath));
            QVERIFY(TestFiles::Write(QDir(lockPath).filePath(QStringLiteral("inside")), kept));
            QVERIFY(giveAway(QDir(lockPath).filePath(QStringLiteral("inside"))));
            QVERIFY(giveAway(lockPath));
        } else if (left == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("nothing")), lockPath));
        } else if (left == QLatin1String("link")) {
            QVERIFY(TestFiles::Write(target, kept));
            QVERIFY(giveAway(target));
            QVERIFY(QFile::link(target, lockPath));
        } else {
            QCOMPARE(::mkfifo(lockName.constData(), 0600), 0);
        }

        SingleInstance first(profile);
        // True: this start is the first (asking another ends in false).
        QVERIFY(first.Claim());
        QVERIFY2(!first.Notes().join(' ').contains(QStringLiteral("not enforced")), qPrintable(first.Notes().join(' ')));
        // The lock is a plain file of ours that this process holds.
        struct stat info {};
        QCOMPARE(::lstat(lockName.constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(TestFiles::Read(lockPath).split('\n').first(), QByteArray::number(QCoreApplication::applicationPid()));
        // Nothing that was somebody's is lost or written through.
        if (left == QLatin1String("link"))
            QCOMPARE(TestFiles::Read(target), kept);
        if (left == QLatin1String("folder")) {
            const QDir folder(QFileInfo(lockPath).path());
            const QStringList aside = folder.entryList({QStringLiteral("instance.lock.left-*")}, QDir::Dirs);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(TestFiles::Read(folder.filePath(aside.first() + QStringLiteral("/inside"))), kept);
        }

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // A lock that a live holder keeps locked is no leftover, whoever it belongs to and whatever
    // its record says: it is not taken away, and since nobody answers, this start does not run
    // beside it but says why.
    void aLockHeldByALiveHolderIsNotTaken()
    {
        Session session;
        QTemporaryDir profile;
        const QString lockPath = MadeLockPathOf(profile.path());
        QVERIFY(TestFiles::Write(lockPath, "1\n"));
        const QByteArray lockName = QFile::encodeName(lockPath);
        if (::geteuid() == 0)
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        const int held = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        SingleInstance second(profile.path());
        QVERIFY(!second.Claim());
        QVERIFY2(second.Refusal().startsWith(QStringLiteral("Another instance of tavrin holds this profile")), qPrintable(second.Refusal()));
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::Read(lockPath), QByteArray("1\n"));
    }

    // A first instance that holds the lock but does not answer (hung) cannot show the user
    // anything: this start does not run beside it, and says why.
    void aFirstInstanceThatDoesNotAnswerIsNamedNotJoined()
    {
        Session session;
        QTemporaryDir profile;
        SingleInstance first(profile.path());
        QVERIFY(first.Claim());
        // Its loop does not run while the second start waits: no answer comes.
        SingleInstance second(profile.path());
        QVERIFY(!second.Claim({QStringLiteral("tavrin://open")}));
        QVERIFY2(second.Refusal().contains(QStringLiteral("did not answer at ")
                                                     + tavrin::OutsideText::Path(QDir::toNativeSeparators(first.SocketPath()))),
                 qPrintable(second.Refusal()));
    }

    // The lock and the socket go to the first folder of the row in /tmp that is ours alone. A
    // folder planted under a name of the row (by another user, open to all, or a link) is passed
    // over, never used; a later start of the real application still reaches the first, and nothing
    // lands in the planted one. With every name of the row taken, nothing is kept anywhere else,
    // and the words say what to do.
    void aPlantedFallbackSocketFolderIsPassedOver_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("another user's, open to all") << QStringLiteral("foreign open");
        QTest::newRow("another user's, private") << QStringLiteral("foreign private");
        QTest::newRow("ours, open to all") << QStringLiteral("open");
        QTest::newRow("a link to a private folder") << QStringLiteral("link");
        QTest::newRow("every name another user's") << QStringLiteral("foreign every name");
    }
    void aPlantedFallbackSocketFolderIsPassedOver()
    {
        QFETCH(QString, planted);
        if (planted.startsWith(QLatin1String("foreign")) && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        TestHome home;
        // The row's folder in place of /tmp, sticky and open to all as /tmp is.
        const OwnRuntime runtime;
        const QDir temp(runtime.path());

        const QString fallback = temp.filePath(QStringLiteral("tavrin-") + QString::number(::getuid()));
        const QByteArray name = QFile::encodeName(fallback);
        QStringList plantedFolders{fallback};
        if (planted == QLatin1String("link")) {
            const QString target = temp.filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(QFile::link(target, fallback));
        } else {
            // The whole row of names, or its first.
            const int names = planted.endsWith(QLatin1String("every name")) ? 8 : 1;
            for (int i = 0; i < names; ++i) {
                const QString folder = i == 0 ? fallback : fallback + QLatin1Char('.') + QString::number(i);
                const QByteArray folderName = QFile::encodeName(folder);
                QVERIFY(QDir().mkpath(folder));
                QCOMPARE(::chmod(folderName.constData(), planted.endsWith(QLatin1String("open")) ? 0777 : 0700), 0);
                if (planted.startsWith(QLatin1String("foreign")))
                    QCOMPARE(::chown(folderName.constData(), 65534, 65534), 0);
                plantedFolders << folder;
            }
        }

        const auto giveBack = qScopeGuard([&plantedFolders] {
            for (const QString& plantedFolder : plantedFolders)
                ::chown(QFile::encodeName(plantedFolder).constData(), ::getuid(), ::getgid());
        });
        auto nothingIn = [&plantedFolders] {
            for (const QString& plantedFolder : plantedFolders) {
                QCOMPARE(QDir(plantedFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                         QStringList());
            }
        };
        if (planted.endsWith(QLatin1String("every name"))) {
            // No start runs, here or elsewhere: the real application says what to do in its box.
            SingleInstance first(SpecialFolders::Library());
            QVERIFY(!first.Claim());
            QVERIFY2(first.Refusal().contains(QStringLiteral("Ask the administrator to remove them")), qPrintable(first.Refusal()));
            QProcess app;
            StartApp(app, {});
            const auto stop = qScopeGuard([&app] { Stop(app); });
            const QByteArray said = ReadUntil(app, &QProcess::readAllStandardError, "then start tavrin again");
            QVERIFY2(said.contains(QFile::encodeName(fallback) + " and the 7 names after it"), said.constData());
            QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
            nothingIn();
            return;
        }
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString folder = QFileInfo(QFileInfo(first.SocketPath()).path()).path();
        QVERIFY2(!plantedFolders.contains(folder), qPrintable(folder));
        QVERIFY(RuntimeFolder::IsPrivate(folder));
        QVERIFY(RuntimeFolder::IsPrivate(QFileInfo(first.SocketPath()).path()));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(AppProgram(), {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        nothingIn();

        // What was planted goes (its owner gave it up): a later start still meets the instance
        // where it runs, and makes nothing at the name set free.
        for (const QString& plantedFolder : plantedFolders)
            QVERIFY(QFileInfo(plantedFolder).isSymLink() ? QFile::remove(plantedFolder) : QDir(plantedFolder).removeRecursively());
        QProcess third;
        third.setProcessEnvironment(environment);
        third.start(AppProgram(), {QStringLiteral("tavrin://open/again")});
        QVERIFY2(third.waitForStarted(), qPrintable(third.errorString()));
        QVERIFY(asked.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(third.state() == QProcess::NotRunning, 10000);
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(fallback));
    }

    // A running instance keeps its lock whatever a later start can read of it: readable, its mode
    // taken away, or another user's 0600 lock (what a run as another user under umask 077
    // leaves). The later start, which cannot read it, finds the holder all the same, hands over
    // and ends; the lock stays the holder's.
    void aLiveHoldersLockIsNeverTaken_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("readable") << QStringLiteral("readable");
        QTest::newRow("mode 000") << QStringLiteral("mode 000");
        QTest::newRow("another user's, 0600") << QStringLiteral("foreign");
    }
    void aLiveHoldersLockIsNeverTaken()
    {
        QFETCH(QString, lock);
        if (lock == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        Session session;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QByteArray lockName = QFile::encodeName(first.LockPath());
        if (lock == QLatin1String("mode 000"))
            QCOMPARE(::chmod(lockName.constData(), 0), 0);
        if (lock == QLatin1String("foreign"))
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://signin?token=abc")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(10000), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://signin?token=abc")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // A live holder that cannot be reached (its socket gone, or a lock no start can read and no
    // socket where one would be) is named in one box, and the later start does not run beside it:
    // the lock stays as it is and nothing of the start-up runs.
    void aLiveHolderThatCannotBeReachedIsNamedInOneBox_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("named");
        QTest::newRow("ours, naming a socket nobody listens at") << QStringLiteral("gone socket") << QStringLiteral("nothing answers at");
        QTest::newRow("another user's, 0600") << QStringLiteral("foreign") << QStringLiteral("of user id");
    }
    void aLiveHolderThatCannotBeReachedIsNamedInOneBox()
    {
        QFETCH(QString, lock);
        QFETCH(QString, named);
        if (lock == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        Session session;
        const QString lockPath = MadeLockPathOf(SpecialFolders::Library());
        const QByteArray lockName = QFile::encodeName(lockPath);
        const QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + "\ntavrin\n"
                                  + QSysInfo::machineHostName().toUtf8() + "\nsocket " + QFile::encodeName(SocketBeside(lockPath)) + "\n";
        QVERIFY(TestFiles::Write(lockPath, record));
        // This process is the live holder.
        const int held = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        if (lock == QLatin1String("foreign")) {
            QCOMPARE(::chown(lockName.constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(lockName.constData(), 0600), 0);
        }
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://signin?token=abc")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QByteArray said;
        // (A lock it cannot read says nothing of a socket: the start waits its whole while.)
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains("Another instance of tavrin holds this profile"),
                                  said.constData(), 60000);
        QVERIFY2(said.contains(named.toUtf8()), said.constData());
        // It waits in its one box.
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(said.count("Another instance"), 1);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestFiles::Read(lockPath), record);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // A socket of another user's where the first instance would listen (put there by whoever could
    // swap it) is told nothing: not the arguments, not the sign-in token among them.
    void aStartTellsAnotherUsersSocketNothing()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        Session session;
        // On the runtime folder's file system, whatever the session's temporary folder: the socket
        // is made there, then moved to where a start asks.
        QTemporaryDir shared(QStringLiteral("/tmp/tsh-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        const QString socketPath = shared.filePath(QStringLiteral("planted.sock"));
        QProcess other;
        StartAsAnotherUser(other,
                           QStringLiteral("import os, socket, sys\n"
                                          "os.umask(0)\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.bind(sys.argv[1])\n"
                                          "s.listen(1)\n"
                                          "print('listening', flush=True)\n"
                                          "c, _ = s.accept()\n"
                                          "c.settimeout(10)\n"
                                          "got = b''\n"
                                          "try:\n"
                                          "    while True:\n"
                                          "        d = c.recv(4096)\n"
                                          "        if not d: break\n"
                                          "        got += d\n"
                                          "except OSError: pass\n"
                                          "print('got [%s]' % got.hex(), flush=True)\n"),
                           {socketPath});
        const auto stopOther = qScopeGuard([&other] { Stop(other); });
        QVERIFY(other.waitForStarted());
        QByteArray heard;
        QTRY_VERIFY2_WITH_TIMEOUT((heard += other.readAllStandardOutput()).contains("listening"),
                                  (heard + other.readAllStandardError()).constData(), 10000);
        // A live holder, and that socket where a start asks.
        const QString lockPath = MadeLockPathOf(SpecialFolders::Library());
        QCOMPARE(::rename(QFile::encodeName(socketPath).constData(), QFile::encodeName(SocketBeside(lockPath)).constData()), 0);
        QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nhost\nsocket " + QFile::encodeName(SocketBeside(lockPath)) + "\n"));
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        QProcess second;
        StartAsAUser(second, {QStringLiteral("tavrin://signin?token=secret")});
        const auto stop = qScopeGuard([&second] { Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT((heard += other.readAllStandardOutput()).contains("got ["), heard.constData(), 15000);
        QVERIFY2(heard.contains("got []"), heard.constData());
        QByteArray said;
        // (Its whole wait: the holder may yet put its own socket back.)
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains("Another instance of tavrin holds this profile"),
                                  said.constData(), 60000);
        QVERIFY2(said.contains("belongs to a process of another user (user id 65534)"), said.constData());
    }

    // A data path through a link and ".." names one folder in its text and reaches another: the
    // start is refused with a box that says why (an unload, in an unload's words), and nothing is
    // made at either.
    void aDataPathWithDotsIsRefused_data()
    {
        QTest::addColumn<bool>("unload");
        QTest::newRow("a start") << false;
        QTest::newRow("--unload-agent") << true;
    }
    void aDataPathWithDotsIsRefused()
    {
        QFETCH(bool, unload);
        Session session;
        QTemporaryDir base(QStringLiteral("/tmp/td-XXXXXX"));
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("h/sub/y"))) && QDir().mkpath(base.filePath(QStringLiteral("x"))));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("h/sub/y")), base.filePath(QStringLiteral("x/lnk"))));
        const QStringList before = Listing(base.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString dataHome = base.filePath(QStringLiteral("x/lnk/../share"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        QProcess app;
        // (The unload names the list as the path reads: the one the refused text would stop.)
        StartAsAUser(app,
                     unload ? QStringList{QStringLiteral("--unload-agent"),
                                          dataHome + QStringLiteral("/tavrin/Library/LaunchAgents/com.tavrin.tavrind.plist")}
                            : QStringList{},
                     environment);
        const auto stop = qScopeGuard([&app] { Stop(app); });
        QByteArray said;
        const QByteArray cannot = unload ? "tavrin cannot unload the launch agent" : "tavrin cannot start";
        QTRY_VERIFY2_WITH_TIMEOUT((said += app.readAllStandardError()).contains(cannot), said.constData(), 20000);
        QVERIFY2(said.contains("holds \".\" or \"..\"") && said.contains("XDG_DATA_HOME"), said.constData());
        if (unload) {
            QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 20000);
            QCOMPARE(app.exitCode(), 1);
        }
        QCOMPARE(Listing(base.path()), before);
        QCOMPARE(QDir(session.runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // /tmp out of inodes (any user can fill them): a start of a running profile hands over to it;
    // a start that cannot make its folder, or its lock in a folder it has, never runs unguarded:
    // its box says what is wrong and what to do, and it makes nothing.
    void aStartThatCannotKeepOneInstanceNeverRunsBeside()
    {
        if (::geteuid() != 0)
            QSKIP("a file system of its own, to fill, takes the superuser");
        Session session;
        const QString root = session.runtime.path();
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=4m,nr_inodes=200,mode=0700"), QStringLiteral("tavrin-test"), root})
            != 0)
            QSKIP("a file system cannot be mounted here (a container without the right to)");
        const auto unmount = qScopeGuard([root] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), root}); });
        QTemporaryDir data(QStringLiteral("/tmp/td-XXXXXX"));
        QTemporaryDir other(QStringLiteral("/tmp/td-XXXXXX"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // A profile whose folder in the row was made before /tmp filled up, and one with none.
        const QString ownFolder = OwnRuntime::TakeFolderOf(QDir(other.path()).filePath(QStringLiteral("tavrin/Library")));
        QVERIFY(!ownFolder.isEmpty());
        // Every inode taken.
        int files = 0;
        const auto fill = [&root, &files] {
            for (;; ++files) {
                const int fd = ::open(QFile::encodeName(QDir(root).filePath(QStringLiteral("f%1").arg(files))).constData(),
                                      O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                if (fd < 0)
                    return errno == ENOSPC;
                ::close(fd);
            }
        };
        {
            SingleInstance first(SpecialFolders::Library());
            QVERIFY(first.Claim());
            QSignalSpy asked(&first, &SingleInstance::activationRequested);
            QVERIFY(fill());
            QProcess second;
            StartAsAUser(second, {QStringLiteral("tavrin://open/folder")});
            const auto stop = qScopeGuard([&second] { Stop(second); });
            QVERIFY2(asked.wait(20000), second.readAllStandardError().constData());
            QVERIFY2(second.waitForFinished(20000), second.readAllStandardError().constData());
            QCOMPARE(second.exitCode(), 0);
        }
        // (What the first instance let go of is taken too.)
        QVERIFY(fill());
        for (const QString& profile : {QDir(other.path()).filePath(QStringLiteral("none")), other.path()}) {
            const QStringList before = Listing(root);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), profile);
            QProcess app;
            StartAsAUser(app, {}, environment);
            const auto stop = qScopeGuard([&app] { Stop(app); });
            QByteArray said;
            QTRY_VERIFY2_WITH_TIMEOUT((said += app.readAllStandardError()).contains("tavrin cannot start"), said.constData(), 20000);
            QVERIFY2(said.contains("No space left on device") && said.contains("Free space in"), said.constData());
            // It waits in its box, having made nothing.
            QCOMPARE(app.state(), QProcess::Running);
            QCOMPARE(Listing(root), before);
            QVERIFY(!QFileInfo::exists(QDir(profile).filePath(QStringLiteral("tavrin"))));
        }
    }

    // A lock whose record cannot be written whole (/tmp out of space, with names still to be had)
    // guards nothing: the start refuses, saying why and what to do, and leaves nothing of its own.
    // With room again a start runs, and a record cut under it is written whole again.
    void aGuardIsWholeOrItIsNone()
    {
        if (::geteuid() != 0)
            QSKIP("a file system of its own, to fill, takes the superuser");
        Session session;
        const QString root = session.runtime.path();
        FullTmpfs full(root, 256);
        if (!full.ok())
            QSKIP(qPrintable(full.why()));
        QTemporaryDir profile;
        QVERIFY(full.Fill());
        const QStringList before = Listing(root);
        {
            SingleInstance instance(profile.path());
            QVERIFY(!instance.Claim());
            QVERIFY2(instance.Refusal().contains(QStringLiteral("its record cannot be written: No space left on device"))
                         && instance.Refusal().contains(QStringLiteral("Free space in")),
                     qPrintable(instance.Refusal()));
        }
        QCOMPARE(Listing(root), before);

        QVERIFY(full.Free());
        SingleInstance instance(profile.path());
        QVERIFY(instance.Claim());
        const auto record = [&instance] { return TestFiles::Read(instance.LockPath()); };
        const QByteArray whole = record();
        QVERIFY2(whole.count('\n') >= 4, whole.constData());
        QCOMPARE(::truncate(QFile::encodeName(instance.LockPath()).constData(), 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(record(), whole, 10000);
    }

    // What a start that does not run made of the row goes with it: the row's base and the user's
    // turn where it made them, and its profile's folder; what an instance kept goes when it ends,
    // and what a killed one left goes at the next start.
    void aStartThatDoesNotRunLeavesNothing()
    {
        Session session;
        const QString root = session.runtime.path();
        QTemporaryDir profile;
        {
            SingleInstance first(profile.path());
            QVERIFY(first.Claim());
            QVERIFY(QFileInfo::exists(first.LockPath()));
            // A start of the same profile hands over to the first.
            QProcess second;
            QSignalSpy asked(&first, &SingleInstance::activationRequested);
            StartFirstInstance(second, profile.path());
            QVERIFY2(asked.wait(20000), second.readAllStandardError().constData());
            QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
            QCOMPARE(second.exitCode(), 0);
        }
        // The first ended: its folder, the base and the turn it made are gone.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        QTemporaryDir other;
        QProcess killed;
        StartFirstInstance(killed, other.path());
        const QByteArray said = ReadUntil(killed, &QProcess::readAllStandardOutput, "ready\n");
        QVERIFY2(said.contains("ready\n"), said.constData());
        const QString left = QFileInfo(QString::fromLocal8Bit(said.mid(7, said.indexOf('\n') - 7))).path();
        QVERIFY2(RuntimeFolder::IsPrivate(left), qPrintable(left));
        Stop(killed);
        // A killed keeper's record and free lock go too, and so does a lock a start killed at its
        // end set aside; a folder whose lock is held stays.
        const QString base = QFileInfo(left).path();
        const QString keepers = QDir(base).filePath(QStringLiteral("tavrin-00000000000000aa"));
        const QString held = QDir(base).filePath(QStringLiteral("tavrin-00000000000000bb"));
        const QString empty = QDir(base).filePath(QStringLiteral("tavrin-00000000000000cc"));
        const QString aside = QDir(base).filePath(QStringLiteral("tavrin-00000000000000dd"));
        QVERIFY(::mkdir(QFile::encodeName(empty).constData(), 0700) == 0);
        QVERIFY(::mkdir(QFile::encodeName(aside).constData(), 0700) == 0);
        QVERIFY(TestFiles::Write(QDir(aside).filePath(QStringLiteral("instance.lock.gone-1-2-1")), "1\n"));
        for (const QString& folder : {keepers, held}) {
            QVERIFY(::mkdir(QFile::encodeName(folder).constData(), 0700) == 0);
            QVERIFY(TestFiles::Write(QDir(folder).filePath(QStringLiteral("agent.pid")), "1\n"));
            QVERIFY(TestFiles::Write(QDir(folder).filePath(QStringLiteral("agent.pid.lock")), "1\n"));
        }
        const int lock = ::open(QFile::encodeName(QDir(held).filePath(QStringLiteral("agent.pid.lock"))).constData(), O_RDONLY | O_CLOEXEC);
        const auto release = qScopeGuard([lock] { ::close(lock); });
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        SingleInstance next(profile.path());
        QVERIFY(next.Claim());
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(!QFileInfo::exists(keepers));
        QVERIFY(!QFileInfo::exists(empty));
        QVERIFY(!QFileInfo::exists(aside));
        QCOMPARE(QDir(held).entryList(QDir::Files), (QStringList{QStringLiteral("agent.pid"), QStringLiteral("agent.pid.lock")}));
    }

    // A process of another user that reaches the instance's socket (its mode is no guard once
    // another name of it is in a folder others can enter) is not heard: the instance takes no
    // arguments from it and does not come forward.
    void anInstanceHearsNothingFromAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start a process of another user");
        Session session;
        QTemporaryDir profile;
        SingleInstance first(profile.path());
        QVERIFY(first.Claim());
        // On the runtime folder's file system, whatever the session's temporary folder.
        QTemporaryDir shared(QStringLiteral("/tmp/tsh-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0711), 0);
        const QString reachable = shared.filePath(QStringLiteral("instance.sock"));
        QCOMPARE(::link(QFile::encodeName(first.SocketPath()).constData(), QFile::encodeName(reachable).constData()), 0);
        QCOMPARE(::chmod(QFile::encodeName(reachable).constData(), 0777), 0);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << QStringList{QStringLiteral("tavrin://signin?token=planted")};

        QProcess other;
        StartAsAnotherUser(other,
                           QStringLiteral("import socket, sys\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.connect(sys.argv[1])\n"
                                          "print('connected', flush=True)\n"
                                          "got = b''\n"
                                          "try:\n"
                                          "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
                                          "    s.settimeout(10)\n"
                                          "    while len(got) < 2:\n"
                                          "        d = s.recv(16)\n"
                                          "        if not d: break\n"
                                          "        got += d\n"
                                          "except OSError: pass\n"
                                          "print('answer [%s]' % got.decode(errors='replace'), flush=True)\n"),
                           {reachable, QString::fromLatin1(message.toHex())});
        const auto stopOther = qScopeGuard([&other] { Stop(other); });
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 15000);
        const QByteArray heard = other.readAllStandardOutput() + other.readAllStandardError();
        QVERIFY2(heard.contains("connected") && heard.contains("answer []"), heard.constData());
        QCOMPARE(asked.count(), 0);
    }

};

// Run with --meet, it says "waiting", reads a socket's path, says the meeting word there as an
// instance does, and tells the answer. Run with --first-instance PROFILE [ARGUMENTS...], this
// program is an instance of its own for the tests above, claiming the profile as the application does: it says where it listens and "ready"
// once it holds the profile, "asked" with the arguments of each hand-over, and "superseded" when
// it hands over to an earlier instance and ends (0); a start that hands over ends with 0, one
// refused with 1, its refusal on its error output.
int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--first-instance") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]));
        QStringList given;
        for (int i = 3; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        if (!instance.Claim(given)) {
            if (instance.Refusal().isEmpty()) {
                std::printf("handed over\n");
                return 0;
            }
            std::fprintf(stderr, "refused: %s\n", qPrintable(instance.Refusal()));
            return 1;
        }
        QObject::connect(&instance, &SingleInstance::activationRequested, &app, [](const QStringList& arguments) {
            std::printf("asked %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
            std::fflush(stdout);
        });
        QObject::connect(&instance, &SingleInstance::superseded, &app, [] {
            std::printf("superseded\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        std::printf("socket %s\nready\n", qPrintable(instance.SocketPath()));
        std::fflush(stdout);
        return app.exec();
    }
    if (argc == 2 && qstrcmp(argv[1], "--meet") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("waiting\n");
        std::fflush(stdout);
        char at[4096];
        if (!std::fgets(at, sizeof at, stdin))
            return 1;
        QLocalSocket socket;
        socket.connectToServer(QString::fromLocal8Bit(at).trimmed());
        QByteArray answer;
        if (socket.waitForConnected(10000)) {
            socket.write(tavrin::platform::InstanceChannel::MeetMessage());
            while (socket.waitForReadyRead(10000))
                answer += socket.readAll();
        }
        std::printf("answer [%s]\n", answer.constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
