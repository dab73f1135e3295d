#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/AnswerObject.h"
#include "daemonclient/Connection.h"
#include "daemonclient/Poller.h"
#include "daemonclient/Singleton.h"

#include "common/DaemonTime.h"


namespace tavrin {

// Fetches the daemon's connection statistics: the byte totals of the whole device with their
// rates, and one connection record per remote device ever listed (never pruned).
class Connections : public Poller, public Singleton<Connections> {
    Q_OBJECT
public:
    Connections() = default;

    // The check of this poller has its own name.
    void CheckConnections() { Check(); }

    ConnectionList connections;
    DaemonTime at;
    qint64 inBytesTotal = 0;
    qint64 outBytesTotal = 0;
    DaemonTime previousAt;
    qint64 previousInBytesTotal = 0;
    qint64 previousOutBytesTotal = 0;
    // Answers handled to their end.
    qint64 updateCount = 0;
    // The status of the latest answer; 0 while a request is outstanding.
    qint64 httpStatus = 0;

    // Rates of the whole device; empty in the payloads of the first two answers.
    QString inBandwidthTotal() const;
    QString outBandwidthTotal() const;

    // Index of the record of a device, or -1.
    qint64 FindDeviceID(const QString& deviceID) const;
    void SetPrevious();
    // Merges the answer's "connections" object into the records.
    void UpdateConnections(const AnswerObject& perDevice);

    // {"inBytesTotal", "outBytesTotal", "inBandwidthTotal", "outBandwidthTotal", "connections"}
    QVariantMap GetPayload() const;
    QVariantMap GetDictionary() const;
    QString GetJSON() const;
    QString GetText() const;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Connections"); }
    QString CheckTraceText() const override;
    QUrl RequestUrl() const override;
    void WillSend() override { httpStatus = 0; }
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    void ReadReply(const AnswerObject& reply);
    // Made once for the connection settings in use.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/system/connections")};
};

} // namespace tavrin
