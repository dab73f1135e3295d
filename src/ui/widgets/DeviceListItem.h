#pragma once

#include "ui/widgets/ListItem.h"

#include <QVariantMap>

namespace tavrin {

// A row of the device lists.
class DeviceListItem : public ListItem {
public:
    QVariantMap data; // the device's configuration entry under the daemon's keys
    QString id;
    QString Name;
    bool Paused = false;
    // "unknown" until the first connection report, then "online", "offline" or "paused".
    QString State = QStringLiteral("unknown");
};

} // namespace tavrin
