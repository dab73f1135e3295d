#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/Discovered.h"
#include "daemonclient/Poller.h"
#include "daemonclient/Singleton.h"

#include <QList>

namespace tavrin {

// Fetches the daemon's discovery cache: the addresses known for each remote device. Each answer
// read whole replaces the list.
class Discovery : public Poller, public Singleton<Discovery> {
    Q_OBJECT
public:
    Discovery() = default;

    QList<Discovered> discoveryCache;

    // {deviceID: {"addresses": [...]}, ...}
    QVariantMap GetDictionary() const;
    QString GetText() const;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Discovery"); }
    QString CheckTraceText() const override { return QStringLiteral("tavrin.Discovery.Check"); }
    QUrl RequestUrl() const override;
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    // Made once for the connection settings in use.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/system/discovery")};
};

} // namespace tavrin
