// The real keeper started as the first process of a pid namespace of its own (a start in a
// sandbox): it knows itself by what /proc says of it, whichever /proc it sees, runs its program,
// and reaps what its program leaves behind without taking its program's end from its own wait.
// A start first of its namespace knows whether its quit ends the agent's keeper.

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "provisioning/LaunchAgentControl.h"
#include "single/LaunchAgentLoader.h"
#include "support/HidepidChild.h"
#include "support/KeeperFacts.h"
#include "support/TestAgent.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::AgentPidFile;
using tavrin::platform::LaunchAgentLoader;
using tavrin::platform::ProcessFamily;

namespace {

// How unshare makes a pid namespace here (the system's /proc kept, or one of its own mounted);
// empty when it cannot. Only as it is: in a user namespace of a plain user's own the system's
// folders are nobody's, and the keeper rightly runs no program through them.
QStringList namespaceCommand(bool ownProc)
{
    const QStringList command = (ownProc ? QStringList{QStringLiteral("-pf"), QStringLiteral("--mount-proc")} : QStringList{QStringLiteral("-pf")})
                                + QStringList{QStringLiteral("--kill-child")};
    QProcess probe;
    probe.start(QStringLiteral("unshare"), command + QStringList{QStringLiteral("true")});
    const bool made = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    return made ? command : QStringList{};
}

// The real keeper of the agent, the first process of a pid namespace that unshare makes for it;
// ended, and with it its namespace, when it goes.
struct FirstKeeper {
    QProcess unshare;
    qint64 pid = 0;  // as the test's /proc numbers it
    FirstKeeper(const QStringList& command, const TestAgent& agent, const QString& home, const QStringList& extra = {})
    {
        tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(agent.pidFile).path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A program that ends is started again only once the test is over.
        environment.insert(QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("600000"));
        unshare.setProcessEnvironment(environment);
        unshare.start(QStringLiteral("unshare"), command
                                                     + QStringList{KeeperFacts::Program(), agent.pidFile, agent.out, agent.err, home, QStringLiteral("--"),
                                                                   agent.program, QStringLiteral("-home"), agent.support}
                                                     + extra);
        if (!unshare.waitForStarted())
            return;
        QDeadlineTimer patience(30000);
        while (pid == 0 && !patience.hasExpired() && unshare.state() == QProcess::Running) {
            const QList<qint64> children = TestProcesses::ChildrenOf(unshare.processId());
            if (!children.isEmpty() && KeeperFacts::CommandLine(children.first()).value(0).endsWith("/tavrin-keeper"))
                pid = children.first();
            else
                unshare.waitForFinished(20);
        }
    }
    ~FirstKeeper()
    {
        if (pid > 0)
            TestProcesses::Signal(pid, SIGTERM);
        if (!unshare.waitForFinished(15000))
            unshare.kill();
        unshare.waitForFinished();
    }
};

// The ended processes (zombies) whose parent is pid.
QList<qint64> zombiesOf(qint64 pid)
{
    QList<qint64> zombies;
    for (const QByteArray& child : TestFiles::Read(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).simplified().split(' '))
        if (child.toLongLong() > 0 && ProcessFamily::StatOf(child.toLongLong()).state == 'Z')
            zombies.append(child.toLongLong());
    return zombies;
}

// The keeper's notes, then where it and its children stand as /proc shows them.
QString standing(qint64 keeper, const TestAgent& agent)
{
    QString text = KeeperFacts::ReadText(agent.err);
    QList<qint64> seen{keeper};
    for (qsizetype at = 0; at < seen.size(); ++at) {
        const qint64 pid = seen.at(at);
        text += QStringLiteral("\nprocess %1 (%2): state %3, waits in %4")
                    .arg(pid)
                    .arg(QString::fromLocal8Bit(KeeperFacts::CommandLine(pid).join(' ')).trimmed())
                    .arg(QChar::fromLatin1(ProcessFamily::StatOf(pid).state))
                    .arg(QString::fromLatin1(TestFiles::Read(QStringLiteral("/proc/%1/wchan").arg(pid))));
        seen += TestProcesses::ChildrenOf(pid);
    }
    return text;
}

} // namespace

