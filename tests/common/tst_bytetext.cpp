/*
 * Checks the texts for bandwidths and amounts of data, and the rate worked out from two byte
 * totals with their times. The tables give a number and the exact text expected, so unit steps,
 * rounding and signs are pinned down. The rate tests start from date texts, which pass through
 * DateFromString before CalculateBandwidth, so they check the parsing of fractions and offsets
 * too. Bandwidths go in as bytes per second and come out in bits.
 */
#include "common/ByteText.h"
#include "common/DateText.h"
#include "common/NilObjectException.h"

#include <QtTest>

#include <limits>

// Qt Test runs each private slot; one ending in _data fills the rows for the slot of the same name
// without it, and QFETCH finds a column by its name and type.
class TestByteText : public QObject {
    Q_OBJECT
private slots:
    void bandwidthTexts_data()
    {
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 bps";
        // 1250 bytes are 10,000 bits, and units step by 1000, so the text is 10 Kbps.
        QTest::newRow("worked example") << 1250.0 << "10 Kbps";
        QTest::newRow("exactly a threshold") << 125.0 << "1 Kbps";
        QTest::newRow("just below a threshold") << 124.999 << "999.99 bps";
        // The unit is chosen before rounding: 999,999.992 bits stay below the megabit step, and
        // 999.999992 Kbps then rounds to 1000.
        QTest::newRow("rounds to 1000 of the smaller unit") << 124999.999 << "1000 Kbps";
        QTest::newRow("negative keeps its sign in bps") << -1250.0 << "-10000 bps";
        QTest::newRow("tiny") << 0.001 << "0.01 bps";
        // -0.0008 bits round to zero, and the minus sign must go with them.
        QTest::newRow("tiny negative is zero") << -0.0001 << "0 bps";
        QTest::newRow("megabits") << 1.0e6 << "8 Mbps";
        QTest::newRow("gigabits") << 1.5e8 << "1.2 Gbps";
        QTest::newRow("terabits") << 1.25e11 << "1 Tbps";
        QTest::newRow("petabits") << 1.25e14 << "1 Pbps";
        QTest::newRow("exabits") << 1.25e17 << "1 Ebps";
        QTest::newRow("zettabits") << 1.25e20 << "1 Zbps";
        QTest::newRow("yottabits") << 1.25e23 << "1 Ybps";
        QTest::newRow("beyond the ladder") << 1.25e27 << "10000 Ybps";
    }
    void bandwidthTexts()
    {
        QFETCH(double, bytesPerSecond);
        QFETCH(QString, text);
        QCOMPARE(tavrin::BandwidthDisplay(bytesPerSecond), text);
    }

    void dataTexts_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 KB";
        QTest::newRow("half a kilobyte") << 500.0 << "0.5 KB";
        // Amounts below a kilobyte have no unit of their own: 5 bytes are 0.005 KB, shown as 0.01.
        QTest::newRow("a few bytes") << 5.0 << "0.01 KB";
        QTest::newRow("worked example") << 1536000.0 << "1.54 MB";
        QTest::newRow("rounded after the row") << 999999.0 << "1000 KB";
        QTest::newRow("exactly a megabyte") << 1.0e6 << "1 MB";
        QTest::newRow("gigabytes") << 2.5e9 << "2.5 GB";
        QTest::newRow("terabytes") << 1234567890123.0 << "1.23 TB";
        QTest::newRow("petabytes") << 1.0e15 << "1 PB";
        QTest::newRow("exabytes") << 9.0e18 << "9 EB";
        QTest::newRow("zettabytes") << 1.0e21 << "1 ZB";
        QTest::newRow("yottabytes") << 1.0e24 << "1 YB";
        QTest::newRow("no grouping or exponent") << 1.0e30 << "1000000 YB";
    }
    void dataTexts()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(tavrin::DataDisplay(bytes), text);
    }

    void rates_data()
    {
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        QTest::addColumn<qint64>("earlierBytes");
        QTest::addColumn<qint64>("laterBytes");
        QTest::addColumn<double>("rate");

        QTest::newRow("one second") << "2021-03-05T14:07:09Z" << "2021-03-05T14:07:10Z" << qint64(1000)
                                    << qint64(3000) << 2000.0;
        QTest::newRow("fractions count") << "2021-03-05T14:07:09.25Z" << "2021-03-05T14:07:09.75Z"
                                         << qint64(0) << qint64(1000) << 2000.0;
        // 3 bytes in 1,500 ns make 2,000,000 a second; cut to milliseconds, the two times would be
        // equal and the rate 0.
        QTest::newRow("1,500 ns apart") << "2021-03-05T14:07:09.000000500+00:00"
                                        << "2021-03-05T14:07:09.000002000+00:00" << qint64(0) << qint64(3) << 2e6;
        QTest::newRow("nanoseconds across a second")
            << "2021-03-05T14:07:09.999999999+00:00" << "2021-03-05T14:07:10.000000001+00:00" << qint64(10)
            << qint64(12) << 1e9;
        // The difference is 2^64 - 1, which a signed 64-bit subtraction cannot hold.
        QTest::newRow("totals at the ends of 64 bits")
            << "2021-03-05T14:07:09Z" << "2021-03-05T14:07:10Z" << qint64(std::numeric_limits<qint64>::min())
            << qint64(std::numeric_limits<qint64>::max()) << 18446744073709551615.0;
        // 16:07:09+02:00 is 14:07:09Z, so four seconds pass and 400 bytes give 100.
        QTest::newRow("different offsets, same clock")
            << "2021-03-05T16:07:09+02:00" << "2021-03-05T14:07:13Z" << qint64(0) << qint64(400) << 100.0;
        QTest::newRow("counter went back") << "2021-03-05T14:07:09Z" << "2021-03-05T14:07:11Z"
                                           << qint64(5000) << qint64(1000) << -2000.0;
        QTest::newRow("every second of two months")
            << "2021-01-01T00:00:00Z" << "2021-03-01T00:00:00Z" << qint64(0) << qint64(59LL * 86400 * 3) << 3.0;
        // 2020 has 366 days and 2021 has 365, hence 731.
        QTest::newRow("across years")
            << "2020-01-01T00:00:00Z" << "2022-01-01T00:00:00Z" << qint64(0) << qint64(731LL * 86400) << 1.0;
        // No time between the totals, or time running backwards, gives 0 rather than a division by
        // zero or a negative rate.
        QTest::newRow("equal times") << "2021-03-05T14:07:09Z" << "2021-03-05T14:07:09Z" << qint64(0)
                                     << qint64(1000) << 0.0;
        QTest::newRow("reversed times") << "2021-03-05T14:07:10Z" << "2021-03-05T14:07:09Z" << qint64(0)
                                        << qint64(1000) << 0.0;
    }
    void rates()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        QFETCH(qint64, earlierBytes);
        QFETCH(qint64, laterBytes);
        QFETCH(double, rate);
        // QCOMPARE on doubles allows a tiny relative difference, which suits results that come
        // from a division.
        QCOMPARE(tavrin::CalculateBandwidth(tavrin::DateFromString(earlier), tavrin::DateFromString(later),
                                            earlierBytes, laterBytes),
                 rate);
    }

    // A null date on either side throws, unlike two equal dates, which give 0.
    void rateNeedsTwoDates()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, tavrin::CalculateBandwidth(QDateTime(), now, 0, 1));
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, tavrin::CalculateBandwidth(now, QDateTime(), 0, 1));
    }
};

QTEST_GUILESS_MAIN(TestByteText)
#include "tst_bytetext.moc"
