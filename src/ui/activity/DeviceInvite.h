#pragma once

#include "ui/widgets/ListItem.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace tavrin {

// A remote device that asked to connect and is not answered yet. The record is its own row in
// the device invitation list, which writes rowText and expandedText when it lists it.
class DeviceInvite : public ListItem {
public:
    // Set by the add-device window once the device was saved from this invitation.
    bool accepted = false;
    QString id;
    QString name;
    QDateTime time;
};

using DeviceInvitePtr = std::shared_ptr<DeviceInvite>;

} // namespace tavrin
