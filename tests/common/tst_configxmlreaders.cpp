/*
 * Runs two readers over the same config.xml text, ConfigXmlListenerOf and ConfigXmlDiagnosis, and
 * requires the same port and key from both. One table varies encodings, prefixes, nesting,
 * comments and damage; the other feeds texts of megabytes and checks the work done through the
 * counters of ConfigXmlParsesMade. The texts are put together from a few shared pieces, in which
 * port 8385 marks the element that should win and 9999 one that should lose. Nothing is read from
 * disk: the readers get bytes.
 */
#include "common/ConnectionSettings.h"

#include <QStringEncoder>
#include <QtTest>

// The two readers of config.xml's listener: the quick one the start-up and the connection use
// (parsed only as far as a gui element can follow) and the whole parse of the start-up's
// diagnosis. A file on which they differ has the start wait on one port while the diagnosis
// speaks of another.
namespace {

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Constants in one file are initialised from top to bottom, and kTwoGui is built from kOldGui, so
// kOldGui has to stay above it.
const QByteArray kOldGui = "<gui enabled=\"true\"><address>127.0.0.1:9999</address><apikey>old</apikey></gui>";
// A gui element, something between, and a later gui element whose address counts: a reader that
// stops after the first gives the wrong port.
const QByteArray kTwoGui = "<configuration version=\"37\">\n" + kOldGui
    + "\n<folder id=\"a\" label=\"Fold\xC3\xA9r\" path=\"/x\"></folder>\n"
      "<gui><address>127.0.0.1:8385</address></gui>\n</configuration>\n";
const QByteArray kGui = "<gui><address>127.0.0.1:8385</address><apikey>k</apikey></gui>";

// Turns UTF-8 bytes into UTF-16 of the given byte order. Without bom the result starts straight
// with the text, so a reader has to tell the encoding from the first bytes.
QByteArray utf16(const QByteArray& utf8, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(QString::fromUtf8(utf8));
}

// Wraps the pieces in a root element, without an XML declaration, so such texts count as UTF-8 by
// XML's default.
QByteArray configuration(const QByteArray& inside)
{
    return "<configuration version=\"37\">" + inside + "</configuration>\n";
}

} // namespace

