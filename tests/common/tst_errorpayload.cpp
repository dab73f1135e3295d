/*
 * Checks how ParseRuntimeException turns an exception and its reporter into a map with a single
 * "error" entry, and which debug line it writes on the way. Each test hands over an exception and
 * then reads both results: the returned map, and the lines that the sink set in init() gathered in
 * mDebugLines. The reporter may be a QObject, a text or null, and its name has to show up in both
 * places.
 */
#include "common/ErrorPayload.h"
#include "common/IOException.h"
#include "platform/DebugLog.h"

#include <QtTest>

namespace tavrin {
// Stands in for a daemon client that reports a failed request.
class FakeClient : public QObject {
    Q_OBJECT
};
} // namespace tavrin

class TestErrorPayload : public QObject {
    Q_OBJECT
private:
    QStringList mDebugLines;

private slots:
    void init()
    {
        mDebugLines.clear();
        // The sink captures this, so cleanup() has to take it out again. Qt Test runs init()
        // before each data row too, so every row starts with an empty list and can compare it
        // whole.
        tavrin::platform::DebugLog::SetSinkForTests([this](const QString& line) { mDebugLines << line; });
    }
    void cleanup() { tavrin::platform::DebugLog::SetSinkForTests({}); }

    void payloadAndDebugLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused") << "Connection refused" << 1 << "host down"
                                 << "[tavrin::FakeClient] Connection refused: 1";
        QTest::newRow("number 0, no reason") << "Timed out" << 0 << "" << "[tavrin::FakeClient] Timed out: 0";
        QTest::newRow("negative number") << "Bad" << -42 << "why" << "[tavrin::FakeClient] Bad: -42";
        // The digits must come out bare, not as 1,234,567.
        QTest::newRow("no grouping") << "Big" << 1234567 << "" << "[tavrin::FakeClient] Big: 1234567";
    }
    void payloadAndDebugLine()
    {
        QFETCH(QString, message);
        QFETCH(int, number);
        QFETCH(QString, reason);
        QFETCH(QString, line);

        tavrin::FakeClient client;
        const QVariantMap payload =
            tavrin::ParseRuntimeException(tavrin::IOException(message, number, reason), &client);

        QCOMPARE(payload.keys(), QStringList{QStringLiteral("error")});
        const QVariantMap error = payload.value(QStringLiteral("error")).toMap();
        QCOMPARE(error.size(), 4);
        // The type is checked apart from the value because toLongLong() would also convert an int
        // or a numeric text.
        QCOMPARE(error.value(QStringLiteral("number")).typeId(), QMetaType::LongLong);
        QCOMPARE(error.value(QStringLiteral("number")).toLongLong(), qint64(number));
        QCOMPARE(error.value(QStringLiteral("message")).toString(), message);
        // A missing key would also read as an empty text, so the rows with an empty reason need
        // this check.
        QVERIFY(error.contains(QStringLiteral("reason")));
        QCOMPARE(error.value(QStringLiteral("reason")).toString(), reason);
        QCOMPARE(error.value(QStringLiteral("class")).toString(), QStringLiteral("tavrin::FakeClient"));
        QCOMPARE(mDebugLines, QStringList{line});
    }

    void reporterNamedByText()
    {
        const QVariantMap payload = tavrin::ParseRuntimeException(
            tavrin::RuntimeException(QStringLiteral("Oops"), 7), QStringLiteral("tavrin::ConfigurationSync"));
        QCOMPARE(payload.value(QStringLiteral("error")).toMap().value(QStringLiteral("class")).toString(),
                 QStringLiteral("tavrin::ConfigurationSync"));
        QCOMPARE(mDebugLines, QStringList{QStringLiteral("[tavrin::ConfigurationSync] Oops: 7")});
    }

    void noReporterGivesEmptyClass()
    {
        const QVariantMap payload =
            tavrin::ParseRuntimeException(tavrin::RuntimeException(QStringLiteral("x"), 2), nullptr);
        QCOMPARE(payload.value(QStringLiteral("error")).toMap().value(QStringLiteral("class")).toString(), QString());
        // With no name the brackets stay, empty.
        QCOMPARE(mDebugLines, QStringList{QStringLiteral("[] x: 2")});
    }
};

QTEST_GUILESS_MAIN(TestErrorPayload)
#include "tst_errorpayload.moc"
