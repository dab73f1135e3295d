/*
 * Pins down how a Device record is read from JSON, what it writes back and which input it refuses.
 * The tests feed an object to the constructor and compare GetDict() with the expected JSON, so
 * reading and writing are checked as a pair. GetVariantMap() is then held against GetDict(), and
 * GetText() against a literal dump. Input comes from short literals and from the device list of a
 * daemon configuration file.
 */
#include "common/NilObjectException.h"
#include "common/TypeMismatchException.h"
#include "config/records/Device.h"
#include "support/StrictVariant.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using tavrin::Device;

namespace {

// Text that does not parse gives an empty object without any complaint, and an empty object is
// valid input for Device. A typo in a literal therefore shows up as default values, not as a parse
// error.
QJsonObject Parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void emptyObjectAndIDNameRecordWriteAllTenKeys()
    {
        const QJsonObject expected = Parse("{\"deviceID\": \"\", \"name\": \"\", \"addresses\": [], \"compression\": \"\", "
                                          "\"certName\": \"\", \"introducer\": false, \"skipIntroductionRemovals\": false, "
                                          "\"introducedBy\": \"\", \"paused\": false, \"allowedNetworks\": []}");
        QCOMPARE(Device(QJsonObject()).GetDict(), expected);

        // The constructor taking an ID and a name must write the same keys as an empty object,
        // with only those two values changed.
        QJsonObject named = expected;
        named.insert("deviceID", "ABC");
        named.insert("name", "GlintWerk");
        const Device device(QStringLiteral("ABC"), QStringLiteral("GlintWerk"));
        QCOMPARE(device.GetDict(), named);
        QCOMPARE(device.GetDict().keys().size(), 10);
    }

    void daemonDevicesRoundTrip()
    {
        QFile file(QStringLiteral(TAVRIN_TEST_DATA_DIR "/records/daemon-config.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray devices = QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray();
        // With an empty list the loop below would pass without having checked a single device.
        QVERIFY(!devices.isEmpty());
        for (const QJsonValue& value : devices) {
            const Device device(value.toObject());
            QCOMPARE(device.GetDict(), value.toObject());
            // The second pass reads the record's own output, so a value written in a form that the
            // reader takes differently would show here.
            QCOMPARE(Device(device.GetDict()).GetDict(), value.toObject());
        }
    }

    // The observers' dictionary is made apart from the JSON form; it must stay that form's
    // conversion, types included.
    void dictionaryIsTheJsonFormConverted()
    {
        QFile file(QStringLiteral(TAVRIN_TEST_DATA_DIR "/records/daemon-config.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonArray devices = QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray();
        // Two edge cases join the file's devices: one where each value is a default, and one with
        // a non-ASCII name, a null list and Booleans set to true.
        devices.append(QJsonObject());
        devices.append(QJsonObject{{"deviceID", "A"}, {"name", QStringLiteral("Z\u00fcrich")},
                                   {"addresses", QJsonArray{"tcp://a:1", "dynamic"}}, {"allowedNetworks", QJsonValue()},
                                   {"introducer", true}, {"paused", true}});
        for (const QJsonValue& value : std::as_const(devices)) {
            const Device device(value.toObject());
            // Plain QVariant equality can treat numbers of different types as equal, so the
            // comparison is left to a helper that describes the first mismatch as text; empty text
            // means the maps agree.
            const QString difference =
                StrictVariant::Difference(device.GetDict().toVariantMap(), device.GetVariantMap());
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    void stateNeverReachesTheDaemonButUnmodelledMembersDo()
    {
        Device device(Parse(R"({"deviceID": "A", "maxSendKbps": 5, "remoteGUIPort": null, "pendingFolders": [{"id": "f"}]})"));
        QVERIFY(device.state.isEmpty());
        // The state is set after reading, so it could reach the output only if the writer put it
        // there.
        device.state = QStringLiteral("online");
        const QJsonObject written = device.GetDict();
        QVERIFY(!written.contains("state"));
        QCOMPARE(written.value("maxSendKbps"), QJsonValue(5));
        // The null has to come back as a member holding null. For an absent key value() would
        // return Undefined, which is not null.
        QVERIFY(written.contains("remoteGUIPort") && written.value("remoteGUIPort").isNull());
        QCOMPARE(written.value("pendingFolders"), QJsonValue(QJsonArray{QJsonObject{{"id", "f"}}}));
        QVERIFY(!device.GetText().contains("online"));
        QVERIFY(Device("A", "made here").GetDict().size() == 10);
        const QString difference = StrictVariant::Difference(written.toVariantMap(), device.GetVariantMap());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void wrongKindsFail_data()
    {
        // Each row spoils one member of an otherwise empty object, so nothing else can cause the
        // failure.
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("number for a text") << QByteArray(R"({"name": 3})");
        QTest::newRow("text for a Boolean") << QByteArray(R"({"introducer": "true"})");
        QTest::newRow("text for a list") << QByteArray(R"({"addresses": "dynamic"})");
        QTest::newRow("number inside a list") << QByteArray(R"({"addresses": ["dynamic", 5]})");
        QTest::newRow("object for a text") << QByteArray(R"({"certName": {}})");
    }

    void wrongKindsFail()
    {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException, Device(Parse(input)));
    }

    void nullListsReadAsEmpty()
    {
        const Device device(Parse(R"({"deviceID": "A", "addresses": null, "allowedNetworks": null})"));
        QVERIFY(device.addresses.isEmpty());
        // Null is not kept as null: it becomes an empty list on reading and is written as [].
        QCOMPARE(device.GetDict().value("allowedNetworks"), QJsonValue(QJsonArray()));
    }

    void textDump()
    {
        const Device device(Parse(R"({"deviceID": "ID1", "name": "laptop", "addresses": ["dynamic", "tcp4 h:1"],
            "introducer": true, "allowedNetworks": ["10.0.0.0/8"]})"));
        // A key is followed by a colon, a space and a tab, even when its text is empty. List
        // entries stand on tab-indented lines below their key, Booleans print as True or False,
        // and an empty line ends the dump.
        QCOMPARE(device.GetText(), QStringLiteral("deviceID: \tID1\n"
                                                  "name: \tlaptop\n"
                                                  "addresses: \n"
                                                  "\tdynamic\n"
                                                  "\ttcp4 h:1\n"
                                                  "compression: \t\n"
                                                  "certName: \t\n"
                                                  "introducer: \tTrue\n"
                                                  "skipIntroductionRemovals: \tFalse\n"
                                                  "introducedBy: \t\n"
                                                  "paused: \tFalse\n"
                                                  "allowedNetworks: \n"
                                                  "\t10.0.0.0/8\n"
                                                  "\n"));
        const QString bare = Device(QStringLiteral("X"), QString()).GetText();
        QVERIFY(bare.contains("addresses: \ncompression: \t\n"));
        QVERIFY(bare.endsWith("allowedNetworks: \n\n"));
    }
};

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
