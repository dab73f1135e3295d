#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QString>

class QHttpServer;
class QHttpServerRequest;

// The service's sign-in pages as the application relies on them: the logout page leads on to
// the sign-in form, the form's title carries "Log In" after its first character, its first input
// is the e-mail field, and the page after a submit sets its title to "deviceTokenReady:" and a
// fresh device token. Plain HTML, nothing loaded from elsewhere.
//
// Test aids, under /__standin/: "requests" lists every request seen (method, path, query, host,
// user agent) and "token-page?token=T" is a bare page titled "deviceTokenReady:" + T, so a test
// can show such a title from a host the application must not trust.
class SignInPages : public QObject {
    Q_OBJECT
public:
    explicit SignInPages(QObject* parent = nullptr);

    // The form fills in this address and submits itself shortly after loading.
    void setAutoSignIn(bool on) { mAutoSignIn = on; }
    void setDemoEmail(const QString& email) { mDemoEmail = email; }
    QString demoEmail() const { return mDemoEmail; }

    void addRoutes(QHttpServer& server);

    // The HTML texts, public so they can be looked at without a server.
    QByteArray formPage(const QString& message = {}) const;
    static QByteArray tokenPage(const QString& token, const QString& email);

private:
    void record(const QHttpServerRequest& request);
    static QString newToken();

    bool mAutoSignIn = false;
    QString mDemoEmail = QStringLiteral("demo@example.com");
    QJsonArray mRequests;
};
