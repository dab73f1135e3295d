#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>

namespace tavrin {

// What the sign-in flow needs of a web view: load a page with a user agent, run script in the
// current page, and report page starts, completions, load failures, title changes, requests that
// page script sends to the application, and the loss of the view itself. The window's view runs
// in the web-view helper program; tests use a fake that raises these events by hand.
class SignInWebView : public QObject {
    Q_OBJECT
public:
    using RequestHandler = std::function<QString(const QString& method, const QVariantList& params)>;

    explicit SignInWebView(QObject* parent = nullptr) : QObject(parent) {}
    ~SignInWebView() override = default;

    virtual void setUserAgent(const QString& userAgent) = 0;
    virtual void load(const QUrl& url) = 0;
    // The URL of the page shown now.
    virtual QUrl url() const = 0;
    // Runs the script in the current page, in the world that can reach the application bridge.
    virtual void runJavaScript(const QString& script) = 0;

    // The answer of the application to a request of page script (empty when nobody listens).
    void setRequestHandler(RequestHandler handler) { mRequestHandler = std::move(handler); }
    QString deliverRequest(const QString& method, const QVariantList& params)
    {
        return mRequestHandler ? mRequestHandler(method, params) : QString();
    }

signals:
    void documentBegin(const QUrl& url);
    void documentComplete(const QUrl& url);
    void loadError(int errorNumber, const QString& message);
    void titleChanged(const QString& title);
    // The view went away without being closed (its program failed or was killed); how says how.
    // The next load brings it back.
    void lost(const QString& how);

private:
    RequestHandler mRequestHandler;
};

} // namespace tavrin
