/*
 * Compares two readers of one daemon answer: AnswerObject::FromBody on the raw bytes, and an
 * AnswerObject built on Qt's own QJsonObject. ReadAll turns each read into a line of text, and
 * Outcome turns a thrown RuntimeException into text as well, so one list comparison covers values
 * and refusals alike. The second test compares with fixed outcomes instead, as some of its bodies
 * give no object to read.
 */
#include "common/RuntimeException.h"
#include "daemonclient/AnswerObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using tavrin::AnswerObject;

namespace {
// What one read gives: the value as text, or the error it throws.
QString Outcome(const std::function<QString()>& read)
{
    try {
        return read();
    } catch (const tavrin::RuntimeException& e) {
        // Only this type becomes text; any other exception fails the test instead of passing as a
        // refusal.
        return QStringLiteral("throws: ") + e.Message();
    }
}

// Every read of every member, one line each, so two readers of the same answer compare whole.
QStringList ReadAll(const AnswerObject& object, const QStringList& members)
{
    QStringList lines {QStringLiteral("keys: ") + object.keys().join(u',')};
    for (const QString& key : members) {
        // contains and IsObject stand outside Outcome, so a throw from either fails the test, even
        // for an absent member. Numbers print with 17 significant digits, enough to tell any two
        // doubles apart.
        lines << key + QStringLiteral(" contains: ") + QString::number(object.contains(key))
              << key + QStringLiteral(" object: ") + QString::number(object.IsObject(key))
              << key + QStringLiteral(" integer: ") + Outcome([&] { return QString::number(object.Integer(key)); })
              << key + QStringLiteral(" number: ") + Outcome([&] { return QString::number(object.Number(key), 'g', 17); })
              << key + QStringLiteral(" boolean: ") + Outcome([&] { return QString::number(object.Boolean(key)); })
              << key + QStringLiteral(" text: ") + Outcome([&] { return object.Text(key); })
              << key + QStringLiteral(" date: ") + Outcome([&] {
                     // ISODate prints no fraction of a second, so the nanoseconds follow
                     // separately; otherwise times within one second would look equal.
                     const tavrin::DaemonTime date = object.Date(key);
                     return date.wholeSecond().toString(Qt::ISODate) + u'+' + QString::number(date.nanosecond());
                 })
              << key + QStringLiteral(" map: ")
                     + Outcome([&] { return QString::fromUtf8(QJsonDocument::fromVariant(object.ObjectAsMap(key)).toJson(QJsonDocument::Compact)); })
              << key + QStringLiteral(" inner keys: ") + Outcome([&] { return object.Object(key).keys().join(u','); });
    }
    return lines;
}
} // namespace

// A poller's answer is read in place by the fast parser; Qt's JSON reads it as it always did.
// Both must give the same values and refuse the same members with the same errors.
class TestAnswerObject : public QObject {
    Q_OBJECT
private slots:
    void readsAsQtJsonReads_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("every kind") << QByteArray(R"({"n":5,"r":2.5,"b":true,"t":"x\u00e9\n","z":null,"o":{"k":[1,{"a":"b"}]},"a":[1,2]})");
        QTest::newRow("whole numbers written as reals") << QByteArray(R"({"n":1.0,"e":1e3,"m":-0.0,"f":1.5})");
        // These are 2^63-1 and -2^63, the limits of a signed 64-bit number, then 2^63 and 2^64-1,
        // which fit only unsigned.
        QTest::newRow("edges of 64 bits") << QByteArray(R"({"n":9223372036854775807,"m":-9223372036854775808,"u":9223372036854775808,"v":18446744073709551615})");
        QTest::newRow("repeated keys: the last wins") << QByteArray(R"({"n":1,"n":"two","o":{"k":1},"o":{"k":2,"j":3}})");
        QTest::newRow("a date and a non-date") << QByteArray(R"({"d":"2026-01-02T10:00:00.123456789+01:00","x":"not a date"})");
        QTest::newRow("empty keys and values") << QByteArray(R"({"":"","o":{}})");
        QTest::newRow("names beyond ASCII") << QByteArray(R"({"n\u00e9":1,"n":2,"\u00e9":{"n":3}})");
    }

    void readsAsQtJsonReads()
    {
        QFETCH(QByteArray, body);
        // Holds the top-level names of all rows plus one that none has, so each row also compares
        // how the readers treat missing members.
        const QStringList members {"n", "r", "b", "t", "z", "o", "a", "e", "m", "f", "u", "v", "d", "x", "", "absent",
                                   QString::fromUtf8("n\u00e9"), QString::fromUtf8("\u00e9")};
        const AnswerObject fast = AnswerObject::FromBody(body, QStringLiteral("not an object"));
        const AnswerObject qt(QJsonDocument::fromJson(body).object());
        QCOMPARE(ReadAll(fast, members), ReadAll(qt, members));
    }

    // What the fast parser refuses goes to Qt's reader, whose verdict stands.
    void refusedBodiesFollowQtJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The number is 2^64, one past the unsigned range, and is expected back as a double.
        QTest::newRow("number past 64 bits") << QByteArray(R"({"n":18446744073709551616})") << "1.8446744073709552e+19";
        QTest::newRow("escaped lone surrogate") << QByteArray(R"({"t":"\ud800","n":1})") << "1";
        QTest::newRow("truncated") << QByteArray(R"({"n":1,)") << "throws";
        QTest::newRow("not JSON") << QByteArray("<html>") << "throws";
        QTest::newRow("an array") << QByteArray("[1]") << "throws: not an object";
        QTest::newRow("a string") << QByteArray(R"("n")") << "throws: not an object";
    }

    void refusedBodiesFollowQtJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        const QString got = Outcome([&] {
            return QString::number(AnswerObject::FromBody(body, QStringLiteral("not an object")).Number(QStringLiteral("n")), 'g', 17);
        });
        // Only the start is compared: a bare "throws" accepts any message, while "throws: not an
        // object" pins the text given to FromBody.
        QVERIFY2(got.startsWith(outcome), qPrintable(got));
    }
};

QTEST_GUILESS_MAIN(TestAnswerObject)
#include "tst_answerobject.moc"
