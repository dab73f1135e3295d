// The message lines between the application and its web-view helper: whole messages however the
// bytes arrive, and lines that are no message dropped without taking their neighbours along.

#include "common/WebViewMessages.h"

#include <QJsonObject>
#include <QtTest>

using tavrin::WebViewMessages;

class TestWebViewMessages : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsEveryText()
    {
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("title")},
                                  {QStringLiteral("title"), QStringLiteral("line\nbreak \u00e9 \"quoted\"")}};
        const QByteArray line = WebViewMessages::Encode(message);
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(WebViewMessages::Decode(line.chopped(1)), message);
    }

    void reader_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("dropped");

        QTest::newRow("one per read") << QList<QByteArray>{"{\"type\":\"a\"}\n", "{\"type\":\"b\"}\n"}
                                      << QStringList{"a", "b"} << 0;
        QTest::newRow("two in one read") << QList<QByteArray>{"{\"type\":\"a\"}\n{\"type\":\"b\"}\n"}
                                         << QStringList{"a", "b"} << 0;
        QTest::newRow("split across reads") << QList<QByteArray>{"{\"ty", "pe\":\"a\"}", "\n{\"type\"", ":\"b\"}\n"}
                                            << QStringList{"a", "b"} << 0;
        QTest::newRow("unfinished line waits") << QList<QByteArray>{"{\"type\":\"a\"}\n{\"type\":\"b\"}"}
                                               << QStringList{"a"} << 0;
        QTest::newRow("blank lines") << QList<QByteArray>{"\n\n{\"type\":\"a\"}\n\n"} << QStringList{"a"} << 0;
        QTest::newRow("not JSON") << QList<QByteArray>{"hello\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("not an object") << QList<QByteArray>{"[1]\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("no type") << QList<QByteArray>{"{\"url\":\"x\"}\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("type not text") << QList<QByteArray>{"{\"type\":3}\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("not UTF-8") << QList<QByteArray>{"{\"type\":\"\xff\"}\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
    }

    void reader()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, types);
        QFETCH(int, dropped);
        WebViewMessages::LineReader reader;
        QStringList seen;
        for (const QByteArray& chunk : chunks) {
            for (const QJsonObject& message : reader.feed(chunk))
                seen << message.value(QStringLiteral("type")).toString();
        }
        QCOMPARE(seen, types);
        QCOMPARE(reader.dropped(), dropped);
    }

    void overLongLineIsDroppedWhole()
    {
        WebViewMessages::LineReader reader;
        // The long line comes in pieces; its tail must not pass for a message of its own.
        const QByteArray piece(1024 * 1024, 'x');
        QList<QJsonObject> seen = reader.feed("{\"type\":\"first\"}\n{\"type\":\"long\",\"v\":\"");
        for (qsizetype sent = 0; sent <= WebViewMessages::kMaxLineBytes; sent += piece.size())
            seen += reader.feed(piece);
        seen += reader.feed("\"}\n{\"type\":\"after\"}\n");
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first().value(QStringLiteral("type")).toString(), QStringLiteral("first"));
        QCOMPARE(seen.last().value(QStringLiteral("type")).toString(), QStringLiteral("after"));
        QCOMPARE(reader.dropped(), 1);
    }
};

QTEST_MAIN(TestWebViewMessages)
#include "tst_webviewmessages.moc"
