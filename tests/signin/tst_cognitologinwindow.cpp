// The sign-in window with the real web engine (offscreen) against the services stand-in and the
// stand-in daemon: layout, a whole sign-in through the pages, and a token page on a host the
// application must not trust.

#include "app/App.h"
#include "app/MainMenuBar.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/Status.h"
#include "signin/CognitoLoginWindow.h"
#include "signin/SignInFlow.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"
#include "support/TestHome.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

class TestCognitoLoginWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void signsInThroughTheRealPages();
    void tokenPageOnAnotherHostPostsNothing();
    void closingBeforeSignInStoresNothing();
    void editMenuWorksOnThePage();

private:
    TestHome home;
    StandinDaemon daemon;
    std::unique_ptr<ScriptedAnswerer> answerer;
};

void TestCognitoLoginWindow::initTestCase()
{
    QVERIFY(home.isValid());
    App::ResetForTests();
    App::initLogging();
    App::initTraceLog();
    App::tracingOn = true;   // the start-up sequence switches tracing on
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
}

void TestCognitoLoginWindow::init()
{
    tavrin::mHost = QStringLiteral("127.0.0.1");
    tavrin::mPort = daemon.port();
    tavrin::mSSL = false;
    tavrin::mAPIKey.clear();
    App::emailAddress.clear();
    daemon.clearRequests();
    answerer = std::make_unique<ScriptedAnswerer>();
}

void TestCognitoLoginWindow::cleanup()
{
    answerer.reset();
    qunsetenv("TAVRIN_SIGNIN_BASE_URL");
}

void TestCognitoLoginWindow::layout()
{
    // Nothing listens there: the page never loads while the layout is looked at.
    qputenv("TAVRIN_SIGNIN_BASE_URL", "http://127.0.0.1:9");
    CognitoLoginWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Login"));
    QCOMPARE(window.size(), QSize(652, 682));
    QCOMPARE(window.LoginHTMLViewer()->geometry(), QRect(0, 0, 652, 648));
    QCOMPARE(window.LoginStatusLabel()->geometry(), QRect(48, 646, 584, 20));
    QCOMPARE(window.LoginStatusLabel()->text(), tavrin::SignInFlow::kLoginLoadingLS());
    QCOMPARE(window.LoginStatusLabel()->textFormat(), Qt::PlainText);
    QVERIFY(window.LoginStatusLabel()->font().italic());
    QCOMPARE(window.LoginProgressWheel()->geometry(), QRect(20, 648, 16, 16));
    QVERIFY(window.LoginProgressWheel()->isHidden());
    QVERIFY(!window.Timer1()->isActive() && !window.Timer2()->isActive());
    QCOMPARE(window.TextArea1()->toPlainText(), tavrin::SignInFlow::EmailCaptureScript());
    const QList<QWidget*> testControls{window.PushButton1(), window.TextArea1(), window.TextField1(),
                                       window.TextField2(), window.TextField3()};
    for (QWidget* control : testControls) {
        QVERIFY(!control->isEnabled());
        QVERIFY(control->isHidden());
        QVERIFY(control->x() >= 705);
    }

    window.show();
    window.resize(1000, 800);
    QTRY_COMPARE(window.LoginStatusLabel()->geometry(), QRect(48, 764, 932, 20));
    QCOMPARE(window.LoginHTMLViewer()->geometry(), QRect(0, 0, 652, 648));
    QCOMPARE(window.LoginProgressWheel()->geometry(), QRect(20, 766, 16, 16));
    QCOMPARE(window.TextField1()->width(), 1000 - 737);
    for (QWidget* control : testControls)
        QVERIFY(!control->isEnabled() && control->isHidden());
}

