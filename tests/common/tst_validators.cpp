/*
 * Checks the text validators for device IDs, numbers, ports, IP addresses and server addresses,
 * and the making of folder IDs, against fixed texts. Qt Test calls each slot whose name ends in
 * _data first, then runs the slot of the same name once for every row it filled in, where QFETCH
 * reads the columns by name. Most rows carry one text and the verdict expected of it, and where
 * two validators share a table each has its own column. The state shared between tests is the
 * global tavrin::mMyID, which the folder ID tests set and cleanup() empties again.
 */
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "common/Validators.h"

#include <QRegularExpression>
#include <QtTest>

namespace {
// Eight groups of seven characters joined by seven dashes, 56 + 7 = 63 in all. The rows below cut
// it by these positions, so another ID put here must keep the same layout.
const QString kID = QStringLiteral("MFZWI3D-BONSGYC-YLTMRWG-C43ENR5-QXGZDMM-FZWI3DP-BONSGYY-LTMRWAD");
}

class TestValidators : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, also after a failed one, so
    // an ID set by folderIDs() cannot leak into a later test.
    void cleanup() { tavrin::mMyID.clear(); }

    void folderIDs()
    {
        // The ID has to be set before the calls: its first group, MFZWI3D, is the tail the pattern
        // below expects.
        tavrin::mMyID = kID;
        const QString first = tavrin::GenerateFolderID();
        const QString second = tavrin::GenerateFolderID();
        const QRegularExpression form(QStringLiteral("^[0-9A-F]{7}-[0-9A-F]{7}-MFZWI3D$"));
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        // Both calls see the same device ID, so the difference has to come from the two
        // hexadecimal groups in front of it.
        QVERIFY(first != second);
    }

    void folderIDBeforeTheDeviceIsKnown()
    {
        tavrin::mMyID.clear();
        const QString id = tavrin::GenerateFolderID();
        // With no device ID the tail is empty but its dash stays: 7 + 1 + 7 + 1 = 16 characters.
        QCOMPARE(id.size(), 16);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{7}-[0-9A-F]{7}-$")).match(id).hasMatch());
    }

    // IsDeviceID() wants the ID to be the whole text, while VerifyMachineID() also finds one
    // inside a longer text. The columns differ in just the two rows where a whole ID stands among
    // other text.
    void deviceIDs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isDeviceID");
        QTest::addColumn<bool>("verifyMachineID");
        QTest::newRow("device ID") << kID << true << true;
        // Three times 16 characters and a last 15 make 63. Both functions look at the form alone:
        // the zeros pass here, though HasValidDeviceIDChecks() refuses them further down.
        QTest::newRow("any 63 characters of the form") << QStringLiteral("AAAAAAA-0000000-").repeated(3) + "AAAAAAA-0000000"
                                                       << true << true;
        QTest::newRow("62 characters") << kID.left(62) << false << false;
        QTest::newRow("64 characters") << kID + "A" << false << false;
        // What touches the ID decides whether it is found in a longer text: a dash, a blank or a
        // comma beside it is accepted, a further letter before or after it is not.
        QTest::newRow("followed by a dash and more") << kID + "-XYZ" << false << true;
        QTest::newRow("with words around it") << "my ID is " + kID + ", thanks" << false << true;
        QTest::newRow("a letter before it") << "A" + kID << false << false;
        QTest::newRow("lower case") << kID.toLower() << false << false;
        // The first 55 characters are seven whole groups (49 letters and digits, 6 dashes). Groups
        // of six and eight follow, so no eighth group of seven exists although the text is long
        // enough.
        QTest::newRow("a group too short") << kID.left(55) + "-BONSGY-LTMRWADX" << false << false;
        QTest::newRow("blanks for dashes") << QString(kID).replace('-', ' ') << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void deviceIDs()
    {
        QFETCH(QString, text);
        QFETCH(bool, isDeviceID);
        QFETCH(bool, verifyMachineID);
        QCOMPARE(tavrin::IsDeviceID(text), isDeviceID);
        QCOMPARE(tavrin::VerifyMachineID(text), verifyMachineID);
    }

    void deviceIDCheckCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Both IDs pass as they stand, and so do the forms of them that CanonicalDeviceID() gives,
        // which end differently. The check therefore has to accept two endings for one device.
        const QString a = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MIN");
        const QString b = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3H2U");
        QTest::newRow("valid A") << a << true;
        QTest::newRow("valid B") << b << true;
        QTest::newRow("A, last character changed") << a.left(62) + "M" << false;
        QTest::newRow("B, last character changed") << b.left(62) + "V" << false;
        // Index 14 is the last character of the second group: seven characters, a dash and six
        // more come before it. Here W becomes X, so a wrong check character must be noticed in the
        // middle of an ID as well as at its end.
        QTest::newRow("A, first check character changed") << QString(a).replace(14, 1, "X") << false;
        // The form is right, 63 characters with the dashes in place, so the refusal has to come
        // from the characters themselves.
        QTest::newRow("digits outside the alphabet") << QStringLiteral("0000000-").repeated(7) + "0000000" << false;
        QTest::newRow("lower case") << a.toLower() << false;
        // A pattern that ends in a dollar sign also matches ahead of a final line end, so a check
        // built on one alone would let this text through.
        QTest::newRow("with a line end") << a + "\n" << false;
        QTest::newRow("empty") << QString() << false;
    }
    void deviceIDCheckCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(tavrin::HasValidDeviceIDChecks(text), valid);
    }

    // A daemon keeps only the canonical form of an ID; every comparison must see the two as one.
    void canonicalDeviceID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        // The canonical forms differ from the old ones in the last two characters: A ends in AV
        // instead of IN, B in Q6 instead of 2U, the partner in AD instead of CB.
        const QString a = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
        const QString b = QStringLiteral("3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6");
        const QString partner = QStringLiteral("GLNTWRK-P4RTN3I-D3VBC3X-7QK2MDH-B5HCCBD-E6F3GA3-K4L7M2N-PDQ5RAD");
        QTest::newRow("A, old form") << "SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MIN" << a;
        QTest::newRow("B, old form") << "3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3H2U" << b;
        QTest::newRow("partner, old form") << "GLNTWRK-P4RTN3I-D3VBC3X-7QK2MDH-B5HCCBD-E6F3GA3-K4L7M2N-PDQ5RCB" << partner;
        QTest::newRow("canonical stays") << a << a;
        QTest::newRow("B canonical stays") << b << b;
        QTest::newRow("partner canonical stays") << partner << partner;
        // Check characters are computed anew and not compared, so this text, which
        // HasValidDeviceIDChecks() would refuse, still leads to the right ID.
        QTest::newRow("wrong check characters are recomputed") << QString(a).replace(14, 1, "X") << a;
        QTest::newRow("lower case") << a.toLower() << a;
        QTest::newRow("without dashes") << QString(a).remove('-') << a;
        // An empty result is the sign that the text cannot be read as a device ID. Case and absent
        // dashes are forgiven; a foreign character, a wrong length or a dash in the wrong place is
        // not.
        QTest::newRow("outside the alphabet") << QString(a).replace(0, 1, "1") << QString();
        // The dash at index 7 and the W after it become "H-". The length stays 63, but the first
        // group now has eight characters and the second six.
        QTest::newRow("misplaced dash") << QString(a).replace(7, 2, "H-") << QString();
        QTest::newRow("too short") << a.left(62) << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void canonicalDeviceID()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(tavrin::CanonicalDeviceID(text), canonical);
        // Rows without a canonical form end here, as the checks below need an ID. For the others
        // the result must pass the checks, count as the same device as the text it came from, and
        // come back unchanged when converted again.
        if (!canonical.isEmpty()) {
            QVERIFY(tavrin::HasValidDeviceIDChecks(canonical));
            QVERIFY(tavrin::SameDeviceID(text, canonical));
            QCOMPARE(tavrin::CanonicalDeviceID(canonical), canonical);
        }
    }

    void splitDeviceID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("split");
        // The break follows the dash of the fourth group, so the first line has 32 characters with
        // that dash and the second the other 31.
        QTest::newRow("device ID") << kID
                                   << "MFZWI3D-BONSGYC-YLTMRWG-C43ENR5-" + tavrin::CR() + "QXGZDMM-FZWI3DP-BONSGYY-LTMRWAD";
        QTest::newRow("62 characters") << kID.left(62) << QString();
        QTest::newRow("64 characters") << kID + "A" << QString();
        QTest::newRow("empty") << QString() << QString();
        // The accented letter takes two bytes in UTF-8, so these 63 characters are 64 bytes. The
        // right number of characters alone is not enough for a split.
        QTest::newRow("63 characters, more bytes") << QString::fromUtf8("\xC3\xA9") + kID.mid(1) << QString();
    }
    void splitDeviceID()
    {
        QFETCH(QString, text);
        QFETCH(QString, split);
        QCOMPARE(tavrin::splitDeviceID(text), split);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<bool>("port");
        // Zero is an integer but no port; the ports accepted run from 1 to 65535.
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("1") << "1" << true << true;
        QTest::newRow("65535") << "65535" << true << true;
        QTest::newRow("65536") << "65536" << true << false;
        QTest::newRow("negative") << "-7" << true << false;
        // The value is beyond 32 bits and still counts as an integer, so the integer check must
        // not depend on a conversion to int.
        QTest::newRow("large") << "99999999999" << true << false;
        QTest::newRow("fraction") << "1.5" << false << false;
        QTest::newRow("port with fraction") << "8080.0" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("words") << "http" << false << false;
        QTest::newRow("digits then words") << "12abc" << false << false;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, integer);
        QFETCH(bool, port);
        QCOMPARE(tavrin::IsStringIntegerValue(text), integer);
        QCOMPARE(tavrin::VerifyPort(text), port);
    }

    void ipv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.1" << true;
        QTest::newRow("leading zeros") << "010.001.000.255" << true;
        QTest::newRow("with a port") << "192.168.1.1:8080" << false;
        QTest::newRow("words around it") << "host 192.168.1.1 here" << false;
        QTest::newRow("a fifth dot at the end") << "192.168.1.1." << false;
        // More than four numbers pass, while a dot at the end or a port does not. A true result
        // therefore does not prove that the text has exactly four octets.
        QTest::newRow("five numbers") << "1.2.3.4.5" << true;
        QTest::newRow("octet 256") << "1.2.3.256" << false;
        QTest::newRow("three octets") << "1.2.3" << false;
        QTest::newRow("empty") << "" << false;
    }
    void ipv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(tavrin::VerifyIPv4(text), valid);
    }

    void ipv6_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("bracketed loopback") << "[::1]" << true;
        QTest::newRow("bracketed with port") << "[::1]:8384" << true;
        QTest::newRow("plain IPv4") << "192.168.1.1" << false;
        QTest::newRow("compressed") << "fe80::1ff:fe23:4567:890a" << true;
        QTest::newRow("IPv4-mapped") << "::ffff:192.168.1.1" << true;
        // A double colon is enough, whatever stands around it. Texts without one have to show
        // their groups: eight of them, or six and a dotted quad.
        QTest::newRow("any text with ::") << "not an address :: at all" << true;
        QTest::newRow("full form") << "2001:db8:0:0:0:0:2:1" << true;
        QTest::newRow("full form, capitals") << "2001:DB8:0:0:0:0:2:1" << true;
        QTest::newRow("six groups and a quad") << "1:2:3:4:5:6:254.254.254.254" << true;
        // In the quad after six groups, 255 is refused as the first octet and accepted as the
        // last, which the next row pins.
        QTest::newRow("255 in a first octet") << "1:2:3:4:5:6:255.1.1.1" << false;
        QTest::newRow("255 only in the last octet") << "1:2:3:4:5:6:1.1.1.255" << true;
        QTest::newRow("three groups") << "1:2:3" << false;
        QTest::newRow("empty") << "" << false;
    }
    void ipv6()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(tavrin::VerifyIPv6(text), valid);
    }

    // The scheme decides who accepts an address: http and https are for discovery, relay is for
    // relays, and tcp, tcp4, tcp6, quic and dynamic+https serve both. The word "default" stands
    // for itself and must match in case.
    void serverAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("discovery");
        QTest::addColumn<bool>("relay");
        QTest::newRow("default") << "default" << true << true;
        QTest::newRow("Default is not default") << "Default" << false << false;
        QTest::newRow("relay scheme") << "relay://relay.example.com:22067" << false << true;
        QTest::newRow("https") << "https://discovery.example.com/" << true << false;
        QTest::newRow("http") << "http://discovery.example.com/" << true << false;
        QTest::newRow("tcp") << "tcp://1.2.3.4:22000" << true << true;
        // A host without a port is accepted, but the scheme alone is not. Where a port is given it
        // must be a number from 1 to 65535.
        QTest::newRow("tcp4") << "tcp4://x" << true << true;
        QTest::newRow("tcp6") << "tcp6://x" << true << true;
        QTest::newRow("quic") << "quic://x" << true << true;
        QTest::newRow("dynamic+https") << "dynamic+https://x" << true << true;
        QTest::newRow("scheme alone") << "tcp://" << false << false;
        QTest::newRow("relay port 99999") << "relay://host.example:99999" << false << false;
        QTest::newRow("port 0") << "tcp://host.example:0" << false << false;
        QTest::newRow("port 65535") << "tcp://host.example:65535" << true << true;
        QTest::newRow("port that is no number") << "https://host.example:http" << false << false;
        // The port ends at the slash, so the path and query after 22067 must not be read as part
        // of it.
        QTest::newRow("relay with its query") << "relay://1.2.3.4:22067/?id=ABC&pingInterval=1m0s" << false << true;
        QTest::newRow("discovery with a path") << "https://discovery.example.com:8443/v2/" << true << false;
        // The colons inside the brackets belong to the host. The port is what follows the closing
        // bracket, which is why 70000 in the next row is found and refused.
        QTest::newRow("IPv6 host") << "tcp://[2001:db8::1]:22000" << true << true;
        QTest::newRow("IPv6 host, port too large") << "quic://[::1]:70000" << false << false;
        QTest::newRow("other scheme") << "ftp://x" << false << false;
        QTest::newRow("blank before the scheme") << " tcp://x" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void serverAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, discovery);
        QFETCH(bool, relay);
        QCOMPARE(tavrin::VerifyDiscoveryAddress(text), discovery);
        QCOMPARE(tavrin::VerifyRelayAddress(text), relay);
    }
};

// The tests need no window, so they run with a plain QCoreApplication. The moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestValidators)
#include "tst_validators.moc"
