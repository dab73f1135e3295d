#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tavrin {

// One remote device of the daemon's configuration. `state` is the application's own: the last
// connection word the device list wrote; it is neither read from nor written to the JSON.
class Device {
public:
    Device(QString deviceID, QString name);
    explicit Device(const QJsonObject& dict);
    virtual ~Device() = default;

    virtual QJsonObject GetDict() const;
    // The same entries as GetDict, as the dictionary the configuration's observers receive.
    virtual QVariantMap GetVariantMap() const;
    virtual QString GetText() const;

    QString deviceID;
    QString name;
    QStringList addresses;
    QString compression;
    QString certName;
    bool introducer = false;
    bool skipIntroductionRemovals = false;
    QString introducedBy;
    bool paused = false;
    QStringList allowedNetworks;
    QString state;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;

private:
    // The entries of GetDict and GetVariantMap, written once for both forms.
    template <class Dict> Dict Entries() const;
};

} // namespace tavrin
