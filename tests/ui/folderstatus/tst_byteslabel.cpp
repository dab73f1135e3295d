/*
 * Checks how BytesLabel turns a byte count into text, both as a short size with a unit and as
 * plain grouped digits. Two setters write the same count but choose different divisors, 1000 or
 * 1024, for the short form. The label's visible text changes only when toggleDisplay() is called,
 * which switches between the two forms. The expected texts depend on the default locale, so that
 * is fixed once for the whole class.
 */
#include "ui/folderstatus/BytesLabel.h"

#include <QLocale>
#include <QtTest>

using tavrin::BytesLabel;

class TestBytesLabel : public QObject {
    Q_OBJECT

private slots:
    // Without this the separators would follow the machine the tests run on.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void unitsFollowTheDecimalLadder_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("digits");
        QTest::newRow("zero") << qint64(0) << "0" << "0";
        QTest::newRow("bytes up to 1000") << qint64(512) << "512 B" << "512";
        // A unit begins above its power of ten and not at it: 1000 stays in bytes, and 1000000 is
        // still shown as 1000 KB.
        QTest::newRow("1000 is not yet KB") << qint64(1000) << "1,000 B" << "1,000";
        QTest::newRow("KB") << qint64(1500) << "1.5 KB" << "1,500";
        QTest::newRow("10^6 still KB") << qint64(1000000) << "1000 KB" << "1,000,000";
        QTest::newRow("just over 10^6") << qint64(1000001) << "1 MB" << "1,000,001";
        // 1234567 / 1000000 is 1.234567, rounded to two places; trailing zeros are dropped, as "1
        // MB" and "1.5 KB" show.
        QTest::newRow("MB rounded") << qint64(1234567) << "1.23 MB" << "1,234,567";
        QTest::newRow("MB rounded up") << qint64(2345678) << "2.35 MB" << "2,345,678";
        QTest::newRow("GB") << qint64(1000000001) << "1 GB" << "1,000,000,001";
        QTest::newRow("above 10^12 still GB") << qint64(5432100000000) << "5432.1 GB" << "5,432,100,000,000";
        // TB starts later than the other units: 10^13 is still shown as 10000 GB, while the next
        // row, above it, is divided by 10^12 and gives 12.35.
        QTest::newRow("10^13 still GB") << qint64(10000000000000) << "10000 GB" << "10,000,000,000,000";
        QTest::newRow("TB") << qint64(12345678901234) << "12.35 TB" << "12,345,678,901,234";
    }

    void unitsFollowTheDecimalLadder()
    {
        QFETCH(qint64, count);
        QFETCH(QString, units);
        QFETCH(QString, digits);
        BytesLabel label;
        label.setBytes(count);
        QCOMPARE(label.formattedSize(), units);
        QCOMPARE(label.rawSize(), digits);
        QCOMPARE(label.bytes(), count);
    }

    void technicallyCorrectBytesDivideBy1024_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("units");
        QTest::newRow("1.5 KB") << qint64(1536) << "1.5 KB";
        // The unit is picked by the decimal limit, so 1001 already counts as KB, but the division
        // is by 1024: 1001 / 1024 is about 0.978.
        QTest::newRow("decimal threshold, binary unit") << qint64(1001) << "0.98 KB";
        // 3 times 1024 to the third power.
        QTest::newRow("3 GB") << qint64(3221225472) << "3 GB";
    }

    void technicallyCorrectBytesDivideBy1024()
    {
        QFETCH(qint64, count);
        QFETCH(QString, units);
        BytesLabel label;
        label.setTechnicallyCorrectBytes(count);
        QCOMPARE(label.formattedSize(), units);
        // Both properties read the count last written through either.
        QCOMPARE(label.bytes(), count);
        label.setBytes(7);
        QCOMPARE(label.technicallyCorrectBytes(), qint64(7));
    }

    void writingLeavesTheTextAndToggleAlternates()
    {
        BytesLabel label;
        label.setText("before");
        label.setBytes(1234567);
        QCOMPARE(label.text(), QString("before"));
        // Nothing has been shown yet, so the digits come first and the short form second.
        label.toggleDisplay();
        QCOMPARE(label.text(), QString("1,234,567"));
        label.toggleDisplay();
        QCOMPARE(label.text(), QString("1.23 MB"));
        label.toggleDisplay();
        QCOMPARE(label.text(), QString("1,234,567"));

        // A new count does not restart the alternation: the other form comes next.
        label.setBytes(2000);
        // The label still shows the old number until it is toggled. Digits were shown last, so the
        // next toggle gives the short form of the new count.
        QCOMPARE(label.text(), QString("1,234,567"));
        label.toggleDisplay();
        QCOMPARE(label.text(), QString("2 KB"));
    }

    void otherLocalesGroupAndPointTheirWay()
    {
        // German groups digits with points and uses a comma for the decimals, the reverse of the
        // English rows.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        BytesLabel label;
        label.setBytes(5432100000000);
        QCOMPARE(label.rawSize(), QString("5.432.100.000.000"));
        QCOMPARE(label.formattedSize(), QString("5432,1 GB"));
        // initTestCase() runs only once, so the English default has to be put back by hand for
        // whatever runs next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

QTEST_MAIN(TestBytesLabel)
#include "tst_byteslabel.moc"
