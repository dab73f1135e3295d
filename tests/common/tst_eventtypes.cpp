/*
 * Checks the two-way mapping between event numbers and event names. Numbers 0 to 24 go to text and
 * back through both TextToEventType overloads, QString and UTF-8 view; after that come names and
 * numbers without a match.
 */
#include "common/EventTypes.h"

#include <QtTest>

class TestEventTypes : public QObject {
    Q_OBJECT
private slots:
    void namesRoundTrip()
    {
        for (qint64 value = 0; value <= 24; ++value) {
            const QString name = tavrin::EventTypeToText(value);
            QVERIFY(!name.isEmpty());
            QCOMPARE(qint64(tavrin::TextToEventType(name)), value);
            const QByteArray utf8 = name.toUtf8();
            // The view only points into utf8, which therefore has to outlive the call.
            QCOMPARE(qint64(tavrin::TextToEventType(std::string_view(utf8.constData(), size_t(utf8.size())))), value);
        }
    }

    void edges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("value");
        QTest::newRow("summary") << "FolderSummary" << qint64(12);
        QTest::newRow("last") << "StateChanged" << qint64(24);
        // An unknown name gives 0, which is also a number with a name of its own, so 0 alone does
        // not tell a caller which it was.
        QTest::newRow("unknown") << "NoSuchEvent" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("case matters") << "folderSummary" << qint64(0);
        QTest::newRow("a name and more") << "FolderSummaryX" << qint64(0);
        QTest::newRow("the start of a name") << "FolderSum" << qint64(0);
        QTest::newRow("before the first") << "Aaa" << qint64(0);
        QTest::newRow("after the last") << "Zzz" << qint64(0);
        // As long as FolderSummary in UTF-16, 13 units, but 14 bytes in UTF-8.
        QTest::newRow("not ASCII") << QString::fromUtf8("FolderSumm\u00e4ry") << qint64(0);
    }
    void edges()
    {
        QFETCH(QString, name);
        QFETCH(qint64, value);
        QCOMPARE(qint64(tavrin::TextToEventType(name)), value);
        const QByteArray utf8 = name.toUtf8();
        QCOMPARE(qint64(tavrin::TextToEventType(std::string_view(utf8.constData(), size_t(utf8.size())))), value);
    }

    void valuesOutsideTheTableHaveNoName()
    {
        QCOMPARE(tavrin::EventTypeToText(25), QString());
        QCOMPARE(tavrin::EventTypeToText(-1), QString());
    }
};

QTEST_GUILESS_MAIN(TestEventTypes)
#include "tst_eventtypes.moc"
