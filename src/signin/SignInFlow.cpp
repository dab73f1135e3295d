#include "signin/SignInFlow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "base/LogLevels.h"
#include "common/ConnectionSettings.h"
#include "common/Localization.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "base/AlertType.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonTrust.h"
#include "signin/SignInHost.h"
#include "signin/SignInWebView.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>

namespace tavrin {

namespace {

const QString kOk = QStringLiteral("ok");
const QString kAgain = QStringLiteral("again");
const QString kLoginStart = QStringLiteral("login-start");
const QString kLoggedOut = QStringLiteral("logged out");
// The one box that tells the daemon does not answer; it goes once the daemon answers.
const QString kUnreachableKind = QStringLiteral("signin.unreachable");

bool IsAcceptingStatus(int status)
{
    return status == 200 || status == 201 || status == 202 || status == 204;
}

qint64 SecondsNow()
{
    return (QDateTime::currentMSecsSinceEpoch() + 500) / 1000;
}

} // namespace

SignInFlow::SignInFlow(SignInWebView& view, QObject* parent) : QObject(parent), mView(view)
{
    // Every handler runs at an event boundary: what it does not handle itself becomes the
    // application's exception report instead of crossing into Qt.
    connect(&mView, &SignInWebView::documentBegin, this,
            [this](const QUrl& url) { App::RunGuarded([&] { LoginHTMLViewer_DocumentBegin(url); }); });
    connect(&mView, &SignInWebView::documentComplete, this,
            [this](const QUrl& url) { App::RunGuarded([&] { LoginHTMLViewer_DocumentComplete(url); }); });
    connect(&mView, &SignInWebView::loadError, this, [this](int number, const QString& message) {
        App::RunGuarded([&] { LoginHTMLViewer_Error(number, message); });
    });
    connect(&mView, &SignInWebView::titleChanged, this,
            [this](const QString& title) { App::RunGuarded([&] { LoginHTMLViewer_TitleChanged(title); }); });
    connect(&mView, &SignInWebView::lost, this,
            [this](const QString& how) { App::RunGuarded([&] { LoginHTMLViewer_Lost(how); }); });
    QPointer<SignInFlow> self(this);
    mView.setRequestHandler([self](const QString& method, const QVariantList& params) {
        QString answer;
        if (self)
            App::RunGuarded([&] { answer = self->LoginHTMLViewer_JavaScriptRequest(method, params); });
        return answer;
    });
}

SignInFlow::~SignInFlow()
{
    mView.setRequestHandler({});
    // An answer that arrives after the window has gone finds nothing to act on.
    for (const QPointer<DaemonHttpReply>& reply : std::as_const(mReplies)) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QString SignInFlow::EmailCaptureScript()
{
    // A field filled in without ever having the focus (autofill, a pasted address and Return)
    // is never blurred: the address is also taken when the form is sent, and when the page goes
    // away (a script's form.submit() raises no submit event).
    return QStringLiteral(
        "(function () {\n"
        "  var field = document.getElementsByTagName(\"input\")[0];\n"
        "  if (!field) return;\n"
        "  field.addEventListener(\"blur\", function () {\n"
        "    tavrinRequest(\"email\", [field.value]);\n"
        "  });\n"
        "  var sent = function () {\n"
        "    if (field.value) tavrinRequest(\"email\", [field.value]);\n"
        "  };\n"
        "  document.addEventListener(\"submit\", sent, true);\n"
        "  window.addEventListener(\"pagehide\", sent);\n"
        "})();\n");
}

QString SignInFlow::kLoginLoadingLS()
{
    return Localization::Lookup(QStringLiteral("CognitoLoginWindow.kLoginLoadingLS"), QString());
}

QString SignInFlow::kLoginCompleteLS()
{
    return Localization::Lookup(QStringLiteral("CognitoLoginWindow.kLoginCompleteLS"), QString());
}

QString SignInFlow::CompleteStatusText(const QUrl& url)
{
    const QUrl shown = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    return kLoginCompleteLS() + QLatin1Char(' ') + shown.toString();
}

QUrl SignInFlow::mUrl() const
{
    return QUrl(GetConnectionString() + QStringLiteral("/rest/auth"));
}

void SignInFlow::doLogOut()
{
    mLoginStatus = kLoginStart;
    mView.setUserAgent(UserAgent());
    mView.load(SignInHost::PageUrl(QStringLiteral("/device/auth/logout/"), SecondsNow()));
}

void SignInFlow::doLogin()
{
    if (mLoginStatus != kLoggedOut)
        return;
    mView.setUserAgent(UserAgent());
    mView.load(SignInHost::PageUrl(QStringLiteral("/device/auth"), SecondsNow()));
}

void SignInFlow::injectJavaScript()
{
    mView.runJavaScript(EmailCaptureScript());
}

void SignInFlow::LoginHTMLViewer_Open()
{
    App::tracelog(QStringLiteral("login window opened"));
    doLogOut();
}

void SignInFlow::LoginHTMLViewer_DocumentBegin(const QUrl& url)
{
    Q_UNUSED(url);
    emit pageLoading(kLoginLoadingLS());
}

void SignInFlow::LoginHTMLViewer_DocumentComplete(const QUrl& url)
{
    mLostInARow = 0;
    emit pageLoaded(CompleteStatusText(url));
    if (mLoginStatus == kLoginStart)
        mLoginStatus = kLoggedOut;
}

void SignInFlow::LoginHTMLViewer_Error(int errorNumber, const QString& message)
{
    emit pageFailed();
    App::Log(QStringLiteral("LoginHTMLViewer Error: error number ") + QString::number(errorNumber)
                 + QStringLiteral(" \u2013 ") + message,
             LogLevels::NOTICE);
    tavrin::MessageBoxes::ShowStop(QStringLiteral("Could not connect to tavrin: ") + tavrin::OutsideText::Line(message) + QStringLiteral(" (")
                  + QString::number(errorNumber) + QLatin1Char(')'));
}

void SignInFlow::LoginHTMLViewer_TitleChanged(const QString& title)
{
    // The sign-in form: capture the e-mail field once the form has settled. Every such title
    // schedules one more run; the capture keeps the last value, so repeats do no harm.
    if (title.indexOf(QStringLiteral("Log In"), 0, Qt::CaseInsensitive) > 0)
        QTimer::singleShot(kInjectDelayMs, this, [this] { App::RunGuarded([this] { injectJavaScript(); }); });

    if (!title.startsWith(TokenTitlePrefix(), Qt::CaseInsensitive))
        return;
    // Only the service's own pages may hand a token to the daemon.
    if (!SignInHost::IsSignInPage(mView.url())) {
        App::tracelog(QStringLiteral("login -- device token title ignored: the page is not on the sign-in host"));
        return;
    }
    App::tracelog(QStringLiteral("login -- device token ready"));
    mToken = title.mid(TokenTitlePrefix().size());
    if (!mAlreadyPostedToken || mTryingLoginAgain) {
        mLoginStatus.clear();
        PostToken();
    }
}

QString SignInFlow::LoginHTMLViewer_JavaScriptRequest(const QString& method, const QVariantList& params)
{
    if (!SignInHost::IsSignInPage(mView.url())) {
        App::tracelog(QStringLiteral("login -- page request ignored: the page is not on the sign-in host"));
        return QString();
    }
    if (method.compare(QStringLiteral("email"), Qt::CaseInsensitive) == 0) {
        if (params.isEmpty()) {
            App::tracelog(QStringLiteral("login -- e-mail request without a value ignored"));
            return QString();
        }
        App::emailAddress = params.first().toString();
    }
    return QString();
}

void SignInFlow::LoginHTMLViewer_Lost(const QString& how)
{
    App::tracelog(QStringLiteral("login -- the sign-in window closed unexpectedly: ") + how);
    emit pageFailed();
    ++mLostInARow;
    QPointer<SignInFlow> self(this);
    tavrin::MessageBoxes::ShowStop(WindowLostMessage());
    if (!self || mLoginStatus == kOk)
        return;
    if (mLostInARow >= kMaxLostInARow) {
        App::tracelog(QStringLiteral("login -- the sign-in window could not be shown again"));
        emit windowGone();
        return;
    }
    mTryingLoginAgain = true;
    mAlreadyPostedToken = false;
    try {
        doLogOut();
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("login -- the sign-in window could not be shown again: ") + e.Message());
        emit windowGone();
    }
}

void SignInFlow::PostToken()
{
    // Retries while the daemon does not answer go untraced: the failure line says they go on.
    if (mTracedPostFailure.isEmpty())
        App::tracelog(QStringLiteral("posting token"));
    // The daemon may listen elsewhere since the port was last read (a restart with another
    // address): post to the port config.xml names now, or keep the known one when it names none.
    if (const qint64 port = ConfigXmlApiPort(); port != 0)
        mPort = port;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("token"), mToken}}).toJson(QJsonDocument::Compact);
    // A redirect is an answer like any other, not something to follow with the token (the
    // daemon path follows none).
    mRequestType = QStringLiteral("POST");
    DaemonHttp::Request request;
    request.method = mRequestType.toLatin1();
    request.url = mUrl();
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    request.body = body;
    request.transferTimeoutMs = kTransferTimeoutMs;
    if (mStartingRetry)
        mStartingRetry->stop();
    const quint64 attempt = ++mAttempt;
    DaemonHttpReply* reply = DaemonHttp::Send(request, this);
    mReplies.append(reply);
    connect(reply, &DaemonHttpReply::finished, this,
            [this, reply, attempt] { App::RunGuarded([&] { OnReplyFinished(reply, attempt); }); });
    mAlreadyPostedToken = true;
}

