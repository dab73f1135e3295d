#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavrin {

// One device of the daemon's discovery cache: its ID and the addresses discovery found.
class Discovered {
public:
    QString deviceID;
    QStringList addresses;

    // {deviceID: {"addresses": [...]}}
    QVariantMap GetDictionary() const;
    // The device ID, "addresses:" and one tab-indented line per address.
    QString GetText() const;
};

} // namespace tavrin
