#include "common/DateReader.h"

#include "common/DateText.h"

namespace tavrin {

namespace {

constexpr size_t kHeadLength = 19; // YYYY-MM-DDTHH:MM:SS

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsZone(std::string_view zone)
{
    return zone == "Z"
           || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) && IsDigit(zone[2])
               && zone[3] == ':' && IsDigit(zone[4]) && IsDigit(zone[5]));
}

} // namespace

DaemonTime DateReader::Read(std::string_view text)
{
    // The usual form: the second, a fraction of digits or none, the offset. The date read from such
    // a text depends on its second and offset alone, the fraction giving the nanoseconds.
    size_t fractionEnd = kHeadLength;
    if (text.size() > kHeadLength && text[kHeadLength] == '.') {
        ++fractionEnd;
        while (fractionEnd < text.size() && IsDigit(text[fractionEnd]))
            ++fractionEnd;
    }
    const bool usual = text.size() > kHeadLength && text[10] == 'T' && IsZone(text.substr(fractionEnd));
    if (!usual)
        return DateFromString(QString::fromUtf8(text.data(), qsizetype(text.size())));
    const std::string_view head = text.substr(0, kHeadLength);
    const std::string_view zone = text.substr(fractionEnd);
    if (!mSecond.isValid() || head != mHead || zone != mZone) {
        const DaemonTime time = DateFromString(QString::fromUtf8(text.data(), qsizetype(text.size())));
        if (time.isValid()) {
            mHead = head;
            mZone = zone;
            mSecond = time.wholeSecond();
        }
        return time;
    }
    int nanosecond = 0;
    int scale = 100000000;
    for (size_t i = kHeadLength + 1; i < fractionEnd && scale > 0; ++i) {
        nanosecond += (text[i] - '0') * scale;
        scale /= 10;
    }
    return DaemonTime(mSecond, nanosecond);
}

} // namespace tavrin
