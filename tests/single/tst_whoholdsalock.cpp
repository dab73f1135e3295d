// Who holds the application's and the keeper's lock, as the real application's start and the real
// keeper judge it: by who ran the holder (its real id) and what its own descriptors show (flocks
// only), never by a guess about a process nobody may look into.

#include "platform/AgentPidFile.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/InstanceStarts.h"
#include "support/HidepidChild.h"
#include "support/LeftoverReaper.h"
#include "support/LockingProcess.h"
#include "support/OtherUserReach.h"
#include "support/OwnRuntime.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::SpecialFolders;

namespace {

// The user whose profile it is.
constexpr uid_t kUser = 4242;
const QString kKeeper = QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");
const QString kLabel = QStringLiteral("com.example.kept");

QString appProgram()
{
    return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin"));
}

// Starts program as the user, in a mount namespace whose /proc is mounted hidepid=2 when asked
// (another user's processes, and the user's own that are not dumpable, are then hidden from it).
// The process keeps its number through each step.
void startAsUser(QProcess& process, bool hidepid, const QString& program, const QStringList& arguments)
{
    const QStringList asUser = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kUser),
                                           QStringLiteral("--regid=%1").arg(kUser), QStringLiteral("--clear-groups"), program}
                               + arguments;
    if (!hidepid) {
        process.start(asUser.first(), asUser.mid(1));
        return;
    }
    process.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                                         QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                                         QStringLiteral("mount -t proc -o hidepid=2 proc /proc && exec \"$@\""),
                                                         QStringLiteral("sh")}
                                                 + asUser);
}

// A short program in the system's Python as root, told what to do on its command line; it says
// "ready" and a number once done, and waits for its end.
class Helper {
public:
    Helper(const char* script, const QStringList& arguments)
    {
        mProcess.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    }
    ~Helper()
    {
        mProcess.kill();
        mProcess.waitForFinished();
    }
    // The number it said, 0 when it said it could not.
    qint64 Ready()
    {
        QByteArray said;
        const QDeadlineTimer deadline(30000);
        while (!said.endsWith('\n') && mProcess.waitForReadyRead(int(deadline.remainingTime())))
            said += mProcess.readAllStandardOutput();
        return said.startsWith("ready ") ? said.mid(6).trimmed().toLongLong() : 0;
    }

private:
    QProcess mProcess;
};

// A process of the user's at the given number, which a process that has ended had: the kernel's
// next number set just below it until a new process gets it (numbers taken meanwhile by others
// make it try again). It runs a program of its own, as the user's processes do, so it is dumpable.
constexpr char kAtNumber[] = "import os, sys, time\n"
                             "t, u = int(sys.argv[1]), int(sys.argv[2])\n"
                             "for i in range(5000):\n"
                             "    open('/proc/sys/kernel/ns_last_pid', 'w').write(str(t - 1))\n"
                             "    pid = os.fork()\n"
                             "    if pid == 0:\n"
                             "        if os.getpid() == t:\n"
                             "            os.setgroups([]); os.setresgid(u, u, u); os.setresuid(u, u, u)\n"
                             "            os.close(0); os.execv('/bin/sleep', ['sleep', '300'])\n"
                             "        os._exit(0)\n"
                             "    if pid == t:\n"
                             "        print('ready', pid, flush=True); sys.stdin.read(); os.kill(pid, 9); sys.exit(0)\n"
                             "    os.waitpid(pid, 0)\n"
                             "print('no', flush=True)\n";

// A zombie of the user's: a child that has ended, which its parent (the user's too) never reaps.
constexpr char kZombie[] = "import ctypes, os, sys\n"
                           "u = int(sys.argv[1]); os.setgroups([]); os.setresgid(u, u, u); os.setresuid(u, u, u)\n"
                           "ctypes.CDLL(None).prctl(4, 1, 0, 0, 0)\n"
                           "pid = os.fork()\n"
                           "if pid == 0: os._exit(0)\n"
                           "while open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()[0] != 'Z': pass\n"
                           "print('ready', pid, flush=True)\n"
                           "sys.stdin.read()\n";

