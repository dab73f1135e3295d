#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// The tests behind the settings panels' field checks; none of them shows anything.
class PreferenceChecks {
public:
    // Which warning a listen address deserves.
    enum class AddressProblem { None, NotIPv4, NotIPv6 };
    // Which warning a number field deserves: the daemon holds whole numbers from 0, percentages
    // up to 100, and nothing beyond the 64-bit range.
    enum class NumberProblem { None, NotNumeric, Negative, OverPercent, TooLarge };

    // The text reads as a finite decimal number ("0", "10", "1.5", "-2", "1e3"); letters, the
    // empty text, "inf" and "nan" do not.
    static bool IsNumeric(const QString& text);
    // A limit typed with its unit row (0 Kbps, 1 Mbps, 2 Gbps) in Kbps, rounded half away from
    // zero: 0 for a text that is not numeric or any other row; held to the 64-bit range.
    static qint64 ToKbps(const QString& text, int unitRow);
    // A limit the daemon can hold: numeric, not below 0, and within 64 bits once in Kbps (as
    // ToKbps reads it).
    static NumberProblem CheckLimit(const QString& text, int unitRow);
    // A free-space minimum the daemon can hold: numeric, not below 0, at most 100 for "%", and
    // within 64 bits once rounded.
    static NumberProblem CheckMinDiskSpace(const QString& text, const QString& unit);
    // A number field's warning texts, one for each problem.
    struct NumberWarnings {
        QString (*notNumeric)();
        QString (*negative)();
        QString (*overPercent)();
        QString (*tooLarge)();
    };
    // The warning a problem deserves; nothing for NumberProblem::None.
    static std::optional<QString> Warning(NumberProblem problem, const NumberWarnings& warnings);

    // Exactly four dotted decimal parts from 0 to 255, without signs, blanks or leading zeros.
    static bool IsIPv4Address(const QString& text);
    // "[" + one IPv6 address + "]" and nothing else.
    static bool IsBracketedIPv6Address(const QString& text);
    // The empty text is accepted; a text that starts with "[" must be a bracketed IPv6 address,
    // any other an IPv4 address.
    static AddressProblem CheckListenAddress(const QString& text);
    // Digits only, a whole number from 1 to 65535.
    static bool IsListenPort(const QString& text);
};

} // namespace tavrin
