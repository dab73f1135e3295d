// What every test leans on: a port of its own or a loud end, and nothing left running after it,
// whether it passed, failed or was killed by its time limit; a wait that never ends in a line
// that names it, before that limit.

#include "support/HangGuard.h"
#include "support/LeftoverReaper.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/TestPorts.h"
#include "support/TestProcesses.h"

#include "single/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using tavrin::platform::RuntimeFolder;

namespace {

// The test program's mark on all it starts (tests/program).
constexpr char kMark[] = "TAVRIN_TEST_PROGRAM";

// A keeper as the application's are: in a session of its own, not this program's child, with a
// child of its own; both name the folder in their arguments.
bool startLingerer(const QString& folder)
{
    const QString script = QDir(folder).filePath(QStringLiteral("lingerer"));
    if (!TestFiles::Write(script, "#!/bin/sh\nsh -c 'while :; do sleep 1; done' \"$0-child\" &\nwhile :; do sleep 1; done\n", true))
        return false;
    return QProcess::startDetached(QStringLiteral("setsid"), {QStringLiteral("/bin/sh"), script});
}

int lingerers(const QString& folder)
{
    return TestProcesses::Count(QStringLiteral("sh"), folder);
}

// The roles this program plays for the tests below, as a test program of its own.
int playRole(const QByteArray& role, const QByteArray& argument)
{
    int count = 1;
    char name[] = "tst_testsupport";
    char* arguments[] = {name, nullptr};
    QCoreApplication app(count, arguments);
    // --take-port: the port, then the folder of the register its file lies in, then the other
    // names there.
    if (role == "--take-port") {
        const int port = TestPorts::Take();
        const QDir tmp(QStringLiteral("/tmp"));
        QString folder;
        for (const QString& name : tmp.entryList({QStringLiteral("tavrin-test-ports-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::System))
            if (QFileInfo(QDir(tmp.filePath(name)).filePath(QString::number(port))).isFile())
                folder = tmp.filePath(name);
        QStringList others = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        others.removeAll(QString::number(port));
        std::printf("%d\n%s\n%s\n", port, qPrintable(folder), qPrintable(others.join(QLatin1Char(' '))));
        return 0;
    }
    // --leave FOLDER, then ends as its standard input says: "return", "abort", or nothing (it
    // waits until it is killed). It names its own row and its runtime folder first.
    if (!startLingerer(QString::fromLocal8Bit(argument)))
        return 3;
    std::printf("%s\n%s\n", qgetenv(RuntimeFolder::kRootForTests).constData(), qgetenv("XDG_RUNTIME_DIR").constData());
    std::fflush(stdout);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 4;
    const QByteArray end = in.readLine().trimmed();
    if (end == "abort")
        std::abort();
    return 0;
}

// Waits for what never comes, as a test program of their own: one after another in one program,
// one that names no time, one that asks for more time than the program has.
class WaitsInVain : public QObject {
    Q_OBJECT
    bool mNever = false;
    int mValue = 1;

private slots:
    void aFactThatNeverComes() { QTRY_VERIFY(mNever); }
    void aValueThatNeverComes() { QTRY_COMPARE(mValue, 2); }
    void aFactWithWordsThatNeverComes() { QTRY_VERIFY2_WITH_TIMEOUT(mNever, "the test's own words", 10 * HangGuard::kDefaultMs); }
    void aBoundThatNeverComes() { QTRY_COMPARE_GE_WITH_TIMEOUT(mValue, 3, 10 * HangGuard::kDefaultMs); }
};

} // namespace

class TestTestSupport : public QObject {
    Q_OBJECT

    static QString Self() { return QCoreApplication::applicationFilePath(); }

    // This program taking a port with its own /tmp (set up by the shell line setup) in a mount
    // namespace of its own, so the tests running beside keep theirs: what it said and how it
    // ended, or why that cannot be had here.
    struct Taken {
        QString skip;
        bool ended = false;
        bool failed = false; // crashed or ended with a status other than 0
        QByteArray out;
        QString said;
    };
    static Taken TakeInAFreshTmp(const QString& setup)
    {
        Taken taken;
        if (::geteuid() != 0) {
            taken.skip = QStringLiteral("a mount namespace of its own needs root");
            return taken;
        }
        // This program is opened before the new /tmp hides it (a build under /tmp) and started
        // from that descriptor.
        QProcess child;
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("/bin/sh"),
                     QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\" && ") + setup + QStringLiteral(" && exec /proc/self/fd/3 --take-port"),
                     Self()});
        taken.ended = child.waitForFinished(60000);
        taken.failed = child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0;
        taken.out = child.readAllStandardOutput();
        taken.said = QString::fromLocal8Bit(child.readAllStandardError());
        if (taken.said.contains(QStringLiteral("unshare:")) || taken.said.contains(QStringLiteral("mount:")))
            taken.skip = QStringLiteral("no mount namespace of its own: ") + taken.said;
        return taken;
    }

private slots:
    // A port that cannot be held ends the test at once with the reason: never "port 0", which a
    // test would take for a port where nothing listens.
    void aPortThatCannotBeHadEndsTheTestLoudly_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        const QString folder = QStringLiteral("/tmp/tavrin-test-ports-%1").arg(::getuid());
        QTest::newRow("its folder cannot be made") << QStringLiteral("mount -t tmpfs -o ro tmpfs /tmp")
                                                  << QStringLiteral("cannot make %1: Read-only file system").arg(folder);
        QTest::newRow("every name of its row another's")
            << QStringLiteral("mount -t tmpfs tmpfs /tmp && for n in '' .1 .2 .3 .4 .5 .6 .7; do : >%1$n; done").arg(folder)
            << QStringLiteral("%1 and the names after it to %1.7 are not this user's alone").arg(folder);
    }
    void aPortThatCannotBeHadEndsTheTestLoudly()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const Taken taken = TakeInAFreshTmp(setup);
        if (!taken.skip.isEmpty())
            QSKIP(qPrintable(taken.skip));
        QVERIFY(taken.ended);
        QCOMPARE(taken.out, QByteArray());
        QVERIFY2(taken.failed, qPrintable(taken.said));
        QVERIFY2(taken.said.contains(QStringLiteral("TestPorts: no port for this test: ") + reason), qPrintable(taken.said));

