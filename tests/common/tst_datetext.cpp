/*
 * Checks the conversion between the daemon's date text and DaemonTime in both directions. Rows of
 * text go through DateFromString and are compared field by field; hand-built times go through
 * DateToText; and some texts make the whole round trip. A DateReader that keeps state between
 * calls is held to the results of DateFromString, so a change to the one must be matched in the
 * other. The remaining cases cover text without a date, ordering by instant and the refusal to
 * write an invalid time.
 */
#include "common/DateReader.h"
#include "common/DateText.h"
#include "common/NilObjectException.h"

#include <QtTest>

class TestDateText : public QObject {
    Q_OBJECT
private slots:
    void readsDaemonTimes_data()
    {
        // QFETCH looks columns up by name and type, so these must agree with the variables in
        // readsDaemonTimes().
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wallClock"); // the date's own fields
        QTest::addColumn<int>("nanosecond");
        // Seconds east of UTC, so +02:00 is 7200.
        QTest::addColumn<int>("offset");

        QTest::newRow("nine digits, +02:00")
            << "2021-03-05T14:07:09.123456789+02:00" << "2021-03-05 14:07:09" << 123456789 << 7200;
        // The fraction is scaled by its number of digits: .5 is 500000000 nanoseconds, not 5.
        QTest::newRow("fraction then Z") << "2021-03-05T14:07:09.5Z" << "2021-03-05 14:07:09" << 500000000 << 0;
        QTest::newRow("whole second, Z") << "2021-03-05T14:07:09Z" << "2021-03-05 14:07:09" << 0 << 0;
        QTest::newRow("whole second, offset") << "2021-03-05T14:07:09+01:00" << "2021-03-05 14:07:09" << 0 << 3600;
        // West of UTC the minutes count the same way as the hours: -(3 * 3600 + 30 * 60) = -12600.
        QTest::newRow("-03:30") << "2021-03-05T14:07:09.25-03:30" << "2021-03-05 14:07:09" << 250000000 << -12600;
        // The hour is zero here, so the sign has to be taken from the text; a sign kept only on
        // the hour number would give +1800.
        QTest::newRow("-00:30") << "2021-03-05T14:07:09.25-00:30" << "2021-03-05 14:07:09" << 250000000 << -1800;
        QTest::newRow("one nanosecond") << "2021-03-05T14:07:09.000000001+00:00" << "2021-03-05 14:07:09" << 1 << 0;
        // The tenth digit is cut off, not rounded; rounding would carry into second 10.
        QTest::newRow("more than nine digits")
            << "2021-03-05T14:07:09.9999999999+00:00" << "2021-03-05 14:07:09" << 999999999 << 0;
        QTest::newRow("nothing after seconds") << "2021-03-05T14:07:09" << "2021-03-05 14:07:09" << 0 << 0;
        // An offset counts only at the end of the text. With words behind it the date and fraction
        // are still read, but the offset is expected to be 0.
        QTest::newRow("words after the offset")
            << "2021-03-05T14:07:09.1+02:00 (CET)" << "2021-03-05 14:07:09" << 100000000 << 0;
        QTest::newRow("date only before T") << "2021-03-05T" << "2021-03-05 00:00:00" << 0 << 0;
    }
    void readsDaemonTimes()
    {
        QFETCH(QString, text);
        QFETCH(QString, wallClock);
        QFETCH(int, nanosecond);
        QFETCH(int, offset);

        const tavrin::DaemonTime date = tavrin::DateFromString(text);
        QVERIFY(date.isValid());
        // The ".000" shows that the fraction stays out of wholeSecond() and is found only in
        // nanosecond().
        QCOMPARE(date.wholeSecond().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), wallClock + ".000");
        QCOMPARE(date.nanosecond(), nanosecond);
        QCOMPARE(date.offsetFromUtc(), offset);
        // To the millisecond for readers that want a QDateTime.
        QCOMPARE(date.toDateTime().time().msec(), nanosecond / 1000000);
        QCOMPARE(date.toDateTime().offsetFromUtc(), offset);
    }

    // A reader of many times in a row reuses the second and offset of the time before: in any
    // order, each text reads as DateFromString reads it.
    void aReaderOfTimesInARowReadsEachAsAlone()
    {
        // The order matters: neighbours share or change the second, the offset or the form, so a
        // value wrongly kept from the previous text would show in the next one.
        const QStringList texts = {
            "2021-03-05T14:07:09.123456789+02:00",
            "2021-03-05T14:07:09.5+02:00",            // same second and offset
            "2021-03-05T14:07:09+02:00",              // same, no fraction
            "2021-03-05T14:07:09.25-03:30",           // same second, another offset
            "2021-03-05T14:07:09.25Z",
            "2021-03-05T14:07:09.000000001Z",
            "2021-03-05T14:07:09.9999999999Z",        // digits past the ninth
            "2021-03-05T14:07:10.1Z",                 // the next second
            "2021-03-05T14:07:10.1Z\n",               // not the usual form
            "2021-03-05T14:07:10.1+02:00 (CET)",
            "2021-03-05T14:07:10.1+02:0",
            "2021-13-05T14:07:10.1Z",                 // no date
            "2021-03-05T14:07:10.1Z",                 // after a text without a date
            "2021-03-05T14:07:1\u00e9.1Z",            // not ASCII
            "2021-03-05 14:07:10.1Z",
            "",
            "2021-03-05T14:07:10.Z",                  // a point without digits
        };
        // One reader serves the whole loop; a new one per text would have nothing to reuse.
        tavrin::DateReader reader;
        for (const QString& text : texts) {
            // The string_view below only points at these bytes, so they need a named variable that
            // outlives the call.
            const QByteArray utf8 = text.toUtf8();
            const tavrin::DaemonTime read = reader.Read(std::string_view(utf8.constData(), size_t(utf8.size())));
            const tavrin::DaemonTime alone = tavrin::DateFromString(text);
            // Validity must agree first; texts without a date have no fields worth comparing and
            // are skipped.
            QVERIFY2(read.isValid() == alone.isValid(), qPrintable(text));
            if (!alone.isValid())
                continue;
            QVERIFY2(read == alone, qPrintable(text));
            QCOMPARE(read.wholeSecond(), alone.wholeSecond());
            // Equality goes by instant, so a wrong offset with a matching shift of the clock would
            // pass the checks above.
            QCOMPARE(read.offsetFromUtc(), alone.offsetFromUtc());
            QCOMPARE(read.nanosecond(), alone.nanosecond());
        }
    }

    void textWithoutDateGivesInvalidDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("time only") << "T14:07:09.5+01:00";
        // The date must begin at the first character; leading space is not skipped.
        QTest::newRow("date not at start") << " 2021-03-05T14:07:09Z";
        QTest::newRow("month 13") << "2021-13-05T14:07:09Z";
    }
    void textWithoutDateGivesInvalidDate()
    {
        QFETCH(QString, text);
        QVERIFY(!tavrin::DateFromString(text).isValid());
    }

    void writesDaemonTimes_data()
    {
        // A column type must be known to Qt's meta-type system, as DaemonTime is here.
        QTest::addColumn<tavrin::DaemonTime>("date");
        QTest::addColumn<QString>("text");

        const QDate day(2021, 3, 5);
        QTest::newRow("nine digits")
            << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9), Qt::OffsetFromUTC, 7200), 123456789)
            << "2021-03-05T14:07:09.123456789+02:00";
        QTest::newRow("one nanosecond") << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9), Qt::UTC), 1)
                                        << "2021-03-05T14:07:09.000000001+00:00";
        QTest::newRow("nanoseconds, trailing zeros dropped")
            << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9), Qt::UTC), 120000000) << "2021-03-05T14:07:09.12+00:00";
        // Without a nanosecond argument the fraction comes from the QDateTime: 120 ms is written
        // as .12.
        QTest::newRow("an hour east") << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9, 120), Qt::OffsetFromUTC, 3600))
                                      << "2021-03-05T14:07:09.12+01:00";
        QTest::newRow("three and a half hours west")
            << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9, 120), Qt::OffsetFromUTC, -12600))
            << "2021-03-05T14:07:09.12-03:30";
        // Zeros in front of the fraction's digits stay: 4 ms is .004, while trailing zeros go.
        QTest::newRow("thirty minutes west")
            << tavrin::DaemonTime(QDateTime(day, QTime(1, 2, 3, 4), Qt::OffsetFromUTC, -1800))
            << "2021-03-05T01:02:03.004-00:30";
        QTest::newRow("whole second, UTC") << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9), Qt::UTC))
                                           << "2021-03-05T14:07:09+00:00";
        QTest::newRow("year below 1000") << tavrin::DaemonTime(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5, 600), Qt::UTC))
                                         << "0999-01-02T03:04:05.6+00:00";
        // The offset text has no seconds: 3719 s is 1 h 1 min 59 s and is cut to +01:01.
        QTest::newRow("offset seconds dropped")
            << tavrin::DaemonTime(QDateTime(day, QTime(14, 7, 9), Qt::OffsetFromUTC, 3600 + 60 + 59))
            << "2021-03-05T14:07:09+01:01";
    }
    void writesDaemonTimes()
    {
        QFETCH(tavrin::DaemonTime, date);
        QFETCH(QString, text);
        QCOMPARE(tavrin::DateToText(date), text);
    }

    void writtenTimesReadBackToTheSameInstant_data()
    {
        QTest::addColumn<QString>("daemonText");
        QTest::newRow("whole second") << "2024-02-29T23:59:59+05:45";
        QTest::newRow("fraction") << "2024-02-29T23:59:59.001-09:30";
        QTest::newRow("Z") << "1999-12-31T00:00:00.5Z";
        QTest::newRow("nine digits") << "2021-03-05T14:07:09.123456789+02:00";
        // Rounding up anywhere on the way would move this time into the next day.
        QTest::newRow("a nanosecond before the next second") << "2021-03-05T23:59:59.999999999-00:30";
    }
    void writtenTimesReadBackToTheSameInstant()
    {
        QFETCH(QString, daemonText);
        const tavrin::DaemonTime first = tavrin::DateFromString(daemonText);
        const tavrin::DaemonTime second = tavrin::DateFromString(tavrin::DateToText(first));
        // The first text may differ from the written one, as Z comes back as +00:00, so the times
        // are compared here and only the two written texts with each other.
        QCOMPARE(second, first);
        QCOMPARE(second.nanosecond(), first.nanosecond());
        QCOMPARE(second.offsetFromUtc(), first.offsetFromUtc());
        QCOMPARE(tavrin::DateToText(second), tavrin::DateToText(first));
    }

    void theDaemonsNineDigitsComeBackUnchanged()
    {
        const QString text = QStringLiteral("2021-03-05T14:07:09.123456789+02:00");
        QCOMPARE(tavrin::DateToText(tavrin::DateFromString(text)), text);
    }

    void timesCompareAsInstantsToTheNanosecond()
    {
        using tavrin::DateFromString;
        const tavrin::DaemonTime earlier = DateFromString("2021-03-05T14:07:09.000000001+02:00");
        const tavrin::DaemonTime later = DateFromString("2021-03-05T14:07:09.000000002+02:00");
        QVERIFY(earlier < later);
        QVERIFY(!(later < earlier));
        QVERIFY(earlier != later);
        // The same instant written in another offset.
        QCOMPARE(DateFromString("2021-03-05T12:07:09.000000001Z"), earlier);
        // A double holding seconds since 1970 is too coarse for one nanosecond, so this holds only
        // if the difference is taken before converting to seconds.
        QCOMPARE(earlier.secondsTo(later), 1e-9);
        QCOMPARE(later.secondsTo(earlier), -1e-9);
        QVERIFY(!tavrin::DaemonTime().isValid());
        // The date is valid, so the nanosecond alone decides: 1000000000 is a full second, one
        // past the largest allowed value.
        QVERIFY(!tavrin::DaemonTime(QDateTime::currentDateTime(), 1000000000).isValid());
    }

    void invalidDateCannotBeWritten()
    {
        // An invalid time throws instead of giving an empty string, so callers must check
        // isValid() first.
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, tavrin::DateToText(tavrin::DaemonTime()));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestDateText)
#include "tst_datetext.moc"
