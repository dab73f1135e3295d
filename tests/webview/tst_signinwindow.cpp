// The web-view helper's sign-in window in process, with the real web engine (offscreen): its
// layout, the Edit menu on the page, and what the helper reports and does for the application.

#include "SignInHelper.h"
#include "SignInWindow.h"
#include "WebEngineSignInView.h"
#include "widgetkit/MainMenuBar.h"
#include "signin/SignInFlow.h"
#include "support/Contrast.h"
#include "support/StandinServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

namespace {

QJsonObject Message(const QString& type, QJsonObject members = {})
{
    members.insert(QStringLiteral("type"), type);
    return members;
}

// A page's console warnings and errors, which the helper files under the web engine's category as
// information (shown when the logging rules ask for it, as the test does).
QStringList& ScriptConsole()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler gPreviousHandler = nullptr;
void RecordScriptConsole(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && (qstrcmp(context.category, "tavrin.webengine") == 0 || qstrcmp(context.category, "js") == 0))
        ScriptConsole() << text;
    gPreviousHandler(type, context, text);
}

QList<QJsonObject> OfType(const QSignalSpy& sent, const QString& type)
{
    QList<QJsonObject> found;
    for (const QList<QVariant>& arguments : sent) {
        const QJsonObject message = arguments.first().toJsonObject();
        if (message.value(QStringLiteral("type")).toString() == type)
            found << message;
    }
    return found;
}

} // namespace

class TestSignInWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(mServices.start(), qPrintable(mServices.errorString())); }

    void layout();
    void statusLineIsLegibleOnEveryPalette_data();
    void statusLineIsLegibleOnEveryPalette();
    void editMenuWorksOnThePage();
    void reportsPagesAndCarriesRequestsBothWays();
    void theAddressIsTakenWhenTheFormIsSent_data();
    void theAddressIsTakenWhenTheFormIsSent();
    void anAutomaticSignInLeavesNoScriptError();
    void closeButtonReportsClosedButCloseMessageDoesNot();
    void aLocalFileIsNeverLoaded();

private:
    StandinServices mServices;
};

void TestSignInWindow::layout()
{
    SignInWindow window(tavrin::SignInFlow::EmailCaptureScript());
    window.setStatus(QStringLiteral("initial"), QStringLiteral("Loading"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Login"));
    QCOMPARE(window.size(), QSize(652, 682));
    QCOMPARE(window.windowModality(), Qt::ApplicationModal);
    QCOMPARE(window.LoginHTMLViewer()->geometry(), QRect(0, 0, 652, 648));
    QCOMPARE(window.LoginStatusLabel()->geometry(), QRect(48, 646, 584, 20));
    QCOMPARE(window.LoginStatusLabel()->text(), QStringLiteral("Loading"));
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

    // A page loading: the wheel turns and the text moves right of it; loaded: the text takes
    // the wheel's place.
    window.setStatus(QStringLiteral("loading"), QStringLiteral("Loading"));
    QVERIFY(window.LoginProgressWheel()->isVisible());
    QCOMPARE(window.LoginStatusLabel()->geometry(), QRect(48, 764, 920, 20));
    window.setStatus(QStringLiteral("loaded"), QStringLiteral("Done http://x/"));
    QVERIFY(window.LoginProgressWheel()->isHidden());
    QCOMPARE(window.LoginStatusLabel()->geometry(), QRect(20, 764, 948, 20));
    QCOMPARE(window.LoginStatusLabel()->text(), QStringLiteral("Done http://x/"));
}

// The status line is black where black can be read; on a dark palette (Adwaita's dark window
// colour among them) it takes the palette's text colour, as the window is made and when the
// palette changes while it is open.
void TestSignInWindow::statusLineIsLegibleOnEveryPalette_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>("black");
    QTest::newRow("light") << QColor(0xf6, 0xf5, 0xf4) << QColor(0x2e, 0x34, 0x36) << true;
    QTest::newRow("Adwaita dark") << QColor(0x35, 0x35, 0x35) << QColor(0xee, 0xee, 0xec) << false;
}

void TestSignInWindow::statusLineIsLegibleOnEveryPalette()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    QFETCH(bool, black);
    const QPalette original = QGuiApplication::palette();
    const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
    const auto apply = [&original](const QColor& background, const QColor& foreground) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, foreground);
        QApplication::setPalette(palette);
    };
    const auto ratio = [](const SignInWindow& shown) {
        return Contrast::Ratio(shown.LoginStatusLabel()->palette().color(QPalette::WindowText),
                               shown.palette().color(QPalette::Window));
    };
    apply(window, text);
    SignInWindow shown(tavrin::SignInFlow::EmailCaptureScript());
    shown.setStatus(QStringLiteral("loaded"), QStringLiteral("Done https://sign-in/"));
    shown.show();
    QVERIFY2(ratio(shown) >= 4.5, qPrintable(QString::number(ratio(shown))));
    QCOMPARE(shown.LoginStatusLabel()->palette().color(QPalette::WindowText) == QColor(Qt::black), black);

    // The other appearance while the window is open.
    if (black)
        apply(QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xec));
    else
        apply(QColor(0xf6, 0xf5, 0xf4), QColor(0x2e, 0x34, 0x36));
    QTRY_VERIFY2(ratio(shown) >= 4.5, qPrintable(QString::number(ratio(shown))));
}

