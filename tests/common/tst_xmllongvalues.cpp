/*
 * Feeds small configuration texts with one or more very long parts to XmlLongValues::Emptied() and
 * checks that an XML reader sees the same document before and after. tokens() turns a text into a
 * list of what the reader reports, with long values reduced to a marker, so that two texts can be
 * compared entry by entry. The same texts then go through the quick reader and the full parse,
 * which must agree on port and API key. The counters of bytes and parses keep running across
 * calls, so the tests compare differences taken around a call.
 */
#include "common/ConnectionSettings.h"
#include "common/XmlLongValues.h"

#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QtTest>

// Long attribute values left out of config.xml for the readers that need none: the text left reads
// as the whole does (the same elements, texts and short values, well-formed exactly where the whole
// is), and only values that could stand as they are go.
namespace {

// The element the quick reader is after. The rows place it before or after the long part, since
// its position matters to what may be left out.
const QByteArray kGui = "<gui><address>127.0.0.1:8385</address><apikey>k</apikey></gui>";

// No XML declaration is written here, so a row can put a declaration, a byte order mark or a
// document type of its own in front.
QByteArray configuration(const QByteArray& inside)
{
    return "<configuration version=\"37\">" + inside + "</configuration>\n";
}

QByteArray longValue(const QByteArray& piece)
{
    // The division rounds down and one more piece is added, so the result is longer than twice the
    // limit for any piece. With a limit of 6000 and a piece of 35 bytes, 12000 / 35 gives 342, and
    // 343 pieces make 12005 bytes.
    return piece.repeated(int(2 * tavrin::XmlLongValues::kLongBytes / piece.size()) + 1);
}

// Everything the reader gives but long values, and whether and where it stopped at damage.
QStringList tokens(const QByteArray& text)
{
    QXmlStreamReader reader(text);
    // Names are taken as written, so an undeclared prefix is not reported as an error.
    reader.setNamespaceProcessing(false);
    QStringList seen;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A comment's text is nobody's.
        QString line = reader.tokenString() + QLatin1Char(' ') + reader.qualifiedName().toString() + QLatin1Char(' ')
                       + (token == QXmlStreamReader::Comment ? QString() : reader.text().toString());
        // The limit counts bytes of the file, the size here characters after entities are
        // resolved. The longest predefined entities, &quot; and &apos;, shrink from six bytes to
        // one character, hence the division by 6.
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            line += QLatin1Char(' ') + attribute.qualifiedName().toString() + QLatin1Char('=')
                    + (attribute.value().size() > tavrin::XmlLongValues::kLongBytes / 6 ? QStringLiteral("long")
                                                                                         : attribute.value().toString());
        // The token that reports an error is left out, because the last entry of the list tells of
        // it.
        if (token != QXmlStreamReader::Invalid)
            seen.append(line);
    }
    // The list thus ends in one entry more than there are tokens, which readsAsTheWhole() looks at
    // and then removes.
    seen.append(reader.hasError() ? QStringLiteral("damaged: ") + reader.errorString() : QStringLiteral("whole"));
    return seen;
}

} // namespace

