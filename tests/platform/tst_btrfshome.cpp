// A home on btrfs, where stat gives a file the device of its subvolume and the kernel's list of
// locks the filesystem's: the keeper is still seen and stopped, and the instance lock still
// proves its holder; a snapshot of the profile, which keeps every inode number under the same
// mount, is another profile. The test mounts a btrfs image of its own, in a mount namespace of its own.

#include "single/InstanceLock.h"
#include "single/KeeperProcesses.h"
#include "single/LaunchAgentLoader.h"
#include "single/LockHolders.h"
#include "platform/OutsideText.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/InstanceStarts.h"
#include "support/OwnRuntime.h"
#include "support/FakeDaemon.h"
#include "support/KeeperFacts.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using tavrin::platform::InstanceLock;
using tavrin::platform::KeeperProcesses;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::LockHolders;
using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2: %3").arg(program, arguments.join(QLatin1Char(' ')),
                                              QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return {};
}

} // namespace

class TestBtrfsHome : public QObject {
    Q_OBJECT

    // Short, whatever the session's temporary folder: the homes made on it hold the runtime folder
    // too, where a socket's path must fit.
    QTemporaryDir mFolder{QStringLiteral("/tmp/tbh-XXXXXX")};
    QString mMounted;
    // The row of private folders that keeps our programs single, on it too.
    std::optional<OwnRuntime> mRow;

