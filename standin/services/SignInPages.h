#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

// The service's sign-in pages as the application relies on them: the logout page leads on to
// the sign-in form, the form's title carries "Log In" after its first character, its first input
// is the e-mail field, and the page after a submit sets its title to "deviceTokenReady:" and a
// fresh device token. Plain HTML, nothing loaded from elsewhere.
//
// Every token the form hands out is remembered. A daemon asks "POST /device/auth/verify" with
// {"token", "device"} before it trusts one: the answer is 200 {"trusted": true, "email"} for a
// token issued here, and from then on that token belongs to the first device that asked; 403 for
// any other token or another device.
//
// Test aids, under /__standin/: "requests" lists every request seen (method, path, query, host,
// user agent) and "token-page?token=T" is a bare page titled "deviceTokenReady:" + T, so a test
// can show such a title from a host the application must not trust (showing a token issues
// nothing). With test control on, "POST /__standin/tokens" {"token", "email"?} issues the given
// token as if a sign-in had produced it.
class SignInPages : public QObject {
    Q_OBJECT
public:
    explicit SignInPages(QObject* parent = nullptr);

    // The form fills in this address and submits itself shortly after loading.
    void setAutoSignIn(bool on) { mAutoSignIn = on; }
    void setDemoEmail(const QString& email) { mDemoEmail = email; }
    void setTestControl(bool on) { mTestControl = on; }
    QString demoEmail() const { return mDemoEmail; }

    void addRoutes(QHttpServer& server);

    // The HTML texts, public so they can be looked at without a server.
    QByteArray formPage(const QString& message = {}) const;
    static QByteArray tokenPage(const QString& token, const QString& email);

private:
    struct Issued {
        QString email;
        QString device; // empty until a device has asked about the token
    };

    void record(const QHttpServerRequest& request);
    QString issueToken(const QString& email);
    QHttpServerResponse verify(const QHttpServerRequest& request);

    bool mAutoSignIn = false;
    bool mTestControl = false;
    QHash<QString, Issued> mIssued;
    QString mDemoEmail = QStringLiteral("demo@example.com");
    QJsonArray mRequests;
};
