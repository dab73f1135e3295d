#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace tavrin {

// One device that a folder is shared with.
class FolderDevice {
public:
    FolderDevice(QString deviceID, QString introducedBy);

    QJsonObject GetDict() const;
    // The same entries as GetDict, as the dictionary the configuration's observers receive.
    QVariantMap GetVariantMap() const;

    QString deviceID;
    QString introducedBy;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;

private:
    // The entries of GetDict and GetVariantMap, written once for both forms.
    template <class Dict> Dict Entries() const;
};

} // namespace tavrin
