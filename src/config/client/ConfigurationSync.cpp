/*
 * Runs one request at a time to learn whether the daemon's configuration is in sync. RequestInsync
 * sends it, Finished sorts the outcome, and then either ParseInSyncRequest acts on the HTTP answer
 * or Error publishes the failure to the observers. The member state guards this cycle: it is 1
 * while a request is under way and 0 otherwise. The outcome leads on to Configuration or
 * SystemController, both reached through their shared instances.
 */
#include "config/client/ConfigurationSync.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/ErrorPayload.h"
#include "common/Localization.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/client/DaemonReply.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/SystemController.h"
#include "platform/DebugLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace tavrin {

ConfigurationSync* ConfigurationSync::mConfigurationSync = nullptr;

ConfigurationSync* ConfigurationSync::GetInstance()
{
    if (!mConfigurationSync)
        mConfigurationSync = new ConfigurationSync();
    return mConfigurationSync;
}

void ConfigurationSync::ResetForTests()
{
    // Replies still in flight belong to the old object and are dropped with it.
    delete mConfigurationSync;
    // Cleared so that the next GetInstance creates a fresh object instead of returning the deleted
    // one.
    mConfigurationSync = nullptr;
}

QString ConfigurationSync::kInvalidResponseReturned(const QString& language)
{
    return Localization::Lookup(QStringLiteral("ConfigurationSync.kInvalidResponseReturned"), QString(), language);
}

QString ConfigurationSync::kRequestForInsyncFailed(const QString& language)
{
    return Localization::Lookup(QStringLiteral("ConfigurationSync.kRequestForInsyncFailed"), QString(), language);
}

QString ConfigurationSync::GetUrl()
{
    // Built for every request: the listener may have moved since the last one.
    return GetConnectionString() + QStringLiteral("/rest/system/config/insync");
}

void ConfigurationSync::RequestInsync()
{
    // A call made while a request is under way is dropped, not queued.
    if (App::IsClosing || state == 1)
        return;
    state = 1;
    DaemonHttpReply* reply = DaemonHttp::Send(DaemonHttp::JsonRequest("GET", QUrl(GetUrl()), kTransferTimeoutMs), this);
    // Passing this as the context object ends the connection when this object is destroyed, so the
    // lambda cannot run on a deleted one.
    connect(reply, &DaemonHttpReply::finished, this, [this, reply] { Finished(reply); });
}

void ConfigurationSync::Finished(DaemonHttpReply* reply)
{
    // The reply is still emitting its signal, so it must not be deleted directly; deleteLater
    // leaves it readable until control returns to the event loop.
    reply->deleteLater();
    // Reset before the outcome is handled, so that an observer told of a failure can call
    // RequestInsync again from within its notification.
    state = 0;
    try {
        const DaemonReply answer(reply);
        if (answer.HasStatus())
            ParseInSyncRequest(answer.Status(), answer.Body());
        else
            Error(answer.Failure());
    } catch (const std::exception& e) {
        // Exceptions are stopped here because this runs as a slot, and they must not pass through
        // Qt's event loop.
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what())
                      + QStringLiteral(" in tavrin.ConfigurationSync.PageReceived"));
    }
}

void ConfigurationSync::ParseInSyncRequest(int status, const QByteArray& body)
{
    using platform::DebugLog;
    if (status == 200) {
        QString text;
        // Only the validity check matters here; the JSON parser below works on the raw bytes.
        if (!DaemonNetwork::DecodeUtf8(body, text)) {
            DebugLog::Write(kInvalidResponseReturned());
            NotifyObservers(ParseRuntimeException(DaemonReply::InvalidUtf8Failure(), QStringLiteral("tavrin.ConfigurationSync")));
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject())
            return;
        const QJsonObject object = document.object();
        if (!object.contains(QLatin1String("configInSync"))) {
            DebugLog::Write(kInvalidResponseReturned());
            return;
        }
        const QJsonValue inSync = object.value(QLatin1String("configInSync"));
        // toBool turns a value of another type into false, which would ask for a restart; such an
        // answer is left without effect instead.
        if (!inSync.isBool())
            return;
        if (inSync.toBool())
            Configuration::GetInstance()->RequestConfiguration();
        else
            RequestRestart();
        return;
    }
    if (status == 500) {
        QString text;
        if (!DaemonNetwork::DecodeUtf8(body, text)) {
            DebugLog::Write(kInvalidResponseReturned());
            DebugLog::Write(DaemonReply::kInvalidUtf8Message + QStringLiteral(" (")
                            + QString::number(DaemonReply::kInvalidUtf8Error) + QLatin1Char(')'));
        }
        DebugLog::Write(kRequestForInsyncFailed());
        return;
    }
    // Other codes are appended to the text, so a 404 ends the log entry with "404".
    DebugLog::Write(kRequestForInsyncFailed() + QString::number(status));
}

void ConfigurationSync::Error(const RuntimeException& failure)
{
    NotifyObservers(ParseRuntimeException(failure, QStringLiteral("tavrin.ConfigurationSync")));
}

void ConfigurationSync::RequestRestart()
{
    SystemController::GetInstance()->RequestRestart();
}

} // namespace tavrin
