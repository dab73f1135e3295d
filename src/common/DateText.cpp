/*
 * Converts between the daemon's time texts and DaemonTime. Reading takes the date, the time of day
 * and the offset in three independent passes over the same text, then combines them; only a
 * missing or impossible date makes the result invalid. Writing formats the stored whole second,
 * then adds the fraction and the offset.
 */
#include "common/DateText.h"

#include "common/NilObjectException.h"


#include <cstdlib>

namespace tavrin {

namespace {

// The event stream carries thousands of dates per answer, so they are read by hand rather than with
// regular expressions; only ASCII digits count.
bool DigitsAt(const QString& text, qsizetype at, qsizetype count, int* value)
{
    // Callers may pass a position before the start or past the end, as the offset search does with
    // a short text, so the range is checked here.
    if (at < 0 || at + count > text.size())
        return false;
    int result = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
    }
    *value = result;
    return true;
}

bool CharAt(const QString& text, qsizetype at, char16_t expected)
{
    return at >= 0 && at < text.size() && text.at(at).unicode() == expected;
}

} // namespace

DaemonTime DateFromString(const QString& text)
{
    // The date: YYYY-MM-DD at the very start, followed by "T".
    int year = 0, month = 0, day = 0;
    const bool hasDate = DigitsAt(text, 0, 4, &year) && CharAt(text, 4, u'-') && DigitsAt(text, 5, 2, &month)
                         && CharAt(text, 7, u'-') && DigitsAt(text, 8, 2, &day) && CharAt(text, 10, u'T');
    // A partial match may already have filled some fields; zeros make the QDate, and with it the
    // result, invalid.
    if (!hasDate)
        year = month = day = 0;

    // The time: the first HH:MM:SS right after a "T", with any fraction, kept to the nanosecond.
    int hour = 0, minute = 0, second = 0, nanosecond = 0;
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (text.at(at - 1).unicode() != u'T')
            continue;
        int h = 0, m = 0, s = 0;
        if (!(DigitsAt(text, at, 2, &h) && CharAt(text, at + 2, u':') && DigitsAt(text, at + 3, 2, &m)
              && CharAt(text, at + 5, u':') && DigitsAt(text, at + 6, 2, &s)))
            continue;
        hour = h;
        minute = m;
        second = s;
        if (CharAt(text, at + 8, u'.')) {
            // The first digit is worth 100000000 ns, so ".5" gives 500000000; after the ninth
            // digit the scale reaches 0 and ends the loop.
            int scale = 100000000;
            for (qsizetype i = at + 9; i < text.size() && scale > 0; ++i) {
                const char16_t c = text.at(i).unicode();
                if (c < u'0' || c > u'9')
                    break;
                nanosecond += (c - u'0') * scale;
                scale /= 10;
            }
        }
        break;
    }

    // The offset: [+-]HH:MM at the end (or before one final line feed); "Z" or nothing is UTC.
    int offsetSeconds = 0;
    const qsizetype size = text.size();
    // The shorter end is tried only when the last character is a line feed. For a 25-character
    // text ending in "+02:00", the sign is looked for at index 19.
    for (const qsizetype end : {size - 1, size}) {
        if (end == size - 1 && !CharAt(text, end, u'\n'))
            continue;
        const qsizetype at = end - 6;
        int h = 0, m = 0;
        if ((CharAt(text, at, u'+') || CharAt(text, at, u'-')) && DigitsAt(text, at + 1, 2, &h)
            && CharAt(text, at + 3, u':') && DigitsAt(text, at + 4, 2, &m)) {
            // "-03:30" gives 3 * 3600 + 30 * 60 = 12600, negated to -12600 seconds.
            offsetSeconds = h * 3600 + m * 60;
            if (CharAt(text, at, u'-'))
                offsetSeconds = -offsetSeconds;
            break;
        }
    }

    return DaemonTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::OffsetFromUTC,
                                offsetSeconds),
                      nanosecond);
}

QString DateToText(const DaemonTime& date)
{
    if (!date.isValid())
        throw NilObjectException(QStringLiteral("DateToText needs a valid date"));

    const QDate day = date.wholeSecond().date();
    const QTime time = date.wholeSecond().time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", day.year(), day.month(),
                                     day.day(), time.hour(), time.minute(), time.second());

    if (date.nanosecond() != 0) {
        // Padding to nine digits keeps leading zeros: 5000000 ns becomes "005000000" and is
        // trimmed to "005". The value is not 0, so the trimming stops at a digit.
        QString fraction = QString::asprintf("%09d", date.nanosecond());
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }

    const int offset = date.offsetFromUtc();
    // The sign is written separately, so the division and remainder work on a positive number:
    // -12600 becomes "-03:30". UTC comes out as "+00:00", not "Z".
    const int magnitude = std::abs(offset);
    text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                              (magnitude % 3600) / 60);
    return text;
}

} // namespace tavrin
