/*
 * Turns a byte count into a short text with a unit and a text of grouped digits, and shows them by
 * turns. Both setters end in SetCount, which only stores, so a new count becomes visible at the
 * next toggleDisplay; until the first one the label is empty.
 */
#include "ui/folderstatus/BytesLabel.h"

#include <QLocale>

namespace tavrin {

BytesLabel::BytesLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTechnicallyCorrectBytes(0);
    setBytes(0);
}

void BytesLabel::setBytes(qint64 count)
{
    SetCount(count, 1000.0);
}

void BytesLabel::setTechnicallyCorrectBytes(qint64 count)
{
    SetCount(count, 1024.0);
}

void BytesLabel::SetCount(qint64 count, double step)
{
    mbytes = count;
    mFormattedSize = UnitText(count, step);
    mRawSize = GroupedDigits(count);
}

void BytesLabel::toggleDisplay()
{
    setText(mShowingRawBytes ? mFormattedSize : mRawSize);
    mShowingRawBytes = !mShowingRawBytes;
}

QString BytesLabel::GroupedDigits(qint64 count)
{
    QLocale locale;
    // Clears only the bit that suppresses grouping and keeps the locale's other number options.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(count);
}

QString BytesLabel::TwoDecimals(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        // Cuts "1.50" to "1.5", and "2.00" to "2." and then, below, to "2". The zero is the
        // locale's own digit.
        while (text.endsWith(locale.zeroDigit()))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

QString BytesLabel::UnitText(qint64 count, double step)
{
    if (count == 0)
        return QStringLiteral("0");
    struct Unit {
        qint64 above;
        int steps;
        const char* text;
    };
    // The thresholds are decimal whatever the step; TB starts only above 10^13.
    static const Unit units[] = {{Q_INT64_C(10000000000000), 4, " TB"},
                                 {Q_INT64_C(1000000000), 3, " GB"},
                                 {Q_INT64_C(1000000), 2, " MB"},
                                 {Q_INT64_C(1000), 1, " KB"}};
    for (const Unit& unit : units) {
        // The comparison is strict: 1000 stays in bytes, while 1001 gives "1 KB" with step 1000
        // and "0.98 KB" with step 1024. A count of 5000000000000 is still below the TB limit and
        // gives "5000 GB".
        if (count > unit.above) {
            double value = double(count);
            for (int i = 0; i < unit.steps; ++i)
                value /= step;
            return TwoDecimals(value) + QLatin1String(unit.text);
        }
    }
    // Up to 1000 bytes (and the negative counts that no caller writes): the count in bytes.
    return GroupedDigits(count) + QStringLiteral(" B");
}

} // namespace tavrin
