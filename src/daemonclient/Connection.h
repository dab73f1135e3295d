#pragma once

#include "common/DaemonTime.h"
#include "daemonclient/AnswerObject.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace tavrin {

// What is known of the connection to one remote device: the daemon's latest sample, the one
// before, and the receive and send rates derived from the two. A plain value: observers get
// copies, so a later answer never changes what an observer already holds.
class Connection {
public:
    Connection() = default;
    explicit Connection(const QString& deviceID);

    QString deviceID;
    QString address;
    DaemonTime at;
    QString clientVersion;
    bool connected = false;
    bool paused = false;
    QString type;
    qint64 inBytesTotal = 0;
    qint64 outBytesTotal = 0;
    QString previousAddress;
    DaemonTime previousAt;
    QString previousClientVersion;
    bool previousConnected = false;
    bool previousPaused = false;
    QString previousType;
    qint64 previousInBytesTotal = 0;
    qint64 previousOutBytesTotal = 0;
    qint64 updateCount = 0;

    // Applies one sample: the daemon's object for this device. A member of the wrong type
    // throws tavrin::RuntimeException; what was stored before it stays, updateCount does not grow.
    void UpdateData(const AnswerObject& sample);
    void SetPrevious();

    // Rate texts: empty before two samples; "0 bps" for zero totals, a counter that went back or
    // an interval that is not positive.
    QString inBandwidthTotal() const;
    QString outBandwidthTotal() const;

    // {deviceID: {...}}, or an empty map for this device's own ID.
    QVariantMap GetDictionary() const;
    // Eleven lines, or the empty text for this device's own ID.
    QString GetText() const;

    // The rate rule shared with the totals of the whole device.
    static QString RateText(qint64 samples, const DaemonTime& previousAt, const DaemonTime& at,
                            qint64 previousTotal, qint64 total);

private:
    bool IsOwnDevice() const;
};

using ConnectionList = QList<Connection>;

} // namespace tavrin

Q_DECLARE_METATYPE(tavrin::Connection)
Q_DECLARE_METATYPE(tavrin::ConnectionList)
