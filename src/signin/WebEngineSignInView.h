#pragma once

#include "signin/SignInWebView.h"

#include <QPointer>
#include <QWebEngineView>

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace tavrin {

class SignInBridge;

// The sign-in web view on the web engine: a private, off-the-record profile (its user agent is
// set on it and nothing of the session reaches the disk), certificate errors refused as the
// engine does by default, and a web channel to the application in the application's own script
// world.
class WebEngineSignInView : public SignInWebView {
    Q_OBJECT
public:
    explicit WebEngineSignInView(QWidget* parentWidget, QObject* parent = nullptr);
    ~WebEngineSignInView() override;

    QWebEngineView* widget() const { return mWidget; }
    QWebEnginePage* page() const { return mPage; }

    void setUserAgent(const QString& userAgent) override;
    void load(const QUrl& url) override;
    QUrl url() const override;
    void runJavaScript(const QString& script) override;

private:
    QWebEngineProfile* mProfile = nullptr;
    QWebEnginePage* mPage = nullptr;
    QPointer<QWebEngineView> mWidget;
    SignInBridge* mBridge = nullptr;
};

} // namespace tavrin
