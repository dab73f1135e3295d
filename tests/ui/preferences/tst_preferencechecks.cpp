/*
 * Pins down how texts typed into preference fields are read as numbers, rates, listener addresses
 * and ports. Tests come in pairs: a slot ending in _data fills a table, and QtTest then runs the
 * slot of the same name once per row, fetching each column by name. The calls under test are made
 * on the class itself and take their input from the row, so rows can be added or reordered freely.
 * Two of them are tied together: what CheckLimit passes must also come out of ToKbps as zero or
 * more.
 */
#include "ui/preferences/PreferenceChecks.h"

#include <QtTest>

#include <limits>

using tavrin::PreferenceChecks;
using Problem = PreferenceChecks::AddressProblem;

// Test columns keep their values by meta-type, so the enum is declared to Qt. The macro has to
// stand at global scope.
Q_DECLARE_METATYPE(PreferenceChecks::AddressProblem)

class TestPreferenceChecks : public QObject {
    Q_OBJECT
private slots:
    void bandwidthTextsConvertToKbps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unitRow");
        QTest::addColumn<qint64>("kbps");
        // Row 0 is Kbps, row 1 is Mbps (times 1000) and row 2 is Gbps (times 1000000): 1.5 in row
        // 1 and 0.0015 in row 2 both give 1500.
        QTest::newRow("1.5 Mbps") << "1.5" << 1 << qint64(1500);
        QTest::newRow("0.0015 Gbps") << "0.0015" << 2 << qint64(1500);
        QTest::newRow("2.4 Kbps") << "2.4" << 0 << qint64(2);
        QTest::newRow("3 Kbps") << "3" << 0 << qint64(3);
        QTest::newRow("1 Gbps") << "1" << 2 << qint64(1000000);
        QTest::newRow("0 Gbps, no limit") << "0" << 2 << qint64(0);
        QTest::newRow("letters") << "abc" << 1 << qint64(0);
        QTest::newRow("empty") << "" << 0 << qint64(0);
        QTest::newRow("no unit selected") << "5" << -1 << qint64(0);
        // Truncating would give 2 and -2, and rounding halves up would give 3 and -2; rounding
        // away from zero satisfies this row and the next.
        QTest::newRow("half goes away from zero") << "2.5" << 0 << qint64(3);
        QTest::newRow("negative half") << "-2.5" << 0 << qint64(-3);
        QTest::newRow("nan is no number") << "nan" << 0 << qint64(0);
        QTest::newRow("inf is no number") << "inf" << 1 << qint64(0);
        // 1e300 times 1000000 is still a finite double, but converting it straight to a 64-bit
        // integer is undefined in C++; the result has to be clamped first.
        QTest::newRow("beyond 64 bits") << "1e300" << 2 << std::numeric_limits<qint64>::max();
        QTest::newRow("below 64 bits") << "-1e300" << 2 << std::numeric_limits<qint64>::min();
    }
    void bandwidthTextsConvertToKbps()
    {
        QFETCH(QString, text);
        QFETCH(int, unitRow);
        QFETCH(qint64, kbps);
        QCOMPARE(PreferenceChecks::ToKbps(text, unitRow), kbps);
    }

    // The check judges the value that ToKbps hands the daemon, with the same unit factors: what
    // passes converts to a limit from 0, held in 64 bits without clamping.
    void bandwidthLimitIsCheckedAsConverted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unitRow");
        QTest::addColumn<int>("problem");
        using N = PreferenceChecks::NumberProblem;
        QTest::newRow("fits") << "1.5" << 1 << int(N::None);
        // A double can't hold this number: the nearest one is 9223372036854775808, one past the
        // limit. Going by the double alone would judge the wrong number.
        QTest::newRow("largest whole Kbps") << "9223372036854775807" << 0 << int(N::None);
        QTest::newRow("same number in Mbps") << "9223372036854775807" << 1 << int(N::TooLarge);
        // 1e13 times 1000000 is 1e19, above the 64-bit maximum of about 9.22e18.
        QTest::newRow("beyond 64 bits once in Gbps") << "1e13" << 2 << int(N::TooLarge);
        QTest::newRow("negative") << "-2" << 0 << int(N::Negative);
        QTest::newRow("negative fraction") << "-0.4" << 1 << int(N::Negative);
        QTest::newRow("letters") << "abc" << 0 << int(N::NotNumeric);
        // ToKbps gives 0 for unit row -1, so even 1e300 can't overflow here.
        QTest::newRow("no unit selected: nothing is limited") << "1e300" << -1 << int(N::None);
    }
    void bandwidthLimitIsCheckedAsConverted()
    {
        QFETCH(QString, text);
        QFETCH(int, unitRow);
        QFETCH(int, problem);
        const auto found = PreferenceChecks::CheckLimit(text, unitRow);
        QCOMPARE(int(found), problem);
        if (found == PreferenceChecks::NumberProblem::None) {
            const qint64 kbps = PreferenceChecks::ToKbps(text, unitRow);
            QVERIFY(kbps >= 0);
        }
    }

    void numericTest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("10") << "10" << true;
        QTest::newRow("1.5") << "1.5" << true;
        QTest::newRow("150") << "150" << true;
        QTest::newRow("negative") << "-2" << true;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("number and unit") << "10MB" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("decimal comma") << "1,5" << false;
    }
    void numericTest()
    {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QCOMPARE(PreferenceChecks::IsNumeric(text), numeric);
    }

    void listenAddressIsCheckedWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Problem>("problem");
        QTest::newRow("empty is accepted") << "" << Problem::None;
        QTest::newRow("loopback") << "127.0.0.1" << Problem::None;
        QTest::newRow("any") << "0.0.0.0" << Problem::None;
        QTest::newRow("top octets") << "255.255.255.255" << Problem::None;
        QTest::newRow("five parts") << "1.2.3.4.5" << Problem::NotIPv4;
        QTest::newRow("words around it") << "x 1.2.3.4 y" << Problem::NotIPv4;
        QTest::newRow("two parts") << "127.1" << Problem::NotIPv4;
        QTest::newRow("hexadecimal part") << "0x7f.0.0.1" << Problem::NotIPv4;
        QTest::newRow("leading zero") << "010.0.0.1" << Problem::NotIPv4;
        QTest::newRow("octet 256") << "1.2.3.256" << Problem::NotIPv4;
        QTest::newRow("trailing dot") << "1.2.3.4." << Problem::NotIPv4;
        QTest::newRow("with a port") << "127.0.0.1:8384" << Problem::NotIPv4;
        QTest::newRow("blank after") << "127.0.0.1 " << Problem::NotIPv4;
        QTest::newRow("sign") << "+1.2.3.4" << Problem::NotIPv4;
        // A leading bracket decides which problem is reported: without it the text counts as a
        // failed IPv4 address, even when it is valid IPv6.
        QTest::newRow("IPv6 without brackets") << "::1" << Problem::NotIPv4;
        QTest::newRow("host name") << "localhost" << Problem::NotIPv4;
        QTest::newRow("bracketed loopback") << "[::1]" << Problem::None;
        QTest::newRow("bracketed full form") << "[2001:db8:0:0:0:0:2:1]" << Problem::None;
        QTest::newRow("bracketed with a port") << "[::1]:8384" << Problem::NotIPv6;
        QTest::newRow("bracketed words") << "[not :: an address]" << Problem::NotIPv6;
        QTest::newRow("bracketed IPv4") << "[127.0.0.1]" << Problem::NotIPv6;
        QTest::newRow("empty brackets") << "[]" << Problem::NotIPv6;
        QTest::newRow("unclosed bracket") << "[::1" << Problem::NotIPv6;
    }
    void listenAddressIsCheckedWhole()
    {
        QFETCH(QString, text);
        QFETCH(Problem, problem);
        QCOMPARE(PreferenceChecks::CheckListenAddress(text), problem);
    }

    void listenPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("8384") << "8384" << true;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("65536") << "65536" << false;
        QTest::newRow("80.5") << "80.5" << false;
        QTest::newRow("word") << "http" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("negative") << "-80" << false;
        // A parser that skips blanks or takes a plus sign would read 80 from this row and the
        // next.
        QTest::newRow("blank before") << " 80" << false;
        QTest::newRow("sign") << "+80" << false;
    }
    void listenPort()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(PreferenceChecks::IsListenPort(text), valid);
    }
};

QTEST_GUILESS_MAIN(TestPreferenceChecks)
#include "tst_preferencechecks.moc"
