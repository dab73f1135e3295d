#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <array>
#include <functional>

namespace tavrin {

// The local time of day of a second as a locale writes it with a time format, in UTF-8, for a
// caller that asks once a second or more: the locale is asked for the whole text once a minute,
// and in between only the seconds change. A format whose seconds cannot be told apart from the
// rest (none, twice, or with milliseconds) is written whole for every new second.
class TimeOfDayText {
public:
    // The local time of day of a second since the epoch.
    using LocalTime = std::function<QTime(qint64 epochSecond)>;

    TimeOfDayText(const QLocale& locale, const QString& format, LocalTime localTime = {});

    // The text of this second since the epoch: the same as the locale's toString of its local time
    // with the format.
    const QByteArray& At(qint64 epochSecond);

private:
    // Stands for the seconds in the format while the rest is written: a private-use character.
    static constexpr QChar kMark = QChar(0xE000);

    void Split(const QString& format);
    // The texts before and after the seconds of this time's minute; false when the locale's text
    // does not hold the mark once.
    bool SplitAtMark(const QTime& time);

    QLocale mLocale;
    QString mFormat;
    LocalTime mLocalTime;
    // The format around its seconds token, when it has exactly one.
    bool mSplit = false;
    QString mMarkedFormat;
    QString mSecondsFormat;
    std::array<QByteArray, 60> mSecondTexts;
    // The second whose local time was last asked for, its local second, and the texts of its
    // minute around the seconds.
    qint64 mBaseSecond = 0;
    int mBaseLocalSecond = -1;
    QByteArray mBefore;
    QByteArray mAfter;
    qint64 mSecond = 0;
    bool mHasText = false;
    QByteArray mText;
};

} // namespace tavrin
