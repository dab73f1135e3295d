/*
 * Drives a sign-in window that lives in another process by exchanging JSON objects whose "type"
 * field names the action. Outgoing calls go through send(), which starts the helper when needed
 * and first replays the remembered status and user agent. Incoming objects go through handle(),
 * which turns them into signals and keeps the reported page address for url(). Once mClosed is
 * set, both directions fall silent for good.
 */
#include "signin/HelperSignInView.h"

#include "base/App.h"
#include "common/WebViewHelperProcess.h"

#include <QJsonArray>

namespace tavrin {

HelperSignInView::HelperSignInView(QObject* parent) : SignInWebView(parent)
{
    mProcess = new WebViewHelperProcess(QStringLiteral("sign-in"), this);
    connect(mProcess, &WebViewHelperProcess::message, this,
            [this](const QJsonObject& message) { App::RunGuarded([&] { handle(message); }); });
    connect(mProcess, &WebViewHelperProcess::ended, this, [this](const QString& how) {
        App::RunGuarded([&] {
            // The address goes with the helper, so url() stays empty until a new one reports a
            // page. An end that follows close() or the user's own closing is expected and is not
            // reported as lost.
            mUrl.clear();
            if (!mClosed)
                emit lost(how);
        });
    });
}

HelperSignInView::~HelperSignInView()
{
    mProcess->stop();
}

void HelperSignInView::send(const QJsonObject& message)
{
    if (mClosed)
        return;
    if (!mProcess->isRunning()) {
        // A new helper shows the window as it was: its status line and the user agent.
        mProcess->start();
        // The wheel flag picks the phase: after "loaded" or "failed" it is false, so a replacement
        // helper starts at "initial" with the last kept text.
        mProcess->send({{QStringLiteral("type"), QStringLiteral("status")},
                        {QStringLiteral("phase"), mWheelVisible ? QStringLiteral("loading") : QStringLiteral("initial")},
                        {QStringLiteral("text"), mStatusText}});
        // Skipped when the message is itself a user agent: setUserAgent() has already stored that
        // value, and it would go out twice.
        if (!mUserAgent.isEmpty() && message.value(QStringLiteral("type")).toString() != QLatin1String("userAgent"))
            mProcess->send({{QStringLiteral("type"), QStringLiteral("userAgent")}, {QStringLiteral("value"), mUserAgent}});
    }
    mProcess->send(message);
}

void HelperSignInView::setUserAgent(const QString& userAgent)
{
    mUserAgent = userAgent;
    send({{QStringLiteral("type"), QStringLiteral("userAgent")}, {QStringLiteral("value"), userAgent}});
}

void HelperSignInView::load(const QUrl& url)
{
    send({{QStringLiteral("type"), QStringLiteral("load")}, {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

QUrl HelperSignInView::url() const
{
    return mUrl;
}

void HelperSignInView::runJavaScript(const QString& script)
{
    send({{QStringLiteral("type"), QStringLiteral("run")}, {QStringLiteral("script"), script}});
}

void HelperSignInView::setStatus(const QString& phase, const QString& text)
{
    // Other phases, such as "initial", leave the wheel as it was.
    if (phase == QLatin1String("loading"))
        mWheelVisible = true;
    else if (phase == QLatin1String("loaded") || phase == QLatin1String("failed"))
        mWheelVisible = false;
    // HelperSignInWindow passes an empty text with "failed"; keeping it would blank statusText()
    // and what a new helper shows.
    if (phase != QLatin1String("failed"))
        mStatusText = text;
    // Nothing to show it in while no helper runs: a new one gets it when it starts.
    if (mProcess->isRunning())
        send({{QStringLiteral("type"), QStringLiteral("status")},
              {QStringLiteral("phase"), phase},
              {QStringLiteral("text"), text}});
}

void HelperSignInView::close()
{
    // Set before the stop, so that the helper's end is not taken for a loss and no later send()
    // starts another one.
    mClosed = true;
    mProcess->stop();
}

qint64 HelperSignInView::helperProcessID() const
{
    return mProcess->processID();
}

QUrl HelperSignInView::reportedUrl(const QJsonObject& message)
{
    // Strict parsing turns a malformed address into an empty, invalid QUrl instead of a corrected
    // guess.
    return QUrl(message.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
}

void HelperSignInView::handle(const QJsonObject& message)
{
    if (mClosed)
        return;
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("begin")) {
        mUrl = reportedUrl(message);
        emit documentBegin(mUrl);
    } else if (type == QLatin1String("complete")) {
        mUrl = reportedUrl(message);
        emit documentComplete(mUrl);
    } else if (type == QLatin1String("error")) {
        emit loadError(message.value(QStringLiteral("code")).toInt(), message.value(QStringLiteral("message")).toString());
    } else if (type == QLatin1String("title")) {
        // The page that set the title decides whether it is trusted, not the one shown by now.
        mUrl = reportedUrl(message);
        emit titleChanged(message.value(QStringLiteral("title")).toString());
    } else if (type == QLatin1String("request")) {
        // Stored before delivery, because SignInFlow checks url() while it handles the request.
        mUrl = reportedUrl(message);
        const QJsonValue id = message.value(QStringLiteral("id"));
        const QString answer = deliverRequest(message.value(QStringLiteral("method")).toString(),
                                              message.value(QStringLiteral("params")).toArray().toVariantList());
        // A request without a numeric id is still delivered, but nothing is sent back.
        if (id.isDouble())
            send({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("id"), id}, {QStringLiteral("value"), answer}});
    } else if (type == QLatin1String("closed")) {
        // The flag goes first, as in close(). The signal comes last: the window's reject() answers
        // it by calling close(), which repeats these two steps.
        mClosed = true;
        mProcess->stop();
        emit closedByUser();
    } else if (type == QLatin1String("timer1")) {
        emit loginTimerFired();
    } else if (type == QLatin1String("testButton")) {
        emit testButtonPressed();
    }
}

} // namespace tavrin
