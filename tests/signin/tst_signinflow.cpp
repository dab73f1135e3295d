// The sign-in flow driven through a fake web view against the stand-in daemon over real HTTP:
// the start page, the title watch, the hand-over POST and every kind of answer, the restarts,
// the boxes and traces, the stored key, and the e-mail bridge.

#include "base/App.h"
#include "app/AppShell.h"
#include "base/Logger.h"
#include "base/TraceLog.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/DaemonNetwork.h"
#include "signin/SignInFlow.h"
#include "signin/SignInWebView.h"
#include "daemonclient/Status.h"
#include "support/RogueListener.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"
#include "support/TestHome.h"
#include "support/TestPorts.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

using tavrin::SignInFlow;

namespace {

const QString kSignInBase = QStringLiteral("http://signin.test:8500");

// A web view that only records what the flow asks of it; the test raises its events.
class FakeView : public tavrin::SignInWebView {
public:
    QString userAgent;
    QList<QUrl> loads;
    QStringList scripts;
    QUrl current;

    void setUserAgent(const QString& agent) override { userAgent = agent; }
    void load(const QUrl& url) override
    {
        loads << url;
        current = url;
    }
    QUrl url() const override { return current; }
    void runJavaScript(const QString& script) override { scripts << script; }

    // The page at url finished loading and set the title.
    void show(const QUrl& url, const QString& title)
    {
        current = url;
        emit documentBegin(url);
        emit documentComplete(url);
        emit titleChanged(title);
    }
    void showOnSignInHost(const QString& title) { show(QUrl(kSignInBase + QStringLiteral("/device/auth")), title); }
};

QStringList TraceTexts()
{
    tavrin::TraceLog::Flush();
    QFile file(tavrin::TraceLog::FilePath());
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        texts << line.section(QLatin1Char('\t'), 1);
    return texts;
}

QStringList DialogTexts(const ScriptedAnswerer& answerer)
{
    QStringList texts;
    for (const auto& dialog : answerer.dialogs)
        texts << dialog.labels.join(QLatin1Char(' ')).trimmed();
    return texts;
}

} // namespace

class TestSignInFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheLogoutPage();
    void statusLineHidesQueryAndFragment();
    void tokenTitlePostsOnceWithoutKey();
    void titleWatch_data();
    void titleWatch();
    void tokenFromAnotherHostIsIgnored_data();
    void tokenFromAnotherHostIsIgnored();
    void signInFormSchedulesEmailCapture();
    void emailBridge_data();
    void emailBridge();
    void handOverAnswers_data();
    void handOverAnswers();
    void unreachableDaemonIsToldOnceAndWaitedFor();
    void theUnreachableBoxGoesOnceTheDaemonAnswers();
    void pageLoadFailureReportsWithoutRestart();
    void answerAfterFlowEndedIsIgnored();
    void portWrittenAfterStartUpIsUsed();
    void aDaemonStillStartingIsWaitedFor();
    void anAnswerToASupersededHandOverIsIgnored();
    void aLostWindowStartsAgainFromTheLogoutPage();
    void aListenerOnTheDaemonsPortWhileItIsDownGetsNoToken();
    void aConfigurationWithoutAPortSendsNothingToTheDefaultPort();

private:
    // Opens a flow on a fresh fake view and lets the logout page complete.
    void openFlow();
    int traceMark = 0;
    QStringList newTraces() const { return TraceTexts().mid(traceMark); }

    TestHome home;
    StandinServices services;   // issues the tokens the daemon trusts
    StandinDaemon daemon;
    std::unique_ptr<ScriptedAnswerer> answerer;
    std::unique_ptr<FakeView> view;
    std::unique_ptr<SignInFlow> flow;
};

void TestSignInFlow::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("TAVRIN_SIGNIN_BASE_URL", kSignInBase.toUtf8());
    AppShell::ResetForTests();
    App::initLogging();
    App::initTraceLog();
    App::tracingOn = true;   // the start-up sequence switches tracing on
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    QVERIFY(daemon.setSignInService(services.baseUrl()));
    // As real daemons may, it serves from a worker child of the process vouched for: the token
    // goes to that listener all the same.
    daemon.setWorker(true);
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
}