void SignInFlow::OnReplyFinished(DaemonHttpReply* reply, quint64 attempt)
{
    mReplies.removeAll(reply);
    reply->deleteLater();
    if (attempt != mAttempt) {
        // A later hand-over has been sent: only its answer counts.
        App::tracelog(QStringLiteral("token post answer ignored: a later hand-over is under way"));
        return;
    }
    const QUrl url = reply->url();
    if (!reply->hasStatus()) {
        if (reply->error() == QNetworkReply::ConnectionRefusedError && mDaemonAgentLoaded.isValid()
            && mDaemonAgentLoaded.elapsed() < kStartingWindowMs) {
            App::tracelog(QStringLiteral("token post refused: the daemon is still starting; posting again"));
            mTracedPostFailure.clear();
            ScheduleRetry(kStartingRetryMs);
            return;
        }
        TavrinLoginHTTPSocket_Error(int(reply->error()), reply->errorString(), reply->heldBack());
        return;
    }
    const int httpStatus = reply->status();
    const QByteArray content = reply->body();
    // The daemon answers (its status is traced below): should it fall silent again, that is worth
    // one more box and trace line.
    mToldUnreachable = false;
    mTracedPostFailure.clear();
    // A box that still says it cannot connect would hold up the sign-in that goes on below.
    tavrin::MessageBoxes::Withdraw(kUnreachableKind);
    // The body is handled only once the status handler, stop box included, has returned.
    QPointer<SignInFlow> self(this);
    TavrinLoginHTTPSocket_HeadersReceived(url, httpStatus);
    if (self)
        TavrinLoginHTTPSocket_PageReceived(url, httpStatus, content);
}

