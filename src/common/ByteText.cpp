/*
 * Turns byte counts into rates and readable text. Both display functions share Format, which scans
 * a unit table from its first row, so rows must run from largest to smallest and the last must
 * catch whatever is left. The unit is chosen before rounding.
 */
#include "common/ByteText.h"

#include "common/NilObjectException.h"

#include <array>
#include <cmath>

namespace tavrin {

namespace {

struct Unit {
    double threshold;
    double divisor;
    const char* suffix;
};

// The value in the first unit whose threshold it reaches, rounded to two decimals, written
// without exponent, grouping or trailing zeros.
QString Format(double value, const Unit* units, size_t count)
{
    // NaN fails every comparison below and so keeps this last unit.
    const Unit* unit = &units[count - 1];
    for (size_t i = 0; i < count; ++i) {
        if (value >= units[i].threshold) {
            unit = &units[i];
            break;
        }
    }
    // For 1536000 bytes in the MB row, 1.536 * 100 = 153.6 rounds to 154, giving 1.54.
    double rounded = std::round(value / unit->divisor * 100.0) / 100.0;
    if (rounded == 0.0)
        rounded = 0.0; // no "-0"
    QString text = QString::number(rounded, 'f', 2);
    // "10.00" loses its zeros, then its point, leaving "10"; infinity prints without a point and
    // is left alone.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text + QLatin1String(unit->suffix);
}

constexpr std::array<Unit, 9> kBitUnits = {{
    {1e24, 1e24, " Ybps"},
    {1e21, 1e21, " Zbps"},
    {1e18, 1e18, " Ebps"},
    {1e15, 1e15, " Pbps"},
    {1e12, 1e12, " Tbps"},
    {1e9, 1e9, " Gbps"},
    {1e6, 1e6, " Mbps"},
    {1e3, 1e3, " Kbps"},
    {-HUGE_VAL, 1, " bps"},
}};

// No row for plain bytes: the last takes everything below 1e6, negatives included, and still
// divides by 1000.
constexpr std::array<Unit, 8> kByteUnits = {{
    {1e24, 1e24, " YB"},
    {1e21, 1e21, " ZB"},
    {1e18, 1e18, " EB"},
    {1e15, 1e15, " PB"},
    {1e12, 1e12, " TB"},
    {1e9, 1e9, " GB"},
    {1e6, 1e6, " MB"},
    {-HUGE_VAL, 1e3, " KB"},
}};

} // namespace

double CalculateBandwidth(const DaemonTime& earlier, const DaemonTime& later, qint64 earlierBytes,
                          qint64 laterBytes)
{
    if (!earlier.isValid() || !later.isValid())
        throw NilObjectException(QStringLiteral("CalculateBandwidth needs two valid dates"));
    const double seconds = earlier.secondsTo(later);
    if (seconds <= 0)
        return 0.0;
    // In floating point: the difference of two 64-bit totals need not fit 64 bits.
    return (double(laterBytes) - double(earlierBytes)) / seconds;
}

QString BandwidthDisplay(double bytesPerSecond)
{
    // Bytes become bits first: 1250 * 8 = 10000 reaches the 1e3 row and is divided to 10.
    return Format(bytesPerSecond * 8.0, kBitUnits.data(), kBitUnits.size());
}

QString DataDisplay(double bytes)
{
    return Format(bytes, kByteUnits.data(), kByteUnits.size());
}

} // namespace tavrin
