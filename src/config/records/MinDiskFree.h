#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

namespace tavrin {

// A free-space threshold: an amount and its unit ("%", "kB"/"KB", "MB", "GB" or "TB", stored as
// given).
class MinDiskFree {
public:
    MinDiskFree(QString unit, qint64 value);

    QJsonObject GetDict() const;
    // The same entries as GetDict, as the dictionary the configuration's observers receive.
    QVariantMap GetVariantMap() const;

    // Reads "unit" and "value" of a threshold object over the default "%" 1; absent keys keep it.
    static MinDiskFree FromObject(const QJsonObject& object);

    QString unit;
    qint64 value = 0;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;

private:
    // The entries of GetDict and GetVariantMap, written once for both forms.
    template <class Dict> Dict Entries() const;
};

} // namespace tavrin
