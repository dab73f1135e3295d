#pragma once

#include "common/DaemonTime.h"

#include <QString>

namespace tavrin {

// Shared pieces of the daemon clients' text dumps.
class TextDump {
public:
    // The line end of every multi-line text form.
    static QString EndOfLine();
    // A date-time as the dumps write it: short date and short time, no locale.
    static QString DateTime(const DaemonTime& when);
    static QString Bool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
};

} // namespace tavrin
