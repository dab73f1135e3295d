/*
 * Checks how the daemon's configuration is parsed, scanned, changed and written back, and that the
 * readers which build no tree agree with the one that does. The helpers at the top build expected
 * text byte by byte, so most tests compare a serialized document with a string rather than look
 * into the tree. Scanning and inserting work on one XmlDocument in memory, and the disk is touched
 * only by the fixture's read and by the last test, which works in a temporary home. The state
 * shared between tests is the global tavrin::mMyID, cleared after each of them.
 */
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "common/Validators.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/XmlDocument.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

using tavrin::DaemonConfigFile;
using tavrin::XmlDocument;

namespace {
// Device IDs of eight groups of seven characters. kPartner is the ID the scans look for; kLaptop
// and kOther play the devices that are not the partner's, so a scan must list them among the
// others.
const QString kPartner = QStringLiteral("GLNTWRK-P4RTN3I-D3VBC3X-7QK2MDH-B5HCCBD-E6F3GA3-K4L7M2N-PDQ5RAD");
const QString kLaptop = QStringLiteral("AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA");
const QString kOther = QStringLiteral("BBBBBBB-BBBBBBN-BBBBBBB-BBBBBBN-BBBBBBB-BBBBBBN-BBBBBBB-BBBBBAO");

// Gives the sample configuration from the test data folder. A file that cannot be opened comes
// back as an empty array, not as an error, so the first test checks for that before it compares
// anything.
QByteArray fixture()
{
    QFile file(QStringLiteral(TAVRIN_TEST_DATA_DIR "/provisioning/config.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixture with a block of lines inserted right after the root's start tag.
QByteArray withFirstEntry(const QByteArray& block)
{
    QByteArray text = fixture();
    // Works only while the root's start tag ends the first line: the block then lands at the start
    // of the second. With an XML declaration on the first line it would land ahead of the root,
    // and with no line break at all indexOf() gives -1 and the block goes to position 0.
    text.insert(text.indexOf('\n') + 1, block);
    return text;
}

// The partner's top-level entry exactly as InsertPartnerDevice must write it. It is compared byte
// for byte, so the order of the attributes, the indent of four and eight blanks and the last line
// end all count.
QByteArray partnerBlock(const QString& id)
{
    return "    <device id=\"" + id.toUtf8()
        + "\" name=\"GlintWerk\" compression=\"metadata\" introducer=\"false\" skipIntroductionRemovals=\"false\" "
          "introducedBy=\"\">\n"
          "        <address>dynamic</address>\n"
          "        <paused>false</paused>\n"
          "    </device>\n";
}

// The delivery folder's entry as InsertDeliveryFolder must write it, with the device lines as its
// first children. The argument has to bring whole lines, indent and line end included. The path is
// the written form of "Desk & <top>": the ampersand and the opening bracket are escaped, the
// closing bracket is not.
QByteArray folderBlock(const QByteArray& devices)
{
    return "    <folder id=\"abcdefg-hijklmn-AAAAAAA\" label=\"ana@example.com\" path=\"/home/ana/Desk &amp; &lt;top&gt;/GlintWerk-Delivery\" "
           "type=\"readwrite\" rescanIntervalS=\"60\" ignorePerms=\"false\" autoNormalize=\"true\">\n"
        + devices
        + "        <filesystemType>basic</filesystemType>\n"
          "        <minDiskFree unit=\"%\">5</minDiskFree>\n"
          "        <versioning/>\n"
          "        <copiers>0</copiers>\n"
          "        <pullers>0</pullers>\n"
          "        <hashers>0</hashers>\n"
          "        <order>random</order>\n"
          "        <ignoreDelete>false</ignoreDelete>\n"
          "        <scanProgressIntervalS>0</scanProgressIntervalS>\n"
          "        <pullerSleepS>0</pullerSleepS>\n"
          "        <pullerPauseS>0</pullerPauseS>\n"
          "        <maxConflicts>-1</maxConflicts>\n"
          "        <disableSparseFiles>false</disableSparseFiles>\n"
          "        <disableTempIndexes>false</disableTempIndexes>\n"
          "        <paused>false</paused>\n"
          "        <weakHashThresholdPct>25</weakHashThresholdPct>\n"
          "    </folder>\n";
}

// A device as it stands inside a folder: one self-closed line, eight blanks deep, with no name and
// no children, unlike the top-level entry of partnerBlock().
QByteArray deviceLine(const QString& id)
{
    return "        <device id=\"" + id.toUtf8() + "\" introducedBy=\"\"/>\n";
}

// Wraps entries into the smallest configuration the scan tests need. The entries go in as they
// are, so each has to bring its own indent and line end for the serialized text to match.
QByteArray config(const QByteArray& entries)
{
    return "<configuration version=\"37\">\n" + entries + "</configuration>\n";
}

// A top-level device reduced to what a scan looks at, the ID and the name. The name is put in
// without escaping, so a caller must not pass quotes, ampersands or brackets.
QByteArray device(const QString& id, const QString& name)
{
    return "    <device id=\"" + id.toUtf8() + "\" name=\"" + name.toUtf8() + "\"/>\n";
}

// A top-level folder that differs from another only by its label; the ID is always "x", since
// these tests tell a delivery folder by the label alone. An empty label still writes the
// attribute, as label="".
QByteArray folder(const QString& label)
{
    return "    <folder id=\"x\" label=\"" + label.toUtf8() + "\"/>\n";
}
} // namespace

// Qt Test runs the private slots in the order they stand here. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
class TestDaemonConfigFile : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each table row. The ID is a global that ownDevice() sets, and left
    // in place it would be there for whatever test runs next.
    void cleanup() { tavrin::mMyID.clear(); }

    void untouchedFilesComeBackAsTheyWere()
    {
        // An empty text makes Parse raise an exception, so an unreadable fixture is reported here
        // as a plain failure first.
        QVERIFY(!fixture().isEmpty());
        QCOMPARE(XmlDocument::Parse(fixture()).Serialize(), fixture());
        // The declaration is the one thing that is not written back.
        const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + fixture();
        QCOMPARE(XmlDocument::Parse(declared).Serialize(), fixture());
    }

    // Each row breaks one rule of well-formed XML: no root at all, elements left open, a second
    // root, or text that is no markup.
    void notWellFormedTextIsAnError_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unclosed") << QByteArray("<configuration><device id=\"x\">");
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("not xml") << QByteArray("{\"json\": true}");
        // The markup around these bytes is well formed, so they alone can be the reason for the
        // refusal: neither occurs anywhere in UTF-8 text.
        QTest::newRow("bad bytes") << QByteArray("<a>\xff\xfe</a>");
    }
    void notWellFormedTextIsAnError()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, XmlDocument::Parse(text));
    }

    // Starts from a fixture without the partner, inserts the device and expects it as the first
    // entry, with the rest of the file unchanged. Scanning the result again then shows that a
    // second run has nothing to add.
    void partnerDeviceGoesFirstWithItsExactLayout()
    {
        XmlDocument document = XmlDocument::Parse(fixture());
        const auto scan = DaemonConfigFile::Scan(document, kPartner, QString(), true);
        QVERIFY(!scan.partnerPresent);
        QVERIFY(!scan.namesChanged); // no address yet: names stay
        DaemonConfigFile::InsertPartnerDevice(document, kPartner);
        const QByteArray once = document.Serialize();
        QCOMPARE(once, withFirstEntry(partnerBlock(kPartner)));

        // A later run finds it (in any letter case) and changes nothing.
        XmlDocument reread = XmlDocument::Parse(once);
        // The lower-case ID has to match the upper-case one in the file. A scan that missed it
        // would lead its caller to insert the partner a second time.
        QVERIFY(DaemonConfigFile::Scan(reread, kPartner.toLower(), QString(), true).partnerPresent);
        QCOMPARE(reread.Serialize(), once);
    }

    // Covers the folder's own layout and its place among the entries. The label and the path are
    // handed over unescaped; escaping them is the serializer's part.
    void deliveryFolderHasItsExactOrder()
    {
        XmlDocument document = XmlDocument::Parse(fixture());
        DaemonConfigFile::InsertDeliveryFolder(document, QStringLiteral("abcdefg-hijklmn-AAAAAAA"),
                                               QStringLiteral("ana@example.com"),
                                               QStringLiteral("/home/ana/Desk & <top>/GlintWerk-Delivery"), kPartner, kLaptop);
        // With both IDs given, the folder lists the partner's device first and the own device
        // second.
        QCOMPARE(document.Serialize(), withFirstEntry(folderBlock(deviceLine(kPartner) + deviceLine(kLaptop))));

        // After the partner's device entry, the folder still becomes the first entry.
        XmlDocument both = XmlDocument::Parse(fixture());
        DaemonConfigFile::InsertPartnerDevice(both, kPartner);
        DaemonConfigFile::InsertDeliveryFolder(both, QStringLiteral("abcdefg-hijklmn-AAAAAAA"), QStringLiteral("ana@example.com"),
                                               QStringLiteral("/home/ana/Desk & <top>/GlintWerk-Delivery"), kPartner, QString());
        // The empty own ID leaves a single device line in the folder instead of one with an empty
        // ID. The folder was inserted last and yet stands first, ahead of the partner's block.
        QCOMPARE(both.Serialize(), withFirstEntry(folderBlock(deviceLine(kPartner)) + partnerBlock(kPartner)));
    }

    // Each row gives a configuration, the address to scan for and what must come of it. Where
    // found is true the scan stops early and scanRules() returns before it looks at the remaining
    // columns, so such rows leave aligned empty.
    void scanRules_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("partner");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QByteArray>("aligned"); // the text after the scan
        const QString ana = QStringLiteral("ana@example.com");

        QByteArray text = config(device(kLaptop, "laptop") + device(kPartner, "GlintWerk") + device(kOther, "ANA@example.com"));
        QTest::newRow("names aligned but the partner's and a case-only difference")
            << text << ana << false << true << QStringList{kLaptop, kOther}
            << config(device(kLaptop, ana) + device(kPartner, "GlintWerk") + device(kOther, "ANA@example.com"));
        // Without an address the same file comes back unchanged, yet the other devices are still
        // collected and the partner is still found.
        QTest::newRow("no address: nothing aligned") << text << QString() << false << true << QStringList{kLaptop, kOther} << text;

        text = config(device(kLaptop, "laptop") + folder("Ana@Example.com") + device(kOther, "x"));
        QTest::newRow("the folder stops the scan, in any letter case")
            << text << ana << true << false << QStringList{kLaptop} << QByteArray();
        // An empty label and an empty address are equal as strings, so a bare compare would take
        // this folder for the delivery folder. The scan has to rule out the empty address first.
        text = config(folder(QString()) + device(kLaptop, "laptop"));
        QTest::newRow("an empty address matches no unlabelled folder")
            << text << QString() << false << false << QStringList{kLaptop} << text;
        // The lower-case ID counts as the partner's in two ways: it is not listed among the
        // others, and its name "gw" is not aligned to the address.
        text = config(device(kPartner.toLower(), "gw"));
        QTest::newRow("partner ID in other letter case") << text << ana << false << true << QStringList() << text;
        text = config("    <gui><address>127.0.0.1:8384</address></gui>\n");
        QTest::newRow("no device entries") << text << ana << false << false << QStringList() << text;
        // Entries go by their local name in exact case, as the daemon reads its file.
        const QByteArray otherCase = "    <Folder id=\"x\" label=\"ana@example.com\"/>\n";
        text = config(device(kLaptop, "laptop") + otherCase + device(kOther, "x"));
        QTest::newRow("a folder named in other letter case is no folder")
            << text << ana << false << false << QStringList{kLaptop, kOther}
            << config(device(kLaptop, ana) + otherCase + device(kOther, ana));
        // The prefix x is declared nowhere in this text, so the row also needs a parser that takes
        // undeclared prefixes as they come. The kOther entry lies behind the match.
        text = config(device(kLaptop, "laptop") + "    <x:folder id=\"x\" label=\"ana@example.com\"/>\n" + device(kOther, "x"));
        QTest::newRow("a prefixed folder is a folder") << text << ana << true << false << QStringList{kLaptop} << QByteArray();
        // The element carries the partner's ID, but its name in capitals makes it an unknown
        // entry: the partner counts as absent, the ID is not listed among the others and the name
        // "gw" stays. Only the laptop's name is aligned.
        const QByteArray upperDevice = "    <DEVICE id=\"" + kPartner.toUtf8() + "\" name=\"gw\"/>\n";
        text = config(upperDevice + device(kLaptop, "laptop"));
        QTest::newRow("a device named in other letter case is no device")
            << text << ana << false << false << QStringList{kLaptop} << config(upperDevice + device(kLaptop, ana));
        // The laptop already bears the address as its name, so nothing is to be aligned and
        // namesChanged must stay false.
        text = config("    <x:device id=\"" + kPartner.toUtf8() + "\" name=\"gw\"/>\n" + device(kLaptop, ana));
        QTest::newRow("a prefixed device is a device") << text << ana << false << true << QStringList{kLaptop} << text;
    }
    void scanRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, email);
        QFETCH(bool, found);
        QFETCH(bool, partner);
        QFETCH(QStringList, others);
        QFETCH(QByteArray, aligned);
        XmlDocument document = XmlDocument::Parse(text);
        // The scan may rename devices in the document it is given, which is why the document is
        // serialized only further down, after this call.
        const auto scan = DaemonConfigFile::Scan(document, kPartner, email, true);
        QCOMPARE(scan.deliveryFolderFound, found);
        // The look without a tree finds what the scan finds; to the end only a well-formed text.
        const auto delivery = [&email](const QString& label) {
            // Holds the scan's own rule for a delivery folder: an empty address matches nothing,
            // otherwise letter case does not count.
            return !email.isEmpty() && label.compare(email, Qt::CaseInsensitive) == 0;
        };
        const auto partnerDevice = [](const QString& id) { return tavrin::SameDeviceID(id, kPartner); };
        const QString folderName = QStringLiteral("folder"), label = QStringLiteral("label");
        QCOMPARE(DaemonConfigFile::HoldsEntry(text, folderName, label, delivery, true), found);
        // The unfinished tag at the end spoils the text after the last entry. With false as the
        // last argument a match ahead of the damage still counts, so the answer stays the same as
        // for the whole text.
        QCOMPARE(DaemonConfigFile::HoldsEntry(text + "<folder", folderName, label, delivery, false), found);
        // With true the text has to be well formed to its end, so the same damage turns even a
        // match into false.
        QCOMPARE(DaemonConfigFile::HoldsEntry(text + "<folder", folderName, label, delivery, true), false);
        // A scan that found the folder has stopped there, so what it gathered until then is no
        // full picture and is not compared.
        if (found)
            return;
        QCOMPARE(DaemonConfigFile::HoldsEntry(text, QStringLiteral("device"), QStringLiteral("id"), partnerDevice, false),
                 partner);
        QCOMPARE(scan.partnerPresent, partner);
        QCOMPARE(scan.otherDeviceIDs, others);
        QCOMPARE(document.Serialize(), aligned);
        // The flag must tell exactly whether the text changed, no more and no less. In the row
        // where the partner's ID is in lower case nothing is renamed, so it has to be false.
        QCOMPARE(scan.namesChanged, aligned != text);
    }

    // The rows pair the ID the daemon reported itself with the devices a scan listed. An empty
    // expected ID means that the own device is not known.
    void ownDevice_data()
    {
        QTest::addColumn<QString>("myID");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("expected");
        // The daemon's ID is taken even though the scan did not list it: the list holds kLaptop
        // alone and the answer is still kOther.
        QTest::newRow("the daemon's own word wins") << kOther << QStringList{kLaptop} << kOther;
        QTest::newRow("the one other entry") << QString() << QStringList{kLaptop} << kLaptop;
        // With two candidates and no word from the daemon, either could be the own device, so none
        // is chosen rather than the first.
        QTest::newRow("ambiguous: nobody") << QString() << QStringList{kLaptop, kOther} << QString();
        QTest::newRow("none") << QString() << QStringList() << QString();
    }
    void ownDevice()
    {
        QFETCH(QString, myID);
        QFETCH(QStringList, others);
        QFETCH(QString, expected);
        tavrin::mMyID = myID;
        // Made by hand rather than by a scan: the list of other devices is filled in, and together
        // with the global ID it decides the answer.
        DaemonConfigFile::ScanResult scan;
        scan.otherDeviceIDs = others;
        QCOMPARE(DaemonConfigFile::OwnDeviceID(scan), expected);
    }

    // Generated files, a byte that is no UTF-8 in some of them anywhere (in a long label that the
    // quick readers leave out or not, in a comment, between entries): every reader gives the one
    // answer, the port and key of the last gui element only when all damage lies after it.
    void everyReaderGivesOneAnswer()
    {
        // The fixed seed gives the same 300 files on each run, so a failure's "round N" can be
        // repeated. One more or one fewer draw anywhere in the loop changes the files that follow
        // it.
        QRandomGenerator random(8219);
        // The two places that pick from this table draw with bounded(6), so a new entry needs both
        // changed. The entries are added as C strings, so none may hold a zero byte.
        static const char* const badBytes[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\x80", "\xF4\x90\x80\x80"};
        const auto partnerDevice = [](const QString& id) { return tavrin::SameDeviceID(id, kPartner); };
        for (int round = 0; round < 300; ++round) {
            QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration version=\"37\">\n";
            // About three rounds in four are damaged; the others check that whole files are read
            // alike. The upper bound of bounded() is left out, so a file has one to seven entries
            // and damagedEntry is the index of one of them.
            const bool damaged = random.bounded(4) != 0;
            const int entries = random.bounded(1, 8);
            const int damagedEntry = random.bounded(entries);
            // Byte positions in the text, -1 for what the round does not have. The expectations
            // below come from their order alone.
            qsizetype badAt = -1, lastGuiEnd = -1, partnerAt = -1;
            qint64 port = 0;
            // Text of a label or comment: short, or long enough to be left out, the bad byte
            // inside when it falls here.
            auto filler = [&](bool withBad) {
                // About one filler in three has 4097 to 19999 bytes, the others 1 to 39.
                const int length = random.bounded(3) == 0 ? random.bounded(4097, 20000) : random.bounded(1, 40);
                QByteArray fill(length, 'a');
                if (withBad) {
                    // The position runs from 0 to length, both included, so the bad byte can also
                    // stand right before the first letter or right after the last.
                    const int at = random.bounded(length + 1);
                    // True only if the caller has already added what stands before the filler and
                    // adds the result right after. With 100 bytes so far and a position of 7 the
                    // damage is at 107. This is why the entries below are put together in separate
                    // statements.
                    badAt = text.size() + at;
                    fill.insert(at, badBytes[random.bounded(6)]);
                }
                return fill;
            };
            for (int entry = 0; entry < entries; ++entry) {
                const bool here = damaged && entry == damagedEntry;
                // The bad byte in the entry's label or comment (or a comment right after it), or ahead of it.
                const bool inside = here && random.bounded(3) != 0;
                if (here && !inside) {
                    // Taken before the bytes are added, so it names the first of them. They stand
                    // between two entries, outside any tag.
                    badAt = text.size();
                    text += badBytes[random.bounded(6)];
                }
                switch (random.bounded(4)) {
                case 0:
                    text += "    <folder id=\"f\" label=\"";
                    text += filler(inside);
                    text += "\"></folder>\n";
                    break;
                case 1:
                    text += "    <!--";
                    text += filler(inside);
                    text += "-->\n";
                    break;
                case 2:
                    // Only the first partner entry counts, since a reader that may stop early
                    // stops there. The position is that of the entry's indent.
                    if (partnerAt < 0)
                        partnerAt = text.size();
                    text += "    <device id=\"" + kPartner.toUtf8() + "\" name=\"GlintWerk\"></device>\n";
                    // A device entry has no filler of its own, so its damage goes into a comment
                    // behind it and the entry itself stays readable.
                    if (inside) {
                        text += "    <!--";
                        text += filler(true);
                        text += "-->\n";
                    }
                    break;
                default:
                    // Each gui element draws a new port and overwrites the last one, so at the end
                    // the variable holds that of the last element. The key is made from the port,
                    // so a reader that mixes two elements gives a pair that does not fit.
                    port = random.bounded(1024, 65536);
                    text += "    <gui enabled=\"true\">\n        <address>127.0.0.1:" + QByteArray::number(port)
                            + "</address>\n        <apikey>k" + QByteArray::number(port) + "</apikey>\n    </gui>";
                    // The position right after the closing tag, ahead of the line end: damage from
                    // here on comes too late to touch the element.
                    lastGuiEnd = text.size();
                    text += "\n";
                    if (inside) {
                        text += "    <!--";
                        text += filler(true);
                        text += "-->\n";
                    }
                }
            }
            text += "</configuration>\n";
            // Say a gui element ends at 200, the damage is at 250 and another gui element ends at
            // 400: the answer is then no port and no key, not those of the first. With the damage
            // at 450 it is the port and key of the second. A file without a gui element gives none
            // either.
            const bool gives = lastGuiEnd >= 0 && (badAt < 0 || badAt >= lastGuiEnd);
            const qint64 expectedPort = gives ? port : 0;
            const QString expectedKey = gives ? QStringLiteral("k%1").arg(port) : QString();
            const QByteArray row = "round " + QByteArray::number(round);

            const tavrin::ConfigXmlListener quick = tavrin::ConfigXmlListenerOf(text);
            QString damage;
            // Reads the same text but also says what is wrong with it; the message has to be empty
            // exactly when the file is undamaged.
            const tavrin::ConfigXmlListener whole = tavrin::ConfigXmlDiagnosis(text, &damage);
            QVERIFY2(quick.Port() == expectedPort && quick.apiKey == expectedKey, row.constData());
            QVERIFY2(whole.Port() == expectedPort && whole.apiKey == expectedKey, row.constData());
            QVERIFY2(damage.isEmpty() == (badAt < 0), qPrintable(row + ": " + damage));
            // Building the tree is all or nothing: any bad byte raises the exception, also one
            // behind the last entry of interest.
            bool parsed = true;
            try {
                XmlDocument::Parse(text);
            } catch (const tavrin::RuntimeException&) {
                parsed = false;
            }
            QVERIFY2(parsed == (badAt < 0), row.constData());
            const bool partner = partnerAt >= 0;
            QVERIFY2(DaemonConfigFile::HoldsEntry(text, QStringLiteral("device"), QStringLiteral("id"), partnerDevice, true)
                         == (partner && badAt < 0),
                     row.constData());
            // Bad bytes never fall inside a device entry, so a position after partnerAt means that
            // the entry was complete before the damage. One ahead of it hides the partner, as the
            // reader does not get that far.
            QVERIFY2(DaemonConfigFile::HoldsEntry(text, QStringLiteral("device"), QStringLiteral("id"), partnerDevice, false)
                         == (partner && (badAt < 0 || badAt > partnerAt)),
                     row.constData());
        }
    }

    // Takes a file through reading, inserting and writing back, then tries two paths that must
    // fail. The path below config.xml treats a plain file as a folder, so it cannot be written
    // whoever runs the test.
    void writeBackReplacesTheFileWhole()
    {
        TestHome home;
        const QString path = QDir(home.path()).filePath(QStringLiteral("config.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixture());
        file.close();
        // Narrowed to the owner before the write, so the check at the end shows whether the new
        // file was given wider permissions than the old one.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        XmlDocument document = DaemonConfigFile::Read(path);
        DaemonConfigFile::InsertPartnerDevice(document, kPartner);
        QVERIFY(DaemonConfigFile::WriteBack(document, path, QStringLiteral("saved")));
        // Opened by its path again, so this reads whatever file stands there after the write, even
        // if it is a new one under the old name.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), withFirstEntry(partnerBlock(kPartner)));
        file.close();
        // The daemon's file keeps its owner-only permissions.
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

        // Where nothing can be written, the answer is false and nothing is raised.
        QVERIFY(!DaemonConfigFile::WriteBack(document, path + QStringLiteral("/config.xml"), QStringLiteral("saved")));
        // Reading differs from writing back here: a missing file raises an exception, so a caller
        // cannot take it for an empty configuration.
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, DaemonConfigFile::Read(path + QStringLiteral(".missing")));
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestDaemonConfigFile)
#include "tst_daemonconfigfile.moc"
