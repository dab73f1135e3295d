/*
 * Holds one entry of a folder's sharing list and writes it out as JSON or as a variant map; the
 * template puts unmodelled members in first, so the two modelled keys replace any of the same
 * name.
 */
#include "config/records/FolderDevice.h"

#include "config/records/RecordEntries.h"

namespace tavrin {

FolderDevice::FolderDevice(QString deviceID_, QString introducedBy_)
    : deviceID(std::move(deviceID_)), introducedBy(std::move(introducedBy_)) {}

template <class Dict>
Dict FolderDevice::Entries() const
{
    Dict dict;
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("deviceID"), deviceID);
    dict.insert(QStringLiteral("introducedBy"), introducedBy);
    return dict;
}

QJsonObject FolderDevice::GetDict() const
{
    return Entries<QJsonObject>();
}

QVariantMap FolderDevice::GetVariantMap() const
{
    return Entries<QVariantMap>();
}

} // namespace tavrin
