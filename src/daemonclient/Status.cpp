#include "daemonclient/Status.h"

#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tavrin {

QUrl Status::RequestUrl() const
{
    return QUrl(GetConnectionString() + QStringLiteral("/rest/system/status"));
}

void Status::Event_PageReceived(int /*httpStatus*/, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    if (!DaemonNetwork::IsValidUtf8(body))
        return;
    try {
        const QJsonDocument document = DaemonNetwork::ParseJson(body);
        if (!document.isObject())
            throw RuntimeException(QStringLiteral("The daemon's status is not a JSON object"));
        ReadMembers(document.object());
    } catch (const RuntimeException&) {
        // A bad answer publishes nothing; the members read before the bad one stay stored.
        return;
    }
    NotifyObservers(GetPayload());
}

void Status::ReadMembers(const QJsonObject& object)
{
    if (object.contains(QLatin1String("alloc")))
        alloc = JsonRead::Integer(object, QStringLiteral("alloc"));
    if (object.contains(QLatin1String("cpuPercent")))
        cpuPercent = JsonRead::Number(object, QStringLiteral("cpuPercent"));
    if (object.contains(QLatin1String("discoveryEnabled")))
        discoveryEnabled = JsonRead::Boolean(object, QStringLiteral("discoveryEnabled"));
    if (object.contains(QLatin1String("discoveryErrors")))
        discoveryErrors = JsonRead::Object(object, QStringLiteral("discoveryErrors")).toVariantMap();
    if (object.contains(QLatin1String("discoveryMethods")))
        discoveryMethods = JsonRead::Integer(object, QStringLiteral("discoveryMethods"));
    if (object.contains(QLatin1String("goroutines")))
        goroutines = JsonRead::Integer(object, QStringLiteral("goroutines"));
    if (object.contains(QLatin1String("guiAddressOverridden")))
        guiAddressOverridden = JsonRead::Boolean(object, QStringLiteral("guiAddressOverridden"));
    if (object.contains(QLatin1String("myID"))) {
        myID = JsonRead::Text(object, QStringLiteral("myID"));
        mMyID = myID;
    }
    if (object.contains(QLatin1String("pathSeparator")))
        pathSeparator = JsonRead::Text(object, QStringLiteral("pathSeparator"));
    if (object.contains(QLatin1String("startTime"))) {
        startTime = JsonRead::Date(object, QStringLiteral("startTime"));
        // A new start time is a new daemon run: event positions and configuration copies are old.
        DaemonRun::GetInstance()->StartTimeSeen(object.value(QLatin1String("startTime")).toString(),
                                                startTime->toDateTime());
    }
    if (object.contains(QLatin1String("sys")))
        sys = JsonRead::Integer(object, QStringLiteral("sys"));
    if (object.contains(QLatin1String("tilde")))
        tilde = JsonRead::Text(object, QStringLiteral("tilde"));
    if (object.contains(QLatin1String("uptime")))
        uptime = JsonRead::Integer(object, QStringLiteral("uptime"));
    if (object.contains(QLatin1String("urVersionMax")))
        urVersionMax = JsonRead::Integer(object, QStringLiteral("urVersionMax"));
}

QVariantMap Status::GetPayload() const
{
    QVariantMap payload;
    payload.insert(QStringLiteral("alloc"), alloc);
    payload.insert(QStringLiteral("cpuPercent"), cpuPercent);
    payload.insert(QStringLiteral("discoveryEnabled"), discoveryEnabled);
    payload.insert(QStringLiteral("discoveryErrors"), discoveryErrors ? QVariant(*discoveryErrors) : QVariant());
    payload.insert(QStringLiteral("discoveryMethods"), discoveryMethods);
    payload.insert(QStringLiteral("goroutines"), goroutines);
    payload.insert(QStringLiteral("guiAddressOverridden"), guiAddressOverridden);
    payload.insert(QStringLiteral("myID"), myID);
    payload.insert(QStringLiteral("pathSeparator"), pathSeparator);
    payload.insert(QStringLiteral("startTime"), startTime ? QVariant::fromValue(*startTime) : QVariant());
    payload.insert(QStringLiteral("sys"), sys);
    payload.insert(QStringLiteral("tilde"), tilde);
    payload.insert(QStringLiteral("uptime"), uptime);
    payload.insert(QStringLiteral("urVersionMax"), urVersionMax);
    return payload;
}

} // namespace tavrin