void TestSignInFlow::init()
{
    tavrin::mHost = QStringLiteral("127.0.0.1");
    tavrin::mPort = daemon.port();
    tavrin::mSSL = false;
    tavrin::mAPIKey = QStringLiteral("previous-key");
    App::emailAddress.clear();
    daemon.clearScripts();
    daemon.clearRequests();
    answerer = std::make_unique<ScriptedAnswerer>();
    traceMark = int(TraceTexts().size());
    openFlow();
}

void TestSignInFlow::cleanup()
{
    tavrin::mDaemonAgentLoaded.invalidate();
    flow.reset();
    view.reset();
    answerer.reset();
}

void TestSignInFlow::openFlow()
{
    flow.reset();
    view = std::make_unique<FakeView>();
    flow = std::make_unique<SignInFlow>(*view);
    flow->LoginHTMLViewer_Open();
    emit view->documentComplete(view->current);
}

void TestSignInFlow::startsOnTheLogoutPage()
{
    flow.reset();
    view = std::make_unique<FakeView>();
    flow = std::make_unique<SignInFlow>(*view);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    flow->LoginHTMLViewer_Open();
    const qint64 after = QDateTime::currentSecsSinceEpoch() + 1;

    QCOMPARE(view->loads.size(), 1);
    const QUrl url = view->loads.first();
    QCOMPARE(url.scheme() + QStringLiteral("://") + url.authority(), kSignInBase);
    QCOMPARE(url.path(), QStringLiteral("/device/auth/logout/"));
    QVERIFY2(QRegularExpression(QStringLiteral("^cachebust=[0-9]+$")).match(url.query()).hasMatch(),
             qPrintable(url.query()));
    const qint64 seconds = QUrlQuery(url).queryItemValue(QStringLiteral("cachebust")).toLongLong();
    QVERIFY(seconds >= before && seconds <= after);
    QCOMPARE(view->userAgent, QStringLiteral("tavrin.app/2.0"));
    QCOMPARE(flow->loginStatus(), QStringLiteral("login-start"));
    QVERIFY(newTraces().contains(QStringLiteral("login window opened")));

    // Only the first completed page after a start moves the flow on.
    emit view->documentBegin(url);
    QCOMPARE(flow->loginStatus(), QStringLiteral("login-start"));
    emit view->documentComplete(url);
    QCOMPARE(flow->loginStatus(), QStringLiteral("logged out"));
    emit view->documentComplete(QUrl(kSignInBase + QStringLiteral("/device/auth")));
    QCOMPARE(flow->loginStatus(), QStringLiteral("logged out"));

    // The direct load of the form is only possible once logged out, and changes no state.
    flow->doLogin();
    QCOMPARE(view->loads.size(), 2);
    QCOMPARE(view->loads.last().path(), QStringLiteral("/device/auth"));
    flow->doLogOut();
    flow->doLogin();
    QCOMPARE(view->loads.size(), 3);
    QCOMPARE(flow->loginStatus(), QStringLiteral("login-start"));
}

void TestSignInFlow::statusLineHidesQueryAndFragment()
{
    QSignalSpy loading(flow.get(), &SignInFlow::pageLoading);
    QSignalSpy loaded(flow.get(), &SignInFlow::pageLoaded);
    view->show(QUrl(QStringLiteral("https://user:secret@signin.test/callback?code=SECRETCODE&state=x#id_token=TOKEN")),
               QStringLiteral("Signing in"));
    QCOMPARE(loading.size(), 1);
    QCOMPARE(loaded.size(), 1);
    const QString text = loaded.first().first().toString();
    QVERIFY2(text.endsWith(QStringLiteral(" https://signin.test/callback")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("SECRET")) && !text.contains(QStringLiteral("TOKEN")));
}

