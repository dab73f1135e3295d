/*
 * Checks tavrin::XmlTextDevice in two ways: through a QXmlStreamReader, as a parser meets it, and
 * through readAll, which collects the raw bytes it hands out. The damage tests parse a broken text
 * to its end and then ask DamageOf, which takes the reader and so can weigh the parser's own error
 * against the bad byte. The expected places come from a second Qt reader run over the good part
 * alone, so no line or column is written by hand. The remaining tests compare the bytes handed out
 * with the bytes put in.
 */
#include "common/XmlTextDevice.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QtTest>

// The device every reader of config.xml reads through: a UTF-8 text up to its first byte that is no
// UTF-8, that byte's place named as the damage.
namespace {

// With a generator, each read asks for 1 to 63 bytes, as the upper bound is exclusive, so
// characters get split at changing places; without one it asks for 64. Zero and a negative result
// both end the loop, so a caller can't tell the end of the text from a read error.
QByteArray readAll(tavrin::XmlTextDevice& device, QRandomGenerator* random)
{
    QByteArray read;
    char chunk[64];
    for (;;) {
        const qint64 got = device.read(chunk, random ? random->bounded(1, 64) : 64);
        if (got <= 0)
            break;
        read.append(chunk, got);
    }
    return read;
}

// Where Qt's reader stands when the text ends there: its own count of lines and columns.
QString qtPlaceAtEnd(const QByteArray& text)
{
    // The good part is usually an unfinished document. atEnd() also turns true on an error, so the
    // loop ends there too, with the reader's counters standing where the text broke off.
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    return QStringLiteral("(line %1, column %2)").arg(reader.lineNumber()).arg(reader.columnNumber());
}

} // namespace

class TestXmlTextDevice : public QObject {
    Q_OBJECT
private slots:
    // The damage names the byte's own place, as Qt's reader counts lines and columns, not the start
    // of the chunk Qt would have decoded it in.
    void theDamageNamesTheFirstByteThatIsNoUtf8_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("the first byte") << QByteArray() << QByteArray("\xFF<a>");
        QTest::newRow("in a value") << QByteArray("<a b=\"c") << QByteArray("\xFF");
        QTest::newRow("after line ends of every kind")
            << QByteArray("<a>\n<b/>\r\n<c/>\r<d/>\r\r\n  x") << QByteArray("\xC3(");
        // The bad bytes are the first three of a four-byte character. The test appends "</a>", so
        // a "<" stands where the last continuation byte belongs, and the place expected is that of
        // the lead byte F0.
        QTest::newRow("after characters of two, three and four bytes")
            << QByteArray("<a>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ") << QByteArray("\xF0\x9F\x98");
        QTest::newRow("a surrogate") << QByteArray("<a><!-- ") << QByteArray("\xED\xA0\x80 -->");
        QTest::newRow("an overlong slash") << QByteArray("<a>/") << QByteArray("\xC0\xAF");
        QTest::newRow("beyond U+10FFFF") << QByteArray("<a>x") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("a stray continuation byte") << QByteArray("<a>x") << QByteArray("\x80");
        QTest::newRow("20,000 bytes on, across Qt's chunks")
            << "<a>" + QByteArray("0123456789\n").repeated(2000) << QByteArray("\xFE");
        QTest::newRow("after the root has ended") << QByteArray("<a/>\n") << QByteArray("\xFF");
    }
    void theDamageNamesTheFirstByteThatIsNoUtf8()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bad);
        tavrin::XmlTextDevice device(before + bad + "</a>");
        QXmlStreamReader reader(&device);
        while (!reader.atEnd())
            reader.readNext();
        // Asked only after the reader has stopped, since DamageOf gets the reader in its final
        // state.
        const tavrin::XmlTextDevice::Damage damage = device.DamageOf(reader);
        QCOMPARE(damage.error, QXmlStreamReader::NotWellFormedError);
        QCOMPARE(damage.Text(), "Encountered incorrectly encoded content. " + qtPlaceAtEnd(before));
    }

    void anEarlierErrorOfTheReaderComesFirst()
    {
        // The mismatched end tag lies before the bad byte, so the reader's own message must
        // survive and not be replaced by the one about encoding.
        tavrin::XmlTextDevice device("<a><b></a>\xFF");
        QXmlStreamReader reader(&device);
        while (!reader.atEnd())
            reader.readNext();
        const tavrin::XmlTextDevice::Damage damage = device.DamageOf(reader);
        QCOMPARE(damage.error, QXmlStreamReader::NotWellFormedError);
        QCOMPARE(damage.message, QStringLiteral("Opening and ending tag mismatch."));
    }

    // Whatever the bytes and however they are asked for: the longest UTF-8 start, no byte more.
    void itHandsOutTheTextUpToItsFirstByteThatIsNoUtf8()
    {
        // A fixed seed gives the same texts and read sizes on each run, so a failing round can be
        // repeated.
        QRandomGenerator random(82);
        // The first seven pieces are whole characters, the last seven are not, and the choice
        // below relies on that order. Neighbours can still join up: "\xC3" followed by "\x80" is a
        // valid character, so the checks judge the finished text and not the pieces.
        static const char* const pieces[] = {"a", "<", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF",
                                             "\xC3", "\x80", "\xFF", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE2\x82"};
        for (int round = 0; round < 2000; ++round) {
            QByteArray text;
            const int count = random.bounded(1, 40);
            for (int i = 0; i < count; ++i) {
                // Mostly good characters, so that a bad one lies anywhere.
                const int piece = random.bounded(100) < 85 ? random.bounded(7) : random.bounded(7, 14);
                text += pieces[piece];
            }
            tavrin::XmlTextDevice device(text);
            const QByteArray read = readAll(device, &random);
            QVERIFY(text.startsWith(read));
            QVERIFY2(QUtf8StringView(read).isValidUtf8(), text.toHex().constData());
            if (read.size() < text.size()) {
                // A character takes at most four bytes. If a whole one still followed, adding one
                // to four bytes would give valid UTF-8 at some length, so four failures prove that
                // nothing good was held back.
                for (int more = 1; more <= 4 && read.size() + more <= text.size(); ++more)
                    QVERIFY2(!QUtf8StringView(text.left(read.size() + more)).isValidUtf8(), text.toHex().constData());
            }
        }
    }

    void aTextInAnotherEncodingIsHandedOutWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("no declaration") << QByteArray("<a>\xFF</a>") << true;
        QTest::newRow("UTF-8 declared") << QByteArray("<?xml version=\"1.0\" encoding='utf-8'?><a>\xFF</a>") << true;
        QTest::newRow("UTF-8 declared as Qt also reads it") << QByteArray("<?xml version=\"1.0\" encoding=\"utf8\"?><a>\xFF</a>") << true;
        QTest::newRow("ISO-8859-1 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xFF</a>") << false;
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("UTF-16 with a byte order mark") << QByteArray(utf16(u"<a>\xFF</a>")) << false;
    }
    void aTextInAnotherEncodingIsHandedOutWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, utf8);
        QCOMPARE(tavrin::XmlTextDevice::ReadAsUtf8(text), utf8);
        tavrin::XmlTextDevice device(text);
        // The texts marked as UTF-8 contain a bad byte and must come out shorter than they went
        // in; the others must come out unchanged.
        QCOMPARE(readAll(device, nullptr) == text, !utf8);
    }
};

QTEST_GUILESS_MAIN(TestXmlTextDevice)
#include "tst_xmltextdevice.moc"
