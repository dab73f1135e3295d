/*
 * Runs the sign-in window as one end of a message link. Signals from the view and the window
 * become JSON objects with a "type" and leave through send(); handle() picks an action by the
 * "type" of an incoming object. A page request goes out with its number and comes back as an
 * "answer" with the same number, which the view hands to the page. mClosing tells the
 * application's own close from the user's.
 */
#include "SignInHelper.h"

#include "SignInWindow.h"
#include "WebEngineSignInView.h"
#include "common/WebViewMessages.h"
#include "signin/SignInFlow.h"

#include <QJsonArray>
#include <QWebEngineView>

namespace {

QJsonObject Message(const QString& type, QJsonObject members = {})
{
    // Inserted last, so the argument wins over a member also called "type".
    members.insert(QStringLiteral("type"), type);
    return members;
}

} // namespace

SignInHelper::SignInHelper(QObject* parent) : QObject(parent)
{
    mWindow = new SignInWindow(tavrin::SignInFlow::EmailCaptureScript());
    WebEngineSignInView& view = mWindow->view();
    connect(&view, &WebEngineSignInView::documentBegin, this, [this](const QUrl& url) {
        emit send(Message(QStringLiteral("begin"), {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}));
    });
    connect(&view, &WebEngineSignInView::documentComplete, this, [this](const QUrl& url) {
        emit send(Message(QStringLiteral("complete"), {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}));
    });
    connect(&view, &WebEngineSignInView::loadError, this, [this](int number, const QString& text) {
        emit send(Message(QStringLiteral("error"), {{QStringLiteral("code"), number}, {QStringLiteral("message"), text}}));
    });
    // Each report names the page it came from: the application trusts a title or a request only
    // from its sign-in host.
    connect(&view, &WebEngineSignInView::titleChanged, this, [this](const QString& title) {
        emit send(Message(QStringLiteral("title"),
                          {{QStringLiteral("title"), title},
                           {QStringLiteral("url"), mWindow->view().url().toString(QUrl::FullyEncoded)}}));
    });
    connect(&view, &WebEngineSignInView::requested, this,
            [this](int id, const QString& method, const QVariantList& params) {
                emit send(Message(QStringLiteral("request"),
                                  {{QStringLiteral("id"), id},
                                   {QStringLiteral("method"), method},
                                   {QStringLiteral("params"), QJsonArray::fromVariantList(params)},
                                   {QStringLiteral("url"), mWindow->view().url().toString(QUrl::FullyEncoded)}}));
            });
    connect(mWindow, &SignInWindow::loginTimerFired, this, [this] { emit send(Message(QStringLiteral("timer1"))); });
    connect(mWindow, &SignInWindow::testButtonPressed, this,
            [this] { emit send(Message(QStringLiteral("testButton"))); });
    connect(mWindow, &QDialog::finished, this, [this] {
        // When the user closes the window mClosing is still false, so "closed" goes out before
        // finished(). Setting it afterwards keeps a second end of the dialog from sending "closed"
        // again.
        if (!mClosing)
            emit send(Message(QStringLiteral("closed")));
        mClosing = true;
        emit finished();
    });
}

SignInHelper::~SignInHelper()
{
    delete mWindow;
}

void SignInHelper::show()
{
    mWindow->show();
}

void SignInHelper::handle(const QJsonObject& message)
{
    // A missing or unknown type matches no branch and is ignored.
    const QString type = message.value(QStringLiteral("type")).toString();
    WebEngineSignInView& view = mWindow->view();
    if (type == QLatin1String("userAgent")) {
        view.setUserAgent(message.value(QStringLiteral("value")).toString());
    } else if (type == QLatin1String("load")) {
        // Only web pages: a local file or any other scheme is never shown, whoever asks.
        const QUrl url(message.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        if (tavrin::WebViewMessages::IsLoadableUrl(url))
            view.load(url);
        else
            qWarning("tavrin-webview: a load of a page that is not on the web was refused");
    } else if (type == QLatin1String("run")) {
        view.runJavaScript(message.value(QStringLiteral("script")).toString());
    } else if (type == QLatin1String("answer")) {
        // A missing id reads as 0; the bridge counts from 1, so the page has no callback under it
        // and drops the answer.
        view.answer(message.value(QStringLiteral("id")).toInt(), message.value(QStringLiteral("value")).toString());
    } else if (type == QLatin1String("status")) {
        // For "failed" the window ignores the text and leaves the earlier one standing.
        mWindow->setStatus(message.value(QStringLiteral("phase")).toString(),
                           message.value(QStringLiteral("text")).toString());
    } else if (type == QLatin1String("close")) {
        // Set before done(), which emits QDialog::finished before it returns; otherwise the
        // application would get "closed" for its own request.
        mClosing = true;
        mWindow->done(QDialog::Accepted);
    }
}
