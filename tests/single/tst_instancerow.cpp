// The instance's folders in the user's row of private folders in /tmp: what a crash, a cleaner or
// another user left or put there is taken over, passed over or refused, never followed; a start that
// cannot keep one instance (/tmp full, a path that names another folder) says why and never runs
// beside one; and a start that does not run leaves nothing.

#include "platform/SpecialFolders.h"
#include "single/LaunchAgentLoader.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "support/FullTmpfs.h"
#include "support/InstanceSession.h"
#include "support/InstanceStarts.h"
#include "support/OwnRuntime.h"
#include "support/RunningProfile.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>

using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestInstanceRow : public QObject {
    Q_OBJECT

private slots:
    // The profile's folder in the runtime folder removed while the instance runs (a cleaner): its
    // lock and socket come back, the lock's record as it was (it never grows), and a later start
    // hands over to it. A start while the running one is stopped, its
    // folder gone, finds the profile claimed all the same: it waits, and hands over once the
    // running one goes on. Should a start take the profile in the gap (the whole row gone, with
    // the claims, the running one stopped meanwhile), the two meet once the running one goes on,
    // and the later ends with 0, also from within a box of its own; the running one keeps the
    // profile.
    void aRemovedRuntimeFolderIsTakenAgain_data()
    {
        QTest::addColumn<QString>("race");
        QTest::newRow("no start in the gap") << QString();
        QTest::newRow("the whole row's folder, no start in the gap") << QStringLiteral("row");
        QTest::newRow("a start of this program while it is stopped") << QStringLiteral("waits");
        QTest::newRow("a start of this program in the gap") << QStringLiteral("instance");
        QTest::newRow("a start of the application in the gap, in its box") << QStringLiteral("application");
    }

    void aRemovedRuntimeFolderIsTakenAgain()
    {
        QFETCH(QString, race);
        RunningProfile profile;
        const QString& lockPath = profile.claim;
        QProcess& first = profile.first;
        if (race == QLatin1String("application")) {
            InstanceStarts::StartApp(first, {});
            QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(first.processId(), lockPath), 60000);
        } else {
            QVERIFY2(profile.Start(), first.readAllStandardError().constData());
        }
        const QByteArray record = TestFiles::Read(lockPath);
        const bool row = race == QLatin1String("row");
        const bool gap = race == QLatin1String("instance") || race == QLatin1String("application");
        if (!race.isEmpty() && !row)
            QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        // The row's base with all in it, or what the instance keeps there (while it is stopped, only
        // its socket: its claim names it all the same).
        if (row || gap) {
            QVERIFY(QDir(QFileInfo(lockPath).path()).removeRecursively());
        } else {
            QVERIFY(QFile::remove(InstanceStarts::SocketNamedBy(lockPath)));
            if (race.isEmpty())
                QVERIFY(QFile::remove(lockPath));
        }

        QProcess second;
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        if (race.isEmpty() || row) {
            QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(first.processId(), lockPath), 60000);
            QCOMPARE(TestFiles::Read(lockPath), record);
            InstanceStarts::StartFirstInstance(second, profile.library, {QStringLiteral("tavrin://open/folder")});
            QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
            QCOMPARE(second.exitCode(), 0);
            const QByteArray said = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
            QVERIFY2(said.contains("asked tavrin://open/folder\n"), said.constData());
            return;
        }
        if (race == QLatin1String("waits")) {
            InstanceStarts::StartFirstInstance(second, profile.library, {QStringLiteral("tavrin://open/folder")});
            const QByteArray waits = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardError, "while it waits");
            QVERIFY2(waits.contains("while it waits"), waits.constData());
            QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
            QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
            QCOMPARE(second.exitCode(), 0);
            const QByteArray said = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
            QVERIFY2(said.contains("asked tavrin://open/folder\n"), said.constData());
            return;
        }
        // (The application opens a link it is given in a box of its own.)
        if (race == QLatin1String("application"))
            InstanceStarts::StartApp(second, {QStringLiteral("tavrin://in/its/box")});
        else
            InstanceStarts::StartFirstInstance(second, profile.library);
        // Nothing it can see names a live instance: it takes the profile (and, as the
        // application, shows its box).
        QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(second.processId(), lockPath) || second.state() == QProcess::NotRunning, 60000);
        QVERIFY2(second.state() == QProcess::Running, second.readAllStandardError().constData());
        QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(first.processId(), lockPath), 60000);
        QCOMPARE(first.state(), QProcess::Running);
    }

    // The private folder of ours in the temporary folder that holds the claims removed while the
    // instance runs (a cleaner), and something else put at its name (a link to a folder, another
    // user's folder): the instance takes its claims and listens again only in a folder that
    // passes the check a start makes, never in what stands at the name, and a later start reaches
    // it there.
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
        const QString folder = QFileInfo(before).path();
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

        QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(QCoreApplication::applicationPid(), first.ClaimPaths().first()), 60000);
        const QString now = first.SocketPath();
        QCOMPARE(QFileInfo(now).path(), QFileInfo(first.ClaimPaths().first()).path());
        QCOMPARE(InstanceStarts::ClaimOf(SpecialFolders::Library()), first.ClaimPaths().first());
        QVERIFY(RuntimeFolder::IsPrivate(QFileInfo(now).path()));
        QCOMPARE(now == before, planted.isEmpty());
        // Nothing of ours in what was put there.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());
        if (planted == QLatin1String("foreign"))
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitCode(), 0);
        if (planted == QLatin1String("foreign"))
            ::chown(QFile::encodeName(folder).constData(), ::getuid(), ::getgid());
    }

    // Where the profile's folder of ours for its keepers is no longer private (its mode changed
    // under it, or it is another user's), no lock is kept there: a keeper is not started, with a
    // word that names the folder and what mends it (for a folder of the user's own, what the user
    // can do), rather than run unguarded.
    void aFolderNoLongerPrivateIsNamed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("words");
        QTest::newRow("the user's own, opened to others") << 0755 << false << QStringLiteral("is this user's, but its mode is 0755, and tavrin keeps its locks only in a folder of mode 0700. Mend it with: chmod 700 %1,");
        QTest::newRow("the user's own, closed to the user") << 0500 << false << QStringLiteral("is this user's, but its mode is 0500, and tavrin keeps its locks only in a folder of mode 0700. Mend it with: chmod 700 %1,");
        QTest::newRow("another user's") << 0700 << true << QStringLiteral("is not a private folder of this user's. Ask the administrator to remove it");
    }
    void aFolderNoLongerPrivateIsNamed()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreign);
        QFETCH(QString, words);
        if (foreign && ::geteuid() != 0)
            QSKIP("only the superuser can give a folder to another user");
        InstanceSession session;
        const QString folder = OwnRuntime::TakeFolderOf(SpecialFolders::Library());
        QVERIFY(!folder.isEmpty());
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        if (foreign)
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        const auto restore = qScopeGuard([&folder] {
            ::chown(QFile::encodeName(folder).constData(), ::getuid(), ::getgid());
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        });
        const QString refusal = LaunchAgentLoader::TakeStateFolder();
        QVERIFY2(refusal.startsWith(QStringLiteral("tavrin cannot start: the folder %1 ").arg(folder) + words.arg(folder)), qPrintable(refusal));
    }

    // What a crash or a full disk leaves in the claim (nothing, a torn record, a holder that has
    // ended or whose number another program now has) is taken over at once: this start is the
    // first and listens; the socket the ended holder left goes.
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
        InstanceSession session;
        QTemporaryDir profile;
        const QString lockPath = InstanceStarts::ClaimOf(profile.path());
        const QByteArray leftName = "instance-0123456789abcdef.sock";
        const auto recordOf = [&](qint64 pid) { return InstanceStarts::ClaimRecord(pid, "tavrin", leftName, profile.path()); };
        QProcess other;
        QByteArray record;
        if (left == QLatin1String("torn")) {
            record = "12";
        } else if (left == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            record = recordOf(QCoreApplication::applicationPid());
        } else if (left == QLatin1String("ended")) {
            other.start(QStringLiteral("true"), {});
            QVERIFY(other.waitForFinished());
            record = recordOf(other.processId());
        } else if (left == QLatin1String("other program")) {
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(other.waitForStarted());
            record = recordOf(other.processId());
        }
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(record);
        lock.close();
        if (left == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(lockPath, {}));

        // The socket it names, left where the ended holder listened: nobody listens there.
        const QString leftSocket = QDir(QFileInfo(lockPath).path()).filePath(QString::fromLatin1(leftName));
        {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(leftSocket);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }

        SingleInstance next(profile.path());
        // True: not the wait for a first instance that is not there (asking another ends in false).
        QVERIFY(next.Claim());
        QVERIFY(!QFileInfo::exists(leftSocket));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        QLocalSocket reach;
        reach.connectToServer(next.SocketPath());
        QVERIFY(reach.waitForConnected(60000));
        other.kill();
        other.waitForFinished();
    }

    // Whatever a crash or a stray program left at the lock's name
    // inside the profile's folder, which is ours, is taken away and never followed: this start holds the
    // lock at once, and a second start hands over to it rather than run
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
        InstanceSession session;
        QTemporaryDir elsewhere;
        const QString profile = SpecialFolders::Library();
        const QString lockPath = InstanceStarts::ClaimOf(profile);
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
            const QStringList aside = folder.entryList({QFileInfo(lockPath).fileName() + QStringLiteral(".left-*")}, QDir::Dirs);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(TestFiles::Read(folder.filePath(aside.first() + QStringLiteral("/inside"))), kept);
        }

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(HangGuard::Ms()));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QDir(SpecialFolders::ApplicationSupport()).exists(QStringLiteral("com.tavrin.tavrind")));
    }

    // The lock and the socket go to the first folder of the row in /tmp that is ours alone. A
    // folder planted under a name of the row (by another user, open to all, or a link) is passed
    // over, never used; a later start still reaches the first, and nothing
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
            InstanceStarts::StartApp(app, {});
            const auto stop = qScopeGuard([&app] { InstanceStarts::Stop(app); });
            const QByteArray said = InstanceStarts::ReadUntil(app, &QProcess::readAllStandardError, "then start tavrin again");
            QVERIFY2(said.contains(QFile::encodeName(fallback) + " and the 7 names after it"), said.constData());
            QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
            nothingIn();
            return;
        }
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString folder = QFileInfo(first.SocketPath()).path();
        QVERIFY2(!plantedFolders.contains(folder), qPrintable(folder));
        QVERIFY(RuntimeFolder::IsPrivate(folder));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY(asked.wait(HangGuard::Ms()));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitCode(), 0);
        nothingIn();

        // What was planted goes (its owner gave it up): a later start still meets the instance
        // where it runs, and makes nothing at the name set free.
        for (const QString& plantedFolder : plantedFolders)
            QVERIFY(QFileInfo(plantedFolder).isSymLink() ? QFile::remove(plantedFolder) : QDir(plantedFolder).removeRecursively());
        QProcess third;
        InstanceStarts::StartOwn(third, {QStringLiteral("tavrin://open/again")});
        QVERIFY2(third.waitForStarted(), qPrintable(third.errorString()));
        QVERIFY(asked.wait(HangGuard::Ms()));
        QTRY_VERIFY_WITH_TIMEOUT(third.state() == QProcess::NotRunning, 60000);
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(fallback));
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
        InstanceSession session;
        QTemporaryDir base(QStringLiteral("/tmp/td-XXXXXX"));
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("h/sub/y"))) && QDir().mkpath(base.filePath(QStringLiteral("x"))));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("h/sub/y")), base.filePath(QStringLiteral("x/lnk"))));
        const QStringList before = InstanceStarts::Listing(base.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString dataHome = base.filePath(QStringLiteral("x/lnk/../share"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        QProcess app;
        // (The unload names the list as the path reads: the one the refused text would stop.)
        InstanceStarts::StartAsAUser(app,
                     unload ? QStringList{QStringLiteral("--unload-agent"),
                                          dataHome + QStringLiteral("/tavrin/Library/LaunchAgents/com.tavrin.tavrind.plist")}
                            : QStringList{},
                     environment);
        const auto stop = qScopeGuard([&app] { InstanceStarts::Stop(app); });
        QByteArray said;
        const QByteArray cannot = unload ? "tavrin cannot unload the launch agent" : "tavrin cannot start";
        QTRY_VERIFY2_WITH_TIMEOUT((said += app.readAllStandardError()).contains(cannot), said.constData(), 60000);
        QVERIFY2(said.contains("holds \".\" or \"..\"") && said.contains("XDG_DATA_HOME"), said.constData());
        if (unload) {
            QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 60000);
            QCOMPARE(app.exitCode(), 1);
        }
        QCOMPARE(InstanceStarts::Listing(base.path()), before);
        QCOMPARE(QDir(session.runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // /tmp out of inodes (any user can fill them): a start of a running profile hands over to it;
    // a start that cannot make its claim never runs unguarded:
    // its box says what is wrong and what to do, and it makes nothing.
    void aStartThatCannotKeepOneInstanceNeverRunsBeside()
    {
        if (::geteuid() != 0)
            QSKIP("a file system of its own, to fill, takes the superuser");
        InstanceSession session;
        const QString root = session.runtime.path();
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=4m,nr_inodes=200,mode=0700"), QStringLiteral("tavrin-test"), root})
            != 0)
            QSKIP("a file system cannot be mounted here (a container without the right to)");
        const auto unmount = qScopeGuard([root] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), root}); });
        QTemporaryDir data(QStringLiteral("/tmp/td-XXXXXX"));
        QTemporaryDir other(QStringLiteral("/tmp/td-XXXXXX"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // (A profile not made, and one whose folder is there.)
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
            InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/folder")});
            const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
            QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
            // (Its end may be seen while the hand-over is waited for.)
            QTRY_VERIFY2_WITH_TIMEOUT(second.state() == QProcess::NotRunning, second.readAllStandardError().constData(), 60000);
            QCOMPARE(second.exitCode(), 0);
        }
        // (What the first instance let go of is taken too.)
        QVERIFY(fill());
        for (const QString& profile : {QDir(other.path()).filePath(QStringLiteral("none")), other.path()}) {
            const QStringList before = InstanceStarts::Listing(root);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), profile);
            QProcess app;
            InstanceStarts::StartAsAUser(app, {}, environment);
            const auto stop = qScopeGuard([&app] { InstanceStarts::Stop(app); });
            QByteArray said;
            QTRY_VERIFY2_WITH_TIMEOUT((said += app.readAllStandardError()).contains("tavrin cannot start"), said.constData(), 60000);
            QVERIFY2(said.contains("No space left on device") && said.contains("Free space in"), said.constData());
            // It waits in its box, having made nothing.
            QCOMPARE(app.state(), QProcess::Running);
            QCOMPARE(InstanceStarts::Listing(root), before);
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
        InstanceSession session;
        const QString root = session.runtime.path();
        FullTmpfs full(root, 256);
        if (!full.ok())
            QSKIP(qPrintable(full.why()));
        QTemporaryDir profile;
        QVERIFY(full.Fill());
        const QStringList before = InstanceStarts::Listing(root);
        {
            SingleInstance instance(profile.path());
            QVERIFY(!instance.Claim());
            QVERIFY2(instance.Refusal().contains(QStringLiteral("its record cannot be written: No space left on device"))
                         && instance.Refusal().contains(QStringLiteral("Free space in")),
                     qPrintable(instance.Refusal()));
        }
        QCOMPARE(InstanceStarts::Listing(root), before);

        QVERIFY(full.Free());
        SingleInstance instance(profile.path());
        QVERIFY(instance.Claim());
        // The claim's record says who holds it and where it listens.
        const QString claim = instance.ClaimPaths().first();
        const QByteArray whole = TestFiles::Read(claim);
        QVERIFY2(whole.count('\n') == 4, whole.constData());
        QCOMPARE(::truncate(QFile::encodeName(claim).constData(), 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::Read(claim), whole, 60000);
    }

    // What a start that does not run made of the row goes with it: the row's base where it made
    // it; what an instance kept goes when it ends, and what a killed one left goes at the next start.
    void aStartThatDoesNotRunLeavesNothing()
    {
        InstanceSession session;
        const QString root = session.runtime.path();
        QTemporaryDir profile;
        {
            SingleInstance first(profile.path());
            QVERIFY(first.Claim());
            QVERIFY(QFileInfo::exists(first.ClaimPaths().first()));
            // A start of the same profile hands over to the first.
            QProcess second;
            QSignalSpy asked(&first, &SingleInstance::activationRequested);
            InstanceStarts::StartFirstInstance(second, profile.path());
            QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
            QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 60000);
            QCOMPARE(second.exitCode(), 0);
        }
        // The first ended: its claim, its socket and the base it made are gone.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        QTemporaryDir other;
        QProcess killed;
        InstanceStarts::StartFirstInstance(killed, other.path());
        const QByteArray said = InstanceStarts::ReadUntil(killed, &QProcess::readAllStandardOutput, "ready\n");
        QVERIFY2(said.contains("ready\n"), said.constData());
        const QString left = QString::fromLocal8Bit(said.mid(7, said.indexOf('\n') - 7));
        const QString leftClaim = InstanceStarts::ClaimOf(other.path());
        QVERIFY(QFileInfo::exists(left) && QFileInfo::exists(leftClaim));
        InstanceStarts::Stop(killed);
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
        QVERIFY(!QFileInfo::exists(leftClaim));
        QVERIFY(!QFileInfo::exists(keepers));
        QVERIFY(!QFileInfo::exists(empty));
        QVERIFY(!QFileInfo::exists(aside));
        QCOMPARE(QDir(held).entryList(QDir::Files), (QStringList{QStringLiteral("agent.pid"), QStringLiteral("agent.pid.lock")}));
    }
};

INSTANCE_TEST_MAIN(TestInstanceRow)
#include "tst_instancerow.moc"
