#include "common/TimeOfDayText.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

using tavrin::TimeOfDayText;

namespace {
// A zone of its own: UTC shifted by whole minutes, one more hour from the switch on (as a
// change to summer time does).
QTime shiftedTime(qint64 second, int offsetMinutes, qint64 switchAt)
{
    const qint64 offset = offsetMinutes * 60 + (second >= switchAt ? 3600 : 0);
    return QDateTime::fromSecsSinceEpoch(second + offset, Qt::UTC).time();
}
} // namespace

class TestTimeOfDayText : public QObject {
    Q_OBJECT
private slots:
    // Every second, asked in the order a trace asks (forwards in small and large steps, the
    // same second again, the clock set back), reads as the locale writes it whole.
    void readsAsTheLocaleWritesTheWholeTime_data()
    {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("offsetMinutes");
        QTest::newRow("twelve hours") << "en_US" << "h:mm:ss AP" << 0;
        QTest::newRow("twenty-four hours") << "de_DE" << "HH:mm:ss" << 60;
        QTest::newRow("own digits") << "ar_EG" << "h:mm:ss AP" << 120;
        QTest::newRow("seconds first, unpadded") << "en_US" << "s 'past' m h" << 330;
        QTest::newRow("quoted letters") << "fr_FR" << "HH 'h' mm 'min' ss 's'" << -210;
        QTest::newRow("quote inside quotes") << "en_US" << "h 'o''clock' mm:ss" << 45;
        QTest::newRow("milliseconds") << "en_US" << "HH:mm:ss.zzz" << 0;
        QTest::newRow("seconds twice") << "en_US" << "ss HH:mm:ss" << 0;
        QTest::newRow("no seconds") << "en_US" << "HH:mm" << 0;
    }
    void readsAsTheLocaleWritesTheWholeTime()
    {
        QFETCH(QString, localeName);
        QFETCH(QString, format);
        QFETCH(int, offsetMinutes);
        const QLocale locale(localeName);
        const qint64 start = 1'700'000'000 + 37;
        const qint64 switchAt = (start / 60 + 3) * 60; // zones change on a whole minute
        TimeOfDayText text(locale, format, [&](qint64 second) { return shiftedTime(second, offsetMinutes, switchAt); });

        QList<qint64> seconds;
        for (qint64 s = start; s < start + 200; s += 1 + (s % 3))
            seconds << s << s;
        seconds << start + 400 << start + 30 << start + 31 << start + 3600 * 5 + 59 << start + 3600 * 5 + 60;
        for (const qint64 second : std::as_const(seconds)) {
            const QByteArray expected = locale.toString(shiftedTime(second, offsetMinutes, switchAt), format).toUtf8();
            QCOMPARE(text.At(second), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestTimeOfDayText)
#include "tst_timeofdaytext.moc"
