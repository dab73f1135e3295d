#pragma once

#include "ui/widgets/ListItem.h"

#include <QVariantMap>

namespace tavrin {

// A row of the device check list (and of the ignored-device list); its controller fills it,
// rowText and expandedText included.
class CheckedDeviceListItem : public ListItem {
public:
    bool Checked = false;
    QVariantMap data; // the device's configuration entry
    QString id;
    QString IntroBy;  // the ID of the device that introduced this one
    QString Name;
    bool Paused = false;
    QString state;    // the device's connection state word
};

using CheckedDeviceListItemPtr = std::shared_ptr<CheckedDeviceListItem>;

} // namespace tavrin