class TestKeeperNamespace : public QObject {
    Q_OBJECT
private slots:
    // The first of its namespace, whose own number is 1 while the system's /proc numbers it
    // otherwise, takes no keeper for another: it stays and runs the agent's program, once, and
    // its record names it as /proc does (the number every reader looks it up by).
    void aKeeperFirstOfItsNamespaceRunsItsProgram_data()
    {
        QTest::addColumn<bool>("ownProc");
        QTest::newRow("the system's /proc kept") << false;
        QTest::newRow("a /proc of its own") << true;
    }

    void aKeeperFirstOfItsNamespaceRunsItsProgram()
    {
        QFETCH(bool, ownProc);
        const QStringList command = namespaceCommand(ownProc);
        if (command.isEmpty())
            QSKIP("unshare cannot make a pid namespace for this user here");
        TestHome home;
        const TestAgent agent(home.path());
        FirstKeeper keeper(command, agent, home.path());
        QVERIFY2(keeper.pid > 0, qPrintable(KeeperFacts::ReadText(agent.err)));
        // A wait that runs out says what the keeper said and where it stands.
        const bool settled = QTest::qWaitFor([&] { return AgentPidFile::Read(agent.pidFile).programPid > 0 || !KeeperFacts::IsAlive(keeper.pid); },
                                             30000);
        QVERIFY2(settled, qPrintable(standing(keeper.pid, agent)));
        QVERIFY2(KeeperFacts::IsAlive(keeper.pid), qPrintable(KeeperFacts::ReadText(agent.err)));
        QVERIFY2(!KeeperFacts::ReadText(agent.err).contains(QStringLiteral("already runs")), qPrintable(KeeperFacts::ReadText(agent.err)));
        QTRY_COMPARE_WITH_TIMEOUT(agent.Starts(), 1, 15000);
        QCOMPARE(KeeperFacts::ProgramsOf(agent).size(), 1);
        // Where it sees the test's /proc, its record is in the test's numbers.
        if (!ownProc)
            QVERIFY2(KeeperFacts::RecordNames(agent, keeper.pid, KeeperFacts::ProgramsOf(agent).value(0)),
                     qPrintable(QStringLiteral("record %1/%2, keeper %3, program %4")
                                    .arg(AgentPidFile::Read(agent.pidFile).pid)
                                    .arg(AgentPidFile::Read(agent.pidFile).programPid)
                                    .arg(keeper.pid)
                                    .arg(KeeperFacts::ProgramsOf(agent).value(0))));
    }

    // What its program leaves behind is handed to it; once it ends, it is reaped, and the
    // program's own end (status 5) still reaches the keeper's wait for it, which says so.
    void aKeeperFirstOfItsNamespaceReapsWhatItInherits_data()
    {
        aKeeperFirstOfItsNamespaceRunsItsProgram_data();
    }