void TestSignInFlow::tokenTitlePostsOnceWithoutKey()
{
    QVERIFY(services.issueToken(QStringLiteral("abc.DEF-123_\u00e9")));
    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:abc.DEF-123_\u00e9"));
    // The same title again before the answer: no second post.
    emit view->titleChanged(QStringLiteral("deviceTokenReady:abc.DEF-123_\u00e9"));
    QCOMPARE(flow->loginStatus(), QString());
    QVERIFY(flow->alreadyPostedToken());
    QCOMPARE(flow->requestType(), QStringLiteral("POST"));
    QVERIFY(signedIn.wait(HangGuard::Ms()));

    const auto posts = daemon.requests(QStringLiteral("/rest/auth"));
    QCOMPARE(posts.size(), 1);
    const auto& post = posts.first();
    QCOMPARE(post.method, QStringLiteral("POST"));
    QCOMPARE(post.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    QCOMPARE(post.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    QVERIFY(!post.headers.contains(QStringLiteral("x-api-key")));
    QCOMPARE(post.body, QStringLiteral("{\"token\":\"abc.DEF-123_\u00e9\"}").toUtf8());
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    QCOMPARE(flow->loginStatus(), QStringLiteral("ok"));
    QCOMPARE(view->loads.size(), 1);
    QVERIFY(answerer->dialogs.isEmpty());
    const QStringList traces = newTraces();
    for (const QString& expected : {QStringLiteral("login -- device token ready"), QStringLiteral("posting token"),
                                    QStringLiteral("token posted ok - status = 200"), QStringLiteral("login status ok")})
        QVERIFY2(traces.contains(expected), qPrintable(expected));
    for (const QString& line : traces)
        QVERIFY2(!line.contains(daemon.apiKey()), "the API key must never reach the trace");
}

void TestSignInFlow::titleWatch_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("posts");
    QTest::addColumn<QString>("token");

    QTest::newRow("prefix alone posts an empty token") << "deviceTokenReady:" << true << "";
    QTest::newRow("prefix in any letter case") << "DEVICETOKENREADY:xyz" << true << "xyz";
    QTest::newRow("only the first prefix is removed")
        << "deviceTokenReady:a deviceTokenReady:b" << true << "a deviceTokenReady:b";
    QTest::newRow("prefix later in the title") << "Welcome deviceTokenReady:xyz" << false << "";
    QTest::newRow("ordinary title") << "tavrin - Log In" << false << "";
}

void TestSignInFlow::titleWatch()
{
    QFETCH(QString, title);
    QFETCH(bool, posts);
    QFETCH(QString, token);

    view->showOnSignInHost(title);
    if (posts) {
        const auto seen = daemon.waitForRequests(QStringLiteral("/rest/auth"), 1);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().json().object().value(QStringLiteral("token")).toString(), token);
        QCOMPARE(flow->token(), token);
        return;
    }
    // A token title afterwards proves that the first title sent nothing.
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:sentinel"));
    const auto seen = daemon.waitForRequests(QStringLiteral("/rest/auth"), 1);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().json().object().value(QStringLiteral("token")).toString(), QStringLiteral("sentinel"));
}

void TestSignInFlow::tokenFromAnotherHostIsIgnored_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::newRow("other host") << "https://evil.example/device/auth";
    QTest::newRow("same host, other port") << "http://signin.test:8501/device/auth";
    QTest::newRow("same host, other scheme") << "https://signin.test:8500/device/auth";
    QTest::newRow("sign-in host as a subdomain") << "http://signin.test.evil.example:8500/device/auth";
}

void TestSignInFlow::tokenFromAnotherHostIsIgnored()
{
    QFETCH(QString, pageUrl);
    view->show(QUrl(pageUrl), QStringLiteral("deviceTokenReady:stolen"));
    QVERIFY(!flow->alreadyPostedToken());
    QCOMPARE(flow->token(), QString());
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:genuine"));
    const auto seen = daemon.waitForRequests(QStringLiteral("/rest/auth"), 1);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().json().object().value(QStringLiteral("token")).toString(), QStringLiteral("genuine"));
}

void TestSignInFlow::signInFormSchedulesEmailCapture()
{
    // "Log In" at the very start schedules nothing; further on, one run per title, 500 ms later.
    view->showOnSignInHost(QStringLiteral("Log In to tavrin"));
    QElapsedTimer clock;
    clock.start();
    emit view->titleChanged(QStringLiteral("tavrin - log in"));
    QVERIFY(view->scripts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(view->scripts.size(), 1, 30000);
    QVERIFY(clock.elapsed() >= SignInFlow::kInjectDelayMs - 20);
    QCOMPARE(view->scripts.first(), SignInFlow::EmailCaptureScript());

    emit view->titleChanged(QStringLiteral("tavrin - Log In"));
    emit view->titleChanged(QStringLiteral("tavrin - Log In"));
    QTRY_COMPARE_WITH_TIMEOUT(view->scripts.size(), 3, 30000);
}

void TestSignInFlow::emailBridge_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("expected");

    const QString onHost = kSignInBase + QStringLiteral("/device/auth");
    QTest::newRow("email") << onHost << "email" << QVariantList{QStringLiteral("ann@example.com")}
                           << "ann@example.com";
    QTest::newRow("method in any case") << onHost << "EMail" << QVariantList{QStringLiteral("bob@example.com")}
                                        << "bob@example.com";
    QTest::newRow("other method") << onHost << "name" << QVariantList{QStringLiteral("x")} << "before@example.com";
    QTest::newRow("no value") << onHost << "email" << QVariantList{} << "before@example.com";
    QTest::newRow("page on another host") << "https://evil.example/" << "email"
                                          << QVariantList{QStringLiteral("evil@example.com")} << "before@example.com";
}

