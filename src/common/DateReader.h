#pragma once

#include "common/DaemonTime.h"

#include <QDateTime>

#include <string>
#include <string_view>

namespace tavrin {

// Reads time texts as DateFromString does, given as UTF-8 (as a parsed answer holds them), for a
// reader of many in a row: the event stream's times mostly share their second and offset with the
// time before, and a text in the daemon's usual form ("2021-03-05T14:07:09.123456789+02:00", the
// fraction optional, "Z" for UTC) that does reads only its fraction.
class DateReader {
public:
    DaemonTime Read(std::string_view text);

private:
    // The second and offset of the last text read in the usual form, and their date.
    std::string mHead;
    std::string mZone;
    QDateTime mSecond;
};

} // namespace tavrin
