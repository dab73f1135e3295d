/*
 * Tests what the start-up needs to reach the daemon: its folder, config.xml with port and key, the
 * connection address and the version the program prints. Parsing is first checked on bytes alone,
 * then through a real file, by way of ReadConfigXML, ConfigXmlApiPort and SetApiPort. Results land
 * in globals such as mPort and tavrindVersion, so init() gives each row a new home and marker
 * values, and cleanup() clears them. Further tests cover files that are too large, unchanged,
 * unopenable or in a refused folder, and shell scripts stand in for the daemon.
 */
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "common/RuntimeException.h"
#include "platform/RegularFile.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::SpecialFolders;

namespace {

// Works the path out anew at each call, since it follows XDG_DATA_HOME, which init() sets for each
// row; it does not create the folder.
QString DaemonFolder()
{
    return QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
}

// A config.xml with one gui, holding the given address and the key "secret". The address goes in
// unescaped, so it must not hold characters special to XML. The fixed text around it does not
// contain 8384, which apiPort() relies on when it looks for that number.
QByteArray ConfigWithAddress(const QByteArray& address)
{
    return "<configuration version=\"37\">\n"
           "    <folder id=\"abcd-1234\" label=\"Docs\" path=\"/x\"></folder>\n"
           "    <gui enabled=\"true\" tls=\"false\" debugging=\"false\">\n"
           "        <address>" + address + "</address>\n"
           "        <apikey>secret</apikey>\n"
           "    </gui>\n"
           "</configuration>\n";
}

// Creates missing parent folders and replaces what the file held. It returns void because QVERIFY
// leaves a function with a plain return; a failure here marks the test failed and ends only this
// helper.
void WriteFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The file is closed by now, which matters for a program: Linux refuses to start one that is
    // still open for writing.
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

} // namespace

class TestConnectionSettings : public QObject {
    Q_OBJECT
private:
    // The home of the row that is running: init() makes it and cleanup() destroys it.
    std::unique_ptr<TestHome> mHome;

private slots:
    // Qt Test calls this before each test and before each row of a table.
    void init()
    {
        mHome = std::make_unique<TestHome>();
        QVERIFY(mHome->isValid());
        // A data folder whose path holds a blank and a quote, as a user's may.
        const QString dataHome = QDir(mHome->path()).filePath(QStringLiteral("it's a home"));
        QVERIFY(QDir().mkpath(dataHome));
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        // Markers: no row expects port 1, so a test sees whether SetApiPort wrote the port, and
        // "unchanged" tells a version left alone from one that was emptied.
        tavrin::mPort = 1;
        tavrin::tavrindVersion = QStringLiteral("unchanged");
    }
    // Runs after each row, also after a failed one, so the globals do not carry over into the
    // next.
    void cleanup()
    {
        mHome.reset();
        tavrin::mHost.clear();
        tavrin::mPort = 0;
        tavrin::mSSL = false;
        tavrin::tavrindVersion.clear();
    }

