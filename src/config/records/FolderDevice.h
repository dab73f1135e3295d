#pragma once

#include <QJsonObject>
#include <QString>

namespace tavrin {

// One device that a folder is shared with.
class FolderDevice {
public:
    FolderDevice(QString deviceID, QString introducedBy);

    QJsonObject GetDict() const;

    QString deviceID;
    QString introducedBy;
};

} // namespace tavrin
