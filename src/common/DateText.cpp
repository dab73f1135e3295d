#include "common/DateText.h"

#include "common/NilObjectException.h"

#include <QRegularExpression>

#include <cstdlib>

namespace tavrin {

QDateTime DateFromString(const QString& text)
{
    static const QRegularExpression datePattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(?=T)"));
    static const QRegularExpression timePattern(
        QStringLiteral("(?<=T)([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?"));
    static const QRegularExpression offsetPattern(QStringLiteral("([+-])([0-9]{2}):([0-9]{2})$"));

    int year = 0, month = 0, day = 0;
    const QRegularExpressionMatch dateMatch = datePattern.match(text);
    if (dateMatch.hasMatch()) {
        year = dateMatch.captured(1).toInt();
        month = dateMatch.captured(2).toInt();
        day = dateMatch.captured(3).toInt();
    }

    int hour = 0, minute = 0, second = 0, millisecond = 0;
    const QRegularExpressionMatch timeMatch = timePattern.match(text);
    if (timeMatch.hasMatch()) {
        hour = timeMatch.captured(1).toInt();
        minute = timeMatch.captured(2).toInt();
        second = timeMatch.captured(3).toInt();
        // The fraction's digits read as a count of nanoseconds, without floating-point rounding.
        const QString fraction = timeMatch.captured(4).left(9).leftJustified(9, QLatin1Char('0'));
        millisecond = int(fraction.toLongLong() / 1000000);
    }

    int offsetSeconds = 0;
    const QRegularExpressionMatch offsetMatch = offsetPattern.match(text);
    if (offsetMatch.hasMatch()) {
        offsetSeconds = offsetMatch.captured(2).toInt() * 3600 + offsetMatch.captured(3).toInt() * 60;
        if (offsetMatch.captured(1) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }

    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond),
                     Qt::OffsetFromUTC, offsetSeconds);
}

QString DateToText(const QDateTime& date)
{
    if (!date.isValid())
        throw NilObjectException(QStringLiteral("DateToText needs a valid date"));

    const QDate day = date.date();
    const QTime time = date.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", day.year(), day.month(),
                                     day.day(), time.hour(), time.minute(), time.second());

    if (time.msec() != 0) {
        QString fraction = QString::asprintf("%03d", time.msec());
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }

    const int offset = date.offsetFromUtc();
    const int magnitude = std::abs(offset);
    text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                              (magnitude % 3600) / 60);
    return text;
}

} // namespace tavrin