        // Where the folder can be written, the port lies below the local port range.
        QProcess plain;
        plain.start(Self(), {QStringLiteral("--take-port")});
        QVERIFY(plain.waitForFinished(60000));
        QCOMPARE(plain.exitCode(), 0);
        const int port = plain.readAllStandardOutput().split('\n').value(0).toInt();
        const int localFirst = TestFiles::Read(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range")).simplified().split(' ').value(0).toInt();
        QVERIFY2(port >= 1024 && port < localFirst, qPrintable(QString::number(port)));
        // Its port's file went with it: a suite leaves no register of its ports in /tmp.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/tavrin-test-ports-%1/%2").arg(::getuid()).arg(port)));
    }

    // Anybody can make any name in /tmp first: what stands at the register's name and is not a
    // folder of the user's alone (a file, another user's folder open to all, a link, a folder of
    // his that others may enter) is passed over, and the port's file lies in the next name's folder.
    void aNameThatIsNotTheUsersOwnIsPassedOver_data()
    {
        QTest::addColumn<QString>("setup");
        const QString folder = QStringLiteral("/tmp/tavrin-test-ports-%1").arg(::getuid());
        QTest::newRow("a file") << QStringLiteral(": >%1").arg(folder);
        QTest::newRow("another user's folder open to all") << QStringLiteral("mkdir %1 && chmod 777 %1 && chown 65534:65534 %1").arg(folder);
        QTest::newRow("a link to a folder of the user's") << QStringLiteral("mkdir -m 700 /tmp/elsewhere && ln -s /tmp/elsewhere %1").arg(folder);
        QTest::newRow("a folder of the user's that others may enter") << QStringLiteral("mkdir %1 && chmod 755 %1").arg(folder);
    }
    void aNameThatIsNotTheUsersOwnIsPassedOver()
    {
        QFETCH(QString, setup);
        const Taken taken = TakeInAFreshTmp(QStringLiteral("mount -t tmpfs tmpfs /tmp && ") + setup);
        if (!taken.skip.isEmpty())
            QSKIP(qPrintable(taken.skip));
        QVERIFY(taken.ended);
        QVERIFY2(!taken.failed, qPrintable(taken.said));
        const QList<QByteArray> lines = taken.out.split('\n');
        QVERIFY2(lines.value(0).toInt() > 0, qPrintable(taken.said));
        QCOMPARE(QString::fromLocal8Bit(lines.value(1)), QStringLiteral("/tmp/tavrin-test-ports-%1.1").arg(::getuid()));
    }
    // A test program that crashed left its ports' files: the next that takes a port removes each
    // whose holder is gone, and leaves those still held (here by the taker's own descriptor, which
    // it got from the shell that locked it).
    void thePortsOfATestThatCrashedAreNotLeft()
    {
        const QString folder = QStringLiteral("/tmp/tavrin-test-ports-%1").arg(::getuid());
        const Taken taken = TakeInAFreshTmp(
            QStringLiteral("mount -t tmpfs tmpfs /tmp && mkdir -m 700 %1 && : >%1/10001 && exec 4>%1/10002 && flock 4").arg(folder));
        if (!taken.skip.isEmpty())
            QSKIP(qPrintable(taken.skip));
        QVERIFY(taken.ended);
        QVERIFY2(!taken.failed, qPrintable(taken.said));
        const QList<QByteArray> lines = taken.out.split('\n');
        QCOMPARE(QString::fromLocal8Bit(lines.value(1)), folder);
        QCOMPARE(lines.value(2), QByteArray("10002"));
    }

