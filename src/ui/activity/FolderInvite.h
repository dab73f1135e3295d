#pragma once

#include "ui/widgets/ListItem.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace tavrin {

// A folder that a remote device offers to share and that is not answered yet; one per folder
// and offering device. The record is its own row in the folder invitation list.
class FolderInvite : public ListItem {
public:
    // Set once the folder was added from this invitation or shared with the offering device.
    bool accepted = false;
    QString deviceID;
    QString deviceName;
    QString id;
    QString name;
    QDateTime time;
};

using FolderInvitePtr = std::shared_ptr<FolderInvite>;

} // namespace tavrin
