#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Asks the sign-in service whether a device token handed to the daemon is one it issued for this
// device, as a daemon asks its own service before it hands out its API key. The service is the
// one named in the file "signin-service" in the daemon's home (read at every check, so a test or
// the demo may name it while the daemon runs), else the one the environment variable
// TAVRIN_SIGNIN_BASE_URL names, the same the application signs in with. Without one, no token is
// trusted.
class SignInCheck : public QObject {
    Q_OBJECT
public:
    enum class Verdict {
        Trusted,     // the service issued the token for this device
        Refused,     // the service does not know it, or issued it for another device; or no service
        Unavailable, // the service could not be asked or gave no answer to go by
    };

    explicit SignInCheck(const QString& home, QObject* parent = nullptr);

    QUrl service() const;
    // done runs once, later, on the event loop.
    void check(const QString& token, const QString& device, std::function<void(Verdict)> done);

private:
    QString mHome;
    QNetworkAccessManager mNetwork;
};