    // A test program that ends, aborts or is killed (a time limit's SIGKILL) ends what it started
    // and left running, wherever that went since.
    // A process that has ended, or was never started, has pid 0: a signal for it reaches no one,
    // never the process group every test of the run shares (a held daemon of another test would
    // go on).
    void aSignalReachesItsOneProcessOrNone()
    {
        QProcess sibling; // in this program's group, as every test's daemon is in the run's
        sibling.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sibling.waitForStarted());
        const auto end = qScopeGuard([&sibling] {
            sibling.kill();
            sibling.waitForFinished();
        });
        QVERIFY(TestProcesses::Signal(sibling.processId(), SIGSTOP));
        QTRY_COMPARE(TestProcesses::State(sibling.processId()), 'T');
        QProcess ended;
        QVERIFY(!TestProcesses::Signal(ended.processId(), SIGCONT));
        QVERIFY(!TestProcesses::Signal(-1, SIGCONT));
        QCOMPARE(TestProcesses::State(sibling.processId()), 'T');
        QVERIFY(TestProcesses::Signal(sibling.processId(), SIGCONT));
        QTRY_COMPARE(TestProcesses::State(sibling.processId()), 'S');
    }

    // A wait that never ends fails with a line of its own that names what it waited for (and the
    // values, for a compare) before the program's time limit would kill it without a word: also
    // where several expire one after another, and where one asks for more time than is left.
    void aWaitInVainFailsNamingWhatItWaitedForWithinTheLimit()
    {
        // As ctest runs a program: told its limit, killed when the limit is up.
        const int limitSeconds = HangGuard::kMarginMs / 1000 + 5;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(HangGuard::kLimitVariable), QString::number(limitSeconds));
        program.setProcessEnvironment(environment);
        program.start(Self(), {QStringLiteral("--wait-in-vain")});
        QVERIFY(program.waitForStarted());
        const bool ended = program.waitForFinished(limitSeconds * 1000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        const QByteArray out = program.readAllStandardOutput();
        const QList<QByteArray> lines{"FAIL!  : WaitsInVain::aFactThatNeverComes() 'mNever' did not hold within the wait's ",
                                      "FAIL!  : WaitsInVain::aValueThatNeverComes() Compared values are not the same",
                                      "   Actual   (mValue): 1",
                                      "FAIL!  : WaitsInVain::aFactWithWordsThatNeverComes() 'mNever' did not hold within the wait's ",
                                      " (the test's own words)",
                                      "FAIL!  : WaitsInVain::aBoundThatNeverComes() Left value is expected to be greater than or equal to right value",
                                      "   Left   (mValue): 1",
                                      "Totals: 2 passed, 4 failed"};
        // What it said, in whole, where it is not as it should be (a failure's own line is cut short).
        const auto missing = std::find_if(lines.cbegin(), lines.cend(), [&out](const QByteArray& line) { return !out.contains(line); });
        if (!ended || missing != lines.cend() || out.contains("would have been sufficient"))
            std::fprintf(stderr, "%s\n", out.constData());
        QVERIFY2(ended, "killed at its time limit");
        QVERIFY2(missing == lines.cend(), missing->constData());
        QVERIFY(!out.contains("would have been sufficient"));
    }

    void aTestProgramEndsWhatItLeftRunning_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("it returns") << QByteArray("return\n");
        QTest::newRow("it aborts") << QByteArray("abort\n");
        QTest::newRow("it is killed") << QByteArray();
    }
    void aTestProgramEndsWhatItLeftRunning()
    {
        QFETCH(QByteArray, end);
        TestHome home;
        // Should the program's own end fail, what it left still goes with this test.
        const auto sweep = qScopeGuard([&home] { LeftoverReaper::EndAll("HOME=" + QFile::encodeName(home.path())); });
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A test program of its own, not a helper of this one (which would share this one's mark),
        // in a session that names no runtime folder.
        environment.remove(QString::fromLatin1(kMark));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        program.setProcessEnvironment(environment);
        program.start(Self(), {QStringLiteral("--leave"), home.path()});
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(lingerers(home.path()), 2, 30000);
        // Its row, which goes with it however it ends; the runtime folder as the session gave it
        // (none) once its application object stands.
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 30000);
        const QString row = QString::fromLocal8Bit(program.readLine().trimmed());
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 30000);
        QCOMPARE(program.readLine().trimmed(), QByteArray());
        QVERIFY2(QFileInfo(row).isDir() && row != QString::fromLocal8Bit(qgetenv(RuntimeFolder::kRootForTests)), qPrintable(row));
        if (end.isEmpty()) {
            program.kill();
        } else {
            program.write(end);
            program.closeWriteChannel();
        }
        QVERIFY(program.waitForFinished(60000));
        QTRY_COMPARE_WITH_TIMEOUT(lingerers(home.path()), 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(row), 60000);
    }

    // As the superuser a test program mounts in a namespace of its own: a mount left by one that
    // was killed goes with it, and never covers a folder or file of the machine's.
    void aTestProgramMountsInANamespaceOfItsOwn()
    {
        if (::geteuid() != 0)
            QSKIP("only the superuser mounts");
        const pid_t trial = ::fork();
        if (trial == 0)
            ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
        int status = 0;
        QCOMPARE(::waitpid(trial, &status, 0), trial);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            QSKIP("no mount namespace can be had here (a container without the right to)");
        const auto namespaceOf = [](const QByteArray& process) {
            char target[64] = {};
            const ssize_t size = ::readlink(("/proc/" + process + "/ns/mnt").constData(), target, sizeof target - 1);
            return size > 0 ? QByteArray(target, size) : QByteArray();
        };
        const QByteArray own = namespaceOf("self");
        QVERIFY(!own.isEmpty());
        QVERIFY2(own != namespaceOf(QByteArray::number(::getppid())), own.constData());
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && (qstrcmp(argv[1], "--take-port") == 0 || qstrcmp(argv[1], "--leave") == 0))
        return playRole(argv[1], argc >= 3 ? QByteArray(argv[2]) : QByteArray());
    if (argc >= 2 && qstrcmp(argv[1], "--wait-in-vain") == 0) {
        QCoreApplication app(argc, argv);
        WaitsInVain waits;
        return QTest::qExec(&waits, 1, argv);
    }
    QCoreApplication app(argc, argv);
    TestTestSupport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testsupport.moc"
