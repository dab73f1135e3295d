#pragma once

#include <QJsonValue>
#include <QVariant>

#include <optional>

namespace tavrin {

// A number from the daemon as a 64-bit integer, when it is one: a whole number that fits. A number
// with a fraction, one out of range (1e30, 2^63), one that is not finite, and every other kind of
// value give nothing, never a wrapped or saturated number. Whole numbers that fit come back exactly,
// also beyond 2^53.
std::optional<qint64> WholeNumber(const QJsonValue& value);
// The same for a value of a dictionary read from the daemon's JSON (qlonglong or double).
std::optional<qint64> WholeNumber(const QVariant& value);

} // namespace tavrin
