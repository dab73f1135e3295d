#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

class QTimer;

namespace tavrin {

class DaemonHttpReply;

class SignInWebView;

// The behaviour of the sign-in window, kept apart from its widgets: page loads that start and
// restart the sign-in, the title watch through which the page hands the device token over, the
// hand-over POST "/rest/auth" to the daemon, the handling of its answer and the failure reports.
// The window forwards its controls' events here; tests drive it with a fake web view.
class SignInFlow : public QObject {
    Q_OBJECT
public:
    static constexpr int kInjectDelayMs = 500;
    static constexpr int kTransferTimeoutMs = 30000;
    // For this long after the daemon's agent was first loaded, a refused hand-over means the daemon
    // is still starting: the port is read again and the token posted again every kStartingRetryMs.
    static constexpr int kStartingWindowMs = 30000;
    static constexpr int kStartingRetryMs = 500;
    // A daemon that does not answer after that: the token is posted again this often, unchanged.
    static constexpr int kUnreachableRetryMs = 2000;
    // A window lost this many times in a row, with no page loaded in between, is given up.
    static constexpr int kMaxLostInARow = 3;

    explicit SignInFlow(SignInWebView& view, QObject* parent = nullptr);
    ~SignInFlow() override;

    static QString UserAgent() { return QStringLiteral("tavrin.app/2.0"); }
    static QString TokenTitlePrefix() { return QStringLiteral("deviceTokenReady:"); }
    // The e-mail capture run in the sign-in form: the first input reports its value on blur.
    static QString EmailCaptureScript();
    // The localised status texts while a page loads and once it has loaded.
    static QString kLoginLoadingLS();
    static QString kLoginCompleteLS();
    // The status line for a loaded page: its URL without query and fragment, which can carry codes.
    static QString CompleteStatusText(const QUrl& url);
    static QString WindowLostMessage() { return QStringLiteral("The sign-in window closed unexpectedly."); }

    // State of the flow.
    QString loginStatus() const { return mLoginStatus; }
    bool alreadyPostedToken() const { return mAlreadyPostedToken; }
    bool tryingLoginAgain() const { return mTryingLoginAgain; }
    QString token() const { return mToken; }
    QString requestType() const { return mRequestType; }
    // The hand-over URL, built afresh from the daemon connection settings at every read.
    QUrl mUrl() const;

    void doLogOut();
    void doLogin();
    void PostToken();
    void injectJavaScript();

    // Event handlers of the window's controls.
    void LoginHTMLViewer_Open();
    void LoginHTMLViewer_DocumentBegin(const QUrl& url);
    void LoginHTMLViewer_DocumentComplete(const QUrl& url);
    void LoginHTMLViewer_Error(int errorNumber, const QString& message);
    void LoginHTMLViewer_TitleChanged(const QString& title);
    QString LoginHTMLViewer_JavaScriptRequest(const QString& method, const QVariantList& params);
    // The window went away without the user closing it: the sign-in starts again from the logout
    // page in a new one, after telling the user.
    void LoginHTMLViewer_Lost(const QString& how);
    void TavrinLoginHTTPSocket_HeadersReceived(const QUrl& url, int httpStatus);
    void TavrinLoginHTTPSocket_PageReceived(const QUrl& url, int httpStatus, const QByteArray& content);
    // heldBack: why the connection check held the post back from what listens on the port, if it did.
    void TavrinLoginHTTPSocket_Error(int errorNumber, const QString& message, const QString& heldBack = QString());

signals:
    // Status-line feedback for the window.
    void pageLoading(const QString& text);
    void pageLoaded(const QString& text);
    void pageFailed();
    // The daemon accepted the token: the window closes.
    void signedIn();
    // The window could not be brought back: it ends without a sign-in.
    void windowGone();

private:
    void OnReplyFinished(DaemonHttpReply* reply, quint64 attempt);
    void FailHandOver(int httpStatus, const QString& traceText);
    void ScheduleRetry(int milliseconds);

    SignInWebView& mView;
    QString mLoginStatus;
    bool mAlreadyPostedToken = false;
    bool mTryingLoginAgain = false;
    QString mToken;
    QString mRequestType;
    QList<QPointer<DaemonHttpReply>> mReplies;
    // The number of the latest hand-over; the answer of an earlier one is ignored.
    quint64 mAttempt = 0;
    QTimer* mStartingRetry = nullptr;
    int mLostInARow = 0;
    // The user has been told that the daemon does not answer, and it has not answered since.
    bool mToldUnreachable = false;
    // The failure of the token post last traced while the daemon does not answer; empty once it
    // answers.
    QString mTracedPostFailure;
};

} // namespace tavrin
