// The sign-in window through the web-view helper program (the real web engine, offscreen) against
// the services stand-in and the stand-in daemon: a whole sign-in through the pages, a token page
// on a host the application must not trust, closing before signing in, and a helper that dies.

#include "base/App.h"
#include "app/AppShell.h"
#include "common/ConnectionSettings.h"
#include "common/WebViewHelperProcess.h"
#include "daemonclient/Status.h"
#include "signin/HelperSignInWindow.h"
#include "signin/HelperSignInView.h"
#include "signin/SignInFlow.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"
#include "support/TestHome.h"
#include "support/TestProcesses.h"

#include <QDialog>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

int Requests(StandinServices& services, const QString& path)
{
    int count = 0;
    for (const auto& request : services.requests())
        count += request.toObject().value(QStringLiteral("path")).toString() == path ? 1 : 0;
    return count;
}

bool ProcessRuns(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestHelperSignInWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signsInThroughTheRealPages();
    void tokenPageOnAnotherHostPostsNothing();
    void closingBeforeSignInStoresNothing();
    void helperKilledMidSignInStartsAgain();
    void helperThatKeepsDyingEndsTheWindow();

private:
    TestHome home;
    StandinDaemon daemon;
    std::unique_ptr<ScriptedAnswerer> answerer;
};

void TestHelperSignInWindow::initTestCase()
{
    QVERIFY(home.isValid());
    AppShell::ResetForTests();
    App::initLogging();
    App::initTraceLog();
    App::tracingOn = true;   // the start-up sequence switches tracing on
    tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM));
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
}

void TestHelperSignInWindow::init()
{
    tavrin::mHost = QStringLiteral("127.0.0.1");
    tavrin::mPort = daemon.port();
    tavrin::mSSL = false;
    tavrin::mAPIKey.clear();
    App::emailAddress.clear();
    daemon.clearRequests();
    answerer = std::make_unique<ScriptedAnswerer>();
}

void TestHelperSignInWindow::cleanup()
{
    answerer.reset();
    qunsetenv("TAVRIN_SIGNIN_BASE_URL");
}

void TestHelperSignInWindow::signsInThroughTheRealPages()
{
    StandinServices services;
    services.setAutoSignIn(true);
    // Quote and ampersand: the page's script must hand the address over unchanged.
    services.setEmail(QStringLiteral("o'neil&co@example.com"));
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    qputenv("TAVRIN_SIGNIN_BASE_URL", services.baseUrl().toString().toUtf8());
    QVERIFY(daemon.setSignInService(services.baseUrl()));

    HelperSignInWindow window;
    QCOMPARE(window.statusText(), tavrin::SignInFlow::kLoginLoadingLS());
    QSignalSpy accepted(&window, &HelperSignInWindow::accepted);
    QVERIFY(window.isOpen());
    const qint64 helper = window.view().helperProcessID();
    QVERIFY(ProcessRuns(helper));
    // The sign-in form loaded: the status line names it without its query.
    const QString formPage = services.baseUrl().toString() + QStringLiteral("/device/auth");
    // (A hang guard only: beside a busy machine's other work the web engine takes long to start.)
    QTRY_VERIFY_WITH_TIMEOUT(window.statusText().endsWith(formPage), 120000);
    QVERIFY(!window.progressWheelVisible());
    QVERIFY(accepted.wait(HangGuard::Ms()));
    QVERIFY(!window.isOpen());
    QCOMPARE(window.result(), int(QDialog::Accepted));

    // The first page was the logout page, asked for with the application's user agent.
    const QJsonArray seen = services.requests();
    QVERIFY(!seen.isEmpty());
    const QJsonObject first = seen.first().toObject();
    QCOMPARE(first.value(QStringLiteral("path")).toString(), QStringLiteral("/device/auth/logout/"));
    QVERIFY(QRegularExpression(QStringLiteral("^cachebust=[0-9]+$"))
                .match(first.value(QStringLiteral("query")).toString())
                .hasMatch());
    QCOMPARE(first.value(QStringLiteral("userAgent")).toString(), QStringLiteral("tavrin.app/2.0"));

    // Exactly one hand-over, with the token alone and no key.
    const auto posts = daemon.requests(QStringLiteral("/rest/auth"));
    QCOMPARE(posts.size(), 1);
    const QJsonObject body = posts.first().json().object();
    QCOMPARE(body.keys(), QStringList{QStringLiteral("token")});
    QVERIFY(!body.value(QStringLiteral("token")).toString().isEmpty());
    QVERIFY(!posts.first().headers.contains(QStringLiteral("x-api-key")));
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    // The address came through the page's bridge in the helper.
    QCOMPARE(App::emailAddress, QStringLiteral("o'neil&co@example.com"));
    QCOMPARE(window.flow().loginStatus(), QStringLiteral("ok"));
    QVERIFY(answerer->dialogs.isEmpty());

    // The helper and its window are gone once the window has closed. (A hang guard only: a web
    // engine that shuts down on a busy machine takes its time.)
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(helper), 60000);

    // The next daemon request carries the key that came back.
    tavrin::Status::GetInstance()->Check();
    const auto statusRequests = daemon.waitForRequests(QStringLiteral("/rest/system/status"), 1);
    QCOMPARE(statusRequests.size(), 1);
    QCOMPARE(statusRequests.first().header(QStringLiteral("X-API-Key")), daemon.apiKey());
}