    void aKeeperFirstOfItsNamespaceReapsWhatItInherits()
    {
        QFETCH(bool, ownProc);
        const QStringList command = namespaceCommand(ownProc);
        if (command.isEmpty())
            QSKIP("unshare cannot make a pid namespace for this user here");
        TestHome home;
        // The program leaves a process that waits on a pipe, then ends.
        const QString pipe = QDir(home.path()).filePath(QStringLiteral("orphan-waits"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const QString program = QDir(home.path()).filePath(QStringLiteral("leaves"));
        QVERIFY(TestFiles::Write(program, "#!/bin/sh\necho started\nsh -c 'read line < \"$0\"' \"$3\" &\nexit 5\n", true));
        TestAgent::Options options;
        options.program = program;
        options.arguments = {pipe};
        const TestAgent agent(home.path(), options);
        FirstKeeper keeper(command, agent, home.path(), {pipe});
        QVERIFY2(keeper.pid > 0, qPrintable(KeeperFacts::ReadText(agent.err)));
        QTRY_VERIFY2_WITH_TIMEOUT(KeeperFacts::ReadText(agent.err).contains(QStringLiteral("%1 ended (status 5)").arg(program)),
                                  qPrintable(KeeperFacts::ReadText(agent.err)), 30000);
        // Handed to the keeper once its parent ended. (The keeper's own children that write its
        // notes aside come and go meanwhile: only what the program left counts.)
        const auto leftBehind = [&keeper, &pipe] {
            QList<qint64> left;
            for (const qint64 child : TestProcesses::ChildrenOf(keeper.pid))
                if (KeeperFacts::CommandLine(child).contains(QFile::encodeName(pipe)))
                    left << child;
            return left;
        };
        QList<qint64> orphans;
        QTRY_VERIFY_WITH_TIMEOUT(!(orphans = leftBehind()).isEmpty(), 15000);
        QCOMPARE(orphans.size(), 1);

        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, "go\n", 3), ssize_t(3));
        ::close(writer);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(orphans.first())), 15000);
        QCOMPARE(zombiesOf(keeper.pid), QList<qint64>{});
        QVERIFY(KeeperFacts::IsAlive(keeper.pid));
    }

    // A start that is its pid namespace's first process ends, when it quits, every process of
    // that namespace: the agent's keeper and program too when they run there (its quit box must
    // say so), not when they run outside it, whichever /proc it sees.
    void aQuitEndsTheAgentOnlyWhereItRunsInTheStartsNamespace_data()
    {
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("systemProc");
        QTest::newRow("started inside, the system's /proc kept") << true << true;
        QTest::newRow("started inside, a /proc of its own") << true << false;
        QTest::newRow("running outside, the system's /proc kept") << false << true;
        QTest::newRow("running outside, a /proc of its own") << false << false;
    }

    void aQuitEndsTheAgentOnlyWhereItRunsInTheStartsNamespace()
    {
        QFETCH(bool, inside);
        QFETCH(bool, systemProc);
        TestHome home;
        const TestAgent agent(home.path());
        HidepidChild start(::getuid(), false, true, systemProc);
        if (!start.Refusal().isEmpty())
            QSKIP(qPrintable(start.Refusal()));
        const auto unload = qScopeGuard([&] { LaunchAgentLoader::Unload(agent.plist); });
        if (!inside) {
            QCOMPARE(LaunchAgentLoader::Load(agent.plist), 0);
            QTRY_VERIFY_WITH_TIMEOUT(AgentPidFile::Read(agent.pidFile).programPid > 0, 30000);
        }
        const QByteArray said = start.Run([&] {
            if (inside) {
                if (LaunchAgentLoader::Load(agent.plist) != 0)
                    return QByteArray("not loaded");
                // A forked piece has no event loop of its own to wait on: it looks, bounded.
                for (const QDeadlineTimer patience(30000); AgentPidFile::Read(agent.pidFile).programPid <= 0 && !patience.hasExpired();)
                    QThread::msleep(20);
            }
            return QByteArray(tavrin::AgentEndsWithThisProcess(agent.label) ? "ends with it" : "stays");
        });
        if (!start.Refusal().isEmpty())
            QSKIP(qPrintable(start.Refusal()));
        QCOMPARE(said, inside ? QByteArray("ends with it") : QByteArray("stays"));
        // Outside, it still runs once the start has ended.
        if (!inside)
            QVERIFY(KeeperFacts::IsAlive(AgentPidFile::Read(agent.pidFile).pid));
    }
};

QTEST_GUILESS_MAIN(TestKeeperNamespace)
#include "tst_keepernamespace.moc"
