// The message lines between the application and its web-view helper: whole messages however the
// bytes arrive, and lines that are no message dropped without taking their neighbours along.

#include "common/WebViewMessages.h"

#include <QJsonObject>
#include <QtTest>

using tavrin::WebViewMessages;

// Encode() and Decode() are tried on a single line, LineReader on streams of bytes cut at awkward
// places, and IsLoadableUrl() on addresses. Every test makes its own reader, since a reader keeps
// an unfinished line and its count of dropped lines between calls.
class TestWebViewMessages : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsEveryText()
    {
        // The title holds a line break, a letter outside ASCII and quotes, which are the
        // characters that could break a protocol of one message per line.
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("title")},
                                  {QStringLiteral("title"), QStringLiteral("line\nbreak \u00e9 \"quoted\"")}};
        const QByteArray line = WebViewMessages::Encode(message);
        // The one line end is the terminator. The break inside the title has to be written as an
        // escape, or the reader would cut the message in two.
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
        // Decode() is given the line without its terminator, so that byte is taken off first.
        QCOMPARE(WebViewMessages::Decode(line.chopped(1)), message);
    }

    void reader_data()
    {
        // Each chunk is one call of feed(), standing for one read from the pipe. The other columns
        // hold the types of the messages that come out, in order, and the number of lines refused.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("dropped");

        QTest::newRow("one per read") << QList<QByteArray>{"{\"type\":\"a\"}\n", "{\"type\":\"b\"}\n"}
                                      << QStringList{"a", "b"} << 0;
        QTest::newRow("two in one read") << QList<QByteArray>{"{\"type\":\"a\"}\n{\"type\":\"b\"}\n"}
                                         << QStringList{"a", "b"} << 0;
        QTest::newRow("split across reads") << QList<QByteArray>{"{\"ty", "pe\":\"a\"}", "\n{\"type\"", ":\"b\"}\n"}
                                            << QStringList{"a", "b"} << 0;
        // The second message has no line end yet. It is neither delivered nor counted as dropped,
        // as the rest may still arrive.
        QTest::newRow("unfinished line waits") << QList<QByteArray>{"{\"type\":\"a\"}\n{\"type\":\"b\"}"}
                                               << QStringList{"a"} << 0;
        // Blank lines are skipped without being counted, unlike the malformed lines in the rows
        // that follow.
        QTest::newRow("blank lines") << QList<QByteArray>{"\n\n{\"type\":\"a\"}\n\n"} << QStringList{"a"} << 0;
        QTest::newRow("not JSON") << QList<QByteArray>{"hello\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("not an object") << QList<QByteArray>{"[1]\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("no type") << QList<QByteArray>{"{\"url\":\"x\"}\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        QTest::newRow("type not text") << QList<QByteArray>{"{\"type\":3}\n{\"type\":\"a\"}\n"} << QStringList{"a"} << 1;
        // A repeated key is a malformed line at any depth (the parser would keep one silently).
        QTest::newRow("repeated type") << QList<QByteArray>{"{\"type\":\"status\",\"type\":\"close\"}\n{\"type\":\"a\"}\n"}
                                       << QStringList{"a"} << 1;
        QTest::newRow("repeated in a member") << QList<QByteArray>{"{\"type\":\"a\",\"o\":{\"k\":1,\"k\":2}}\n"}
                                              << QStringList{} << 1;
        QTest::newRow("repeated in a list's object")
            << QList<QByteArray>{"{\"type\":\"a\",\"l\":[1,{\"k\":1},{\"k\":1,\"j\":[],\"k\":2}]}\n"} << QStringList{} << 1;
        QTest::newRow("repeated through an escape") << QList<QByteArray>{"{\"type\":\"a\",\"\\u0074ype\":\"close\"}\n"}
                                                    << QStringList{} << 1;
        // A key has to be unique within its own object alone; k appears three times here, in three
        // objects.
        QTest::newRow("same key in sibling objects")
            << QList<QByteArray>{"{\"type\":\"a\",\"x\":{\"k\":1},\"y\":[{\"k\":2},{\"k\":3}]}\n"} << QStringList{"a"} << 0;
        QTest::newRow("key texts as values") << QList<QByteArray>{"{\"type\":\"type\",\"v\":[\"type\",\"type\"],\"w\":\"type\"}\n"}
                                             << QStringList{"type"} << 0;
        QTest::newRow("quotes and braces inside texts")
            << QList<QByteArray>{"{\"type\":\"a\\\"}{\\\\\",\"t\\\"ype\":\"[,\",\"type2\":\"\\\\\"}\n"}
            << QStringList{"a\"}{\\"} << 0;
        // The byte FF cannot occur in UTF-8, so the line is refused instead of being read with a
        // replacement character.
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
            // The same reader takes all chunks of a row, as it has to join the pieces of a line
            // split between calls.
            for (const QJsonObject& message : reader.feed(chunk))
                seen << message.value(QStringLiteral("type")).toString();
        }
        QCOMPARE(seen, types);
        QCOMPARE(reader.dropped(), dropped);
    }

    void onlyWebPagesAndOwnResourcesAreLoadable_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loadable");
        QTest::newRow("http") << "http://127.0.0.1:8500/device/auth" << true;
        QTest::newRow("https") << "https://my.example.app/device/auth?x=1" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://my.example.app/" << true;
        QTest::newRow("own resource") << "qrc:/pages/notes.html" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("local file, upper case") << "FILE:///etc/passwd" << false;
        // The scheme alone does not make an address loadable: a web address without a host is
        // refused too.
        QTest::newRow("no host") << "http:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("blank") << "about:blank" << false;
        QTest::newRow("ftp") << "ftp://example.com/" << false;
        QTest::newRow("relative") << "/etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebPagesAndOwnResourcesAreLoadable()
    {
        QFETCH(QString, url);
        QFETCH(bool, loadable);
        // Strict parsing keeps QUrl from repairing a malformed address before it is judged.
        QCOMPARE(WebViewMessages::IsLoadableUrl(QUrl(url, QUrl::StrictMode)), loadable);
    }

    void overLongLineIsDroppedWhole()
    {
        WebViewMessages::LineReader reader;
        // The long line comes in pieces; its tail must not pass for a message of its own.
        const QByteArray piece(1024 * 1024, 'x');
        QList<QJsonObject> seen = reader.feed("{\"type\":\"first\"}\n{\"type\":\"long\",\"v\":\"");
        // The loop also runs when sent equals the limit, so the pieces together exceed it. With a
        // limit of 4 MiB, for instance, five pieces of 1 MiB are fed.
        for (qsizetype sent = 0; sent <= WebViewMessages::kMaxLineBytes; sent += piece.size())
            seen += reader.feed(piece);
        // The first two bytes still belong to the long line, and the line end after them is where
        // reading may resume.
        seen += reader.feed("\"}\n{\"type\":\"after\"}\n");
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first().value(QStringLiteral("type")).toString(), QStringLiteral("first"));
        QCOMPARE(seen.last().value(QStringLiteral("type")).toString(), QStringLiteral("after"));
        // The line counts once, however many pieces it came in.
        QCOMPARE(reader.dropped(), 1);
    }
};

QTEST_MAIN(TestWebViewMessages)
#include "tst_webviewmessages.moc"
