#include "daemonclient/DaemonNetwork.h"

#include "common/RuntimeException.h"
#include "daemonclient/DaemonTrust.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUtf8StringView>

#include <memory>

namespace tavrin {

namespace {

// The answer to a request that was not sent: it ends as a refused connection does, after the
// caller has connected to it, so every client's own failure handling runs.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        // After open(), which clears the error text.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(ConnectionRefusedError, QStringLiteral("Connection refused"));
        QTimer::singleShot(0, this, [this] {
            setFinished(true);
            emit errorOccurred(ConnectionRefusedError);
            emit finished();
        });
    }

    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

class GuardedManager : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoing) override
    {
        if (DaemonNetwork::CarriesSecret(request)) {
            const QUrl url = request.url();
            const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
            // The daemon we supervise listens on this machine; a secret never leaves it.
            if (!isLoopbackHost(url.host()) || !DaemonTrust::MaySendSecrets(quint16(port), nullptr))
                return new RefusedReply(operation, request, this);
        }
        return QNetworkAccessManager::createRequest(operation, request, outgoing);
    }
};

std::unique_ptr<QNetworkAccessManager>& managerSlot()
{
    static std::unique_ptr<QNetworkAccessManager> manager;
    return manager;
}
} // namespace

QNetworkAccessManager& DaemonNetwork::Manager()
{
    auto& slot = managerSlot();
    if (!slot)
        slot = std::make_unique<GuardedManager>();
    return *slot;
}

bool DaemonNetwork::CarriesSecret(const QNetworkRequest& request)
{
    return request.hasRawHeader(QByteArrayLiteral("X-API-Key")) || request.attribute(kCarriesSecret).toBool();
}

void DaemonNetwork::ResetForTests()
{
    managerSlot().reset();
}

bool DaemonNetwork::IsValidUtf8(const QByteArray& bytes)
{
    // A one-shot QStringDecoder does not report invalid input through hasError() when it runs
    // stateless; the view's check is strict and needs no copy of a large answer.
    return QUtf8StringView(bytes).isValidUtf8();
}

bool DaemonNetwork::DecodeUtf8(const QByteArray& bytes, QString& text)
{
    if (!IsValidUtf8(bytes))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

QJsonDocument DaemonNetwork::ParseBody(const QByteArray& bytes)
{
    if (!IsValidUtf8(bytes))
        throw RuntimeException(QStringLiteral("The daemon's answer is not valid UTF-8 text"));
    return ParseJson(bytes);
}

bool DaemonNetwork::ReadObject(const QByteArray& bytes, QJsonObject& object)
{
    if (!IsValidUtf8(bytes))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    object = document.object();
    return true;
}

QJsonDocument DaemonNetwork::ParseJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw RuntimeException(error.errorString() + QStringLiteral(" Error Code: ")
                                   + QString::number(int(error.error)),
                               int(error.error), QStringLiteral("The daemon's answer is not JSON"));
    return document;
}

} // namespace tavrin
