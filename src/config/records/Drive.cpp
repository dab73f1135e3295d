/*
 * Builds a volume record from what the platform reports and weighs its free space against a
 * folder's threshold, which may be a percentage or a byte amount.
 */
#include "config/records/Drive.h"

#include "config/records/MinDiskFree.h"


namespace tavrin {

Drive::Drive(const platform::VolumeInfo& volume) : name(volume.name), path(volume.rootPath) {}

double Drive::percentFree() const
{
    return static_cast<double>(bytesFree) / static_cast<double>(totalSize) * 100.0;
}

double Drive::percentUsed() const
{
    return static_cast<double>(bytesUsed()) / static_cast<double>(totalSize) * 100.0;
}

bool Drive::MinDiskExceeded(const MinDiskFree& threshold) const
{
    const QString& unit = threshold.unit;
    if (unit.compare(QLatin1String("%"), Qt::CaseInsensitive) == 0)
        return percentFree() <= static_cast<double>(threshold.value); // NaN compares false
    // Byte units become a decimal factor and the limit is in bytes: 5 GB gives 5 * 1000000000 =
    // 5000000000, and a volume with exactly that much free already counts as exceeded.
    qint64 factor = 0;
    if (unit.compare(QLatin1String("TB"), Qt::CaseInsensitive) == 0)
        factor = 1000000000000LL;
    else if (unit.compare(QLatin1String("GB"), Qt::CaseInsensitive) == 0)
        factor = 1000000000LL;
    else if (unit.compare(QLatin1String("MB"), Qt::CaseInsensitive) == 0)
        factor = 1000000LL;
    else if (unit.compare(QLatin1String("KB"), Qt::CaseInsensitive) == 0)
        factor = 1000LL;
    else
        return false;
    // A product beyond the 64-bit range is a threshold no volume can be above.
    qint64 limit = 0;
    // A negative value that overflows lies below any free space, hence false.
    if (__builtin_mul_overflow(threshold.value, factor, &limit))
        return threshold.value > 0;
    return bytesFree <= limit;
}

} // namespace tavrin
