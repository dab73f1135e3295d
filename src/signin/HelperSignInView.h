#pragma once

#include "signin/SignInWebView.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace tavrin {

class WebViewHelperProcess;

// The sign-in web view in the web-view helper program: the helper shows the whole sign-in
// window, and this view sends it what the flow asks (user agent, loads, scripts, the status line)
// and turns its reports into the view's events. A helper that ends without its user closing it
// is reported as lost; the next load starts a new one.
class HelperSignInView : public SignInWebView {
    Q_OBJECT
public:
    explicit HelperSignInView(QObject* parent = nullptr);
    ~HelperSignInView() override;

    void setUserAgent(const QString& userAgent) override;
    void load(const QUrl& url) override;
    // The page the helper last reported.
    QUrl url() const override;
    void runJavaScript(const QString& script) override;

    // The window's status line and progress wheel (phase "initial", "loading", "loaded" or
    // "failed", as the helper's window takes them). Kept, so that a new helper shows it too.
    void setStatus(const QString& phase, const QString& text);
    QString statusText() const { return mStatusText; }
    bool progressWheelVisible() const { return mWheelVisible; }

    // Closes the window for good; nothing more is reported.
    void close();
    // The helper's process ID while it runs (0 otherwise).
    qint64 helperProcessID() const;

signals:
    // The user closed the window.
    void closedByUser();
    // The window's unused timer and test button.
    void loginTimerFired();
    void testButtonPressed();

private:
    void send(const QJsonObject& message);
    void handle(const QJsonObject& message);
    QUrl reportedUrl(const QJsonObject& message);

    WebViewHelperProcess* mProcess = nullptr;
    QString mUserAgent;
    QString mStatusText;
    bool mWheelVisible = false;
    QUrl mUrl;
    bool mClosed = false;
};

} // namespace tavrin
