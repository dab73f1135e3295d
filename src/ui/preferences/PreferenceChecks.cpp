/*
 * Judges the text of settings fields and answers with a problem value that Warning maps to the
 * caller's text. Number checks first ask IsNumeric; limits then go through LimitKbps, which both
 * converts and reports overflow, so ToKbps and CheckLimit cannot disagree about a value. Address
 * and port checks test the characters before handing the text to a parser or validator. Nothing
 * here keeps state between calls.
 */
#include "ui/preferences/PreferenceChecks.h"

#include "common/Validators.h"

#include <QHostAddress>
#include <QStringList>
#include <QtNumeric>

#include <cmath>
#include <iterator>
#include <limits>

namespace tavrin {

namespace {
bool AllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    // Only ASCII digits pass; QChar::isDigit would also accept digits of other scripts.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
} // namespace

bool PreferenceChecks::IsNumeric(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

namespace {
// Kbps in one unit of each row of the limits' unit menus: Kbps, Mbps, Gbps.
constexpr qint64 kLimitFactors[] = {1, 1000, 1000000};

// The limit in Kbps, held to the 64-bit range (*beyond says when it had to be); 0 for a text that
// is not numeric or a row without a unit.
qint64 LimitKbps(const QString& text, int unitRow, bool* beyond)
{
    *beyond = false;
    // The row indexes kLimitFactors, so it is bounded before use; -1, for example, gives 0.
    if (!PreferenceChecks::IsNumeric(text) || unitRow < 0 || unitRow >= int(std::size(kLimitFactors)))
        return 0;
    const qint64 factor = kLimitFactors[unitRow];
    // A whole number is taken exactly: a double holds only 53 bits.
    bool whole = false;
    // "9007199254740993" in row 0 comes back unchanged here, where a double would make it end in
    // 2. Fractions, exponents and products that overflow go on to the double path.
    const qint64 number = text.toLongLong(&whole);
    qint64 exact = 0;
    if (whole && !qMulOverflow(number, factor, &exact))
        return exact;
    // "1.5" in row 1 gives 1500; "1e3" in row 0 gives 1000.
    const double product = text.toDouble() * double(factor);
    // 2^63 is the first double beyond the range; llround is undefined there.
    constexpr double limit = 9223372036854775808.0;
    *beyond = product >= limit || product <= -limit;
    if (product >= limit)
        return std::numeric_limits<qint64>::max();
    if (product <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::llround(product));
}
} // namespace

qint64 PreferenceChecks::ToKbps(const QString& text, int unitRow)
{
    bool beyond = false;
    return LimitKbps(text, unitRow, &beyond);
}

PreferenceChecks::NumberProblem PreferenceChecks::CheckLimit(const QString& text, int unitRow)
{
    if (!IsNumeric(text))
        return NumberProblem::NotNumeric;
    if (text.toDouble() < 0)
        return NumberProblem::Negative;
    bool beyond = false;
    // Only the overflow flag matters here; the converted value is dropped.
    LimitKbps(text, unitRow, &beyond);
    return beyond ? NumberProblem::TooLarge : NumberProblem::None;
}

PreferenceChecks::NumberProblem PreferenceChecks::CheckMinDiskSpace(const QString& text, const QString& unit)
{
    if (!IsNumeric(text))
        return NumberProblem::NotNumeric;
    const double value = text.toDouble();
    if (value < 0)
        return NumberProblem::Negative;
    // Rounding comes before the comparison: "100.4" becomes 100 and passes, "100.5" becomes 101
    // and is refused.
    if (unit == QLatin1String("%") && std::round(value) > 100)
        return NumberProblem::OverPercent;
    if (std::round(value) >= 9223372036854775808.0)
        return NumberProblem::TooLarge;
    return NumberProblem::None;
}

std::optional<QString> PreferenceChecks::Warning(NumberProblem problem, const NumberWarnings& warnings)
{
    switch (problem) {
    case NumberProblem::None: return std::nullopt;
    case NumberProblem::NotNumeric: return warnings.notNumeric();
    case NumberProblem::Negative: return warnings.negative();
    case NumberProblem::OverPercent: return warnings.overPercent();
    case NumberProblem::TooLarge: return warnings.tooLarge();
    }
    // Reached only by a value outside the enumeration, since the switch names every problem.
    return std::nullopt;
}

bool PreferenceChecks::IsIPv4Address(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // Three digits at most keep toInt from overflowing. "0" passes, "01" does not.
        if (!AllDigits(part) || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool PreferenceChecks::IsBracketedIPv6Address(const QString& text)
{
    if (text.size() < 3 || !text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
        return false;
    const QString inner = text.mid(1, text.size() - 2);
    // The character filter refuses a scope such as "fe80::1%eth0", which QHostAddress would parse.
    for (QChar c : inner) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex && c != QLatin1Char(':') && c != QLatin1Char('.'))
            return false;
    }
    QHostAddress address;
    return address.setAddress(inner) && address.protocol() == QAbstractSocket::IPv6Protocol && VerifyIPv6(text);
}

PreferenceChecks::AddressProblem PreferenceChecks::CheckListenAddress(const QString& text)
{
    if (text.isEmpty())
        return AddressProblem::None;
    if (text.startsWith(QLatin1Char('[')))
        return IsBracketedIPv6Address(text) ? AddressProblem::None : AddressProblem::NotIPv6;
    return IsIPv4Address(text) ? AddressProblem::None : AddressProblem::NotIPv4;
}

bool PreferenceChecks::IsListenPort(const QString& text)
{
    // AllDigits turns away "1e3" and "+80", which IsNumeric alone would accept.
    return AllDigits(text) && IsNumeric(text) && VerifyPort(text);
}

} // namespace tavrin
