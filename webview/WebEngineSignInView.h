#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QWebEngineView>

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;
class SignInBridge;

// The sign-in page on the web engine: a private, off-the-record profile (its user agent is set on
// it and nothing of the session reaches the disk), certificate errors refused as the engine does
// by default, and a web channel for page script in the helper's own script world.
class WebEngineSignInView : public QObject {
    Q_OBJECT
public:
    explicit WebEngineSignInView(QWidget* parentWidget, QObject* parent = nullptr);
    ~WebEngineSignInView() override;

    QWebEngineView* widget() const { return mWidget; }
    QWebEnginePage* page() const { return mPage; }

    void setUserAgent(const QString& userAgent);
    void load(const QUrl& url);
    QUrl url() const;
    // Runs the script in the current page, in the world that can reach the bridge.
    void runJavaScript(const QString& script);
    // Hands the application's answer to request number id back to the page.
    void answer(int id, const QString& value);

signals:
    void documentBegin(const QUrl& url);
    void documentComplete(const QUrl& url);
    void loadError(int errorNumber, const QString& message);
    void titleChanged(const QString& title);
    // Page script asked the application something (through the bridge).
    void requested(int id, const QString& method, const QVariantList& params);

private:
    QWebEngineProfile* mProfile = nullptr;
    QWebEnginePage* mPage = nullptr;
    QPointer<QWebEngineView> mWidget;
    SignInBridge* mBridge = nullptr;
};