void TestCognitoLoginWindow::signsInThroughTheRealPages()
{
    StandinServices services;
    services.setAutoSignIn(true);
    // Quote and ampersand: the page's script must hand the address over unchanged.
    services.setEmail(QStringLiteral("o'neil&co@example.com"));
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    qputenv("TAVRIN_SIGNIN_BASE_URL", services.baseUrl().toString().toUtf8());

    CognitoLoginWindow window;
    QSignalSpy accepted(&window, &QDialog::accepted);
    window.show();
    QVERIFY(accepted.wait(60000));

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
    QCOMPARE(App::emailAddress, QStringLiteral("o'neil&co@example.com"));
    QCOMPARE(window.flow().loginStatus(), QStringLiteral("ok"));
    // The token page may finish loading after its title has done the hand-over.
    const QString signedInPage = services.baseUrl().toString() + QStringLiteral("/device/auth/signin");
    QTRY_VERIFY_WITH_TIMEOUT(window.LoginStatusLabel()->text().endsWith(signedInPage), 15000);
    QVERIFY(!window.LoginStatusLabel()->text().contains(QLatin1Char('?')));
    QVERIFY(answerer->dialogs.isEmpty());

    // The next daemon request carries the key that came back.
    tavrin::Status::GetInstance()->Check();
    const auto statusRequests = daemon.waitForRequests(QStringLiteral("/rest/system/status"), 1);
    QCOMPARE(statusRequests.size(), 1);
    QCOMPARE(statusRequests.first().header(QStringLiteral("X-API-Key")), daemon.apiKey());
}

void TestCognitoLoginWindow::tokenPageOnAnotherHostPostsNothing()
{
    StandinServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    qputenv("TAVRIN_SIGNIN_BASE_URL", services.baseUrl().toString().toUtf8());

    CognitoLoginWindow window;
    QWebEnginePage* page = window.LoginHTMLViewer()->page();
    QSignalSpy titles(page, &QWebEnginePage::titleChanged);
    // The same server under another name is another host.
    page->load(QUrl(services.otherHostUrl().toString() + QStringLiteral("/__standin/token-page?token=stolen")));
    QTRY_VERIFY_WITH_TIMEOUT(titles.contains(QVariantList{QStringLiteral("deviceTokenReady:stolen")}), 30000);
    QVERIFY(!window.flow().alreadyPostedToken());

    // A token page on the sign-in host is handed over: the first title sent nothing.
    page->load(QUrl(services.baseUrl().toString() + QStringLiteral("/__standin/token-page?token=genuine")));
    const auto posts = daemon.waitForRequests(QStringLiteral("/rest/auth"), 1, 30000);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().json().object().value(QStringLiteral("token")).toString(), QStringLiteral("genuine"));
}

void TestCognitoLoginWindow::closingBeforeSignInStoresNothing()
{
    qputenv("TAVRIN_SIGNIN_BASE_URL", "http://127.0.0.1:9");
    // The start-up step through the modal seam; the scripted user closes the window at once.
    bool sawWindow = false;
    answerer->Queue([&](QDialog& dialog) {
        sawWindow = qobject_cast<CognitoLoginWindow*>(&dialog) != nullptr;
        dialog.reject();
    });
    CognitoLoginWindow::ShowModal();
    QVERIFY(sawWindow);
    QCOMPARE(tavrin::mAPIKey, QString());
    QVERIFY(daemon.requests(QStringLiteral("/rest/auth")).isEmpty());
}

void TestCognitoLoginWindow::editMenuWorksOnThePage()
{
    StandinServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    qputenv("TAVRIN_SIGNIN_BASE_URL", services.baseUrl().toString().toUtf8());
    CognitoLoginWindow window;
    window.show();
    QWebEnginePage* page = window.LoginHTMLViewer()->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("tavrin - Log In"), 30000);

    // With no text control focused the Edit items are the page's.
    for (const char* name : {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        QVERIFY2(MainMenuBar::IsEnabledFor(QLatin1String(name), &window), name);
    QGuiApplication::clipboard()->clear();
    QVERIFY(MainMenuBar::Choose(QStringLiteral("EditSelectAll"), &window));
    QVERIFY(MainMenuBar::Choose(QStringLiteral("EditCopy"), &window));
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(QStringLiteral("Log In")), 10000);
}

QTEST_MAIN(TestCognitoLoginWindow)
#include "tst_cognitologinwindow.moc"
