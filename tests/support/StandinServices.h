#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// Runs the services stand-in (build/standin/standin-services) for one test on a port of 127.0.0.1
// of the test's own (TestPorts) and waits for its ready line. Its helpers block on a local event
// loop until the stand-in answers, which is fine inside a test and nowhere else.
class StandinServices : public QObject {
    Q_OBJECT
public:
    explicit StandinServices(QObject* parent = nullptr);
    ~StandinServices() override;

    // Set before start(): the form fills in the address and submits itself.
    void setAutoSignIn(bool on) { mAutoSignIn = on; }
    void setEmail(const QString& email) { mEmail = email; }

    bool start(int timeoutMs = 30000);
    void stop();
    QString errorString() const { return mError; }

    quint16 port() const { return mPort; }
    // "http://127.0.0.1:PORT", the value for TAVRIN_SIGNIN_BASE_URL.
    QUrl baseUrl() const;
    // The same server under the name "localhost": a host the application must not trust.
    QUrl otherHostUrl() const;

    // Every request the stand-in has seen: {"method", "path", "query", "host", "userAgent"}.
    QJsonArray requests();
    // Every request to the update routes: {"path", "query", "cacheControl", "pragma",
    // "authorization", "xTest"}.
    QJsonArray updateRequests();
    // Serves bytes at /updates/packet/NAME with the status; true when the stand-in took them.
    bool postPacket(const QString& name, const QByteArray& bytes, int status = 200);
    // Signs in through the real form as a person would; the device token the service issued, or
    // "" when none came.
    QString signIn(const QString& email = QStringLiteral("someone@example.com"));
    // Issues exactly this token, as if a sign-in had produced it (a test control route): for tests
    // that need a token of a given shape.
    bool issueToken(const QString& token, const QString& email = QStringLiteral("someone@example.com"));
    // baseUrl() + "/updates/..." and the like, as text.
    QString url(const QString& pathAndQuery) const;

private:
    QJsonArray getList(const QString& path);
    // Posts and waits; the answer's status (0: none) and body.
    int post(const QString& path, const QByteArray& contentType, const QByteArray& body, QByteArray* answer = nullptr);

    QProcess mProcess;
    QByteArray mOutput;
    bool mAutoSignIn = false;
    QString mEmail;
    quint16 mPort = 0;
    QString mError;
};
