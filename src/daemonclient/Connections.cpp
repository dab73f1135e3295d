/*
 * Turns each answer with the daemon's connection statistics into stored totals, one record per
 * remote device, and rates for the observers. Event_PageReceived drives it: the body is parsed,
 * ReadReply saves the old totals as the previous sample and merges the new ones, then the result
 * of GetPayload goes to the observers. The rates come from the previous and current samples
 * together with updateCount, so the order of those steps matters. The dictionary, JSON and text
 * dumps read the same fields on demand and change nothing.
 */
#include "daemonclient/Connections.h"

#include "base/App.h"
#include "common/ByteText.h"
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/TextDump.h"

#include <QJsonDocument>

namespace tavrin {

QString Connections::CheckTraceText() const
{
    return QStringLiteral("tavrin.Connections.CheckConnections state = ") + QString::number(stateNumber());
}

QUrl Connections::RequestUrl() const
{
    return mUrl.Get();
}

void Connections::Event_PageReceived(int status, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    httpStatus = status;
    // A body that is not UTF-8 ends here: httpStatus is already set, but no total, record or count
    // changes.
    if (!DaemonNetwork::IsValidUtf8(body))
        return;
    QVariantMap payload;
    try {
        ReadReply(AnswerObject::FromBody(body, QStringLiteral("The daemon's connections are not a JSON object")));
        payload = GetPayload();
    } catch (const RuntimeException&) {
        // Dropped: what was stored before the failure stays, the answer is not counted.
        return;
    }
    // Observers are told before the count goes up, so the rates in the payload of the first answer
    // are worked out with updateCount 0 and those of the second with 1. A dump made after the
    // second answer uses 2.
    NotifyObservers(payload);
    ++updateCount;
}

// Members missing from the answer keep their last value, so once an answer has been counted, a
// missing total leaves its current and previous figures equal.
void Connections::ReadReply(const AnswerObject& reply)
{
    // Must run before the fields below are overwritten: with 1000 stored and 1500 arriving,
    // previousInBytesTotal becomes 1000 and inBytesTotal 1500. Until an answer has been counted
    // there is no earlier sample to save.
    if (updateCount > 0)
        SetPrevious();
    if (reply.contains(QStringLiteral("total"))) {
        const AnswerObject total = reply.Object(QStringLiteral("total"));
        if (total.contains(QStringLiteral("at")))
            at = total.Date(QStringLiteral("at"));
        if (total.contains(QStringLiteral("inBytesTotal")))
            inBytesTotal = total.Integer(QStringLiteral("inBytesTotal"));
        if (total.contains(QStringLiteral("outBytesTotal")))
            outBytesTotal = total.Integer(QStringLiteral("outBytesTotal"));
    }
    if (reply.contains(QStringLiteral("connections")))
        UpdateConnections(reply.Object(QStringLiteral("connections")));
}

// Devices absent from the answer keep their records untouched. An entry that is not an object
// throws out to Event_PageReceived, and the entries after it are not read from this answer.
void Connections::UpdateConnections(const AnswerObject& perDevice)
{
    App::tracelog(QStringLiteral("tavrin.Connections.UpdateConnections"));
    for (const QString& deviceID : perDevice.keys()) {
        // The entry keyed by mMyID gets no record, and is not checked for being an object either.
        if (deviceID == mMyID)
            continue;
        if (!perDevice.IsObject(deviceID))
            throw RuntimeException(QStringLiteral("The connection of ") + deviceID + QStringLiteral(" is not an object"));
        const AnswerObject sample = perDevice.Object(deviceID);
        const qint64 index = FindDeviceID(deviceID);
        if (index >= 0) {
            connections[index].UpdateData(sample);
        } else {
            Connection record(deviceID);
            // Filled before it is appended, so a throw from UpdateData leaves no half-filled
            // record in the list.
            record.UpdateData(sample);
            connections.append(record);
        }
    }
}

// A linear scan. UpdateConnections appends only after a -1, which keeps it from adding a second
// record for the same ID.
qint64 Connections::FindDeviceID(const QString& deviceID) const
{
    for (qint64 i = 0; i < connections.size(); ++i) {
        if (connections[i].deviceID == deviceID)
            return i;
    }
    return -1;
}

void Connections::SetPrevious()
{
    previousAt = at;
    previousInBytesTotal = inBytesTotal;
    previousOutBytesTotal = outBytesTotal;
}

QString Connections::inBandwidthTotal() const
{
    return Connection::RateText(updateCount, previousAt, at, previousInBytesTotal, inBytesTotal);
}

QString Connections::outBandwidthTotal() const
{
    return Connection::RateText(updateCount, previousAt, at, previousOutBytesTotal, outBytesTotal);
}

QVariantMap Connections::GetPayload() const
{
    QVariantMap payload;
    payload.insert(QStringLiteral("inBytesTotal"), inBytesTotal);
    payload.insert(QStringLiteral("outBytesTotal"), outBytesTotal);
    payload.insert(QStringLiteral("inBandwidthTotal"), inBandwidthTotal());
    payload.insert(QStringLiteral("outBandwidthTotal"), outBandwidthTotal());
    // The whole list is copied into the payload as one value, so later merges do not alter what an
    // observer holds.
    payload.insert(QStringLiteral("connections"), QVariant::fromValue(connections));
    return payload;
}

QVariantMap Connections::GetDictionary() const
{
    QVariantMap total;
    // An invalid time, as before the first answer, becomes a null variant here; the times of the
    // records below go in as they are.
    total.insert(QStringLiteral("at"), at.isValid() ? QVariant::fromValue(at) : QVariant());
    total.insert(QStringLiteral("inBytesTotal"), inBytesTotal);
    total.insert(QStringLiteral("outBytesTotal"), outBytesTotal);
    total.insert(QStringLiteral("inBandwidthTotal"), inBandwidthTotal());
    total.insert(QStringLiteral("outBandwidthTotal"), outBandwidthTotal());
    QVariantMap devices;
    for (const Connection& record : connections) {
        QVariantMap inner;
        inner.insert(QStringLiteral("address"), record.address);
        inner.insert(QStringLiteral("at"), QVariant::fromValue(record.at));
        inner.insert(QStringLiteral("clientVersion"), record.clientVersion);
        inner.insert(QStringLiteral("connected"), record.connected);
        inner.insert(QStringLiteral("inBytesTotal"), record.inBytesTotal);
        inner.insert(QStringLiteral("outBytesTotal"), record.outBytesTotal);
        inner.insert(QStringLiteral("paused"), record.paused);
        inner.insert(QStringLiteral("type"), record.type);
        inner.insert(QStringLiteral("previousAt"), QVariant::fromValue(record.previousAt));
        inner.insert(QStringLiteral("previousInBytesTotal"), record.previousInBytesTotal);
        inner.insert(QStringLiteral("previousOutBytesTotal"), record.previousOutBytesTotal);
        inner.insert(QStringLiteral("inBandwidthTotal"), record.inBandwidthTotal());
        inner.insert(QStringLiteral("outBandwidthTotal"), record.outBandwidthTotal());
        // The map sorts by device ID, while GetText lists the records in the order they were first
        // seen.
        devices.insert(record.deviceID, inner);
    }
    return QVariantMap{{QStringLiteral("total"), total}, {QStringLiteral("connections"), devices}};
}

QString Connections::GetJSON() const
{
    // Date-times are written as the dumps write them.
    QVariantMap dictionary = GetDictionary();
    QVariantMap total = dictionary.value(QStringLiteral("total")).toMap();
    // Replaces the variant from GetDictionary, including the null one for an invalid time, with
    // the text TextDump gives.
    total.insert(QStringLiteral("at"), TextDump::DateTime(at));
    QVariantMap devices = dictionary.value(QStringLiteral("connections")).toMap();
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        // toMap returns a copy, so the edited map has to be assigned back at the end of the loop,
        // just as total and devices are put back into the dictionary after it.
        QVariantMap inner = it.value().toMap();
        inner.insert(QStringLiteral("at"), TextDump::DateTime(inner.value(QStringLiteral("at")).value<DaemonTime>()));
        inner.insert(QStringLiteral("previousAt"),
                     TextDump::DateTime(inner.value(QStringLiteral("previousAt")).value<DaemonTime>()));
        it.value() = inner;
    }
    dictionary.insert(QStringLiteral("total"), total);
    dictionary.insert(QStringLiteral("connections"), devices);
    return QString::fromUtf8(QJsonDocument::fromVariant(dictionary).toJson(QJsonDocument::Compact));
}

QString Connections::GetText() const
{
    const QString eol = TextDump::EndOfLine();
    QString text = QStringLiteral("Connections:") + eol;
    text += QStringLiteral("\tat: ") + TextDump::DateTime(at) + eol;
    text += QStringLiteral("\tinBytesTotal: ") + QString::number(inBytesTotal) + eol;
    text += QStringLiteral("\toutBytesTotal: ") + QString::number(outBytesTotal) + eol;
    text += QStringLiteral("\tinBandwidthTotal: ") + inBandwidthTotal() + eol;
    text += QStringLiteral("\toutBandwidthTotal: ") + outBandwidthTotal() + eol;
    text += eol;
    // The tab goes before the first line of a record only; further lines carry whatever
    // indentation Connection::GetText gives them.
    for (const Connection& record : connections)
        text += QStringLiteral("\t") + record.GetText() + eol;
    return text;
}

} // namespace tavrin
