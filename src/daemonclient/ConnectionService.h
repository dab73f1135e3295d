#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavrin {

// A connection-service entry of the daemon status: a listener with its LAN and WAN addresses.
class ConnectionService {
public:
    QString connection;
    QString error;
    QStringList lanAddresses;
    QStringList wanAddresses;

    // {connection: {"lanAddresses": [...], "wanAddresses": [...]}}
    QVariantMap GetDictionary() const;
    // The connection, then the error and both address lists indented by tabs.
    QString GetText() const;
};

} // namespace tavrin
