// Every way tavrin starts a program gives it standard input, output and error alone, whatever
// else this process holds at that moment without the flag that closes it on exec; a detached start
// gives the program what was asked of it, or the system's reason why it could not.
#include "platform/CheckedProgram.h"
#include "platform/ChildDescriptors.h"
#include "platform/CommandRunner.h"
#include "platform/DetachedStart.h"
#include "support/StrayDescriptors.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

using tavrin::platform::CheckedProgram;
using tavrin::platform::ChildDescriptors;
using tavrin::platform::CommandRunner;
using tavrin::platform::DetachedStart;

namespace {
// A guard against a hang only.
constexpr int kEndMs = 60000;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A detached program is no child of ours: its end is seen in what it wrote last.
QByteArray readWhenEnded(const QString& path, const QByteArray& last)
{
    QByteArray text;
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
        [&] {
            text = TestFiles::Read(path);
            return text.endsWith(last);
        },
        kEndMs);
    return text;
}
} // namespace

class TestChildDescriptors : public QObject {
    Q_OBJECT
private slots:
    void aStartedProgramHoldsOnlyTheStandardDescriptors_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("a command") << QStringLiteral("command");
        QTest::newRow("a checked program") << QStringLiteral("checked");
        QTest::newRow("a checked program in a process") << QStringLiteral("checked process");
        QTest::newRow("a process") << QStringLiteral("process");
        QTest::newRow("a detached start") << QStringLiteral("detached");
        QTest::newRow("a checked program detached") << QStringLiteral("checked detached");
    }
    void aStartedProgramHoldsOnlyTheStandardDescriptors()
    {
        QFETCH(QString, way);
        const QString ls = QStandardPaths::findExecutable(QStringLiteral("ls"), {QStringLiteral("/bin"), QStringLiteral("/usr/bin")});
        QVERIFY(!ls.isEmpty());
        const QStringList arguments{QStringLiteral("-l"), QStringLiteral("/proc/self/fd/")};
        // As another thread's pipe and file are between their making and their flag.
        const StrayDescriptors strays;
        QVERIFY(strays.IsOpen());
        QByteArray listing;
        if (way == QLatin1String("command")) {
            listing = CommandRunner::Run(ls, arguments, kEndMs).output;
        } else if (way == QLatin1String("checked")) {
            CheckedProgram program(ls);
            QVERIFY2(program.IsOpen(), qPrintable(program.Refusal() + program.Failure()));
            listing = program.Run(arguments, kEndMs).output;
        } else if (way.endsWith(QLatin1String("detached"))) {
            const QTemporaryDir folder;
            QVERIFY(folder.isValid());
            DetachedStart::Setup setup;
            setup.outPath = folder.filePath(QStringLiteral("out"));
            QString why;
            qint64 pid = 0;
            if (way == QLatin1String("detached")) {
                pid = DetachedStart::Start(ls, arguments, setup, &why);
            } else {
                CheckedProgram program(ls);
                QVERIFY2(program.IsOpen(), qPrintable(program.Refusal() + program.Failure()));
                pid = program.StartDetached(arguments, setup.environment, {}, setup.outPath, {}, &why);
            }
            QVERIFY2(pid > 0, qPrintable(why));
            // Written whole as ls ends.
            listing = readWhenEnded(setup.outPath, "\n");
        } else {
            QProcess process;
            CheckedProgram program(ls);
            if (way == QLatin1String("checked process")) {
                QVERIFY2(program.IsOpen(), qPrintable(program.Refusal() + program.Failure()));
                program.Prepare(process, arguments);
            } else {
                process.setProgram(ls);
                process.setArguments(arguments);
                ChildDescriptors::Apply(process);
            }
            process.start();
            QVERIFY(process.waitForFinished(kEndMs));
            listing = process.readAllStandardOutput();
        }
        QVERIFY2(listing.contains(" 0 -> "), listing.constData());
        QCOMPARE(StrayDescriptors::Listed(listing), (QStringList{"0", "1", "2"}));
    }

    // What a detached program is given: its own session, the working folder (/ when none is
    // named), the environment (this process's unless another is given whole), and its output and
    // error appended to their files.
    void aDetachedProgramRunsAsAsked_data()
    {
        QTest::addColumn<bool>("ownEnvironment");
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("this process's environment, at /") << false << false;
        QTest::newRow("an environment of its own, in a folder") << true << true;
    }
    void aDetachedProgramRunsAsAsked()
    {
        QFETCH(bool, ownEnvironment);
        QFETCH(bool, inFolder);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        qputenv("TAVRIN_DETACHED_TEST", "inherited");
        const auto unset = qScopeGuard([] { qunsetenv("TAVRIN_DETACHED_TEST"); });
        DetachedStart::Setup setup;
        if (ownEnvironment) {
            setup.environment = QProcessEnvironment();
            setup.environment.insert(QStringLiteral("TAVRIN_DETACHED_TEST"), QStringLiteral("its own"));
            setup.environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        }
        if (inFolder)
            setup.workingDirectory = folder.path();
        setup.outPath = folder.filePath(QStringLiteral("out"));
        setup.errPath = folder.filePath(QStringLiteral("err"));
        QVERIFY(TestFiles::Write(setup.outPath, "before\n"));

        const QString script = QStringLiteral("read -r line; printf '%s|%s|%s|%s|%s|%s\\n' \"$$\" \"$(cut -d' ' -f6 /proc/$$/stat)\" "
                                              "\"$line\" \"$(pwd)\" \"$TAVRIN_DETACHED_TEST\" \"${HOME-unset}\"; echo to-error >&2; echo end");
        QString why;
        const qint64 pid = DetachedStart::Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, setup, &why);
        QVERIFY2(pid > 0, qPrintable(why));
        const QByteArray out = readWhenEnded(setup.outPath, "end\n");
        QVERIFY2(out.startsWith("before\n"), out.constData());
        const QList<QByteArray> said = out.split('\n').value(1).split('|');
        QCOMPARE(said.size(), 6);
        // The program itself, in a session of its own (which it does not lead: no terminal it
        // opens becomes its own), its input the null device.
        QCOMPARE(said[0].toLongLong(), pid);
        QVERIFY(said[1].toLongLong() != ::getsid(0) && said[1].toLongLong() != pid);
        QCOMPARE(said[2], QByteArray());
        QCOMPARE(QString::fromLocal8Bit(said[3]), inFolder ? folder.path() : QStringLiteral("/"));
        QCOMPARE(said[4], ownEnvironment ? QByteArray("its own") : QByteArray("inherited"));
        if (ownEnvironment)
            QCOMPARE(said[5], QByteArray("unset"));
        else
            QCOMPARE(said[5], qgetenv("HOME"));
        QCOMPARE(TestFiles::Read(setup.errPath), QByteArray("to-error\n"));
    }

    // A detached program has no signal blocked or ignored, whatever the starter blocked or ignored
    // for itself (as a terminal's hang-up is by nohup, or a user signal by a program that waits
    // for it).
    void aDetachedProgramHasNoSignalBlockedOrIgnored_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("a detached start") << false;
        QTest::newRow("a checked program detached") << true;
    }
    void aDetachedProgramHasNoSignalBlockedOrIgnored()
    {
        QFETCH(bool, checked);
        const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"), {QStringLiteral("/bin"), QStringLiteral("/usr/bin")});
        QVERIFY(!cat.isEmpty());
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigaddset(&blocked, SIGTERM);
        sigset_t before;
        QCOMPARE(::sigprocmask(SIG_BLOCK, &blocked, &before), 0);
        struct sigaction ignored {};
        ignored.sa_handler = SIG_IGN;
        struct sigaction hangUp {};
        struct sigaction user2 {};
        QCOMPARE(::sigaction(SIGHUP, &ignored, &hangUp), 0);
        QCOMPARE(::sigaction(SIGUSR2, &ignored, &user2), 0);
        const auto restore = qScopeGuard([&] {
            ::sigaction(SIGHUP, &hangUp, nullptr);
            ::sigaction(SIGUSR2, &user2, nullptr);
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
        });

        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        DetachedStart::Setup setup;
        setup.outPath = folder.filePath(QStringLiteral("out"));
        // Its status, then a last line once that is written whole.
        const QString last = folder.filePath(QStringLiteral("last"));
        QVERIFY(TestFiles::Write(last, "end\n"));
        const QStringList arguments{QStringLiteral("/proc/self/status"), last};
        QString why;
        qint64 pid = 0;
        if (checked) {
            CheckedProgram program(cat);
            QVERIFY2(program.IsOpen(), qPrintable(program.Refusal() + program.Failure()));
            pid = program.StartDetached(arguments, setup.environment, {}, setup.outPath, {}, &why);
        } else {
            pid = DetachedStart::Start(cat, arguments, setup, &why);
        }
        QVERIFY2(pid > 0, qPrintable(why));
        const QByteArray status = readWhenEnded(setup.outPath, "\nend\n");
        QStringList masks;
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith("SigBlk:") || line.startsWith("SigIgn:"))
                masks << QString::fromLatin1(line.simplified());
        QCOMPARE(masks, (QStringList{"SigBlk: 0000000000000000", "SigIgn: 0000000000000000"}));
    }

    // A program that cannot be run is no start: no pid, and the system's reason.
    void aDetachedStartThatFailsSaysWhy_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("outPath");
        QTest::addColumn<int>("error");
        QTest::newRow("no program") << QStringLiteral("missing") << QString() << QString() << ENOENT;
        QTest::newRow("a file that is no program") << QStringLiteral("plain") << QString() << QString() << EACCES;
        QTest::newRow("no working folder") << QStringLiteral("/bin/sh") << QStringLiteral("missing") << QString() << ENOENT;
        QTest::newRow("an output file that cannot be made") << QStringLiteral("/bin/sh") << QString() << QStringLiteral("missing/out")
                                                            << ENOENT;
    }
    void aDetachedStartThatFailsSaysWhy()
    {
        QFETCH(QString, program);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, outPath);
        QFETCH(int, error);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(TestFiles::Write(folder.filePath(QStringLiteral("plain")), "not a program\n"));
        auto inFolder = [&folder](const QString& name) { return name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : folder.filePath(name); };
        DetachedStart::Setup setup;
        setup.workingDirectory = inFolder(workingDirectory);
        setup.outPath = inFolder(outPath);
        QString why;
        QCOMPARE(DetachedStart::Start(inFolder(program), {QStringLiteral("-c"), QStringLiteral("true")}, setup, &why), qint64(0));
        QCOMPARE(why, systemText(error));
    }
};

QTEST_GUILESS_MAIN(TestChildDescriptors)

#include "tst_childdescriptors.moc"
