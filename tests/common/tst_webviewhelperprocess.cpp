// The web-view helper's life: it starts with the first message, it is gone when the application
// is (its input ends), a stopped helper ends without being reported, one that dies is reported,
// and a missing program is an error the caller sees.

#include "common/RuntimeException.h"
#include "common/WebViewHelperProcess.h"

#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

bool ProcessRuns(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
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
        QTRY_VERIFY(helper.processID() > 0);
        QVERIFY(::kill(pid_t(helper.processID()), SIGKILL) == 0);
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.first().first().toString(), QStringLiteral("the web view program crashed"));
        QVERIFY(!helper.isRunning());
    }

    void endsWhenTheApplicationGoes()
    {
        // The application's end closes the helper's input, whatever way it ends.
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM),
                     {QStringLiteral("--mode"), QStringLiteral("release-notes"), QStringLiteral("--parent"),
                      QString::number(QCoreApplication::applicationPid())});
        QVERIFY(helper.waitForStarted(10000));
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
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

    void aMissingProgramIsAnError()
    {
        tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral("/nonexistent/tavrin-webview"));
        tavrin::WebViewHelperProcess helper(QStringLiteral("sign-in"));
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, helper.send({{QStringLiteral("type"), QStringLiteral("load")}}));
        QVERIFY(!helper.isRunning());
    }
};

QTEST_MAIN(TestWebViewHelperProcess)
#include "tst_webviewhelperprocess.moc"
