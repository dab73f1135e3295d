#include "common/TimeOfDayText.h"

#include <QDateTime>

#include <utility>

namespace tavrin {

TimeOfDayText::TimeOfDayText(const QLocale& locale, const QString& format, LocalTime localTime)
    : mLocale(locale), mFormat(format), mLocalTime(std::move(localTime))
{
    if (!mLocalTime)
        mLocalTime = [](qint64 second) { return QDateTime::fromSecsSinceEpoch(second).time(); };
    Split(format);
}

// Finds the one "s" or "ss" outside quotes. Milliseconds ("z") change within a second and any
// other letter within a minute stays as it is, so the texts before and after the seconds hold
// for the whole minute.
void TimeOfDayText::Split(const QString& format)
{
    qsizetype at = -1;
    qsizetype length = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char('z') || c == QLatin1Char('Z') || c == kMark)
            return;
        if (c != QLatin1Char('s'))
            continue;
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == QLatin1Char('s'))
            ++run;
        if (at >= 0 || run > 2)
            return;
        at = i;
        length = run;
        i += run - 1;
    }
    if (at < 0)
        return;
    // The seconds give way to a mark that is no format letter, so the rest of the format is read
    // as a whole (whether "h" counts to 12 depends on an "AP" elsewhere in it).
    mMarkedFormat = format.left(at) + kMark + format.mid(at + length);
    mSecondsFormat = format.mid(at, length);
    mSplit = true;
}

bool TimeOfDayText::SplitAtMark(const QTime& time)
{
    const QString text = mLocale.toString(time, mMarkedFormat);
    const qsizetype mark = text.indexOf(kMark);
    if (mark < 0 || text.indexOf(kMark, mark + 1) >= 0)
        return false;
    mBefore = QStringView(text).left(mark).toUtf8();
    mAfter = QStringView(text).mid(mark + 1).toUtf8();
    return true;
}

const QByteArray& TimeOfDayText::At(qint64 epochSecond)
{
    if (mHasText && epochSecond == mSecond)
        return mText;
    mSecond = epochSecond;
    mHasText = true;
    const qint64 later = epochSecond - mBaseSecond;
    // Within the minute last asked for only the seconds move: a local minute starts on a whole
    // minute of the epoch in every zone whose offset is whole minutes.
    if (!mSplit || mBaseLocalSecond < 0 || later < 0 || mBaseLocalSecond + later >= 60) {
        const QTime time = mLocalTime(epochSecond);
        if (mSplit && !SplitAtMark(time))
            mSplit = false;
        if (!mSplit) {
            mText = mLocale.toString(time, mFormat).toUtf8();
            return mText;
        }
        mBaseSecond = epochSecond;
        mBaseLocalSecond = time.second();
    }
    const int second = int(mBaseLocalSecond + (epochSecond - mBaseSecond));
    QByteArray& seconds = mSecondTexts[size_t(second)];
    if (seconds.isEmpty())
        seconds = mLocale.toString(QTime(0, 0, second), mSecondsFormat).toUtf8();
    mText.resize(0);
    mText.append(mBefore).append(seconds).append(mAfter);
    return mText;
}

} // namespace tavrin
