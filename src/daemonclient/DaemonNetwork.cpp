#include "daemonclient/DaemonNetwork.h"

#include "common/RuntimeException.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QStringDecoder>

#include <memory>

namespace tavrin {

namespace {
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
        slot = std::make_unique<QNetworkAccessManager>();
    return *slot;
}

void DaemonNetwork::ResetForTests()
{
    managerSlot().reset();
}

bool DaemonNetwork::DecodeUtf8(const QByteArray& bytes, QString& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    text = decoded;
    return true;
}

QJsonDocument DaemonNetwork::ParseBody(const QByteArray& bytes)
{
    QString text;
    if (!DecodeUtf8(bytes, text))
        throw RuntimeException(QStringLiteral("The daemon's answer is not valid UTF-8 text"));
    return ParseJson(bytes);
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
