// The web-view helper's life: it starts with the first message, it is gone when the application
// is (its input ends), a stopped helper ends without being reported, one that dies is reported,
// and a missing program is an error the caller sees. A program that ends on a stop signal while
// its helper runs ends the helper first, and Qt has no word to say about it.

#include "common/RuntimeException.h"
#include "common/WebViewHelperProcess.h"
#include "platform/StopSignals.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

#include <csignal>
#include <unistd.h>

namespace {

bool ProcessRuns(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

const char* const kHolderVariable = "TST_WEBVIEW_HOLDER";

// The child this test starts: a program holding a sign-in helper, as the application's sign-in
// window does, that ends the way the application does on a stop signal (its loop quits, the
// holder goes, then the application object). It says the helper's process ID on its output.
int RunHolder(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tavrin::platform::StopSignals stops;
    QObject::connect(&stops, &tavrin::platform::StopSignals::received, &app, [] { QCoreApplication::quit(); });
    tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM));
    {
        tavrin::WebViewHelperProcess holder(QStringLiteral("sign-in"));
        holder.start();
        QTimer told;
        QObject::connect(&told, &QTimer::timeout, &app, [&holder, &told] {
            if (holder.processID() <= 0)
                return;
            std::printf("helper %lld\n", holder.processID());
            std::fflush(stdout);
            told.stop();
        });
        told.start(10);
        app.exec();
    }
    return 0;
}

} // namespace

namespace {

// Starts the helper program as the application does, closes its input as the application's end
// does, and waits for it to end normally.
void StartAndLetGo(QProcess& helper)
{
    helper.start(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM),
                 {QStringLiteral("--mode"), QStringLiteral("release-notes"), QStringLiteral("--parent"),
                  QString::number(QCoreApplication::applicationPid())});
    QVERIFY(helper.waitForStarted(10000));
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
}

} // namespace

class TestWebViewHelperProcess : public QObject {
    Q_OBJECT

private slots:
    void init() { tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM)); }

    void startsWithTheFirstMessageAndStopsQuietly()
    {
        tavrin::WebViewHelperProcess helper(QStringLiteral("release-notes"));
        QSignalSpy ended(&helper, &tavrin::WebViewHelperProcess::ended);
        QVERIFY(!helper.isRunning());
        helper.send({{QStringLiteral("type"), QStringLiteral("html")}, {QStringLiteral("html"), QStringLiteral("<p>x</p>")}});
        QVERIFY(helper.isRunning());
        const qint64 pid = helper.processID();
        QVERIFY(pid > 0);
        helper.stop();
        QVERIFY(!helper.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(pid), 10000);
        QCOMPARE(ended.size(), 0);
    }

    void aKilledHelperIsReported()
    {
        tavrin::WebViewHelperProcess helper(QStringLiteral("release-notes"));
        QSignalSpy ended(&helper, &tavrin::WebViewHelperProcess::ended);
        helper.start();
        qint64 pid = 0;
        QTRY_VERIFY((pid = helper.processID()) > 0);
        QVERIFY(TestProcesses::Signal(pid, SIGKILL));
        QVERIFY(ended.wait(HangGuard::Ms()));
        QCOMPARE(ended.first().first().toString(), QStringLiteral("the web view program crashed"));
        QVERIFY(!helper.isRunning());
    }

    void endsWhenTheApplicationGoes()
    {
        // The application's end closes the helper's input, whatever way it ends.
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        StartAndLetGo(helper);
    }

    // In a session that names no runtime folder (no XDG_RUNTIME_DIR), the helper's start says
    // nothing of it and leaves no runtime folder of Qt's (nor of its own) in the temporary folder.
    void aStartWithoutARuntimeFolderSaysNothingOfIt()
    {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        helper.setProcessEnvironment(environment);
        StartAndLetGo(helper);
        if (QTest::currentTestFailed())
            return;
        const QByteArray said = helper.readAllStandardError();
        QVERIFY2(!said.contains("XDG_RUNTIME_DIR"), said.constData());
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }

    void refusesAParentThatIsNotItsOwn()
    {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM),
                     {QStringLiteral("--mode"), QStringLiteral("sign-in"), QStringLiteral("--parent"), QStringLiteral("1")});
        QVERIFY(helper.waitForFinished(20000));
        QVERIFY(helper.exitCode() != 0);
    }

    // Ctrl-C in the terminal (the signal reaches the program and its helper, as the terminal's
    // group) or a termination request to the program alone, while the helper runs: the helper is
    // ended and waited for before its process object goes, so Qt never says it was destroyed
    // while the process ran, and no helper is left.
    void aStopSignalEndsTheHelperBeforeItsHolderGoes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("toTheGroup");
        QTest::newRow("Ctrl-C in the terminal") << int(SIGINT) << true;
        QTest::newRow("SIGINT to the program alone") << int(SIGINT) << false;
        QTest::newRow("SIGTERM to the program alone") << int(SIGTERM) << false;
    }
    void aStopSignalEndsTheHelperBeforeItsHolderGoes()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, toTheGroup);
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kHolderVariable), QStringLiteral("1"));
        holder.setProcessEnvironment(environment);
        // A group of its own, as a terminal's foreground job.
        holder.setChildProcessModifier([] { ::setpgid(0, 0); });
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForStarted(10000));
        const auto stop = qScopeGuard([&holder] {
            if (holder.state() != QProcess::NotRunning) {
                holder.kill();
                holder.waitForFinished(10000);
            }
        });
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains('\n'), 20000);
        const qint64 helper = said.trimmed().split(' ').value(1).toLongLong();
        QVERIFY2(ProcessRuns(helper), said.constData());

        const pid_t program = pid_t(holder.processId());
        QVERIFY(program > 0); // a group of 0 is the caller's own, shared by the whole suite
        QVERIFY(toTheGroup ? ::killpg(program, signalNumber) == 0 : TestProcesses::Signal(program, signalNumber));
        QVERIFY(holder.waitForFinished(30000));
        const QByteArray errors = holder.readAllStandardError();
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QVERIFY2(!errors.contains("Destroyed while process"), errors.constData());
        QVERIFY2(!ProcessRuns(helper), "the helper outlived the program");
    }

    void aMissingProgramIsAnError()
    {
        tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral("/nonexistent/tavrin-webview"));
        tavrin::WebViewHelperProcess helper(QStringLiteral("sign-in"));
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, helper.send({{QStringLiteral("type"), QStringLiteral("load")}}));
        QVERIFY(!helper.isRunning());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kHolderVariable))
        return RunHolder(argc, argv);
    QCoreApplication app(argc, argv);
    TestWebViewHelperProcess test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webviewhelperprocess.moc"
#include "support/TestProcesses.h"