void TestHelperSignInWindow::tokenPageOnAnotherHostPostsNothing()
{
    StandinServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    qputenv("TAVRIN_SIGNIN_BASE_URL", services.baseUrl().toString().toUtf8());

    HelperSignInWindow window;
    QSignalSpy titles(&window.view(), &tavrin::SignInWebView::titleChanged);
    // The same server under another name is another host.
    window.view().load(QUrl(services.otherHostUrl().toString() + QStringLiteral("/__standin/token-page?token=stolen")));
    QTRY_VERIFY_WITH_TIMEOUT(titles.contains(QVariantList{QStringLiteral("deviceTokenReady:stolen")}), 120000);
    QVERIFY(!window.flow().alreadyPostedToken());

    // A token page on the sign-in host is handed over: the first title sent nothing.
    window.view().load(QUrl(services.baseUrl().toString() + QStringLiteral("/__standin/token-page?token=genuine")));
    const auto posts = daemon.waitForRequests(QStringLiteral("/rest/auth"), 1, 30000);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().json().object().value(QStringLiteral("token")).toString(), QStringLiteral("genuine"));
}

void TestHelperSignInWindow::closingBeforeSignInStoresNothing()
{
    qputenv("TAVRIN_SIGNIN_BASE_URL", "http://127.0.0.1:9");
    // The start-up step through the modal seam; the scripted user closes the window at once.
    qint64 helper = 0;
    answerer->QueueWindow([&](tavrin::ExternalWindow& window) {
        auto* login = qobject_cast<HelperSignInWindow*>(&window);
        QVERIFY(login);
        helper = login->view().helperProcessID();
        login->reject();
    });
    HelperSignInWindow::ShowModal();
    QCOMPARE(answerer->windows, QStringList{QStringLiteral("HelperSignInWindow")});
    QVERIFY(helper > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(helper), 60000);
    QCOMPARE(tavrin::mAPIKey, QString());
    QVERIFY(daemon.requests(QStringLiteral("/rest/auth")).isEmpty());
}

void TestHelperSignInWindow::helperKilledMidSignInStartsAgain()
{
    StandinServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    qputenv("TAVRIN_SIGNIN_BASE_URL", services.baseUrl().toString().toUtf8());

    HelperSignInWindow window;
    QTRY_COMPARE_WITH_TIMEOUT(window.flow().loginStatus(), QStringLiteral("logged out"), 120000);
    QCOMPARE(Requests(services, QStringLiteral("/device/auth/logout/")), 1);
    const qint64 first = window.view().helperProcessID();
    QVERIFY(TestProcesses::Signal(first, SIGKILL));

    // The user is told, and the sign-in starts again from the logout page in a new window.
    QTRY_VERIFY_WITH_TIMEOUT(!answerer->dialogs.isEmpty(), 120000);
    QCOMPARE(answerer->dialogs.first().labels.join(QLatin1Char(' ')).trimmed(),
             QStringLiteral("The sign-in window closed unexpectedly."));
    QTRY_COMPARE_WITH_TIMEOUT(Requests(services, QStringLiteral("/device/auth/logout/")), 2, 120000);
    QVERIFY(window.isOpen());
    const qint64 second = window.view().helperProcessID();
    QVERIFY(second > 0 && second != first);
    QTRY_COMPARE_WITH_TIMEOUT(window.flow().loginStatus(), QStringLiteral("logged out"), 120000);

    // And it still signs in.
    QVERIFY(daemon.setSignInService(services.baseUrl()));
    const QString token = services.signIn();
    QVERIFY(!token.isEmpty());
    QSignalSpy accepted(&window, &HelperSignInWindow::accepted);
    window.view().load(QUrl(services.baseUrl().toString() + QStringLiteral("/__standin/token-page?token=") + token));
    QVERIFY(accepted.wait(HangGuard::Ms(120000)));
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    QCOMPARE(answerer->dialogs.size(), 1);
}

void TestHelperSignInWindow::helperThatKeepsDyingEndsTheWindow()
{
    // A helper that dies at once, every time: the user hears of it, and the window ends instead
    // of starting helpers for ever.
    QTemporaryDir dir;
    const QString dying = dir.filePath(QStringLiteral("dying"));
    QFile script(dying);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    tavrin::WebViewHelperProcess::SetProgramForTests(dying);
    qputenv("TAVRIN_SIGNIN_BASE_URL", "http://127.0.0.1:9");

    HelperSignInWindow window;
    QSignalSpy rejected(&window, &HelperSignInWindow::rejected);
    QVERIFY(rejected.wait(HangGuard::Ms(120000)));
    tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM));
    QCOMPARE(answerer->dialogs.size(), tavrin::SignInFlow::kMaxLostInARow);
    QVERIFY(!window.isOpen());
    QCOMPARE(tavrin::mAPIKey, QString());
}

QTEST_MAIN(TestHelperSignInWindow)
#include "tst_helpersigninwindow.moc"