class TestConfigXmlReaders : public QObject {
    Q_OBJECT
private slots:
    void quickReaderAndWholeParseAgree_data()
    {
        // Rows are streamed in the order of the columns and with their exact types, hence the
        // QByteArray and qint64 casts; a plain literal is taken as a QString.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("damaged");
        // The second gui has no key, so "old" from the first one stays while the port comes from
        // the second.
        QTest::newRow("UTF-8") << kDeclaration + kTwoGui << qint64(8385) << "old" << false;
        QTest::newRow("UTF-8 with a byte order mark") << "\xEF\xBB\xBF" + kDeclaration + kTwoGui << qint64(8385) << "old" << false;
        const QByteArray declared16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
        QTest::newRow("UTF-16 LE, byte order mark and declaration")
            << utf16(declared16 + kTwoGui, QStringConverter::Utf16LE, true) << qint64(8385) << "old" << false;
        QTest::newRow("UTF-16 LE, neither byte order mark nor declaration")
            << utf16(kTwoGui, QStringConverter::Utf16LE, false) << qint64(8385) << "old" << false;
        QTest::newRow("UTF-16 LE, a declaration without encoding")
            << utf16("<?xml version=\"1.0\"?>\n" + kTwoGui, QStringConverter::Utf16LE, false) << qint64(8385) << "old" << false;
        QTest::newRow("UTF-16 BE, byte order mark, no declaration")
            << utf16(kTwoGui, QStringConverter::Utf16BE, true) << qint64(8385) << "old" << false;
        QTest::newRow("UTF-16 BE, neither byte order mark nor declaration")
            << utf16(kTwoGui, QStringConverter::Utf16BE, false) << qint64(8385) << "old" << false;
        // The byte E9 is a letter in ISO-8859-1 but broken UTF-8 here, so the row passes only if
        // the declared encoding is honoured.
        QTest::newRow("another declared encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                          + configuration(kOldGui + "<folder label=\"caf\xE9\"/><gui><address>127.0.0.1:8385</address></gui>"))
            << qint64(8385) << "old" << false;
        // Elements are matched by their name without the prefix: the x:gui counts as a second gui,
        // and its address 8385 replaces 9999.
        QTest::newRow("a prefixed gui after the real one")
            << QByteArray("<configuration xmlns:x=\"urn:x\">" + kOldGui
                          + "<folder id=\"a\"/><x:gui><address>127.0.0.1:8385</address></x:gui></configuration>")
            << qint64(8385) << "old" << false;
        // A namespace-aware parse treats an undeclared prefix as an error; here it must be neither
        // damage nor a reason to pass over the element.
        QTest::newRow("a prefixed gui after the real one, its prefix undeclared")
            << configuration(kOldGui + "<folder id=\"a\"/><x:gui><address>127.0.0.1:8385</address></x:gui>")
            << qint64(8385) << "old" << false;
        QTest::newRow("a prefixed gui before the real one")
            << configuration("<x:gui><address>127.0.0.1:9999</address><apikey>old</apikey></x:gui>"
                             "<gui><address>127.0.0.1:8385</address></gui><folder id=\"a\"/>")
            << qint64(8385) << "old" << false;
        QTest::newRow("a prefixed address and key")
            << configuration("<gui><y:address>127.0.0.1:8385</y:address><y:apikey>k</y:apikey></gui>")
            << qint64(8385) << "k" << false;
        // Only a gui directly under the root counts, so neither 9999 nor the key "no" may come
        // through, whether the nested one stands after the real one or before it.
        QTest::newRow("a gui inside another element after the real one")
            << configuration(kGui + "<folder id=\"a\"><gui><address>127.0.0.1:9999</address><apikey>no</apikey></gui></folder>")
            << qint64(8385) << "k" << false;
        QTest::newRow("a gui inside another element before the real one")
            << configuration("<folder id=\"a\"><gui><address>127.0.0.1:9999</address><apikey>no</apikey></gui></folder>" + kGui)
            << qint64(8385) << "k" << false;
        QTest::newRow("a gui in a comment after the real one")
            << configuration(kGui + "<!-- " + kOldGui + " --><folder id=\"a\"/>") << qint64(8385) << "k" << false;
        QTest::newRow("a gui in a comment before the root")
            << "<!-- " + kOldGui + " -->\n" + configuration(kGui) << qint64(8385) << "k" << false;
        QTest::newRow("gui-looking text in CDATA after the real one")
            << configuration(kGui + "<options><note><![CDATA[" + kOldGui + "]]></note></options>")
            << qint64(8385) << "k" << false;
        QTest::newRow("gui-looking text in an attribute after the real one")
            << configuration(kGui + "<folder id=\"a\" label=\"x:gui &lt;gui\"/>") << qint64(8385) << "k" << false;
        // Address and key are followed separately: addresses run 9999, none, 8385 and keys a, b,
        // none, which leaves 8385 and b.
        QTest::newRow("several gui elements: the last address, the last key")
            << configuration("<gui><address>127.0.0.1:9999</address><apikey>a</apikey></gui><folder id=\"a\"/>"
                             "<gui><apikey>b</apikey></gui><device id=\"d\"/><gui><address>127.0.0.1:8385</address></gui>")
            << qint64(8385) << "b" << false;
        // After kOldGui the text holds only a reference to the entity, no gui tag. A reader that
        // stopped at the last tag in the body would answer 9999; the entity has to be expanded to
        // reach 8385.
        QTest::newRow("a gui an entity of the file stands for")
            << QByteArray("<!DOCTYPE configuration [<!ENTITY later \"<gui><address>127.0.0.1:8385</address></gui>\">]>\n"
                          + configuration(kOldGui + "<folder id=\"a\"/>&later;"))
            << qint64(8385) << "old" << false;
        // A well-formed root without a gui is no damage, only port 0 and an empty key; an empty
        // text is damage with the same answer.
        QTest::newRow("a root without a gui") << configuration("<folder id=\"a\"/>") << qint64(0) << "" << false;
        QTest::newRow("empty") << QByteArray() << qint64(0) << "" << true;
        // Damage up to the last gui element: neither says a port (the daemon cannot read the
        // file); damage beyond it: both say what the element names, the whole parse the damage too.
        QTest::newRow("damaged ahead of the gui")
            << configuration("<folder id=\"a\">" + kGui) << qint64(0) << "" << true;
        // The unclosed folder makes the closing root tag a mismatch, so even the complete first
        // gui, with port 9999, must not be answered.
        QTest::newRow("damaged between two gui elements")
            << configuration(kOldGui + "<folder>" + kGui) << qint64(0) << "" << true;
        QTest::newRow("damaged inside the gui")
            << configuration("<gui><address>127.0.0.1:8385</address><apikey>k</apikey><gui>") << qint64(0) << "" << true;
        // The folder is closed while its device is still open. As this lies beyond the last gui,
        // both readers still name port 8385.
        QTest::newRow("damaged after the last gui")
            << QByteArray("<configuration>" + kGui + "<folder id=\"a\"><device></folder></configuration>")
            << qint64(8385) << "k" << true;
        QTest::newRow("cut short after the last gui")
            << QByteArray("<configuration>" + kGui + "<folder id=\"a\" label=\"") << qint64(8385) << "k" << true;
        QTest::newRow("bytes that are no UTF-8 ahead of the gui")
            << configuration("<folder label=\"\x80\xC0\x80\"/>" + kGui) << qint64(0) << "" << true;
        // A byte that is no UTF-8 is damage where it lies, however far from the gui element Qt's
        // reader would decode it (a chunk of about 8 KB at a time): nothing ahead of the gui's end,
        // the port after it.
        QTest::newRow("a byte that is no UTF-8 right after the gui")
            << configuration(kGui + "\xFF") << qint64(8385) << "k" << true;
        QTest::newRow("a byte that is no UTF-8 about 8 KB after the gui")
            << configuration(kGui + "<folder label=\"" + QByteArray(8000, 'a') + "\xFF\"/>") << qint64(8385) << "k" << true;
        QTest::newRow("a byte that is no UTF-8 far after the gui")
            << configuration(kGui + "<folder label=\"" + QByteArray(100000, 'a') + "\xFF\"/>") << qint64(8385) << "k" << true;
        QTest::newRow("a byte that is no UTF-8 inside a long value after the gui")
            << configuration(kGui + "<folder label=\"" + QByteArray(5000, 'a') + "\xFF" + QByteArray(5000, 'a') + "\"/>")
            << qint64(8385) << "k" << true;
        QTest::newRow("a byte that is no UTF-8 after the gui, a long value left out ahead of it")
            << configuration("<folder label=\"" + QByteArray(20000, 'a') + "\"/>" + kGui + "<folder label=\""
                             + QByteArray(5000, 'a') + "\xFF\"/>")
            << qint64(8385) << "k" << true;
        // E2 82 are the first two bytes of a three-byte character whose last byte never comes.
        QTest::newRow("a character cut short at the end, after the gui") << configuration(kGui) + "\xE2\x82" << qint64(8385) << "k" << true;
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("a surrogate written as UTF-8 after the gui")
            << configuration(kGui + "<!-- \xED\xA0\x80 -->") << qint64(8385) << "k" << true;
        // C0 AF spells the slash, 2F, in two bytes where one is enough; UTF-8 forbids such longer
        // forms.
        QTest::newRow("an overlong form after the gui")
            << configuration(kGui + "<folder label=\"\xC0\xAF\"/>") << qint64(8385) << "k" << true;
        QTest::newRow("a byte that is no UTF-8 about 8 KB after the gui, UTF-8 declared as \"utf8\"")
            << "<?xml version=\"1.0\" encoding=\"utf8\"?>\n" + configuration(kGui + "<folder label=\"" + QByteArray(8000, 'a') + "\xFF\"/>")
            << qint64(8385) << "k" << true;
        QTest::newRow("a byte that is no UTF-8 far ahead of the gui")
            << configuration("<folder label=\"\xFF\"/><folder label=\"" + QByteArray(100000, 'a') + "\"/>" + kGui)
            << qint64(0) << "" << true;
        QTest::newRow("a byte that is no UTF-8 inside the gui")
            << configuration("<gui><address>127.0.0.1:8385</address><apikey>k\xFF</apikey></gui>") << qint64(0) << "" << true;
        QTest::newRow("a byte that is no UTF-8 first") << "\xFF" + configuration(kGui) << qint64(0) << "" << true;
        // Both gui elements are 20,000 letters away from the byte, but it lies ahead of the last
        // one, so nothing is answered, not even 9999.
        QTest::newRow("a byte that is no UTF-8 between two gui elements, far from both")
            << configuration(kOldGui + "<folder label=\"" + QByteArray(20000, 'a') + "\xFF" + QByteArray(20000, 'a') + "\"/>" + kGui)
            << qint64(0) << "" << true;
        // Not read as bytes: parsed whole, so damage anywhere gives nothing.
        QTest::newRow("UTF-16, damaged after the last gui")
            << utf16("<configuration>" + kGui + "<folder id=\"a\"><device></folder></configuration>",
                     QStringConverter::Utf16LE, true)
            << qint64(0) << "" << true;
    }
    void quickReaderAndWholeParseAgree()
    {
        QFETCH(QByteArray, xml);
        QFETCH(qint64, port);
        QFETCH(QString, key);
        QFETCH(bool, damaged);
        // This call hands back no word of damage, so the damaged column is checked against the
        // whole parse alone.
        const tavrin::ConfigXmlListener quick = tavrin::ConfigXmlListenerOf(xml);
        QString damage;
        const tavrin::ConfigXmlListener whole = tavrin::ConfigXmlDiagnosis(xml, &damage);
        QCOMPARE(quick.Port(), port);
        QCOMPARE(quick.apiKey, key);
        QCOMPARE(whole.Port(), port);
        QCOMPARE(whole.apiKey, key);
        // An empty text means no damage, so the check passes when exactly one of the two is true;
        // the text itself is printed on failure.
        QVERIFY2(damage.isEmpty() != damaged, qPrintable(damage));
    }

    // Each reader passes over a huge field once: the characters the parser takes in and the bytes
    // looked through besides are each about the file's size, never a multiple of it; the quick
    // reader stops where no gui element can follow.
    void aHugeFieldIsPassedOnce_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("guiFirst"); // the quick reader stops at the gui element
        // 8 MiB, large enough that a second pass over the field would far exceed the small
        // allowances in the test.
        const QByteArray huge(8 * 1024 * 1024, 'a');
        QByteArray folders;
        for (int i = 0; i < 60000; ++i)
            folders += "<folder id=\"f" + QByteArray::number(i) + "\" label=\"F " + QByteArray::number(i)
                       + "\" path=\"/home/u/f" + QByteArray::number(i) + "\"><device id=\"D\"></device></folder>\n";
        QTest::newRow("a huge comment before the gui") << configuration("<!--" + huge + "-->" + kGui) << false;
        QTest::newRow("a huge attribute before the gui") << configuration("<folder label=\"" + huge + "\"/>" + kGui) << false;
        QTest::newRow("a huge attribute after the gui") << configuration(kGui + "<folder label=\"" + huge + "\"/>") << true;
        QTest::newRow("a huge comment after the gui") << configuration(kGui + "<!--" + huge + "-->") << true;
        // About 8 MB of the word gui with no tag around it: finding the word must not make the
        // reader go on parsing or search again from each hit.
        QTest::newRow("a huge label of words like gui after the gui")
            << configuration(kGui + "<folder label=\"" + QByteArray("a:gui gui ").repeated(800 * 1024) + "\"/>") << true;
        QTest::newRow("60,000 folders before the gui") << configuration(folders + kGui) << false;
        QTest::newRow("60,000 folders after the gui") << configuration(kGui + folders) << true;
    }
    void aHugeFieldIsPassedOnce()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, guiFirst);
        const qint64 size = xml.size();
        // The 6 is the length of the closing tag. In the rows with kGui first, guiEnd is 28 + 62 =
        // 90, so the quick reader may take in at most 90 + 65,536 characters of a text of
        // megabytes.
        const qint64 guiEnd = xml.indexOf("</gui>") + 6;
        // Only differences between two readings of the counters are compared, so what earlier rows
        // parsed does not matter.
        const tavrin::ConfigXmlParses before = tavrin::ConfigXmlParsesMade();
        QCOMPARE(tavrin::ConfigXmlListenerOf(xml).Port(), qint64(8385));
        const tavrin::ConfigXmlParses quick = tavrin::ConfigXmlParsesMade();
        QCOMPARE(quick.parses - before.parses, quint64(1));
        const qint64 quickCharacters = quick.characters - before.characters;
        // Up to the gui element's end and what the reader takes in at a time beyond it.
        QVERIFY2(quickCharacters <= (guiFirst ? guiEnd + 64 * 1024 : size), qPrintable(QString::number(quickCharacters)));
        const qint64 quickLooked = quick.bytesLookedAt - before.bytesLookedAt;
        // Looking at bytes is counted apart from parsing: one pass over the file plus 1024 bytes
        // is the limit, even when the parse stops early.
        QVERIFY2(quickLooked <= size + 1024, qPrintable(QString::number(quickLooked)));

        QString damage;
        QCOMPARE(tavrin::ConfigXmlDiagnosis(xml, &damage).Port(), qint64(8385));
        QCOMPARE(damage, QString());
        const tavrin::ConfigXmlParses whole = tavrin::ConfigXmlParsesMade();
        QCOMPARE(whole.parses - quick.parses, quint64(1));
        // Equality holds because these texts are plain ASCII, one character to a byte; a letter of
        // two bytes would make the count smaller than size.
        QCOMPARE(whole.characters - quick.characters, size);
        const qint64 wholeLooked = whole.bytesLookedAt - quick.bytesLookedAt;
        QVERIFY2(wholeLooked <= size + 1024, qPrintable(QString::number(wholeLooked)));
    }
};

QTEST_GUILESS_MAIN(TestConfigXmlReaders)
#include "tst_configxmlreaders.moc"