void TestSignInWindow::editMenuWorksOnThePage()
{
    SignInWindow window(tavrin::SignInFlow::EmailCaptureScript());
    window.show();
    window.view().load(QUrl(mServices.baseUrl().toString() + QStringLiteral("/device/auth")));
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

void TestSignInWindow::reportsPagesAndCarriesRequestsBothWays()
{
    SignInHelper helper;
    QSignalSpy sent(&helper, &SignInHelper::send);
    helper.show();
    helper.handle(Message(QStringLiteral("userAgent"), {{QStringLiteral("value"), QStringLiteral("tavrin.app/2.0")}}));
    const QString form = mServices.baseUrl().toString() + QStringLiteral("/device/auth");
    helper.handle(Message(QStringLiteral("load"), {{QStringLiteral("url"), form}}));
    QTRY_VERIFY_WITH_TIMEOUT(!OfType(sent, QStringLiteral("complete")).isEmpty(), 30000);
    QCOMPARE(OfType(sent, QStringLiteral("begin")).first().value(QStringLiteral("url")).toString(), form);
    QCOMPARE(OfType(sent, QStringLiteral("complete")).first().value(QStringLiteral("url")).toString(), form);
    // A title names the page that set it. The engine may first give the address as the title:
    // the page's own is waited for and that message is the one read.
    QJsonObject title;
    QTRY_COMPARE([&] {
        const QList<QJsonObject> titles = OfType(sent, QStringLiteral("title"));
        title = titles.isEmpty() ? QJsonObject() : titles.last();
        return title.value(QStringLiteral("title")).toString();
    }(),
                 QStringLiteral("tavrin - Log In"));
    QCOMPARE(title.value(QStringLiteral("url")).toString(), form);
    QCOMPARE(mServices.requests().last().toObject().value(QStringLiteral("userAgent")).toString(),
             QStringLiteral("tavrin.app/2.0"));

    // Page script asks; the request reaches the application with its values and page, and the
    // application's answer reaches the script's callback.
    helper.handle(Message(QStringLiteral("run"),
                          {{QStringLiteral("script"),
                            QStringLiteral("tavrinRequest('email', ['a\"b@example.com', 2], function (v) {"
                                           " document.title = 'answer:' + v; });")}}));
    QTRY_VERIFY_WITH_TIMEOUT(!OfType(sent, QStringLiteral("request")).isEmpty(), 10000);
    const QJsonObject request = OfType(sent, QStringLiteral("request")).first();
    QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("email"));
    QCOMPARE(request.value(QStringLiteral("params")).toArray(),
             (QJsonArray{QStringLiteral("a\"b@example.com"), 2}));
    QCOMPARE(request.value(QStringLiteral("url")).toString(), form);
    helper.handle(Message(QStringLiteral("answer"), {{QStringLiteral("id"), request.value(QStringLiteral("id"))},
                                                     {QStringLiteral("value"), QStringLiteral("fine")}}));
    QTRY_COMPARE_WITH_TIMEOUT(helper.window().LoginHTMLViewer()->page()->title(), QStringLiteral("answer:fine"), 10000);

    // Page script cannot reach the bridge: it lives in another script world.
    helper.window().LoginHTMLViewer()->page()->runJavaScript(
        QStringLiteral("document.title = (typeof tavrinRequest) + '/' + (typeof qt);"));
    QTRY_COMPARE_WITH_TIMEOUT(helper.window().LoginHTMLViewer()->page()->title(), QStringLiteral("undefined/undefined"), 10000);

    // A page that fails to load is reported.
    helper.handle(Message(QStringLiteral("load"), {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/")}}));
    QTRY_VERIFY_WITH_TIMEOUT(!OfType(sent, QStringLiteral("error")).isEmpty(), 30000);
    QVERIFY(OfType(sent, QStringLiteral("error")).first().value(QStringLiteral("code")).toInt() != 0);
}

// A field that never had the focus (filled in by the browser or a script) is never blurred: the
// application's capture takes the address when the form is sent.
void TestSignInWindow::theAddressIsTakenWhenTheFormIsSent_data()
{
    QTest::addColumn<QString>("send");
    QTest::newRow("the form's own submit (Return, the button)") << QStringLiteral("form.requestSubmit();");
    QTest::newRow("a page script's submit()") << QStringLiteral("form.submit();");
}
void TestSignInWindow::theAddressIsTakenWhenTheFormIsSent()
{
    QFETCH(QString, send);
    SignInHelper helper;
    QSignalSpy sent(&helper, &SignInHelper::send);
    helper.show();
    const QString form = mServices.baseUrl().toString() + QStringLiteral("/device/auth");
    helper.handle(Message(QStringLiteral("load"), {{QStringLiteral("url"), form}}));
    QTRY_VERIFY_WITH_TIMEOUT(!OfType(sent, QStringLiteral("complete")).isEmpty(), 30000);
    helper.handle(Message(QStringLiteral("run"), {{QStringLiteral("script"), tavrin::SignInFlow::EmailCaptureScript()}}));
    helper.handle(Message(QStringLiteral("run"),
                          {{QStringLiteral("script"),
                            QStringLiteral("var form = document.getElementById('signin');"
                                           "document.getElementById('email').value = 'ana@example.com';"
                                           "document.getElementById('password').value = 'x';")
                                + send}}));
    QTRY_VERIFY_WITH_TIMEOUT(!OfType(sent, QStringLiteral("request")).isEmpty(), 10000);
    const QJsonObject request = OfType(sent, QStringLiteral("request")).first();
    QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("email"));
    QCOMPARE(request.value(QStringLiteral("params")).toArray(), QJsonArray{QStringLiteral("ana@example.com")});
}

// The form that fills itself in and sends itself: the capture asks on blur and once more as the
// form is left, so an answer is on its way while the token page takes the page's channel over.
// Neither that answer nor the application's reply may upset the next document's channel.
void TestSignInWindow::anAutomaticSignInLeavesNoScriptError()
{
    StandinServices services;
    services.setAutoSignIn(true);
    services.setEmail(QStringLiteral("auto@example.com"));
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    ScriptConsole().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("tavrin.webengine.info=true"));
    gPreviousHandler = qInstallMessageHandler(RecordScriptConsole);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(gPreviousHandler);
        QLoggingCategory::setFilterRules(QString());
    });

    SignInHelper helper;
    QSignalSpy sent(&helper, &SignInHelper::send);
    // The application's side: the capture once the form is there, and an answer to each request,
    // later as through the pipe.
    connect(&helper, &SignInHelper::send, &helper, [&helper](const QJsonObject& message) {
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("complete") && QUrl(message.value(QStringLiteral("url")).toString()).path() == QLatin1String("/device/auth"))
            helper.handle(Message(QStringLiteral("run"), {{QStringLiteral("script"), tavrin::SignInFlow::EmailCaptureScript()}}));
        else if (type == QLatin1String("request"))
            helper.handle(Message(QStringLiteral("answer"), {{QStringLiteral("id"), message.value(QStringLiteral("id"))},
                                                             {QStringLiteral("value"), QStringLiteral("ok")}}));
    }, Qt::QueuedConnection);
    helper.show();
    helper.handle(Message(QStringLiteral("load"), {{QStringLiteral("url"), services.url(QStringLiteral("/device/auth/logout/"))}}));
    QWebEnginePage* page = helper.window().LoginHTMLViewer()->page();
    QTRY_VERIFY_WITH_TIMEOUT(page->title().startsWith(QStringLiteral("deviceTokenReady:")), 30000);
    // Asked on blur and as the form went away.
    QTRY_COMPARE_WITH_TIMEOUT(OfType(sent, QStringLiteral("request")).size(), 2, 10000);
    for (const QJsonObject& request : OfType(sent, QStringLiteral("request")))
        QCOMPARE(request.value(QStringLiteral("params")).toArray(), QJsonArray{QStringLiteral("auto@example.com")});

    // One more round trip through the token page's channel: everything sent before it has arrived
    // by the time its answer does, and the channel still works.
    helper.handle(Message(QStringLiteral("run"),
                          {{QStringLiteral("script"),
                            QStringLiteral("tavrinRequest('probe', [], function (v) { document.title = 'probe:' + v; });")}}));
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("probe:ok"), 10000);
    QVERIFY2(ScriptConsole().isEmpty(), qPrintable(ScriptConsole().join(QLatin1Char('\n'))));
}

