/*
 * Keeps the last two samples of one device's connection and derives the receive and send rates
 * from them. UpdateData first moves the current values into the previous ones and then takes the
 * new sample; the rate methods hand both times and both totals to RateText, so they depend on that
 * order. The map and the text work the rates out when asked, and both come out empty for the
 * device whose ID equals mMyID.
 */
#include "daemonclient/Connection.h"

#include "common/ByteText.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/TextDump.h"

namespace tavrin {

Connection::Connection(const QString& id) : deviceID(id)
{
    at = DaemonTime::CurrentTime();
    previousAt = DaemonTime::CurrentTime();
}

// Copies rather than swaps: the current fields keep the old sample until UpdateData overwrites
// them.
void Connection::SetPrevious()
{
    previousAddress = address;
    previousAt = at;
    previousClientVersion = clientVersion;
    previousConnected = connected;
    previousInBytesTotal = inBytesTotal;
    previousOutBytesTotal = outBytesTotal;
    previousPaused = paused;
    previousType = type;
}

void Connection::UpdateData(const AnswerObject& sample)
{
    // The first sample has nothing before it, so it is not preceded by a copy. For later ones the
    // copy must come before any field below is overwritten, or the old totals would be lost.
    if (updateCount > 0)
        SetPrevious();
    // A missing member resets its field, except "at", which keeps the previous time.
    address = sample.contains(QStringLiteral("address")) ? sample.Text(QStringLiteral("address"))
                                                         : QString();
    // Without "at" in a later sample, at still equals the previousAt just copied from it: RateText
    // then sees an interval of 0 and does not divide.
    if (sample.contains(QStringLiteral("at")))
        at = sample.Date(QStringLiteral("at"));
    clientVersion = sample.contains(QStringLiteral("clientVersion"))
                        ? sample.Text(QStringLiteral("clientVersion"))
                        : QString();
    // The contains test comes first because Boolean throws for a missing member. A member that is
    // present but null is of the wrong type and throws too.
    connected = sample.contains(QStringLiteral("connected")) && sample.Boolean(QStringLiteral("connected"));
    inBytesTotal = sample.contains(QStringLiteral("inBytesTotal"))
                       ? sample.Integer(QStringLiteral("inBytesTotal"))
                       : 0;
    outBytesTotal = sample.contains(QStringLiteral("outBytesTotal"))
                        ? sample.Integer(QStringLiteral("outBytesTotal"))
                        : 0;
    paused = sample.contains(QStringLiteral("paused")) && sample.Boolean(QStringLiteral("paused"));
    type = sample.contains(QStringLiteral("type")) ? sample.Text(QStringLiteral("type")) : QString();
    // Reached when the whole sample was read; at 2 the rate texts stop being empty.
    ++updateCount;
}

QString Connection::RateText(qint64 samples, const DaemonTime& previousAt, const DaemonTime& at,
                             qint64 previousTotal, qint64 total)
{
    if (samples < 2)
        return QString();
    // A total that fell, say from 5000 to 300, would otherwise give a negative rate. Equal totals
    // other than 0 go on to the calculation below.
    if ((previousTotal == 0 && total == 0) || total < previousTotal)
        return QStringLiteral("0 bps");
    // Two samples at the same time (or none known) give no rate rather than a division by zero.
    if (!previousAt.isValid() || !at.isValid() || previousAt.secondsTo(at) <= 0)
        return BandwidthDisplay(0);
    return BandwidthDisplay(CalculateBandwidth(previousAt, at, previousTotal, total));
}

QString Connection::inBandwidthTotal() const
{
    return RateText(updateCount, previousAt, at, previousInBytesTotal, inBytesTotal);
}

QString Connection::outBandwidthTotal() const
{
    return RateText(updateCount, previousAt, at, previousOutBytesTotal, outBytesTotal);
}

bool Connection::IsOwnDevice() const
{
    // Two empty IDs are equal as well, so a default-made Connection counts as the own device while
    // mMyID is empty.
    return deviceID == mMyID;
}

QVariantMap Connection::GetDictionary() const
{
    if (IsOwnDevice())
        return QVariantMap();
    QVariantMap inner;
    inner.insert(QStringLiteral("address"), address);
    inner.insert(QStringLiteral("at"), QVariant::fromValue(at));
    inner.insert(QStringLiteral("clientVersion"), clientVersion);
    inner.insert(QStringLiteral("connected"), connected);
    inner.insert(QStringLiteral("inBytesTotal"), inBytesTotal);
    inner.insert(QStringLiteral("outBytesTotal"), outBytesTotal);
    inner.insert(QStringLiteral("paused"), paused);
    inner.insert(QStringLiteral("type"), type);
    // Of the previous values just those the rates rest on go into the map; the previous address,
    // version, type and flags stay out.
    inner.insert(QStringLiteral("previousAt"), QVariant::fromValue(previousAt));
    inner.insert(QStringLiteral("previousInBytesTotal"), previousInBytesTotal);
    inner.insert(QStringLiteral("previousOutBytesTotal"), previousOutBytesTotal);
    inner.insert(QStringLiteral("inBandwidthTotal"), inBandwidthTotal());
    inner.insert(QStringLiteral("outBandwidthTotal"), outBandwidthTotal());
    return QVariantMap{{deviceID, inner}};
}

QString Connection::GetText() const
{
    if (IsOwnDevice())
        return QString();
    const QString eol = TextDump::EndOfLine();
    QString text = deviceID + eol;
    text += QStringLiteral("\taddress: ") + address + eol;
    text += QStringLiteral("\tat: ") + TextDump::DateTime(at) + eol;
    text += QStringLiteral("\tclientVersion: ") + clientVersion + eol;
    text += QStringLiteral("\tconnected: ") + TextDump::Bool(connected) + eol;
    text += QStringLiteral("\tinBytesTotal: ") + QString::number(inBytesTotal) + eol;
    text += QStringLiteral("\toutBytesTotal: ") + QString::number(outBytesTotal) + eol;
    text += QStringLiteral("\tinBandwidthTotal: ") + inBandwidthTotal() + eol;
    text += QStringLiteral("\toutBandwidthTotal: ") + outBandwidthTotal() + eol;
    text += QStringLiteral("\tpaused: ") + TextDump::Bool(paused) + eol;
    text += QStringLiteral("\ttype: ") + type + eol;
    return text;
}

} // namespace tavrin