// What a start of the application or a keeper did: "opens" (it took a fresh lock and went on),
// "hands over" (to the live instance), "refused: TEXT", "runs" (the keeper runs its program),
// "leaves: TEXT".
struct Outcome {
    QByteArray word;
    QByteArray text;
};

// A KeepAlive agent's program, which says "started" and stays.
struct Agent {
    QString program;
    QString out;
    QString err;
    QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(kLabel + QStringLiteral(".pid"));
    explicit Agent(const QString& home)
        : program(QDir(home).filePath(QStringLiteral("stays")))
        , out(QDir(home).filePath(QStringLiteral("stays.txt")))
        , err(QDir(home).filePath(QStringLiteral("stays-errors.txt")))
    {
        TestFiles::Write(program, "#!/bin/sh\necho started\nexec sleep 60\n", true);
    }
    int starts() const { return int(TestFiles::Read(out).count("started")); }
};

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class TestWhoHoldsALock : public QObject {
    Q_OBJECT

    // The real application started as the user for the profile of the test's home. Its start ends
    // at the first thing it writes after its lock (a file stands where its agents' folder would
    // be), with a word on standard error, having let go of the lock it took; on its way it says
    // what it took (the developers' lines).
    static void startApp(QProcess& app, bool hidepid, const QString& runRoot)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        environment.insert(QLatin1String(tavrin::platform::RuntimeFolder::kRootForTests), runRoot);
        app.setProcessEnvironment(environment);
        startAsUser(app, hidepid, appProgram(), {});
    }

    static Outcome appOutcome(QProcess& app)
    {
        QByteArray said;
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            said += app.readAllStandardError();
            if (said.contains("holds this profile"))
                return {"refused", said};
            if (said.contains("cannot write to its folder")) {
                const bool fresh = said.contains("a fresh lock of this user's alone took its place");
                return {fresh ? "opens" : "opens, but not with a lock of its own", said};
            }
            if (app.state() == QProcess::NotRunning)
                return {app.exitCode() == 0 ? "hands over" : "ends", said + app.readAllStandardError()};
            app.waitForReadyRead(100);
        }
        return {"says nothing", said};
    }

    static void startKeeper(QProcess& keeper, bool hidepid, const QString& home, const Agent& agent)
    {
        startAsUser(keeper, hidepid, kKeeper, {agent.pidFile, agent.out, agent.err, home, QStringLiteral("--"), agent.program});
    }

    static Outcome keeperOutcome(QProcess& keeper, const Agent& agent, int starts)
    {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            // Its program runs, and once the keeper wrote its record, the record names it.
            if (agent.starts() > starts && AgentPidFile::Read(agent.pidFile).pid == keeper.processId())
                return {"runs", {}};
            if (keeper.state() == QProcess::NotRunning)
                return {keeper.exitCode() == 3 ? "leaves" : "ends", TestFiles::Read(agent.err)};
            keeper.waitForFinished(100);
        }
        return {agent.starts() > starts ? "runs, but its record names another" : "does nothing", TestFiles::Read(agent.err)};
    }

