#include "config/records/FolderDevice.h"

namespace tavrin {

FolderDevice::FolderDevice(QString deviceID_, QString introducedBy_)
    : deviceID(std::move(deviceID_)), introducedBy(std::move(introducedBy_)) {}

QJsonObject FolderDevice::GetDict() const
{
    QJsonObject dict;
    dict.insert(QStringLiteral("deviceID"), deviceID);
    dict.insert(QStringLiteral("introducedBy"), introducedBy);
    return dict;
}

QVariantMap FolderDevice::GetVariantMap() const
{
    QVariantMap dict;
    dict.insert(QStringLiteral("deviceID"), deviceID);
    dict.insert(QStringLiteral("introducedBy"), introducedBy);
    return dict;
}

} // namespace tavrin
