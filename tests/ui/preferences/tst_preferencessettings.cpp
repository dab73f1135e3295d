/*
 * Exercises the data behind the preferences window as plain calls on structs. Load turns a
 * Configuration into two things: baselines, which keep the daemon's own values, and fields, which
 * hold what a user would see. The tests then edit the fields as typing would, ask
 * CheckFieldChanges whether anything differs, and have PreferencesCommit::Plan work out what to
 * write or throw Refused. Load has to come first, because both later calls measure the fields
 * against the baselines it filled.
 */
#include "config/client/Configuration.h"
#include "config/records/Gui.h"
#include "config/records/Options.h"
#include "support/TestHome.h"
#include "ui/preferences/PreferencesCommit.h"
#include "ui/preferences/PreferencesSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using namespace tavrin;

using FieldEdit = std::function<void(PreferencesFields&)>;
// Lets a table row carry its own edit as a function, so one test body serves many kinds of change.
Q_DECLARE_METATYPE(FieldEdit)

namespace {

// A client holding these options and listener settings, as a parsed answer leaves them.
std::unique_ptr<Configuration> ClientWith(const QJsonObject& options, const QString& guiAddress = QStringLiteral("127.0.0.1:8384"))
{
    auto config = std::make_unique<Configuration>();
    config->options = std::make_shared<Options>(options);
    config->gui = std::make_shared<Gui>(QJsonObject{{"address", guiAddress}, {"apiKey", "k"}});
    return config;
}

// Two values look different once shown: 1500 Kbps appears rounded as 2 Mbps, and "~" appears as
// the full home path. Several tests count on shown and stored values differing, so a change here
// means going through their expected values.
QJsonObject SomeOptions()
{
    return QJsonObject{{"maxRecvKbps", 1500},
                       {"maxSendKbps", 2000},
                       {"limitBandwidthInLan", true},
                       {"restartOnWakeup", false},
                       {"minHomeDiskFree", QJsonObject{{"value", 10}, {"unit", "%"}}},
                       {"defaultFolderPath", "~"},
                       {"relaysEnabled", true},
                       {"listenAddresses", QJsonArray{"default"}},
                       {"globalAnnounceServers", QJsonArray{"default"}}};
}

} // namespace

// Loading, the change check and the commit's computation, without a window or a daemon.
class TestPreferencesSettings : public QObject {
    Q_OBJECT