    static QString AppProgram() { return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")); }

    static QString Btrfs()
    {
        return QStandardPaths::findExecutable(QStringLiteral("btrfs"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin")});
    }

    // The profile of the home at path is the one this process and what it starts use.
    static void UseHome(const QString& path)
    {
        const QDir root(path);
        qputenv("HOME", QFile::encodeName(path));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral(".local/share"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral(".config"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral(".cache"))));
    }

private slots:
    void initTestCase()
    {
        // (As the superuser, what it mounts stays in the program's own mount namespace: tests/program.)
        if (::geteuid() != 0)
            QSKIP("mounting a filesystem needs root");
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString btrfs = Btrfs();
        if (mkfs.isEmpty() || btrfs.isEmpty())
            QSKIP("no btrfs-progs here to make a btrfs filesystem");
        const QString image = mFolder.filePath(QStringLiteral("btrfs.img"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(200 * 1024 * 1024));
        file.close();
        QString failed = run(mkfs, {QStringLiteral("-q"), image});
        if (!failed.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no btrfs filesystem can be made: ") + failed));
        const QString mountPoint = mFolder.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mountPoint));
        failed = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
        if (!failed.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the btrfs image cannot be mounted (no loop device?): ") + failed));
        mMounted = mountPoint;
        // Homes live on a subvolume, as distributions lay them out.
        const QString homes = QDir(mountPoint).filePath(QStringLiteral("home"));
        failed = run(btrfs, {QStringLiteral("subvolume"), QStringLiteral("create"), homes});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(::chmod(QFile::encodeName(homes).constData(), 01777), 0);
        // Every TestHome is made there, and the row of private folders that keeps our programs single.
        qputenv("TMPDIR", QFile::encodeName(homes));
        const QString runtime = QDir(mountPoint).filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 01777), 0);
        mRow.emplace(runtime);
    }

    void cleanupTestCase()
    {
        qunsetenv("TMPDIR");
        mRow.reset();
        if (!mMounted.isEmpty())
            run(QStringLiteral("umount"), {mMounted});
    }

    // The keeper of an agent in a home there is seen running, with its program; a second load
    // starts nothing; the application's --unload-agent stops both and says so by its exit code.
    void theKeeperIsSeenAndStopped()
    {
        TestHome home;
        struct statfs filesystem {};
        QCOMPARE(::statfs(QFile::encodeName(home.path()).constData(), &filesystem), 0);
        QCOMPARE(filesystem.f_type, decltype(filesystem.f_type)(BTRFS_SUPER_MAGIC));
        TestAgent::Options options;
        options.label = QStringLiteral("com.example.btrfs");
        options.program = QDir(home.path()).filePath(QStringLiteral("tavrind"));
        // The row of private folders is on the btrfs filesystem too.
        options.ownRuntime = false;
        FakeDaemon::Write(options.program, QStringLiteral("tavrind v1.0.0"));
        const TestAgent agent(home.path(), options);
        const QString& label = agent.label;
        const QString& plist = agent.plist;
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(plist); });

        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        qint64 daemon = 0;
        QTRY_VERIFY((daemon = LaunchAgentLoader::ProgramPid(label)) > 0);
        const qint64 keeper = LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0 && keeper != daemon);
        QCOMPARE(LaunchAgentLoader::Load(plist), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(label), keeper);
        QCOMPARE(LaunchAgentLoader::ProgramPid(label), daemon);

        QProcess app;
        app.start(AppProgram(), {QStringLiteral("--unload-agent"), plist});
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(!TestProcesses::IsAlive(keeper), "the keeper still runs");
        QVERIFY2(!TestProcesses::IsAlive(daemon), "the daemon still runs");
        QCOMPARE(LaunchAgentLoader::RunningPid(label), qint64(0));
    }

    // The profile in a subvolume, its keeper and daemon running; a snapshot of the subvolume (the
    // same mount, every inode number kept) is another profile: no finder of the snapshot's names
    // the original's keeper, an unload there stops nothing of it, and a load there (writable) runs
    // a keeper of its own beside it, each found by its own profile alone.
    void aSnapshotsKeeperIsAnotherProfiles_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable snapshot") << false;
        QTest::newRow("read-only snapshot") << true;
    }

    void aSnapshotsKeeperIsAnotherProfiles()
    {
        QFETCH(bool, readOnly);
        const QString volume = QDir(mMounted).filePath(QStringLiteral("vol-%1").arg(readOnly));
        const QString snapshot = QDir(mMounted).filePath(QStringLiteral("snap-%1").arg(readOnly));
        QString failed = run(Btrfs(), {QStringLiteral("subvolume"), QStringLiteral("create"), volume});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QByteArray homes = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(volume));
        TestHome home;
        qputenv("TMPDIR", homes);
        TestAgent::Options options;
        options.label = QStringLiteral("com.example.snapshot");
        options.ownRuntime = false;
        const TestAgent agent(home.path(), options);
        const QString label = agent.label;
        const auto unload = qScopeGuard([&] {
            UseHome(home.path());
            LaunchAgentLoader::Unload(agent.plist);
        });
        QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
        qint64 daemon = 0;
        QTRY_VERIFY_WITH_TIMEOUT((daemon = LaunchAgentLoader::ProgramPid(label)) > 0, 15000);
        const qint64 keeper = LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0);

        QStringList take{QStringLiteral("subvolume"), QStringLiteral("snapshot")};
        if (readOnly)
            take << QStringLiteral("-r");
        failed = run(Btrfs(), take << volume << snapshot);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString copy = QDir(snapshot).filePath(QFileInfo(home.path()).fileName());
        UseHome(copy);
        const QString support = QDir(SpecialFolders::ApplicationSupport()).filePath(label);
        QVERIFY(QFileInfo(support).isDir());
        QVERIFY(support != agent.support);
        QVERIFY(LaunchAgentLoader::PidFilePath(label) != agent.pidFile);
        QCOMPARE(KeeperProcesses::OfAgent(label, support, LaunchAgentLoader::PidFilePath(label)).size(), 0);
        QCOMPARE(KeeperProcesses::OfAgent(label, support, QString()).size(), 0);
        QCOMPARE(LaunchAgentLoader::RunningPid(label), qint64(0));

        const QString list = QDir(copy).filePath(QDir(home.path()).relativeFilePath(agent.plist));
        const auto [code, said] = KeeperFacts::UnloadAgent(list);
        QVERIFY2(code == 0, qPrintable(said));
        QVERIFY2(TestProcesses::IsAlive(keeper), "the unload of the snapshot stopped the original's keeper");
        QVERIFY2(TestProcesses::IsAlive(daemon), "the unload of the snapshot stopped the original's daemon");

        if (!readOnly) {
            // Its own list, naming its own program and home.
            options.program = QDir(copy).filePath(QStringLiteral("stays"));
            const TestAgent copied(copy, options);
            QCOMPARE(copied.support, support);
            const auto unloadCopy = qScopeGuard([&] {
                UseHome(copy);
                LaunchAgentLoader::Unload(copied.plist);
            });
            QCOMPARE(LaunchAgentLoader::Load(copied.plist), 0);
            qint64 copiedDaemon = 0;
            QTRY_VERIFY_WITH_TIMEOUT((copiedDaemon = LaunchAgentLoader::ProgramPid(label)) > 0 && copiedDaemon != daemon, 15000);
            const qint64 copiedKeeper = LaunchAgentLoader::RunningPid(label);
            QVERIFY(copiedKeeper > 0 && copiedKeeper != keeper);
            const QList<KeeperProcesses::Keeper> copies = KeeperProcesses::OfAgent(label, support, QString());
            QCOMPARE(copies.size(), 1);
            QCOMPARE(copies.first().pid, copiedKeeper);
            UseHome(home.path());
            const QList<KeeperProcesses::Keeper> originals = KeeperProcesses::OfAgent(label, agent.support, QString());
            QCOMPARE(originals.size(), 1);
            QCOMPARE(originals.first().pid, keeper);
            UseHome(copy);
            QCOMPARE(LaunchAgentLoader::Unload(copied.plist), 0);
            QVERIFY(!TestProcesses::IsAlive(copiedKeeper));
            QVERIFY(TestProcesses::IsAlive(keeper));
            QVERIFY(TestProcesses::IsAlive(daemon));
        }
        UseHome(home.path());
    }

    // The instance lock there names its holder through the holder's descriptors. A later start
    // of the real application that cannot reach the holder (its socket gone), and finds the
    // lock's mode taken away, gives it back, still finds the holder, and names it by its record:
    // it says so in its one box, and the lock stays the holder's.
    void theInstanceLockKeepsItsHolder()
    {
        TestHome home;
        // A holder that keeps no names at their place (a running instance puts its socket back):
        // its socket is gone for good.
        const QString claim = InstanceStarts::ClaimOf(SpecialFolders::Library());
        QVERIFY(!claim.isEmpty());
        const QByteArray lockName = QFile::encodeName(claim);
        InstanceLock first(QFile::decodeName(lockName));
        QCOMPARE(first.Take(), InstanceLock::Outcome::Taken);
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);
        // Its descriptors lead to the file as stat gives it, whatever device the kernel's list of
        // locks would name the subvolume's files by.
        QCOMPARE(LockHolders::Of(lockName, before).holders, QList<qint64>{QCoreApplication::applicationPid()});
        QCOMPARE(::chmod(lockName.constData(), 0), 0);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral("setpriv"), {QStringLiteral("--inh-caps=-all"),
                                                 QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), AppProgram(),
                                                 QStringLiteral("tavrin://open")});
        const auto stop = qScopeGuard([&second] {
            second.kill();
            second.waitForFinished();
        });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        // Named by what its record says, as outside text.
        const QByteArray holder = "something holds this profile (process "
                                  + QByteArray::number(QCoreApplication::applicationPid()) + " of "
                                  + tavrin::OutsideText::Line(QFileInfo(QCoreApplication::applicationFilePath()).fileName()).toUtf8()
                                  + " on " + tavrin::OutsideText::Line(QSysInfo::machineHostName()).toUtf8() + ")";
        QByteArray said;
        // (A holder whose socket is gone says nothing: the start waits its whole while.)
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.readAllStandardError()).contains(holder), said.constData(), 60000);
        QCOMPARE(second.state(), QProcess::Running);
        struct stat after {};
        QCOMPARE(::stat(lockName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }
};

QTEST_GUILESS_MAIN(TestBtrfsHome)

#include "tst_btrfshome.moc"
