/*
 * Feeds JSON samples straight into Connection records, with no daemon, and checks what each update
 * leaves behind. An update moves the current values into the previous ones before it stores the
 * new sample, and the rates come from the difference between the two. The tests also pin what
 * happens when members are missing or have the wrong type. The device's own ID is a global that
 * the text and dictionary output depend on, so it is cleared after every test.
 */
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "daemonclient/Connection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using tavrin::Connection;

namespace {
QJsonObject sample(const char* json)
{
    // Text that does not parse gives an empty object without an error, so a typo in a sample would
    // look like a sample with no members.
    return QJsonDocument::fromJson(json).object();
}

QJsonObject totals(const QString& at, qint64 in, qint64 out)
{
    return QJsonObject{{"at", at}, {"inBytesTotal", in}, {"outBytesTotal", out}, {"connected", true}};
}
} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after each test and each data row, also when a check failed and returned
    // early, so a set ID cannot leak into the next one.
    void cleanup() { tavrin::mMyID.clear(); }

    void ratesFollowTheTwoLatestSamples_data()
    {
        QTest::addColumn<QString>("firstAt");
        QTest::addColumn<qint64>("firstIn");
        QTest::addColumn<QString>("secondAt");
        QTest::addColumn<qint64>("secondIn");
        QTest::addColumn<QString>("inRate");

        const QString t0 = "2026-01-02T10:00:00.000000000+01:00";
        const QString t2 = "2026-01-02T10:00:02.000000000+01:00";
        // 500 bytes in 2 s are 250 bytes or 2,000 bits per second, and a Kbps is 1,000 bits.
        QTest::newRow("250 B/s is 2 Kbps") << t0 << qint64(100) << t2 << qint64(600) << "2 Kbps";
        QTest::newRow("both totals zero") << t0 << qint64(0) << t2 << qint64(0) << "0 bps";
        QTest::newRow("equal non-zero totals") << t0 << qint64(500) << t2 << qint64(500) << "0 bps";
        // A plain difference would give -100 bytes per second here; the rate has to stop at zero.
        QTest::newRow("counter went back") << t0 << qint64(500) << t2 << qint64(300) << "0 bps";
        // No time passes between the samples, so a plain division would be by zero.
        QTest::newRow("same time twice") << t0 << qint64(100) << t0 << qint64(600) << "0 bps";
        // 3 bytes in 1,500 ns: 2,000,000 bytes per second.
        QTest::newRow("1,500 ns apart") << t0 << qint64(100) << "2026-01-02T10:00:00.000001500+01:00" << qint64(103)
                                        << "16 Mbps";
        QTest::newRow("later sample older") << t2 << qint64(100) << t0 << qint64(600) << "0 bps";
    }

    void ratesFollowTheTwoLatestSamples()
    {
        QFETCH(QString, firstAt);
        QFETCH(qint64, firstIn);
        QFETCH(QString, secondAt);
        QFETCH(qint64, secondIn);
        QFETCH(QString, inRate);

        Connection record("REMOTE");
        record.UpdateData(totals(firstAt, firstIn, 0));
        // One sample has nothing to be compared with, so the rate is empty text, distinct from "0
        // bps".
        QCOMPARE(record.inBandwidthTotal(), QString());
        QCOMPARE(record.outBandwidthTotal(), QString());
        // The first sample leaves the previous one at its construction values.
        QCOMPARE(record.previousInBytesTotal, 0);
        QCOMPARE(record.previousConnected, false);

        record.UpdateData(totals(secondAt, secondIn, 0));
        QCOMPARE(record.updateCount, 2);
        QCOMPARE(record.inBandwidthTotal(), inRate);
        QCOMPARE(record.outBandwidthTotal(), QStringLiteral("0 bps"));
    }

    void missingMembersResetExceptTheTime()
    {
        Connection record("REMOTE");
        record.UpdateData(QJsonObject{{"address", "tcp://10.0.0.2:22000"},
                                      {"at", "2026-01-02T10:00:00.5+00:00"},
                                      {"clientVersion", "v1"},
                                      {"connected", true},
                                      {"paused", true},
                                      {"type", "tcp-client"},
                                      {"inBytesTotal", 10},
                                      {"outBytesTotal", 20}});
        // Copied before the empty sample, because the record's own field is what that update might
        // change.
        const tavrin::DaemonTime at = record.at;
        record.UpdateData(QJsonObject());
        QCOMPARE(record.address, QString());
        QCOMPARE(record.clientVersion, QString());
        QCOMPARE(record.type, QString());
        QCOMPARE(record.connected, false);
        QCOMPARE(record.paused, false);
        QCOMPARE(record.inBytesTotal, 0);
        QCOMPARE(record.at, at);
        // The previous values come from the first sample, so they were saved before the reset.
        QCOMPARE(record.previousAddress, QStringLiteral("tcp://10.0.0.2:22000"));
        QCOMPARE(record.previousPaused, true);
        QCOMPARE(record.previousOutBytesTotal, 20);
    }

    void aBadSampleKeepsWhatWasStoredAndIsNotCounted()
    {
        Connection record("REMOTE");
        record.UpdateData(sample(R"({"address":"a","inBytesTotal":5})"));
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException,
                                 record.UpdateData(sample(R"({"address":"b","connected":"yes"})")));
        QCOMPARE(record.updateCount, 1);
        // The address was stored before the wrong type of connected was met, and the exception
        // does not roll it back.
        QCOMPARE(record.address, QStringLiteral("b"));
        QCOMPARE(record.previousAddress, QStringLiteral("a"));

        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, record.UpdateData(sample(R"({"at":"not a date"})")));
        QCOMPARE(record.updateCount, 1);
    }

    void theOwnDeviceHasNoTextAndNoDictionary()
    {
        Connection own("OWN-ID");
        own.UpdateData(sample(R"({"connected":true})"));
        Connection other("OTHER-ID");
        other.UpdateData(sample(R"({"connected":true,"inBytesTotal":7})"));
        // Set after both records have their samples, so the ID must be compared when the output is
        // asked for.
        tavrin::mMyID = "OWN-ID";

        QCOMPARE(own.GetText(), QString());
        QVERIFY(own.GetDictionary().isEmpty());

        const QStringList lines = other.GetText().split('\n');
        QCOMPARE(lines.size(), 12); // eleven lines, each ended
        QCOMPARE(lines[0], QStringLiteral("OTHER-ID"));
        QCOMPARE(lines[4], QStringLiteral("\tconnected: True"));
        QCOMPARE(lines[5], QStringLiteral("\tinBytesTotal: 7"));
        const QVariantMap inner = other.GetDictionary().value("OTHER-ID").toMap();
        QCOMPARE(inner.value("connected").toBool(), true);
        QCOMPARE(inner.value("inBandwidthTotal").toString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