void TestSignInWindow::closeButtonReportsClosedButCloseMessageDoesNot()
{
    {
        SignInHelper helper;
        QSignalSpy sent(&helper, &SignInHelper::send);
        QSignalSpy finished(&helper, &SignInHelper::finished);
        helper.show();
        helper.window().close();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(OfType(sent, QStringLiteral("closed")).size(), 1);
    }
    {
        SignInHelper helper;
        QSignalSpy sent(&helper, &SignInHelper::send);
        QSignalSpy finished(&helper, &SignInHelper::finished);
        helper.show();
        helper.handle(Message(QStringLiteral("close")));
        QCOMPARE(finished.size(), 1);
        QVERIFY(OfType(sent, QStringLiteral("closed")).isEmpty());
        QVERIFY(!helper.window().isVisible());
    }
}

// A file the page could show (and a script in it could read the user's files from) is refused,
// whoever asks; a web page asked for next loads as usual.
void TestSignInWindow::aLocalFileIsNeverLoaded()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("secret.html"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>local secret</title></head></html>");
    file.close();

    SignInHelper helper;
    QSignalSpy sent(&helper, &SignInHelper::send);
    helper.show();
    helper.handle(Message(QStringLiteral("load"), {{QStringLiteral("url"), QUrl::fromLocalFile(path).toString()}}));
    const QString form = mServices.baseUrl().toString() + QStringLiteral("/device/auth");
    helper.handle(Message(QStringLiteral("load"), {{QStringLiteral("url"), form}}));
    QTRY_VERIFY_WITH_TIMEOUT(!OfType(sent, QStringLiteral("complete")).isEmpty(), 30000);
    for (const QString& type : {QStringLiteral("begin"), QStringLiteral("complete"), QStringLiteral("title")})
        for (const QJsonObject& message : OfType(sent, type))
            QCOMPARE(QUrl(message.value(QStringLiteral("url")).toString()).scheme(), QStringLiteral("http"));
    QVERIFY(helper.window().LoginHTMLViewer()->page()->title() != QStringLiteral("local secret"));
}

QTEST_MAIN(TestSignInWindow)
#include "tst_signinwindow.moc"