    TestHome mHome;

private slots:
    void listenAddressSplit_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::newRow("IPv4") << "127.0.0.1:8384" << "127.0.0.1" << "8384";
        QTest::newRow("IPv6") << "[::1]:8384" << "[::1]" << "8384";
        // The host has colons of its own and even contains ":80", so the split must fall after the
        // closing bracket and not at the first match.
        QTest::newRow("IPv6 port 80") << "[::80]:80" << "[::80]" << "80";
        QTest::newRow("no port") << "127.0.0.1" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        // The ip part takes only numeric addresses, so a host name gives an empty one while its
        // port is kept.
        QTest::newRow("host name") << "localhost:8384" << "" << "8384";
        // A port outside 1 to 65535, or one that is not a number, comes back empty without costing
        // the address.
        QTest::newRow("port 0") << "127.0.0.1:0" << "127.0.0.1" << "";
        QTest::newRow("port too large") << "127.0.0.1:70000" << "127.0.0.1" << "";
        QTest::newRow("port a word") << "127.0.0.1:abc" << "127.0.0.1" << "";
        QTest::newRow("IPv6 without port") << "[::1]" << "" << "";
        QTest::newRow("all interfaces") << ":8384" << "" << "8384";
    }

    void listenAddressSplit()
    {
        QFETCH(QString, address);
        const QVariantMap split = PreferencesSettings::ListenAddressSplit(address);
        // QVariantMap sorts its keys, so this order is stable; both keys must be present even when
        // their values are empty.
        QCOMPARE(split.keys(), (QStringList{"ip", "port"}));
        QTEST(split.value("ip").toString(), "ip");
        QTEST(split.value("port").toString(), "port");
    }

    void bandwidthShownByItsSize_data()
    {
        QTest::addColumn<qint64>("kbps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::newRow("999") << qint64(999) << "999" << 0;
        QTest::newRow("1000") << qint64(1000) << "1" << 1;
        // 1500 / 1000 is 1.5, shown as 2. The shown text is therefore no source for the real rate:
        // reading it back would give 2000.
        QTest::newRow("1500 rounds half up") << qint64(1500) << "2" << 1;
        // The unit is chosen from the unrounded rate: 999999 is below 1000000 and stays in Mbps,
        // where 999.999 rounds to 1000.
        QTest::newRow("999999") << qint64(999999) << "1000" << 1;
        QTest::newRow("1000000") << qint64(1000000) << "1" << 2;
        QTest::newRow("0") << qint64(0) << "0" << 0;
        QTest::newRow("negative") << qint64(-5) << "-5" << 0;
    }

    void bandwidthShownByItsSize()
    {
        QFETCH(qint64, kbps);
        QString text;
        // No expected row is -1, so an output left unset would show up as a failure.
        int row = -1;
        PreferencesSettings::ShowBandwidth(kbps, &text, &row);
        QTEST(text, "text");
        QTEST(row, "row");
    }

    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("decimal") << "10.5" << 10.5;
        QTest::newRow("stops at a letter") << "10.4GB" << 10.4;
        // Zero stands for "no number" as well, so a caller can't tell "abc" from "0" by the
        // result.
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("second point ends it") << "1.2.3" << 1.2;
    }

    void leadingNumber()
    {
        QFETCH(QString, text);
        QTEST(PreferencesSettings::LeadingNumber(text), "value");
    }

    void loadingKeepsTheDaemonsValuesAsBaselines()
    {
        const auto config = ClientWith(SomeOptions(), QStringLiteral("localhost:8384"));
        config->options->minHomeDiskFree = MinDiskFree(QStringLiteral("KB"), 5);
        PreferencesBaselines baselines;
        PreferencesFields fields;
        QVERIFY(PreferencesSettings::Load(*config, QString(), baselines, fields));
        // The baseline keeps the exact 1500 while the field gets the rounded 2 in the Mbps row;
        // the next pair does the same for "~" and the home path.
        QCOMPARE(baselines.maxRecvKbps, qint64(1500));
        QCOMPARE(fields.maxDownloadText, QStringLiteral("2"));
        QCOMPARE(fields.maxDownloadRow, 1);
        QCOMPARE(baselines.defaultFolderPath, QStringLiteral("~"));
        QCOMPARE(fields.defaultPath, QDir::toNativeSeparators(QDir::homePath()));
        QCOMPARE(baselines.minDiskSpace, 5.0);
        QCOMPARE(baselines.minDiskSpaceUnit, QStringLiteral("KB"));
        // localhost is no numeric address, so the baseline is empty, as the split above gives it,
        // while the port still comes through.
        QCOMPARE(baselines.listenAddress, QString());
        QCOMPARE(baselines.listenPort, qint64(8384));
        QCOMPARE(fields.listenPort, QStringLiteral("8384"));
        QCOMPARE(fields.relayServers, QStringList{"default"});
        // This device's ID unknown: no name.
        QCOMPARE(baselines.deviceName, QString());

        // A path that merely starts with "~" is shown as it is.
        config->options->defaultFolderPath = QStringLiteral("~/Sync");
        QVERIFY(PreferencesSettings::Load(*config, QString(), baselines, fields));
        QCOMPARE(fields.defaultPath, QStringLiteral("~/Sync"));

        Configuration empty;
        // Without options and gui there is nothing to load. Only the return value says so, and a
        // caller has to look at it before using the outputs.
        QVERIFY(!PreferencesSettings::Load(empty, QString(), baselines, fields));
    }

    void changeCheck_data()
    {
        QTest::addColumn<FieldEdit>("edit");
        QTest::addColumn<bool>("changed");
        // The field says 2 Mbps, which would convert to 2000, yet an untouched text must not count
        // as a change from 1500.
        QTest::newRow("untouched, 1500 Kbps shown as 2 Mbps") << FieldEdit([](PreferencesFields&) {}) << false;
        QTest::newRow("name in other letter case") << FieldEdit([](PreferencesFields& f) { f.deviceName = "LAPTOP"; }) << false;
        QTest::newRow("name") << FieldEdit([](PreferencesFields& f) { f.deviceName = "desk"; }) << true;
        QTest::newRow("restart on wake") << FieldEdit([](PreferencesFields& f) { f.restartOnWakeup = true; }) << true;
        // 10.4 is compared as typed, not as a whole number, so it differs from 10.
        QTest::newRow("10.4 against 10") << FieldEdit([](PreferencesFields& f) { f.minDiskSpaceText = "10.4"; }) << true;
        QTest::newRow("unit") << FieldEdit([](PreferencesFields& f) { f.minDiskSpaceUnit = "GB"; }) << true;
        QTest::newRow("home path stays ~") << FieldEdit([](PreferencesFields& f) {
            f.defaultPath = QDir::toNativeSeparators(QDir::homePath());
        }) << false;
        QTest::newRow("other path") << FieldEdit([](PreferencesFields& f) { f.defaultPath = "/tmp"; }) << true;
        QTest::newRow("LAN limit") << FieldEdit([](PreferencesFields& f) { f.limitBandwidthInLan = false; }) << true;
        // Text, unit row and converted rate are separate fields, so the edit sets all three. The
        // text differs from the shown 2, but 1500 in row 0 is the rate the daemon already has, so
        // nothing changed.
        QTest::newRow("download edited, same Kbps") << FieldEdit([](PreferencesFields& f) {
            f.maxDownloadText = "1500";
            f.maxDownloadRow = 0;
            f.maxRecvKbps = 1500;
        }) << false;
        QTest::newRow("download edited") << FieldEdit([](PreferencesFields& f) {
            f.maxDownloadText = "3";
            f.maxRecvKbps = 3000;
        }) << true;
        QTest::newRow("upload edited") << FieldEdit([](PreferencesFields& f) {
            f.maxUploadText = "5";
            f.maxSendKbps = 5000;
        }) << true;
        QTest::newRow("relays") << FieldEdit([](PreferencesFields& f) { f.relaysEnabled = false; }) << true;
        // Ports are compared as numbers: 08384 and 8384 are both 8384.
        QTest::newRow("port with a leading zero") << FieldEdit([](PreferencesFields& f) { f.listenPort = "08384"; }) << false;
        QTest::newRow("port") << FieldEdit([](PreferencesFields& f) { f.listenPort = "9000"; }) << true;
        QTest::newRow("port not a number") << FieldEdit([](PreferencesFields& f) { f.listenPort = "x"; }) << true;
        QTest::newRow("host") << FieldEdit([](PreferencesFields& f) { f.listenAddress = "10.0.0.1"; }) << true;
        QTest::newRow("TLS") << FieldEdit([](PreferencesFields& f) { f.useTLS = true; }) << true;
        QTest::newRow("debugging") << FieldEdit([](PreferencesFields& f) { f.debugging = true; }) << true;
    }

    void changeCheck()
    {
        QFETCH(FieldEdit, edit);
        const auto config = ClientWith(SomeOptions());
        PreferencesBaselines baselines;
        PreferencesFields fields;
        QVERIFY(PreferencesSettings::Load(*config, QString(), baselines, fields));
        // The empty ID passed to Load leaves the name empty, so both sides get the same name here.
        // The row with LAPTOP shows that letter case is ignored against it.
        baselines.deviceName = fields.deviceName = QStringLiteral("laptop");
        edit(fields);
        QTEST(PreferencesSettings::CheckFieldChanges(baselines, fields, false, false, false), "changed");
        // A server list or an ignored list changed counts whatever the fields hold.
        QVERIFY(PreferencesSettings::CheckFieldChanges(baselines, fields, true, false, false));
        QVERIFY(PreferencesSettings::CheckFieldChanges(baselines, fields, false, true, false));
        QVERIFY(PreferencesSettings::CheckFieldChanges(baselines, fields, false, false, true));
    }

    void unitMatchingNoRowIsKept()
    {
        const auto config = ClientWith(SomeOptions());
        config->options->minHomeDiskFree = MinDiskFree(QStringLiteral("PB"), 2);
        PreferencesBaselines baselines;
        PreferencesFields fields;
        QVERIFY(PreferencesSettings::Load(*config, QString(), baselines, fields));
        fields.minDiskSpaceUnit.clear(); // the popup found no row for "PB"
        // An empty unit means that nothing was selected, not that the user chose a new one.
        QVERIFY(!PreferencesSettings::CheckFieldChanges(baselines, fields, false, false, false));
        // Plan is then given a real edit elsewhere, and it must keep the daemon's "PB" instead of
        // writing the empty unit along with that edit.
        fields.restartOnWakeup = true;
        const PreferencesCommit plan = PreferencesCommit::Plan(*config, baselines, fields, false, {}, {});
        QCOMPARE(plan.minDiskUnit, QStringLiteral("PB"));
    }

    void planWritesOnlyWhatWasEdited()
    {
        const auto config = ClientWith(SomeOptions(), QStringLiteral("localhost:8384"));
        PreferencesBaselines baselines;
        PreferencesFields fields;
        QVERIFY(PreferencesSettings::Load(*config, QString(), baselines, fields));
        fields.restartOnWakeup = true;
        fields.minDiskSpaceText = QStringLiteral("10.5");
        fields.relayServers << QStringLiteral("tcp://r:22067");

        PreferencesCommit plan = PreferencesCommit::Plan(*config, baselines, fields, false, {}, {});
        // An unset optional tells the commit to leave the daemon's value alone. The relay list was
        // edited above, but without the mark (the false argument) listenAddresses stays unset too.
        QVERIFY(!plan.guiAddress);
        QVERIFY(!plan.deviceName);
        QVERIFY(!plan.maxRecvKbps);
        QVERIFY(!plan.maxSendKbps);
        QVERIFY(!plan.listenAddresses);
        QCOMPARE(plan.minDiskValue, qint64(11));
        QCOMPARE(plan.defaultFolderPath, QStringLiteral("~"));

        // The server lists only with the dialogs' mark, both of them.
        plan = PreferencesCommit::Plan(*config, baselines, fields, true, {}, {});
        // value_or turns an unset list into an empty one, so a missing value fails the comparison
        // instead of being read.
        QCOMPARE(plan.listenAddresses.value_or(QStringList()), (QStringList{"default", "tcp://r:22067"}));
        QCOMPARE(plan.globalAnnounceServers.value_or(QStringList()), QStringList{"default"});

        // A new port keeps the host name the field could not show.
        fields.listenPort = QStringLiteral("9000");
        plan = PreferencesCommit::Plan(*config, baselines, fields, false, {}, {});
        QCOMPARE(plan.guiAddress.value_or(QString()), QStringLiteral("localhost:9000"));
        QVERIFY(plan.portChanged);
        // The port is back at the daemon's own, so only the address differs and portChanged must
        // be false: it reports the port, not the whole listener.
        fields.listenPort = QStringLiteral("8384");
        fields.listenAddress = QStringLiteral("[::1]");
        plan = PreferencesCommit::Plan(*config, baselines, fields, false, {}, {});
        QCOMPARE(plan.guiAddress.value_or(QString()), QStringLiteral("[::1]:8384"));
        QVERIFY(!plan.portChanged);
    }

    void planRefusesWhatCannotBeSaved_data()
    {
        QTest::addColumn<QString>("guiAddress");
        QTest::addColumn<FieldEdit>("edit");
        // A host name is refused when typed, although one the daemon already has is kept when only
        // the port changes.
        QTest::newRow("host name typed") << "127.0.0.1:8384" << FieldEdit([](PreferencesFields& f) { f.listenAddress = "localhost"; });
        QTest::newRow("five parts") << "127.0.0.1:8384" << FieldEdit([](PreferencesFields& f) { f.listenAddress = "1.2.3.4.5"; });
        QTest::newRow("port 0") << "127.0.0.1:8384" << FieldEdit([](PreferencesFields& f) { f.listenPort = "0"; });
        QTest::newRow("port empty") << "127.0.0.1:8384" << FieldEdit([](PreferencesFields& f) { f.listenPort = ""; });
        // Changing the port means writing a whole address, and here neither the field nor the
        // daemon's ":8384" has a host to put in it.
        QTest::newRow("no host anywhere") << ":8384" << FieldEdit([](PreferencesFields& f) { f.listenPort = "9000"; });
        QTest::newRow("host emptied, daemon had none") << ":8384" << FieldEdit([](PreferencesFields& f) {
            f.listenAddress = "";
            f.listenPort = "8385";
        });
        QTest::newRow("free space beyond 64 bits") << "127.0.0.1:8384" << FieldEdit([](PreferencesFields& f) {
            f.minDiskSpaceText = "1e30";
        });
    }

    void planRefusesWhatCannotBeSaved()
    {
        QFETCH(QString, guiAddress);
        QFETCH(FieldEdit, edit);
        const auto config = ClientWith(SomeOptions(), guiAddress);
        PreferencesBaselines baselines;
        PreferencesFields fields;
        QVERIFY(PreferencesSettings::Load(*config, QString(), baselines, fields));
        edit(fields);
        QVERIFY_THROWS_EXCEPTION(PreferencesCommit::Refused, PreferencesCommit::Plan(*config, baselines, fields, false, {}, {}));
        // Nothing was written.
        QCOMPARE(config->gui->address, guiAddress);
        QCOMPARE(config->options->minHomeDiskFree->value, qint64(10));
    }

    void planNeedsTheDaemonsSettings()
    {
        // The mark for the lists is set here, and Plan must still refuse: with no settings read,
        // default fields would overwrite the daemon's.
        Configuration empty;
        QVERIFY_THROWS_EXCEPTION(PreferencesCommit::Refused,
                                 PreferencesCommit::Plan(empty, PreferencesBaselines(), PreferencesFields(), true, {}, {}));
    }
};

QTEST_MAIN(TestPreferencesSettings)
#include "tst_preferencessettings.moc"
