#include "common/WholeNumber.h"

#include <cmath>
#include <limits>

namespace tavrin {

namespace {

// 2^63: the first double above the qint64 range; -2^63 itself fits.
constexpr double kTwoTo63 = 9223372036854775808.0;

std::optional<qint64> FromDouble(double number)
{
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    if (number < -kTwoTo63 || number >= kTwoTo63)
        return std::nullopt;
    return qint64(number);
}

} // namespace

std::optional<qint64> WholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The JSON reader keeps a whole number that fits as an integer; anything else is a double.
    return WholeNumber(value.toVariant());
}

std::optional<qint64> WholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort: {
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return FromDouble(value.toDouble());
    default:
        return std::nullopt;
    }
}

} // namespace tavrin