void SignInFlow::FailHandOver(int httpStatus, const QString& traceText)
{
    const QString number = QString::number(httpStatus);
    tavrin::MessageBoxes::ShowStop(QStringLiteral("While login succeeded, we had trouble completing the process for this user, "
                                 "please try again (")
                  + number + QLatin1Char(')'));
    App::tracelog(QStringLiteral("token post failed - status = ") + number);
    App::tracelog(QStringLiteral("login status ") + number + QStringLiteral(": ") + traceText);
    mLoginStatus = kAgain;
}

void SignInFlow::TavrinLoginHTTPSocket_HeadersReceived(const QUrl& url, int httpStatus)
{
    Q_UNUSED(url);
    const QString number = QString::number(httpStatus);
    if (IsAcceptingStatus(httpStatus)) {
        mLoginStatus = kOk;
        App::tracelog(QStringLiteral("token posted ok - status = ") + number);
    } else if (httpStatus == 403) {
        tavrin::MessageBoxes::ShowStop(QStringLiteral("This user is not authorized to access this system"));
        App::tracelog(QStringLiteral("token post failed - status = ") + number);
        App::tracelog(QStringLiteral("login status 403: This user is not authorized to access this system."));
        mLoginStatus = kAgain;
    } else if (httpStatus == 409) {
        tavrin::MessageBoxes::ShowStop(QStringLiteral("Login succeeded, but this device's mac address was previously registered to "
                                     "another tavrin. Devices can be reviewed at ")
                      + kAdminPortalUrl());
        App::tracelog(QStringLiteral("token post failed - status = ") + number);
        App::tracelog(QStringLiteral("login status 409: Login succeeded, but this device's mac address was "
                                     "previously registered to another tavrin."));
        mLoginStatus = kAgain;
    } else {
        // Every other status, also one below 400 that accepts nothing, is a failed hand-over:
        // the sign-in must not hang on an answer it cannot use.
        FailHandOver(httpStatus, QStringLiteral("login succeeded, but error completing the process for this user."));
    }
}