void TestSignInFlow::emailBridge()
{
    QFETCH(QString, pageUrl);
    QFETCH(QString, method);
    QFETCH(QVariantList, params);
    QFETCH(QString, expected);

    App::emailAddress = QStringLiteral("before@example.com");
    view->current = QUrl(pageUrl);
    QCOMPARE(view->deliverRequest(method, params), QString());
    QCOMPARE(App::emailAddress, expected);
}

void TestSignInFlow::handOverAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("box");       // empty: no box
    QTest::addColumn<QString>("key");       // the stored key afterwards
    QTest::addColumn<bool>("signsIn");      // else: the sign-in restarts
    QTest::addColumn<QStringList>("traces"); // in this order, after the box

    const QString general = QStringLiteral(
        "While login succeeded, we had trouble completing the process for this user, please try again (%1)");
    const QString generalTrace = QStringLiteral("login status %1: login succeeded, but error completing the process "
                                                "for this user.");
    const QString unreadableTrace = QStringLiteral("login status %1: the daemon's answer could not be read.");
    auto failed = [](int status) { return QStringLiteral("token post failed - status = %1").arg(status); };

    QTest::newRow("201 with key and success")
        << 201 << QByteArray(R"({"apiKey":"K201","success":true})") << QString() << "K201" << true
        << QStringList{QStringLiteral("token posted ok - status = 201"), QStringLiteral("login status ok")};
    QTest::newRow("success false still stores the key")
        << 200 << QByteArray(R"({"apiKey":"Kfalse","success":false})") << QString() << "Kfalse" << false
        << QStringList{QStringLiteral("token posted ok - status = 200"), QStringLiteral("login status ok")};
    QTest::newRow("no success member") << 202 << QByteArray(R"({"other":1})") << QString() << "previous-key" << false
                                       << QStringList{QStringLiteral("token posted ok - status = 202")};
    QTest::newRow("403") << 403 << QByteArray("forbidden") << "This user is not authorized to access this system"
                         << "previous-key" << false
                         << QStringList{failed(403), QStringLiteral("login status 403: This user is not authorized "
                                                                    "to access this system.")};
    QTest::newRow("409") << 409 << QByteArray(R"({"apiKey":"ignored","success":true})")
                         << "Login succeeded, but this device's mac address was previously registered to another "
                            "tavrin. Devices can be reviewed at " + tavrin::kAdminPortalUrl()
                         << "previous-key" << false
                         << QStringList{failed(409), QStringLiteral("login status 409: Login succeeded, but this "
                                                                    "device's mac address was previously registered "
                                                                    "to another tavrin.")};
    QTest::newRow("500") << 500 << QByteArray("boom") << general.arg(500) << "previous-key" << false
                         << QStringList{failed(500), generalTrace.arg(500)};
    QTest::newRow("203 accepts nothing") << 203 << QByteArray(R"({"apiKey":"K203","success":true})")
                                         << general.arg(203) << "previous-key" << false
                                         << QStringList{failed(203), generalTrace.arg(203)};
    QTest::newRow("302 is not followed") << 302 << QByteArray() << general.arg(302) << "previous-key" << false
                                         << QStringList{failed(302), generalTrace.arg(302)};
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>ok</html>") << general.arg(200) << "previous-key"
                                  << false << QStringList{failed(200), unreadableTrace.arg(200)};
    QTest::newRow("200 not UTF-8") << 200 << QByteArray("{\"apiKey\":\"\xff\xfe\",\"success\":true}")
                                   << general.arg(200) << "previous-key" << false
                                   << QStringList{failed(200), unreadableTrace.arg(200)};
    QTest::newRow("200 JSON array") << 200 << QByteArray("[true]") << general.arg(200) << "previous-key" << false
                                    << QStringList{failed(200), unreadableTrace.arg(200)};
    QTest::newRow("200 key not a string") << 200 << QByteArray(R"({"apiKey":42,"success":true})")
                                          << general.arg(200) << "previous-key" << false
                                          << QStringList{failed(200), unreadableTrace.arg(200)};
    QTest::newRow("200 success not a Boolean") << 200 << QByteArray(R"({"apiKey":"Kstr","success":"yes"})")
                                               << general.arg(200) << "previous-key" << false
                                               << QStringList{failed(200), unreadableTrace.arg(200)};
}