private slots:
    // Each holder of the lock, and what the real application's start and the real keeper of the
    // user's make of it. The child a taker of the user's (none of our programs, which hand their
    // locks to nobody) left it to, with a process of the user's that holds nothing beside (one at
    // the ended taker's number, a zombie), keeps nobody out: a fresh lock takes its place. The
    // user's live instance and the superuser's holder keep it, also where hidepid hides the
    // superuser's; so does a process of the user's closed to lookers, a holder that cannot be seen.
    void eachHolderAndWhatAStartMakesOfIt_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("keeper");
        QTest::addColumn<bool>("hidepid");
        QTest::addColumn<QByteArray>("outcome");
        QTest::addColumn<QByteArray>("named");
        struct Case {
            const char* name;
            const char* holder;
            bool hidepid;
            const char* app;
            const char* keeper;
            const char* appNamed;
            const char* keeperNamed;
        };
        const Case cases[] = {
            {"the child its taker left it to", "child", false, "opens", "runs", "", ""},
            {"the child its taker left it to, the taker's number now another process's", "reused", false, "opens", "runs", "", ""},
            {"the child its taker left it to, a zombie of the user's beside it", "zombie", false, "opens", "runs", "", ""},
            {"the user's process closed to lookers", "closed", false, "refused", "leaves", "a holder that cannot be seen",
             "a holder that cannot be seen"},
            {"the user's live instance", "live", false, "hands over", "leaves", "", "another keeper already runs"},
            {"the superuser's", "superuser", false, "refused", "leaves", "of the superuser", "of the superuser"},
            {"the superuser's, under hidepid", "superuser", true, "refused", "leaves", "of the superuser", "of the superuser"},
        };
        for (const Case& one : cases) {
            QTest::addRow("%s, the application's start", one.name)
                << QString::fromLatin1(one.holder) << false << one.hidepid << QByteArray(one.app) << QByteArray(one.appNamed);
            QTest::addRow("%s, the keeper", one.name)
                << QString::fromLatin1(one.holder) << true << one.hidepid << QByteArray(one.keeper) << QByteArray(one.keeperNamed);
        }
    }
    void eachHolderAndWhatAStartMakesOfIt()
    {
        QFETCH(QString, holder);
        QFETCH(bool, keeper);
        QFETCH(bool, hidepid);
        QFETCH(QByteArray, outcome);
        QFETCH(QByteArray, named);
        if (::geteuid() != 0)
            QSKIP("runs processes as the user, another user and the superuser, which only root may");
        TestHome home;
        // The user's live instance leaves its keeper and daemon running, as a Quit does: they go
        // before the home, which the daemon would otherwise write again as the user's.
        const auto sweep = qScopeGuard([&home] { LeftoverReaper::EndAll("HOME=" + QFile::encodeName(home.path())); });
        // The keeper's folder where the user can reach it.
        const OwnRuntime runtime;
        const Agent agent(home.path());
        const QString library = SpecialFolders::Library();
        QString lock = keeper ? agent.pidFile + QStringLiteral(".lock") : QString();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(agent.pidFile).path()));
        // The application's row of private folders, the user's, short whatever TMPDIR is.
        QTemporaryDir runRoot(QStringLiteral("/tmp/twh-XXXXXX"));
        QVERIFY(runRoot.isValid());
        std::optional<OwnRuntime> usersRow;
        // The application's start stops once it holds its lock, at a file where a folder of its own
        // would be; the user's live instance is one that runs on.
        const bool liveApp = !keeper && holder == QLatin1String("live");
        if (!liveApp)
            QVERIFY(TestFiles::Write(SpecialFolders::LaunchAgents(), ""));
        else
            QVERIFY(QDir().mkpath(library));  // (its claim is of the profile as made)
        // A lock left by a start that died before it wrote its record.
        if (keeper && holder != QLatin1String("live")) {
            QVERIFY(TestFiles::Write(lock, ""));
            QCOMPARE(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
        }
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kUser), home.path(), runtime.path(), runRoot.path()}), 0);
        QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0700), 0);
        if (const QString refusal = OtherUserReach::Refusal(home.path(), kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        if (!keeper) {
            // The application's claim is where the user's start keeps it: in his private folder of
            // the row, made as his.
            usersRow.emplace(runRoot.path());
            HidepidChild user(kUser, false);
            lock = QString::fromUtf8(user.Run([&library] { return InstanceStarts::ClaimOf(library).toUtf8(); }));
            if (!user.Refusal().isEmpty())
                QSKIP(qPrintable(user.Refusal()));
            QVERIFY(!lock.isEmpty());
            if (holder != QLatin1String("live")) {
                QVERIFY(TestFiles::Write(lock, ""));
                QCOMPARE(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
                QCOMPARE(::chown(QFile::encodeName(lock).constData(), kUser, kUser), 0);
            }
        }
        const QByteArray lockName = QFile::encodeName(lock);

        std::optional<LockingProcess> locking;
        std::unique_ptr<Helper> beside;
        QProcess first;
        const auto stopFirst = qScopeGuard([&] { stop(first); });
        QString why;
        if (holder == QLatin1String("closed")) {
            locking.emplace(lock, LockingProcess::Kind::OtherUserHiddenLocks, kUser);
        } else if (holder == QLatin1String("superuser")) {
            // The superuser's own lock, as a start through sudo that kept the home makes it.
            QCOMPARE(::chown(lockName.constData(), 0, 0), 0);
            locking.emplace(lock, LockingProcess::Kind::HiddenLocks);
        } else if (holder != QLatin1String("live")) {
            locking.emplace(lock, LockingProcess::Kind::OtherUserChildLocks, kUser);
        }
        if (locking)
            QVERIFY2(locking->Ready(&why), qPrintable(why));
        if (holder == QLatin1String("child") || holder == QLatin1String("reused") || holder == QLatin1String("zombie"))
            QTRY_VERIFY(!locking->IsRunning());
        if (holder == QLatin1String("reused")) {
            beside = std::make_unique<Helper>(kAtNumber, QStringList{QString::number(locking->Pid()), QString::number(kUser)});
            if (beside->Ready() != locking->Pid())
                QSKIP("no process could be had at the number of the taker that ended");
        } else if (holder == QLatin1String("zombie")) {
            beside = std::make_unique<Helper>(kZombie, QStringList{QString::number(kUser)});
            QVERIFY(beside->Ready() > 0);
        } else if (holder == QLatin1String("live")) {
            if (keeper) {
                startKeeper(first, false, home.path(), agent);
                QCOMPARE(keeperOutcome(first, agent, 0).word, QByteArray("runs"));
            } else {
                startApp(first, false, runRoot.path());
                // Its record names it once it holds its lock.
                QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(lock).split('\n').first() == QByteArray::number(first.processId()), 30000);
            }
        }
        // The child's descriptor names the taker that ended, as a start reads it. In a pid
        // namespace of its own a taker that ended cannot be told from one outside it: the start
        // then finds it held by a holder it cannot see, and never takes it on a guess; the row's
        // premise is missing there.
        const bool ended = holder == QLatin1String("child") || holder == QLatin1String("reused") || holder == QLatin1String("zombie");
        const bool takerUnseen = ended && !locking->TakerNamed();
        if (takerUnseen) {
            outcome = keeper ? "leaves" : "refused";
            named = "a holder that cannot be seen";
        }
        struct stat before {};
        QCOMPARE(::stat(lockName.constData(), &before), 0);

        QProcess second;
        const auto stopSecond = qScopeGuard([&] { stop(second); });
        if (keeper)
            startKeeper(second, hidepid, home.path(), agent);
        else
            startApp(second, hidepid, runRoot.path());
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        const Outcome found = keeper ? keeperOutcome(second, agent, agent.starts()) : appOutcome(second);
        QVERIFY2(found.word == outcome, (found.word + ": " + found.text).constData());
        QVERIFY2(found.text.contains(named), found.text.constData());
        struct stat after {};
        const bool there = ::stat(lockName.constData(), &after) == 0;
        // A fresh lock of the user's in place of the one held (the application's let go before its
        // box), or the one held kept.
        if (outcome == "opens")
            QVERIFY(!there);
        else if (outcome == "runs")
            QVERIFY(there && after.st_ino != before.st_ino && after.st_uid == kUser && (after.st_mode & 07777) == 0600);
        else
            QVERIFY(there && after.st_ino == before.st_ino);
        if (takerUnseen)
            QSKIP("a taker that ended cannot be told from one outside this pid namespace: the start found it held by a "
                  "holder it cannot see");
    }
};

QTEST_GUILESS_MAIN(TestWhoHoldsALock)
#include "tst_whoholdsalock.moc"
