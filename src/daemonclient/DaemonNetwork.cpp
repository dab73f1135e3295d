#include "daemonclient/DaemonNetwork.h"

#include "base/ApplicationScoped.h"
#include "common/RuntimeException.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QUtf8StringView>

#include <memory>

namespace tavrin {

namespace {
// Goes with the application object: a manager left to the process's exit would be destroyed after it.
std::unique_ptr<QNetworkAccessManager>& managerSlot()
{
    return ApplicationScoped<std::unique_ptr<QNetworkAccessManager>>::Value();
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