void TestSignInFlow::handOverAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, box);
    QFETCH(QString, key);
    QFETCH(bool, signsIn);
    QFETCH(QStringList, traces);

    daemon.script(QStringLiteral("/rest/auth"), StandinDaemon::Answer::withBody(body, status));
    QStringList tracesAtBox;
    answerer->Queue([&](QDialog& dialog) {
        tracesAtBox = newTraces();
        dialog.accept();
    });
    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:tok"));

    if (signsIn) {
        QVERIFY(signedIn.wait(HangGuard::Ms()));
        QCOMPARE(view->loads.size(), 1);
        QCOMPARE(flow->loginStatus(), QStringLiteral("ok"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(view->loads.size(), 2, 60000);
        QCOMPARE(signedIn.size(), 0);
        QCOMPARE(view->loads.last().path(), QStringLiteral("/device/auth/logout/"));
        QCOMPARE(flow->loginStatus(), QStringLiteral("login-start"));
        QVERIFY(flow->tryingLoginAgain());
        QVERIFY(!flow->alreadyPostedToken());
    }
    QCOMPARE(tavrin::mAPIKey, key);
    QCOMPARE(DialogTexts(*answerer), box.isEmpty() ? QStringList() : QStringList{box});
    if (!box.isEmpty()) {
        // The box comes first; the trace lines follow once it is dismissed.
        QVERIFY(!tracesAtBox.contains(traces.first()));
    }
    const QStringList seen = newTraces();
    qsizetype from = 0;
    for (const QString& expected : traces) {
        const qsizetype at = seen.indexOf(expected, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: ") + expected));
        from = at + 1;
    }
}

// A daemon that does not answer never saw the token: the sign-in does not start again (the page
// would hand over a new token at once, to the same silence, with one more box each time). The
// user is told once; the token goes again once the daemon answers.
void TestSignInFlow::unreachableDaemonIsToldOnceAndWaitedFor()
{
    tavrin::mPort = TestPorts::Take();
    const qsizetype loadsBefore = view->loads.size();

    QSignalSpy loading(flow.get(), &SignInFlow::pageLoading);
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:tok"));
    QTRY_COMPARE_WITH_TIMEOUT(answerer->dialogs.size(), 1, 60000);
    const QString text = DialogTexts(*answerer).first();
    QVERIFY2(text.startsWith(QStringLiteral("Could not connect to tavrind: ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(" (%1)").arg(int(QNetworkReply::ConnectionRefusedError))), qPrintable(text));
    QVERIFY(!loading.isEmpty());
    QVERIFY(loading.last().first().toString().startsWith(QStringLiteral("Waiting for tavrind to answer at ")));

    // The page hands over again meanwhile; the next attempts fail the same way. Each failed
    // attempt updates the status line.
    const QString another = services.signIn();
    QVERIFY(!another.isEmpty());
    emit view->titleChanged(QStringLiteral("deviceTokenReady:") + another);
    const auto waits = [&loading] {
        return std::count_if(loading.cbegin(), loading.cend(), [](const QList<QVariant>& signal) {
            return signal.first().toString().startsWith(QStringLiteral("Waiting for tavrind to answer at "));
        });
    };
    QTRY_VERIFY(waits() >= 3);
    QCOMPARE(answerer->dialogs.size(), 1);
    QCOMPARE(view->loads.size(), loadsBefore);
    QVERIFY(!flow->tryingLoginAgain());

    // Posted again every few seconds, day in day out: the trace has the first post and the first
    // failure, and a failure again only when it is another one.
    const auto failureTraces = [this] { return newTraces().filter(QStringLiteral("token post failed: ")); };
    const QString refused = QStringLiteral("token post failed: ") + text
                            + QStringLiteral("; posting again when tavrind answers");
    QCOMPARE(newTraces().count(QStringLiteral("posting token")), 1);
    QCOMPARE(failureTraces(), QStringList{refused});
    flow->TavrinLoginHTTPSocket_Error(int(QNetworkReply::HostNotFoundError), QStringLiteral("Host not found"));
    QTRY_COMPARE(failureTraces().size(), 3);
    QVERIFY2(failureTraces().at(1).contains(QStringLiteral("Host not found")), qPrintable(failureTraces().at(1)));
    QCOMPARE(failureTraces().at(2), refused);
    QCOMPARE(answerer->dialogs.size(), 1);

    // The daemon comes up: the page's latest token reaches it, once, and the sign-in ends.
    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    tavrin::mPort = daemon.port();
    QVERIFY(signedIn.wait(HangGuard::Ms()));
    const auto posts = daemon.requests(QStringLiteral("/rest/auth"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().body, "{\"token\":\"" + another.toUtf8() + "\"}");
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    QCOMPARE(answerer->dialogs.size(), 1);
    QVERIFY(newTraces().contains(QStringLiteral("token posted ok - status = 200")));
    QCOMPARE(failureTraces().size(), 3);
}

// The box says the daemon does not answer; while the user still has it on the screen the daemon
// comes up: the token goes, the box goes by itself (it no longer holds) and the sign-in ends.
void TestSignInFlow::theUnreachableBoxGoesOnceTheDaemonAnswers()
{
    tavrin::mPort = TestPorts::Take();
    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    bool wentByItself = false;
    bool signedInMeanwhile = false;
    answerer->Queue([&](QDialog& dialog) {
        tavrin::mPort = daemon.port();
        wentByItself = QTest::qWaitFor([&] { return !dialog.isVisible(); }, HangGuard::Ms());
        signedInMeanwhile = !signedIn.isEmpty();
    });
    const QString token = services.signIn();
    QVERIFY(!token.isEmpty());
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:") + token);
    QTRY_COMPARE_WITH_TIMEOUT(answerer->dialogs.size(), 1, 60000);
    QVERIFY(DialogTexts(*answerer).first().startsWith(QStringLiteral("Could not connect to tavrind: ")));
    QVERIFY(wentByItself);
    QVERIFY(signedInMeanwhile || signedIn.wait(HangGuard::Ms()));
    QCOMPARE(signedIn.size(), 1);
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    QCOMPARE(answerer->dialogs.size(), 1);
}

void TestSignInFlow::pageLoadFailureReportsWithoutRestart()
{
    const QString statusBefore = flow->loginStatus();
    const qsizetype entriesBefore = tavrin::Logger::GetInstance()->Entries().size();
    emit view->loadError(-105, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));

    QCOMPARE(DialogTexts(*answerer), QStringList{QStringLiteral("Could not connect to tavrin: "
                                                                "\u2068net::ERR_NAME_NOT_RESOLVED\u2069 (-105)")});
    const auto& entries = tavrin::Logger::GetInstance()->Entries();
    QCOMPARE(entries.size(), entriesBefore + 1);
    QCOMPARE(entries.last().mMessage,
             QStringLiteral("LoginHTMLViewer Error: error number -105 \u2013 net::ERR_NAME_NOT_RESOLVED"));
    QCOMPARE(entries.last().mSeverity, tavrin::LogLevels::NOTICE);
    QCOMPARE(view->loads.size(), 1);
    QCOMPARE(flow->loginStatus(), statusBefore);
    QVERIFY(!flow->alreadyPostedToken());
    QVERIFY(!flow->tryingLoginAgain());
}

void TestSignInFlow::answerAfterFlowEndedIsIgnored()
{
    daemon.script(QStringLiteral("/rest/auth"),
                  StandinDaemon::Answer{QString(), 200, QByteArray(R"({"apiKey":"late","success":true})"), true, {},
                                        300, false, 1});
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:tok"));
    QCOMPARE(daemon.waitForRequests(QStringLiteral("/rest/auth"), 1).size(), 1);
    flow.reset();   // the user closed the window while the answer was on its way
    // No signal tells that an aborted answer did not come back: give it the time it would take.
    QTest::qWait(600);
    QCOMPARE(tavrin::mAPIKey, QStringLiteral("previous-key"));
    QVERIFY(answerer->dialogs.isEmpty());
}

void TestSignInFlow::portWrittenAfterStartUpIsUsed()
{
    // Start-up read no config.xml and fell back to the default port; the daemon wrote its own
    // port since.
    tavrin::mPort = TestPorts::Take();
    QFile config(QDir(App::supportFolder()).filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<configuration version=\"37\">\n    <gui enabled=\"true\" tls=\"false\">\n"
                                "        <address>127.0.0.1:%1</address>\n    </gui>\n</configuration>\n")
                     .arg(daemon.port())
                     .toUtf8());
    config.close();

    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:") + services.signIn());
    const bool done = signedIn.wait(HangGuard::Ms());
    config.remove();
    QVERIFY(done);
    QCOMPARE(tavrin::mPort, qint64(daemon.port()));
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    QVERIFY(answerer->dialogs.isEmpty());
}

// A first start: the agent was loaded a moment ago and the daemon makes its keys before it writes
// config.xml and listens. Refusals are "still starting": the port is read again and the token
// posted again until the daemon answers, with no box and one answered hand-over.
void TestSignInFlow::aDaemonStillStartingIsWaitedFor()
{
    tavrin::mDaemonAgentLoaded.start();
    tavrin::mPort = TestPorts::Take(); // the default start-up fell back to: nobody listens there
    const QString configPath = QDir(App::supportFolder()).filePath(QStringLiteral("config.xml"));
    const auto removeConfig = qScopeGuard([&configPath] { QFile::remove(configPath); });

    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    const qsizetype loadsBefore = view->loads.size();
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:") + services.signIn());
    // Refused twice while the daemon starts; then it writes its port, where it listens.
    QTRY_VERIFY(newTraces().filter(QStringLiteral("still starting")).size() >= 2);
    QVERIFY(signedIn.isEmpty());
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<configuration version=\"37\"><gui enabled=\"true\" tls=\"false\">"
                                "<address>127.0.0.1:%1</address></gui></configuration>\n")
                     .arg(daemon.port()).toUtf8());
    config.close();
    QTRY_COMPARE(signedIn.size(), 1);
    QVERIFY(answerer->dialogs.isEmpty());
    QCOMPARE(tavrin::mPort, qint64(daemon.port()));
    QCOMPARE(daemon.requests(QStringLiteral("/rest/auth")).size(), 1);
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    QCOMPARE(view->loads.size(), loadsBefore); // no restart of the sign-in
}

void TestSignInFlow::anAnswerToASupersededHandOverIsIgnored()
{
    // The first hand-over's failure arrives after a second one has succeeded.
    daemon.script(QStringLiteral("/rest/auth"), StandinDaemon::Answer{QString(), 500, QByteArray("busy"), true, {}, 600,
                                                                     false, 1});
    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    const qsizetype loadsBefore = view->loads.size();
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:") + services.signIn());
    QCOMPARE(daemon.waitForRequests(QStringLiteral("/rest/auth"), 1).size(), 1);
    flow->PostToken();
    QVERIFY(signedIn.wait(HangGuard::Ms()));
    // The first answer, which comes later, changes nothing.
    QTRY_VERIFY(newTraces().contains(QStringLiteral("token post answer ignored: a later hand-over is under way")));
    QCOMPARE(signedIn.size(), 1);
    QVERIFY(answerer->dialogs.isEmpty());
    QCOMPARE(view->loads.size(), loadsBefore);
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
}

void TestSignInFlow::aLostWindowStartsAgainFromTheLogoutPage()
{
    QSignalSpy gone(flow.get(), &SignInFlow::windowGone);
    QSignalSpy failed(flow.get(), &SignInFlow::pageFailed);
    view->loads.clear();

    // Lost once: told, then the logout page again, as after a failed hand-over.
    emit view->lost(QStringLiteral("the web view program crashed"));
    QCOMPARE(DialogTexts(*answerer), QStringList{QStringLiteral("The sign-in window closed unexpectedly.")});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(view->loads.size(), 1);
    QCOMPARE(view->loads.first().path(), QStringLiteral("/device/auth/logout/"));
    QCOMPARE(flow->loginStatus(), QStringLiteral("login-start"));
    QVERIFY(flow->tryingLoginAgain());
    QVERIFY(newTraces().contains(
        QStringLiteral("login -- the sign-in window closed unexpectedly: the web view program crashed")));

    // A page that loads in between means the new window works: the count starts again.
    emit view->documentComplete(view->current);
    for (int i = 1; i < SignInFlow::kMaxLostInARow; ++i)
        emit view->lost(QStringLiteral("killed"));
    QCOMPARE(gone.size(), 0);
    QCOMPARE(view->loads.size(), SignInFlow::kMaxLostInARow);

    // Lost again with no page in between, up to the limit: the window ends.
    emit view->lost(QStringLiteral("killed"));
    QCOMPARE(gone.size(), 1);
    QCOMPARE(view->loads.size(), SignInFlow::kMaxLostInARow);
    QCOMPARE(answerer->dialogs.size(), SignInFlow::kMaxLostInARow + 1);
}

// The daemon is down and another local user's listener has its port: the token goes nowhere, the
// box says so and why, and once the daemon is back the hand-over works with
// neither the token nor the key in the trace.
void TestSignInFlow::aListenerOnTheDaemonsPortWhileItIsDownGetsNoToken()
{
    const QString secret = services.signIn();
    QVERIFY(!secret.isEmpty());
    daemon.stop();
    RogueListener rogue;
    QTRY_VERIFY_WITH_TIMEOUT(rogue.isListening() || rogue.listen(daemon.port()), 60000);
    answerer->Queue([](QDialog& dialog) { dialog.accept(); });
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:") + secret);
    QTRY_COMPARE_WITH_TIMEOUT(answerer->dialogs.size(), 1, 60000);
    // Not that it could not connect: something listens there, nothing went to it, why (the check's
    // reason), and what to do.
    const QString told = DialogTexts(*answerer).first();
    QVERIFY2(told.startsWith(QStringLiteral("Something listens on tavrind's port, but it is not proven to be your tavrind, so "
                                            "nothing was sent to it:\n\u2068the daemon is not running under its keeper\u2069.\n"))
                 && told.endsWith(QStringLiteral(" quit it so that tavrind can listen there. tavrin goes on by itself once your "
                                                 "tavrind answers there.")),
             qPrintable(told));
    // The listener may see a connection opened; nothing goes out on it once it fails the check.
    (void)rogue.waitForConnection(300);
    QVERIFY(rogue.received().isEmpty());
    QCOMPARE(tavrin::mAPIKey, QStringLiteral("previous-key"));

    rogue.close();
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QSignalSpy signedIn(flow.get(), &SignInFlow::signedIn);
    emit view->documentComplete(view->current);
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:") + secret);
    QVERIFY(signedIn.wait(HangGuard::Ms()));
    QCOMPARE(tavrin::mAPIKey, daemon.apiKey());
    const QString traced = TraceTexts().join(QLatin1Char('\n'));
    QVERIFY(!traced.contains(secret));
    QVERIFY(!traced.contains(daemon.apiKey()));
}

// config.xml names no port, so start-up falls back to the default one, where some other program
// listens: neither the token nor the key goes there.
void TestSignInFlow::aConfigurationWithoutAPortSendsNothingToTheDefaultPort()
{
    QFile config(QDir(App::supportFolder()).filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<configuration version=\"37\"><gui enabled=\"true\" tls=\"false\"></gui></configuration>\n");
    config.close();
    auto removeConfig = qScopeGuard([&] { config.remove(); });
    QVERIFY(!tavrin::SetApiPort());
    QCOMPARE(tavrin::mPort, tavrin::kDefaultApiPort);
    RogueListener rogue;
    if (!rogue.listen(quint16(tavrin::kDefaultApiPort)))
        QSKIP("The default port is taken on this machine");

    answerer->Queue([](QDialog& dialog) { dialog.accept(); });
    view->showOnSignInHost(QStringLiteral("deviceTokenReady:the-secret-token"));
    QTRY_COMPARE_WITH_TIMEOUT(answerer->dialogs.size(), 1, 60000);
    QCOMPARE(tavrin::mAPIKey, QStringLiteral("previous-key"));
    tavrin::mAPIKey = daemon.apiKey();
    tavrin::Status::GetInstance()->Check();
    QTRY_COMPARE(tavrin::Status::GetInstance()->state(), tavrin::States::Idle);
    tavrin::Status::ResetForTests();
    // The listener may see a connection opened; nothing goes out on it once it fails the check.
    (void)rogue.waitForConnection(300);
    QVERIFY(rogue.received().isEmpty());
}

QTEST_MAIN(TestSignInFlow)
#include "tst_signinflow.moc"