class TestXmlLongValues : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheWhole_data()
    {
        // The column emptied tells whether the text must get shorter. Where it is false, the text
        // keeps its size and must read exactly as before.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("emptied");
        const QByteArray plain = longValue("Holiday photos, caf\xC3\xA9 &amp; more; ");
        // Holds the five entities that XML predefines, with a tab and a line end. None of them
        // needs a declaration, so such a value may go.
        const QByteArray escaped = longValue("a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;\t\n");
        QTest::newRow("a long label before the gui")
            << configuration("<folder id=\"a\" label=\"" + plain + "\" path=\"/x\"><device id=\"D\"/></folder>" + kGui) << true;
        QTest::newRow("in single quotes, predefined entities, tabs and line ends")
            << configuration("<folder label='" + escaped + "'/>" + kGui) << true;
        // Inside a quoted value neither the other kind of quote nor ">" ends anything; just the
        // quote that opened it does.
        QTest::newRow("a quote of the other kind and \">\" inside")
            << configuration("<folder label='" + longValue("say \"hi\" > ") + "'/>" + kGui) << true;
        QTest::newRow("two long values in one tag and one after the gui")
            << configuration("<folder label=\"" + plain + "\" path='" + plain + "'/>" + kGui + "<device name=\"" + plain + "\"/>")
            << true;
        QTest::newRow("words like gui, not prefixed")
            << configuration("<folder label=\"" + longValue("guitar gui ") + "\"/>" + kGui) << true;
        QTest::newRow("a declaration of UTF-8 and a byte order mark")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?>\n" + configuration("<folder label=\"" + plain + "\"/>" + kGui)
            << true;
        // The quotes here are unpaired and lie outside any tag. A scan that took one for the start
        // of a value would be out of step when it reaches the real label.
        QTest::newRow("quoted text in comments, CDATA, instructions and text is left")
            << configuration("<!-- <a b=\" --><?pi \"?><note><![CDATA[<a b=\"]]> it's \"quoted\" </note><folder label=\"" + plain
                             + "\"/>" + kGui)
            << true;
        // Damage stays damage, wherever it lies.
        QTest::newRow("damaged ahead of the long value")
            << configuration("<folder id=\"a\"><folder label=\"" + plain + "\"/>" + kGui) << true;
        QTest::newRow("damaged after it, before the gui")
            << configuration("<folder label=\"" + plain + "\"><device></folder>" + kGui) << true;
        // The name and the quotes remain when a value is emptied, so the missing space ahead of
        // label is still there for the reader to report.
        QTest::newRow("no space before the long value")
            << configuration("<folder id=\"a\"label=\"" + plain + "\"/>" + kGui) << true;
        // Both attributes keep their names, so the reader still finds the repeated one.
        QTest::newRow("the long value given twice")
            << configuration("<folder label=\"a\" label=\"" + plain + "\"/>" + kGui) << true;
        // Without a closing quote there is no telling where the value ends, so nothing is taken
        // out.
        QTest::newRow("cut short inside the long value") << "<configuration><folder label=\"" + plain << false;
        // Values that could not stand as they are stay, and the reader says what it says of them.
        QTest::newRow("a \"<\" in it") << configuration("<folder label=\"" + plain + "<\"/>" + kGui) << false;
        // XML does not predefine nbsp. Without the value the error would be gone, and a damaged
        // file would read as a whole one; the rows on bad characters and bytes below have the same
        // reason.
        QTest::newRow("an undeclared entity") << configuration("<folder label=\"" + plain + "&nbsp;\"/>" + kGui) << false;
        QTest::newRow("a character reference") << configuration("<folder label=\"" + plain + "&#0;\"/>" + kGui) << false;
        QTest::newRow("a bare \"&\"") << configuration("<folder label=\"" + plain + "& \"/>" + kGui) << false;
        QTest::newRow("a control character") << configuration("<folder label=\"" + plain + "\x01\"/>" + kGui) << false;
        QTest::newRow("bytes that are no UTF-8") << configuration("<folder label=\"" + plain + "\x80\"/>" + kGui) << false;
        // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not
        // allow.
        QTest::newRow("an encoded surrogate") << configuration("<folder label=\"" + plain + "\xED\xA0\x80\"/>" + kGui) << false;
        // C0 BC is a two-byte spelling of "<", which UTF-8 forbids because the character fits in
        // one byte.
        QTest::newRow("an overlong form") << configuration("<folder label=\"" + plain + "\xC0\xBC\"/>" + kGui) << false;
        QTest::newRow("U+FFFE") << configuration("<folder label=\"" + plain + "\xEF\xBF\xBE\"/>" + kGui) << false;
        QTest::newRow("a prefixed gui in it")
            << configuration(kGui + "<folder label=\"" + longValue("a:gui ") + "\"/>") << false;
        // A document type can declare entities, so what a value may contain is no longer known
        // from the value alone.
        QTest::newRow("a document type")
            << "<!DOCTYPE configuration [<!ENTITY e \"x\">]>\n" + configuration("<folder label=\"" + plain + "\"/>" + kGui) << false;
        // In another encoding the bytes stand for other characters, so a check made for UTF-8 says
        // nothing about them.
        QTest::newRow("another declared encoding")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + configuration("<folder label=\"" + plain + "\"/>" + kGui)
            << false;
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("UTF-16") << QByteArray(utf16(QString::fromUtf8(configuration("<folder label=\"" + plain + "\"/>" + kGui))))
                                << false;
        // Long text between tags is kept: tokens() compares it in full, unlike the text of a
        // comment.
        QTest::newRow("long text, not a value") << configuration("<note>" + plain + "</note>" + kGui) << false;
        QTest::newRow("a long comment") << configuration("<!-- label=\"" + plain + "\" <a> -->" + kGui) << true;
        QTest::newRow("a long comment after the gui") << configuration(kGui + "<!-- " + plain + " -->") << true;
        // XML forbids "--" inside a comment and a "-" right before its end. Emptying such a
        // comment would hide the damage.
        QTest::newRow("\"--\" in a long comment") << configuration("<!-- " + plain + " -- -->" + kGui) << false;
        QTest::newRow("a long comment ending in \"-\"") << configuration("<!-- " + plain + "--->" + kGui) << false;
        QTest::newRow("a gui in a long comment after the gui")
            << configuration(kGui + "<!-- " + plain + "<gui> -->") << false;
        QTest::newRow("a long comment cut short") << configuration("<!-- " + plain + kGui) << false;
    }
    void readsAsTheWhole()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, emptied);
        const QByteArray lean = tavrin::XmlLongValues::Emptied(xml);
        // Comparing sizes shows whether anything was taken out, without fixing what the shorter
        // text looks like.
        QCOMPARE(lean.size() < xml.size(), emptied);
        if (emptied)
            QVERIFY(lean.size() < 64 * 1024);
        // Looked through once.
        const qint64 before = tavrin::XmlLongValues::BytesLookedAt();
        // The result is not needed; this second call is made for the counter, which may grow by no
        // more than the size of the text.
        tavrin::XmlLongValues::Emptied(xml);
        QVERIFY(tavrin::XmlLongValues::BytesLookedAt() - before <= xml.size());

        QStringList whole = tokens(xml);
        QStringList left = tokens(lean);
        // Where the reader stops at damage it says why; the line and column may differ.
        QCOMPARE(left.last().startsWith(QStringLiteral("damaged")), whole.last().startsWith(QStringLiteral("damaged")));
        whole.removeLast();
        left.removeLast();
        // Up to the damage, the same, but the long values.
        QCOMPARE(left.size(), whole.size());
        for (int i = 0; i < whole.size(); ++i) {
            QString expected = whole.at(i);
            // An emptied value is read as an empty text, so label=long in the whole must have
            // become label= in the text left. Short values are compared as they are.
            if (emptied)
                expected.replace(QStringLiteral("=long"), QStringLiteral("="));
            QCOMPARE(left.at(i), expected);
        }

        // The quick reader, which reads the text left, and the whole parse still agree.
        QString damage;
        // This runs for damaged rows as well: both ways must give the same port and key there too,
        // whatever these are.
        const tavrin::ConfigXmlListener quick = tavrin::ConfigXmlListenerOf(xml);
        const tavrin::ConfigXmlListener full = tavrin::ConfigXmlDiagnosis(xml, &damage);
        QCOMPARE(quick.Port(), full.Port());
        QCOMPARE(quick.apiKey, full.apiKey);
    }

    // A huge label ahead of the gui element costs the quick reader a look through its bytes; it
    // is not copied into the parser.
    void aHugeLabelIsNotParsed()
    {
        // The label is 8 MiB and stands ahead of the gui element, so the reader cannot reach the
        // port without passing it. The device after the gui makes sure that the text goes on
        // behind it.
        const QByteArray xml = configuration("<folder id=\"a\" label=\"" + QByteArray(8 * 1024 * 1024, 'a')
                                             + "\" path=\"/x\"></folder>" + kGui + "<device id=\"D\"/>");
        const tavrin::ConfigXmlParses before = tavrin::ConfigXmlParsesMade();
        const qint64 lookedBefore = tavrin::XmlLongValues::BytesLookedAt();
        QCOMPARE(tavrin::ConfigXmlListenerOf(xml).Port(), qint64(8385));
        const tavrin::ConfigXmlParses after = tavrin::ConfigXmlParsesMade();
        // Together with the next check this shows that the one parse made saw less than 64 KiB of
        // characters, against the 8388608 bytes of the label.
        QCOMPARE(after.parses - before.parses, quint64(1));
        QVERIFY2(after.characters - before.characters < 64 * 1024, qPrintable(QString::number(after.characters - before.characters)));
        QVERIFY(after.bytesLookedAt - before.bytesLookedAt < 64 * 1024);
        // The bytes of the label are counted here, by XmlLongValues, and not in the parser's
        // figures above. One look through the whole text is the most allowed.
        QVERIFY(tavrin::XmlLongValues::BytesLookedAt() - lookedBefore <= xml.size());
    }
};

QTEST_GUILESS_MAIN(TestXmlLongValues)
#include "tst_xmllongvalues.moc"
