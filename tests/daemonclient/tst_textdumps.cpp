/*
 * Checks the text and dictionary forms of the records for connection services, discovered devices
 * and daemon errors. Each table row pairs a callable, which builds one record and renders it, with
 * the lines expected from it; textForms() runs the callable and adds the line ends. No daemon is
 * involved.
 */
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "daemonclient/ConnectionService.h"
#include "daemonclient/Discovered.h"
#include "daemonclient/Discovery.h"
#include "daemonclient/Error.h"
#include "daemonclient/Errors.h"

#include <QtTest>

#include <functional>

using namespace tavrin;

// Lets the rendering callables be stored in a test data column.
Q_DECLARE_METATYPE(std::function<QString()>)

// The multi-line text forms of the daemon clients' records: fixed labels, tab indents and one
// line end after every line, the last included.
class TestTextDumps : public QObject {
    Q_OBJECT
private slots:
    void textForms_data()
    {
        QTest::addColumn<std::function<QString()>>("render");
        QTest::addColumn<QStringList>("lines");

        // Both address titles stay when their lists are empty, and the error line keeps the space
        // after its colon.
        QTest::newRow("service without addresses") << std::function<QString()>([] {
            ConnectionService service;
            service.connection = "tcp://0.0.0.0:22000";
            return service.GetText();
        }) << QStringList{"tcp://0.0.0.0:22000", "\terror: ", "\tlanAddresses:", "\twanAddresses:"};
        // Addresses sit one tab deeper than their title and keep the order of the list.
        QTest::newRow("service with addresses") << std::function<QString()>([] {
            ConnectionService service;
            service.connection = "quic://0.0.0.0:22000";
            service.error = "blocked";
            service.lanAddresses = {"10.0.0.2:22000", "10.0.0.3:22000"};
            service.wanAddresses = {"203.0.113.7:22000"};
            return service.GetText();
        }) << QStringList{"quic://0.0.0.0:22000", "\terror: blocked", "\tlanAddresses:", "\t\t10.0.0.2:22000",
                          "\t\t10.0.0.3:22000", "\twanAddresses:", "\t\t203.0.113.7:22000"};
        QTest::newRow("discovered device") << std::function<QString()>([] {
            Discovered device;
            device.deviceID = "DEVICE-A";
            device.addresses = {"tcp://10.0.0.5:22000"};
            return device.GetText();
        }) << QStringList{"DEVICE-A", "addresses:", "\taddress: tcp://10.0.0.5:22000"};
        QTest::newRow("empty discovery") << std::function<QString()>([] { return Discovery().GetText(); })
                                         << QStringList{"Discovery:"};
        // The level is left unset and prints as 0. The time is padded to two digits, so QTime(8,
        // 0, 1) reads 08:00:01.
        QTest::newRow("error") << std::function<QString()>([] {
            Error error;
            error.when = QDateTime(QDate(2026, 12, 13), QTime(8, 0, 1));
            error.message = "disk full";
            return error.GetText();
        }) << QStringList{"when: 2026-12-13 08:00:01", "level: 0", "message: disk full"};
        QTest::newRow("no new errors") << std::function<QString()>([] { return Errors().GetText(); })
                                       << QStringList{"Errors:"};
    }

    void textForms()
    {
        QFETCH(std::function<QString()>, render);
        QFETCH(QStringList, lines);
        // join() puts line ends only between the lines, so the last one is added by hand: a single
        // "Discovery:" becomes that text plus one CR().
        QCOMPARE(render(), lines.join(CR()) + CR());
    }

    void dictionaryForms()
    {
        ConnectionService service;
        service.lanAddresses = {"10.0.0.2:22000"};
        const QVariantMap dictionary = service.GetDictionary();
        QCOMPARE(dictionary.keys(), QStringList{QString()}); // keyed by the (empty) connection
        QCOMPARE(dictionary.value(QString()).toMap().value("lanAddresses").toStringList(),
                 QStringList{"10.0.0.2:22000"});

        Discovered device;
        device.deviceID = "DEVICE-B";
        QCOMPARE(device.GetDictionary().value("DEVICE-B").toMap().value("addresses").toStringList(), QStringList());

        // A default Error has no text form and throws, unlike a default Discovery or Errors, which
        // render their title line.
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Error().GetText());
    }
};

QTEST_GUILESS_MAIN(TestTextDumps)
#include "tst_textdumps.moc"
