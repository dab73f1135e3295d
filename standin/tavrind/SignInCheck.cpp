/*
 * Posts a device token and device name as JSON to the sign-in service and turns the reply into a
 * verdict for the caller's callback. The service address is looked up anew for each check, and
 * without a usable one the token is refused with no request sent.
 */
#include "SignInCheck.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int kCheckTimeoutMs = 10000;

} // namespace

SignInCheck::SignInCheck(const QString& home, QObject* parent) : QObject(parent), mHome(home)
{
    // The service is on this machine; no proxy of the environment gets the token.
    mNetwork.setProxy(QNetworkProxy::NoProxy);
}

QUrl SignInCheck::service() const
{
    QString text;
    const tavrin::platform::RegularFile::Content file =
        tavrin::platform::RegularFile::Read(QDir(mHome).filePath(QStringLiteral("signin-service")), 4096);
    // Only a failed read falls back to the environment; a file that reads but holds no usable
    // address means no service.
    if (file.Ok())
        text = QString::fromUtf8(file.bytes).trimmed();
    else
        text = qEnvironmentVariable("TAVRIN_SIGNIN_BASE_URL").trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return {};
    return url;
}

void SignInCheck::check(const QString& token, const QString& device, std::function<void(Verdict)> done)
{
    const QUrl base = service();
    if (base.isEmpty()) {
        // Deferred so the callback does not run inside this call, matching the network path.
        QTimer::singleShot(0, this, [done] { done(Verdict::Refused); });
        return;
    }
    QUrl url = base;
    // Dropping one trailing slash avoids a double one: /api/ becomes /api/device/auth/verify.
    url.setPath(base.path().chopped(base.path().endsWith(QLatin1Char('/')) ? 1 : 0)
                + QStringLiteral("/device/auth/verify"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kCheckTimeoutMs);
    // A redirect is not followed, so the token is not passed on to another address; its 3xx status
    // ends as Unavailable.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), token},
                                                      {QStringLiteral("device"), device}})
                                .toJson(QJsonDocument::Compact);
    QNetworkReply* reply = mNetwork.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before the reply's error, because Qt reports a 403 as an error too and it would
        // otherwise count as Unavailable.
        if (status == 403) {
            done(Verdict::Refused);
            return;
        }
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        // Needs a JSON true; a missing field or the string "true" gives false. Timeouts and
        // unparsable bodies also end as Unavailable.
        const bool trusted = reply->error() == QNetworkReply::NoError && status == 200 && answer.isObject()
                             && answer.object().value(QStringLiteral("trusted")).toBool();
        done(trusted ? Verdict::Trusted : Verdict::Unavailable);
    });
}