void SignInFlow::TavrinLoginHTTPSocket_PageReceived(const QUrl& url, int httpStatus, const QByteArray& content)
{
    Q_UNUSED(url);
    if (mLoginStatus == kOk) {
        App::tracelog(QStringLiteral("login status ok"));
        QString text;
        QJsonObject answer;
        bool readable = DaemonNetwork::DecodeUtf8(content, text);
        if (readable) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(content, &error);
            readable = error.error == QJsonParseError::NoError && document.isObject();
            answer = document.object();
        }
        const QJsonValue apiKey = answer.value(QStringLiteral("apiKey"));
        const QJsonValue success = answer.value(QStringLiteral("success"));
        readable = readable && (apiKey.isUndefined() || apiKey.isString())
                   && (success.isUndefined() || success.isBool());
        if (!readable) {
            FailHandOver(httpStatus, QStringLiteral("the daemon's answer could not be read."));
        } else {
            if (apiKey.isString())
                mAPIKey = apiKey.toString();
            if (success.toBool(false)) {
                mLoginStatus = kOk;
                emit signedIn();
                return;
            }
            mLoginStatus = kAgain;
        }
    }
    if (mLoginStatus == kAgain) {
        mTryingLoginAgain = true;
        mAlreadyPostedToken = false;
        doLogOut();
    }
}

void SignInFlow::TavrinLoginHTTPSocket_Error(int errorNumber, const QString& message, const QString& heldBack)
{
    // The daemon did not answer, or what listens on its port was sent nothing: either way the
    // token stays good. Restarting the sign-in would only have the page hand a new token over at
    // once, to the same silence, with one more box each time. Instead the token goes again only
    // once the daemon answers, and the user is told once while it does not.
    const QString text = heldBack.isEmpty() ? QStringLiteral("Could not connect to tavrind: ") + tavrin::OutsideText::Line(message)
                                                  + QStringLiteral(" (") + QString::number(errorNumber) + QLatin1Char(')')
                                            : tavrin::DaemonTrust::HeldBackText(heldBack);
    // Posted again every few seconds for as long as it takes: only a new kind of failure is traced.
    if (text != mTracedPostFailure) {
        mTracedPostFailure = text;
        App::tracelog(QStringLiteral("token post failed: ") + text
                      + QStringLiteral("; posting again when tavrind answers"));
    }
    emit pageLoading(QStringLiteral("Waiting for tavrind to answer at %1 \u2026").arg(GetConnectionString()));
    ScheduleRetry(kUnreachableRetryMs);
    if (mToldUnreachable)
        return;
    mToldUnreachable = true;
    tavrin::MessageBoxes::ShowAlertOfKind(kUnreachableKind, AlertType::Stop, text);
}

void SignInFlow::ScheduleRetry(int milliseconds)
{
    if (!mStartingRetry) {
        mStartingRetry = new QTimer(this);
        mStartingRetry->setSingleShot(true);
        connect(mStartingRetry, &QTimer::timeout, this, [this] { App::RunGuarded([this] { PostToken(); }); });
    }
    mStartingRetry->start(milliseconds);
}

} // namespace tavrin