    void connectionString_data()
    {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("start-up values") << false << "127.0.0.1" << qint64(8384) << "http://127.0.0.1:8384";
        QTest::newRow("tls") << true << "127.0.0.1" << qint64(8384) << "https://127.0.0.1:8384";
        QTest::newRow("no grouping") << false << "localhost" << qint64(65535) << "http://localhost:65535";
        // With nothing set the address is still put together, without a host and with port 0; the
        // function does not refuse it.
        QTest::newRow("before start-up") << false << "" << qint64(0) << "http://:0";
    }
    void connectionString()
    {
        QFETCH(bool, ssl);
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, url);
        tavrin::mSSL = ssl;
        tavrin::mHost = host;
        tavrin::mPort = port;
        QCOMPARE(tavrin::GetConnectionString(), url);
    }

    // An empty text stands for a missing folder, and asking must not create it; once the folder
    // exists, its full path is returned.
    void daemonFolderIsFoundNotMade()
    {
        QCOMPARE(tavrin::GetTavrindFolder(), QString());
        QVERIFY(!QFileInfo::exists(DaemonFolder()));
        QVERIFY(QDir().mkpath(DaemonFolder()));
        QCOMPARE(tavrin::GetTavrindFolder(), DaemonFolder());
    }

    void portText_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("port");
        QTest::newRow("usual") << ConfigWithAddress("127.0.0.1:8384") << QByteArray("8384");
        QTest::newRow("any address") << ConfigWithAddress("0.0.0.0:8080") << QByteArray("8080");
        QTest::newRow("bracketed IPv6") << ConfigWithAddress("[::1]:9000") << QByteArray("9000");
        // The colons inside the brackets belong to the address, so "1]" after the last of them is
        // not a port.
        QTest::newRow("IPv6 without port") << ConfigWithAddress("[::1]") << QByteArray();
        QTest::newRow("no port") << ConfigWithAddress("localhost") << QByteArray();
        // The address is a child of the root, not of a gui, so its 99 does not count.
        QTest::newRow("no gui") << QByteArray("<configuration><address>1.2.3.4:99</address></configuration>")
                                << QByteArray();
        QTest::newRow("no address") << QByteArray("<configuration><gui enabled=\"true\"></gui></configuration>")
                                    << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void portText()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, port);
        QCOMPARE(tavrin::ExtractPortFromConfigXML(xml), port);
    }

    // The listener's key: only the one inside the root's gui element counts, entities read as
    // characters, and a file cut short before it gives none.
    void apiKey_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("key");
        QTest::newRow("usual") << ConfigWithAddress("127.0.0.1:8384") << "secret";
        QTest::newRow("entity") << QByteArray("<configuration><gui><apikey>a&amp;b</apikey></gui></configuration>")
                                << "a&b";
        QTest::newRow("elsewhere only")
            << QByteArray("<configuration><device><apikey>no</apikey></device><gui></gui></configuration>") << "";
        QTest::newRow("gui nested deeper")
            << QByteArray("<configuration><folder><gui><apikey>no</apikey></gui></folder></configuration>") << "";
        // The text breaks off inside the opening tag of the key, so there is no complete gui and
        // the key is empty.
        QTest::newRow("cut short") << QByteArray("<configuration><gui><address>x</address><apik") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void apiKey()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, key);
        QCOMPARE(tavrin::ExtractApiKeyFromConfigXML(xml), key);
    }

    // The port and the key as the daemon reads them, by one rule: of the children of the root's
    // gui elements the last address and the last key count, inside one element as between them
    // (a gui element without one leaves the earlier one). Read as XML: what only looks like a gui
    // element (in a comment, in a CDATA section, deeper down) counts for nothing, and a text that
    // is not well-formed up to the last gui element gives neither.
    void portAndKeyAsTheDaemonReadsThem_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QString>("key");
        // The port as a number, 0 where there is none. No row uses 8384, the fallback, so a port
        // taken from the file cannot be confused with it.
        QTest::addColumn<qint64>("usable");
        const QByteArray oldGui = "<gui enabled=\"true\"><address>127.0.0.1:9999</address><apikey>old</apikey></gui>";
        // The comment holds a complete gui with port 9999 ahead of the real one, so a search for
        // the first tag in the text would answer wrongly.
        QTest::newRow("an old gui in a comment ahead")
            << QByteArray("<configuration>\n<!-- before the move:\n" + oldGui + "\n-->\n"
                          "<gui enabled=\"true\"><address>127.0.0.1:8385</address><apikey>new</apikey></gui></configuration>")
            << QByteArray("8385") << "new" << qint64(8385);
        QTest::newRow("an old gui in a comment inside the gui")
            << QByteArray("<configuration><gui><!-- " + oldGui + " --><apikey>new</apikey>"
                          "<address>127.0.0.1:8385</address></gui></configuration>")
            << QByteArray("8385") << "new" << qint64(8385);
        QTest::newRow("an old address in a comment ahead of the address")
            << QByteArray("<configuration><gui><!-- <address>127.0.0.1:9999</address> -->"
                          "<address>127.0.0.1:8385</address><apikey>k</apikey></gui></configuration>")
            << QByteArray("8385") << "k" << qint64(8385);
        QTest::newRow("a comment before the root")
            << QByteArray("<?xml version=\"1.0\"?>\n<!-- " + oldGui + " -->\n<configuration>"
                          "<gui><address>127.0.0.1:8385</address><apikey>k</apikey></gui></configuration>")
            << QByteArray("8385") << "k" << qint64(8385);
        QTest::newRow("the address in a CDATA section")
            << QByteArray("<configuration><gui><address><![CDATA[127.0.0.1:8386]]></address><apikey>k</apikey></gui></configuration>")
            << QByteArray("8386") << "k" << qint64(8386);
        QTest::newRow("an old gui in a CDATA section")
            << QByteArray("<configuration><options><note><![CDATA[" + oldGui + "]]></note></options>"
                          "<gui><address>127.0.0.1:8385</address><apikey>new</apikey></gui></configuration>")
            << QByteArray("8385") << "new" << qint64(8385);
        QTest::newRow("attributes in another order, the key first")
            << QByteArray("<configuration><gui debugging=\"false\" tls=\"false\" enabled=\"true\"><apikey>k</apikey>"
                          "<address>127.0.0.1:8387</address></gui></configuration>")
            << QByteArray("8387") << "k" << qint64(8387);
        // Line breaks and blanks around the address are dropped before the port is read, leaving
        // 8388.
        QTest::newRow("blanks around the address")
            << QByteArray("<configuration><gui><address>\n  127.0.0.1:8388 \n</address></gui></configuration>")
            << QByteArray("8388") << "" << qint64(8388);
        QTest::newRow("an entity in the key")
            << QByteArray("<configuration><gui><address>127.0.0.1:8385</address><apikey>a&lt;b</apikey></gui></configuration>")
            << QByteArray("8385") << "a<b" << qint64(8385);
        // A missing port does not cost the key: the answer is port 0 together with k.
        QTest::newRow("the address with no port")
            << QByteArray("<configuration><gui><address>127.0.0.1</address><apikey>k</apikey></gui></configuration>")
            << QByteArray() << "k" << qint64(0);
        QTest::newRow("no address in the gui, one after it")
            << QByteArray("<configuration><gui><apikey>k</apikey></gui><address>127.0.0.1:9999</address></configuration>")
            << QByteArray() << "k" << qint64(0);
        QTest::newRow("an address deeper in the gui")
            << QByteArray("<configuration><gui><listener><address>127.0.0.1:9999</address></listener></gui></configuration>")
            << QByteArray() << "" << qint64(0);
        QTest::newRow("a gui deeper down only")
            << QByteArray("<configuration><folder><gui><address>127.0.0.1:9999</address></gui></folder></configuration>")
            << QByteArray() << "" << qint64(0);
        QTest::newRow("two gui elements: the later address, the earlier key where the later has none")
            << QByteArray("<configuration>" + oldGui + "<gui><address>127.0.0.1:8389</address></gui></configuration>")
            << QByteArray("8389") << "old" << qint64(8389);
        QTest::newRow("two addresses and two keys in one gui: the later ones")
            << QByteArray("<configuration><gui><address>127.0.0.1:9999</address><apikey>old</apikey>"
                          "<address>127.0.0.1:8391</address><apikey>new</apikey></gui></configuration>")
            << QByteArray("8391") << "new" << qint64(8391);
        QTest::newRow("two in one gui, then a gui with a key only")
            << QByteArray("<configuration><gui><address>127.0.0.1:9999</address><address>127.0.0.1:8392</address>"
                          "<apikey>old</apikey></gui><gui><apikey>new</apikey></gui></configuration>")
            << QByteArray("8392") << "new" << qint64(8392);
        // An address element that is empty still replaces the earlier one, so 9999 is gone, while
        // the key, not named again, stays k.
        QTest::newRow("a later empty address empties it")
            << QByteArray("<configuration><gui><address>127.0.0.1:9999</address><apikey>k</apikey></gui>"
                          "<gui><address></address></gui></configuration>")
            << QByteArray() << "k" << qint64(0);
        QTest::newRow("a gui, then an old one in a comment after it")
            << QByteArray("<configuration><gui><address>127.0.0.1:8393</address><apikey>k</apikey></gui>"
                          "<!-- " + oldGui + " --><folder id=\"x\"/></configuration>")
            << QByteArray("8393") << "k" << qint64(8393);
        QTest::newRow("two gui elements, the first with a key")
            << QByteArray("<configuration><gui><address>127.0.0.1:9999</address></gui>"
                          "<gui><apikey>later</apikey><address>[::1]:8390</address></gui></configuration>")
            << QByteArray("8390") << "later" << qint64(8390);
        // The second gui tag opens an element that is never closed. A complete address and key
        // stand before it, but they are given up because the damage lies within the gui.
        QTest::newRow("not well-formed inside the gui")
            << QByteArray("<configuration><gui><address>127.0.0.1:8385</address><apikey>k</apikey><gui></configuration>")
            << QByteArray() << "" << qint64(0);
        QTest::newRow("not well-formed ahead of the gui")
            << QByteArray("<configuration><folder id=\"x\"><gui><address>127.0.0.1:8385</address></gui></configuration>")
            << QByteArray() << "" << qint64(0);
        // The first gui is complete, yet 9999 is not answered: a later gui follows beyond the
        // damage, and its address would have replaced it.
        QTest::newRow("not well-formed between two gui elements")
            << QByteArray("<configuration><gui><address>127.0.0.1:9999</address></gui><folder>"
                          "<gui><address>127.0.0.1:8385</address></gui></configuration>")
            << QByteArray() << "" << qint64(0);
        // Left unparsed, as no gui element can follow: what the daemon listens on now is what
        // that element names (a daemon that is started on this file refuses it: the start-up's
        // diagnosis reads the whole).
        QTest::newRow("not well-formed only after the last gui")
            << QByteArray("<configuration><gui><address>127.0.0.1:8385</address><apikey>k</apikey></gui><folder>")
            << QByteArray("8385") << "k" << qint64(8385);
        QTest::newRow("a root without a gui") << QByteArray("<configuration/>") << QByteArray() << "" << qint64(0);
    }
    void portAndKeyAsTheDaemonReadsThem()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, port);
        QFETCH(QString, key);
        QFETCH(qint64, usable);
        QCOMPARE(tavrin::ExtractPortFromConfigXML(xml), port);
        QCOMPARE(tavrin::ExtractApiKeyFromConfigXML(xml), key);
        QCOMPARE(tavrin::ApiPortFromConfigXML(xml), usable);
        // The same from the file, as the start-up reads it.
        WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml")), xml);
        QCOMPARE(tavrin::ConfigXmlApiPort(), usable);
        // SetApiPort tells whether the file gave a usable port; where ConfigXmlApiPort gives 0, it
        // answers false and mPort becomes 8384.
        QCOMPARE(tavrin::SetApiPort(), usable != 0);
        QCOMPARE(tavrin::mPort, usable != 0 ? usable : qint64(8384));
    }

    // A large config.xml is parsed once for the port and the key, and only as far as a gui element
    // can still follow: counted in the characters the parser took in. The whole text is parsed
    // only for the start-up's diagnosis, which says where it is damaged.
    void aLargeConfigIsParsedOnceUpToItsLastGui_data()
    {
        QTest::addColumn<QString>("where");       // where the gui element lies among the folders
        QTest::addColumn<QByteArray>("tail");     // what follows the folders
        QTest::addColumn<bool>("toTheEnd");       // parsed to the end
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("key");
        QTest::newRow("the gui ahead of the folders") << "ahead" << QByteArray() << false << qint64(8385) << "k";
        QTest::newRow("the gui after the folders, as the daemon writes it") << "after" << QByteArray() << true
                                                                            << qint64(8385) << "k";
        // A gui tag in the text after the first gui keeps the reader going to the end, even though
        // it turns out to lie in a comment; the answer stays 8385.
        QTest::newRow("the gui ahead, an old one in a comment at the end")
            << "ahead" << QByteArray("<!-- <gui><address>127.0.0.1:9999</address></gui> -->") << true << qint64(8385) << "k";
        QTest::newRow("the gui ahead, a second one at the end")
            << "ahead" << QByteArray("<gui><address>127.0.0.1:8386</address></gui>") << true << qint64(8386) << "k";
        QTest::newRow("the gui ahead, the file cut short in the folders")
            << "ahead, cut" << QByteArray() << false << qint64(8385) << "k";
    }
    void aLargeConfigIsParsedOnceUpToItsLastGui()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, tail);
        QFETCH(bool, toTheEnd);
        QFETCH(qint64, port);
        QFETCH(QString, key);
        const QByteArray gui = "<gui enabled=\"true\"><address>127.0.0.1:8385</address><apikey>k</apikey></gui>\n";
        QByteArray folders;
        // 20,000 folders make over 1.6 million characters, far above the 64 * 1024 allowed beyond
        // the gui, so a parse to the end cannot pass as an early stop.
        for (int i = 0; i < 20000; ++i)
            folders += "<folder id=\"f" + QByteArray::number(i) + "\" label=\"Fold\xC3\xA9r " + QByteArray::number(i)
                       + "\" path=\"/home/u/f" + QByteArray::number(i) + "\"><device id=\"D\"></device></folder>\n";
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration version=\"37\">\n";
        xml += where == QLatin1String("after") ? folders + gui : gui + folders;
        xml += tail;
        // Half the length of the folders is taken off the end, which leaves the gui whole and
        // about 10,000 folders after it, with no closing root tag.
        if (where.endsWith(QLatin1String("cut")))
            xml.chop(folders.size() / 2);
        else
            xml += "</configuration>\n";

        WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml")), xml);
        const tavrin::ConfigXmlParses before = tavrin::ConfigXmlParsesMade();
        const tavrin::ConfigXmlListener listener = tavrin::ConfigXmlListenerOf(tavrin::ReadConfigXML());
        const tavrin::ConfigXmlParses after = tavrin::ConfigXmlParsesMade();
        QCOMPARE(listener.Port(), port);
        QCOMPARE(listener.apiKey, key);
        QCOMPARE(after.parses - before.parses, quint64(1));
        const qint64 parsed = after.characters - before.characters;
        // Characters, not bytes: each folder label has a letter of two bytes, so with all folders
        // in place this is 20,000 less than xml.size().
        const qint64 characters = QString::fromUtf8(xml).size();
        if (toTheEnd) {
            QVERIFY2(parsed >= characters - 64, qPrintable(QString("%1 of %2").arg(parsed).arg(characters)));
        } else {
            // Up to the gui element's end and what the reader takes in at a time beyond it.
            QVERIFY2(parsed < xml.indexOf("</gui>") + 64 * 1024, qPrintable(QString("%1 of %2").arg(parsed).arg(characters)));
        }
        // One parse for the start-up's port as well.
        QCOMPARE(tavrin::ConfigXmlApiPort(), port);
        QCOMPARE(tavrin::ConfigXmlParsesMade().parses - after.parses, quint64(1));

        // The diagnosis reads the whole text, and says where it is damaged; damage beyond the last
        // gui element leaves the port that element names, as the quick reader gives it.
        QString damage;
        const tavrin::ConfigXmlListener whole = tavrin::ConfigXmlDiagnosis(xml, &damage);
        // The wording is that of Qt's XML reader; only its beginning is compared, so more may
        // follow.
        if (where.endsWith(QLatin1String("cut")))
            QVERIFY2(damage.startsWith(QStringLiteral("Premature end of document")), qPrintable(damage));
        else
            QCOMPARE(damage, QString());
        QCOMPARE(whole.Port(), port);
        QCOMPARE(whole.apiKey, key);
    }

    // The start-up asks for the port at each change of the file and more: a file that has stood
    // unchanged is not read nor parsed again, and one written again, to the same size, is.
    void anUnchangedConfigIsNotReadAgain()
    {
        const QString path = QDir(DaemonFolder()).filePath(QStringLiteral("config.xml"));
        WriteFile(path, ConfigWithAddress("127.0.0.1:8385"));
        // Only a file that has stood for a while counts as unchanged by its size and times.
        QTest::qSleep(2500);
        // The first call may parse; the counter is read after it, so the second call must add
        // nothing.
        QCOMPARE(tavrin::ConfigXmlApiPort(), qint64(8385));
        const tavrin::ConfigXmlParses read = tavrin::ConfigXmlParsesMade();
        QCOMPARE(tavrin::ConfigXmlApiPort(), qint64(8385));
        QCOMPARE(tavrin::ConfigXmlParsesMade().parses, read.parses);
        // 8385 and 8386 make files of the same length, so the size cannot show the change.
        WriteFile(path, ConfigWithAddress("127.0.0.1:8386"));
        QCOMPARE(tavrin::ConfigXmlApiPort(), qint64(8386));
        QCOMPARE(tavrin::ConfigXmlParsesMade().parses, read.parses + 1);
    }

    // A config.xml far larger than any real one is refused before it is read, named as too large.
    void aConfigFarTooLargeIsRefusedUnread()
    {
        const QString path = QDir(DaemonFolder()).filePath(QStringLiteral("config.xml"));
        // A valid config first, so that the refusal comes from the size and not from the content.
        WriteFile(path, ConfigWithAddress("127.0.0.1:8385"));
        // Sparse: it takes no room on the disk, but reading it would take its size in memory.
        QVERIFY(QFile::resize(path, tavrin::platform::RegularFile::kWholeCap + 1));
        // The catch gives access to the message, which QVERIFY_THROWS_EXCEPTION does not. QFAIL
        // leaves the test at once if nothing is thrown.
        try {
            tavrin::ReadConfigXML();
            QFAIL("a config.xml over the cap was read");
        } catch (const tavrin::IOException& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("it is too large (")),
                     qPrintable(e.Message()));
        }
        // The same refusal does not reach the caller here: the port is simply 0.
        QCOMPARE(tavrin::ConfigXmlApiPort(), qint64(0));
        // At the cap it is still read.
        QVERIFY(QFile::resize(path, tavrin::platform::RegularFile::kWholeCap));
        // The file is now one byte shorter and exactly at the cap: the limit itself is allowed,
        // and all kWholeCap bytes come back.
        QCOMPARE(qint64(tavrin::ReadConfigXML().size()), tavrin::platform::RegularFile::kWholeCap);
    }

    void apiPort_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QByteArray>("xml"); // null: no config.xml
        QTest::addColumn<qint64>("port");
        QTest::newRow("normal") << true << ConfigWithAddress("127.0.0.1:8385") << qint64(8385);
        QTest::newRow("any address") << true << ConfigWithAddress("0.0.0.0:8080") << qint64(8080);
        QTest::newRow("no daemon folder") << false << QByteArray() << qint64(8384);
        // QByteArray() is null and leaves the file out, while QByteArray("") in the next row is
        // empty but not null and writes a file of no bytes.
        QTest::newRow("missing file") << true << QByteArray() << qint64(8384);
        QTest::newRow("empty file") << true << QByteArray("") << qint64(8384);
        QTest::newRow("no <gui") << true << QByteArray("<configuration><address>1.2.3.4:99</address></configuration>")
                                 << qint64(8384);
        QTest::newRow("IPv6") << true << ConfigWithAddress("[::1]:9000") << qint64(9000);
        QTest::newRow("IPv6 without port") << true << ConfigWithAddress("[::1]") << qint64(8384);
        QTest::newRow("0") << true << ConfigWithAddress("127.0.0.1:0") << qint64(8384);
        // The digits before the point are taken, so this counts as a usable 8384: the xml contains
        // that number, and apiPort() therefore expects true from SetApiPort.
        QTest::newRow("8384.9") << true << ConfigWithAddress("127.0.0.1:8384.9") << qint64(8384);
        // Above 65535, the highest port, so it falls back; the next row shows that 65535 itself is
        // accepted.
        QTest::newRow("70000") << true << ConfigWithAddress("127.0.0.1:70000") << qint64(8384);
        QTest::newRow("65535") << true << ConfigWithAddress("127.0.0.1:65535") << qint64(65535);
        QTest::newRow("not a number") << true << ConfigWithAddress("127.0.0.1:http") << qint64(8384);
        QTest::newRow("negative") << true << ConfigWithAddress("127.0.0.1:-5") << qint64(8384);
        // Too large for a 64-bit integer, so it must be treated as no port and not wrap round to
        // some number.
        QTest::newRow("too many digits") << true << ConfigWithAddress("127.0.0.1:99999999999999999999999")
                                         << qint64(8384);
    }
    void apiPort()
    {
        QFETCH(bool, folder);
        QFETCH(QByteArray, xml);
        QFETCH(qint64, port);
        if (folder)
            QVERIFY(QDir().mkpath(DaemonFolder()));
        if (!xml.isNull())
            WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml")), xml);

        // Works out the expected answer: true if the port differs from the fallback, or if the
        // file itself names 8384. The row with 70000 ends at 8384 without naming it, so false is
        // expected.
        QCOMPARE(tavrin::SetApiPort(), port != 8384 || xml.contains("8384"));
        QCOMPARE(tavrin::mPort, port);
    }

    void unopenableConfigFails()
    {
        // A folder where the file should be: it exists but cannot be opened as a file.
        QVERIFY(QDir().mkpath(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml"))));
        QVERIFY_THROWS_EXCEPTION(tavrin::IOException, tavrin::ReadConfigXML());
        // The exception of ReadConfigXML does not come out of SetApiPort, which falls back to
        // 8384; the 1 set by init() is overwritten.
        tavrin::SetApiPort();
        QCOMPARE(tavrin::mPort, qint64(8384));
    }

    // While tavrin runs, its data folder is moved away and another put at its path, holding a
    // config.xml of the same layout that names another port: another user's folder (as in a
    // shared sticky folder), or one others can change. Nothing is read from it, and no port of it
    // is taken: the refusal is the one a start gives.
    void aProfileAStartWouldRefuseIsNotRead_data()
    {
        QTest::addColumn<bool>("otherUsers");
        QTest::newRow("another user's folder") << true;
        QTest::newRow("a folder others can change") << false;
    }
    void aProfileAStartWouldRefuseIsNotRead()
    {
        QFETCH(bool, otherUsers);
        if (otherUsers && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs the superuser");
        // The folder init() chose, not the daemon's folder within it: the whole data folder is
        // exchanged.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = QDir(DaemonFolder()).filePath(QStringLiteral("config.xml"));
        WriteFile(config, ConfigWithAddress("127.0.0.1:8385"));
        // The first folder has to be used once with success, so that the exchange happens under a
        // running program, with an earlier answer of 8385.
        QCOMPARE(tavrin::ConfigXmlApiPort(), qint64(8385));
        // After the rename nothing is left at the path, so WriteFile builds the whole folder tree
        // again, this time with port 8386.
        QVERIFY(QDir().rename(data, data + QStringLiteral(".away")));
        WriteFile(config, ConfigWithAddress("127.0.0.1:8386"));
        // chown -R hands the whole tree to another user and group number, while the chmod opens
        // just the data folder itself for writing by others.
        if (otherUsers)
            QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), data}), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0777), 0);
        try {
            tavrin::ReadConfigXML();
            QFAIL("a config.xml in a folder a start refuses was read");
        } catch (const tavrin::IOException& e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("tavrin cannot use the folder %1, as another user could change what it holds")
                                                .arg(QDir::toNativeSeparators(data))),
                     qPrintable(e.Message()));
        }
        // Neither 8386 from the new folder nor the earlier 8385 may be answered.
        QCOMPARE(tavrin::ConfigXmlApiPort(), qint64(0));
    }

    void readsConfigWhole()
    {
        // A letter of two bytes and a Windows line end after the root show that the bytes come
        // back as they are, neither decoded nor with line ends changed.
        const QByteArray xml = ConfigWithAddress("127.0.0.1:8384") + "\xC3\xA9\r\n";
        WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml")), xml);
        QCOMPARE(tavrin::ReadConfigXML(), xml);
    }

    void daemonVersion_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("version");
        // Each script answers only to exactly one argument, "-version".
        const QByteArray guard = "#!/bin/sh\n[ \"$#\" -eq 1 ] && [ \"$1\" = \"-version\" ] || exit 9\n";
        // The version is what follows the v, up to the blank or the end of the line; the name and
        // build details after it are left out.
        QTest::newRow("version line") << guard + "echo 'tavrind v1.18.2 \"Quiet Heron\" (kit7 linux-amd64)'\n"
                                      << "1.18.2";
        QTest::newRow("more lines") << guard + "echo 'tavrind v2.0.11'\necho 'built by someone'\n" << "2.0.11";
        // Output without a version empties tavrindVersion; the text "unchanged" must not remain.
        QTest::newRow("no version") << guard + "echo 'hello'\n" << "";
        // The line must begin with the program's name and version; further along the line they do
        // not count.
        QTest::newRow("version not at the start") << guard + "echo 'the tavrind v1.2.3'\n" << "";
        QTest::newRow("prints nothing") << guard << "";
        // The line is right, but the exit code 1 makes it worthless, so the version is empty.
        QTest::newRow("fails") << guard + "echo 'tavrind v1.18.2'\nexit 1\n" << "";
    }
    void daemonVersion()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, version);
        const QString program = QDir(DaemonFolder()).filePath(QStringLiteral("bin/tavrind"));
        // Makes sure the path still holds the blank and the quote from init(); without them this
        // test would not notice a program path that gets split or quoted wrongly.
        QVERIFY(program.contains(QLatin1Char(' ')) && program.contains(QLatin1Char('\'')));
        WriteFile(program, script, true);

        tavrin::GetTavrindVersion();
        QCOMPARE(tavrin::tavrindVersion, version);
    }

    // No program at the path is no error and the old value stays, whereas a program that runs
    // without giving a version empties it.
    void absentDaemonLeavesTheVersion()
    {
        tavrin::GetTavrindVersion();
        QCOMPARE(tavrin::tavrindVersion, QStringLiteral("unchanged"));
    }

    void daemonThatCannotStartFails()
    {
        // Present but not executable.
        WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("bin/tavrind")), "#!/bin/sh\necho 'tavrind v1.0.0'\n");
        // A file that is there but cannot be started is an error, and the version is empty
        // afterwards although the call threw.
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, tavrin::GetTavrindVersion());
        QCOMPARE(tavrin::tavrindVersion, QString());
    }

    void portalAddress()
    {
        // The host name has no dot of its own, so the address is that one label, a dot and the web
        // domain, with https in front and a slash at the end.
        QCOMPARE(tavrin::kAdminPortalUrl(),
                 QStringLiteral("https://") + tavrin::tavrinhost() + "." + tavrin::kWebDomain() + "/");
        QVERIFY(!tavrin::tavrinhost().isEmpty());
        QVERIFY(!tavrin::tavrinhost().contains(QLatin1Char('.')));
    }
};

QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
