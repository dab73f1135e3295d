/*
 * Checks how the Options record turns a JSON object into typed settings and back, and how it
 * prints them. Input runs from literals or the daemon-config fixture through the Options
 * constructor, where defaults, the legacy relayServers key and kind checks apply, and comes out
 * through GetDict or GetText. Two of the tests are driven by tables, with a _data slot supplying
 * the rows. The numbers 46 (modelled keys) and 48 (dump lines without list entries) recur in the
 * checks and must change together when a setting is added or removed.
 */
#include "common/NilObjectException.h"
#include "common/TypeMismatchException.h"
#include "config/records/Options.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using tavrin::Options;

namespace {

// Test JSON is written with single quotes, which keeps the literals readable.
QJsonObject Parse(QByteArray text)
{
    // Each single quote is replaced, so a test literal cannot contain an apostrophe inside a
    // value. The parameter is a copy, which leaves the caller's text unchanged.
    text.replace('\'', '"');
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
    // Without this check a typo would read as an empty object, and a test could pass or fail on
    // defaults instead of on its own input.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON");
    return object;
}

QJsonObject FixtureOptions()
{
    QFile file(QStringLiteral(TAVRIN_TEST_DATA_DIR "/records/daemon-config.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return QJsonDocument::fromJson(file.readAll()).object().value("options").toObject();
}

// The 46 modelled keys, in the same sequence as the expected text dump further down. The test that
// uses this list checks presence only, because QJsonObject keeps its keys sorted and not in
// insertion order.
const QStringList kKeyOrder{
    "listenAddresses", "globalAnnounceServers", "globalAnnounceEnabled", "localAnnounceEnabled",
    "localAnnouncePort", "localAnnounceMCAddr", "maxSendKbps", "maxRecvKbps", "reconnectionIntervalS",
    "relaysEnabled", "relayReconnectIntervalM", "startBrowser", "natEnabled", "natLeaseMinutes",
    "natRenewalMinutes", "natTimeoutSeconds", "urAccepted", "urUniqueId", "urURL", "urPostInsecurely",
    "urInitialDelayS", "restartOnWakeup", "autoUpgradeIntervalH", "upgradeToPreReleases", "keepTemporariesH",
    "cacheIgnoredFiles", "progressUpdateIntervalS", "limitBandwidthInLan", "minHomeDiskFree", "releasesURL",
    "alwaysLocalNets", "overwriteRemoteDeviceNamesOnConnect", "tempIndexMinBlocks", "unackedNotificationIDs",
    "trafficClass", "weakHashSelectionMethod", "stunServers", "stunKeepaliveSeconds", "defaultKCPEnabled",
    "kcpNoDelay", "kcpUpdateIntervalMs", "kcpFastResend", "kcpCongestionControl", "kcpSendWindowSize",
    "kcpReceiveWindowSize", "defaultFolderPath"};

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    void emptyObjectGivesEveryDefault()
    {
        const Options options{QJsonObject()};
        const QJsonObject written = options.GetDict();
        // Together with the loop below, the size pins the exact key set: all 46 names are present,
        // so there is no room for an extra one.
        QCOMPARE(written.size(), 46);
        for (const QString& key : kKeyOrder)
            QVERIFY2(written.contains(key), qPrintable(key));

        QCOMPARE(options.listenAddresses, QStringList{Options::DefaultRelayAddress()});
        // Expects a host, port 443 and an id of eight dash-separated groups of seven characters,
        // which is 56 characters plus 7 dashes. The host part may hold neither a slash nor a
        // colon.
        static const QRegularExpression relay(
            QStringLiteral("^relay://[^/:]+:443/\\?id=([A-Z0-9]{7}-){7}[A-Z0-9]{7}$"));
        QVERIFY(relay.match(options.listenAddresses.first()).hasMatch());
        QCOMPARE(options.globalAnnounceServers.size(), 1);
        // The default announce server is a bare name, with no scheme or path.
        QVERIFY(!options.globalAnnounceServers.first().contains(QLatin1Char('/')));
        QCOMPARE(options.stunServers, QStringList{"default"});
        QVERIFY(options.alwaysLocalNets.isEmpty());
        QVERIFY(options.unackedNotificationIDs.isEmpty());
        QCOMPARE(written.value("minHomeDiskFree").toObject(), Parse("{'unit': '%', 'value': 1}"));
        QVERIFY(options.urURL.startsWith('"') && options.urURL.endsWith('"'));
        QVERIFY(options.urURL.contains("/morvane/newdata"));
        QVERIFY(options.releasesURL.startsWith("https://") && options.releasesURL.endsWith("/morvane/meta.json"));

        // Holds the 38 plain settings with fixed defaults. The other eight, namely five lists, the
        // disk threshold and two URLs, are checked above.
        const QJsonObject scalars = Parse("{ "
            "'globalAnnounceEnabled': true, 'localAnnounceEnabled': true, 'localAnnouncePort': 21027, "
            "'localAnnounceMCAddr': '', 'maxSendKbps': 0, 'maxRecvKbps': 0, 'reconnectionIntervalS': 60, "
            "'relaysEnabled': true, 'relayReconnectIntervalM': 10, 'startBrowser': false, 'natEnabled': true, "
            "'natLeaseMinutes': 60, 'natRenewalMinutes': 30, 'natTimeoutSeconds': 10, 'urAccepted': -1, "
            "'urUniqueId': '', 'urPostInsecurely': false, 'urInitialDelayS': 1800, 'restartOnWakeup': true, "
            "'autoUpgradeIntervalH': 12, 'upgradeToPreReleases': false, 'keepTemporariesH': 24, "
            "'cacheIgnoredFiles': false, 'progressUpdateIntervalS': 5, 'limitBandwidthInLan': false, "
            "'overwriteRemoteDeviceNamesOnConnect': false, 'tempIndexMinBlocks': 10, 'trafficClass': 0, "
            "'weakHashSelectionMethod': 'auto', 'stunKeepaliveSeconds': 24, 'defaultKCPEnabled': false, "
            "'kcpNoDelay': false, 'kcpUpdateIntervalMs': 25, 'kcpFastResend': false, 'kcpCongestionControl': true, "
            "'kcpSendWindowSize': 128, 'kcpReceiveWindowSize': 128, 'defaultFolderPath': '~'}");
        // QJsonValue equality also compares kinds, so false does not match 0, and a missing key
        // does not match an empty string.
        for (auto it = scalars.constBegin(); it != scalars.constEnd(); ++it)
            QVERIFY2(written.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    void daemonOptionsRoundTrip()
    {
        const QJsonObject original = FixtureOptions();
        QCOMPARE(original.size(), 46 + 4); // four the record does not model
        const Options options(original);
        // Equality also covers the four unmodelled keys, so the record has to carry them along
        // unchanged.
        QCOMPARE(options.GetDict(), original);
        // Reading the record's own output must change nothing either, and the next line shows that
        // repeated GetDict calls agree.
        QCOMPARE(Options(options.GetDict()).GetDict(), original);
        QCOMPARE(options.GetDict(), options.GetDict());
    }

    // Qt Test pairs this slot with listenAddressRules by the _data suffix and runs that test once
    // per row. Column names and types must match its QFETCH lines.
    void listenAddressRules_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty list wins over legacy key") << QByteArray("{'listenAddresses': [], 'relayServers': ['relay://a']}") << QStringList();
        QTest::newRow("legacy relay servers folded in") << QByteArray("{'relayServers': ['relay://a', 'relay://b']}") << QStringList{"relay://a", "relay://b"};
        QTest::newRow("own list kept in order") << QByteArray("{'listenAddresses': ['tcp4 x', 'default']}") << QStringList{"tcp4 x", "default"};
    }

    void listenAddressRules()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        const Options options(Parse(input));
        QCOMPARE(options.listenAddresses, expected);
        const QJsonObject written = options.GetDict();
        QCOMPARE(written.value("listenAddresses").toArray(), QJsonArray::fromStringList(expected));
        // The legacy key is consumed on reading. Writing it back would leave the same addresses
        // under two names.
        QVERIFY(!written.contains("relayServers"));
    }

    void listsAndThresholdRules()
    {
        // An empty list stays empty and does not turn into the default entry, which applies only
        // when the key is absent. A null list also reads as empty.
        QCOMPARE(Options(Parse("{'stunServers': []}")).stunServers, QStringList());
        QCOMPARE(Options(Parse("{'unackedNotificationIDs': null}")).unackedNotificationIDs, QStringList());
        // Returns copies of unit and value as one pair, because the record they come from ends
        // with this call.
        const auto threshold = [](const QByteArray& json) {
            const Options options(Parse(json));
            return QPair<QString, qint64>(options.minHomeDiskFree->unit, options.minHomeDiskFree->value);
        };
        // Each half of the threshold has its own default: {} gives % and 1, while a lone unit GB
        // keeps value 1. The extra parentheses stop the macro from splitting its arguments at the
        // comma in the template list.
        QCOMPARE(threshold("{'minHomeDiskFree': {}}"), (QPair<QString, qint64>("%", 1)));
        QCOMPARE(threshold("{'minHomeDiskFree': {'unit': 'GB'}}"), (QPair<QString, qint64>("GB", 1)));
        QCOMPARE(threshold("{'minHomeDiskFree': {'value': 5, 'other': 1}}"), (QPair<QString, qint64>("%", 5)));
        const QJsonObject written = Options(Parse("{'unknown': 1, 'maxFolderConcurrency': 0, 'list': ['a'],"
                                                  " 'minHomeDiskFree': {'value': 5, 'other': 1}}")).GetDict();
        QCOMPARE(written.value("unknown"), QJsonValue(1));
        QCOMPARE(written.value("maxFolderConcurrency"), QJsonValue(0));
        QCOMPARE(written.value("list"), QJsonValue(QJsonArray{"a"}));
        // An unmodelled member inside the threshold survives as well, next to the filled-in unit.
        QCOMPARE(written.value("minHomeDiskFree").toObject(), (QJsonObject{{"unit", "%"}, {"value", 5}, {"other", 1}}));
        // The three extras are unknown, maxFolderConcurrency and list. The member other sits
        // inside minHomeDiskFree and does not count here.
        QCOMPARE(written.size(), 46 + 3);
    }

    // The failure column holds the exception's class name, so one test body can cover two
    // exception types.
    void wrongKindsFail_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failure");
        QTest::newRow("text for a number") << QByteArray("{'localAnnouncePort': '21027'}") << "TypeMismatchException";
        // 1.5 must be refused, not cut down to 1.
        QTest::newRow("fraction for a whole number") << QByteArray("{'maxSendKbps': 1.5}") << "TypeMismatchException";
        QTest::newRow("number for a list") << QByteArray("{'stunServers': 3}") << "TypeMismatchException";
        // One wrong element fails the whole list, even after a good one.
        QTest::newRow("number in a list") << QByteArray("{'alwaysLocalNets': ['a', 1]}") << "TypeMismatchException";
        QTest::newRow("legacy list of numbers") << QByteArray("{'relayServers': [1]}") << "TypeMismatchException";
        QTest::newRow("threshold a number") << QByteArray("{'minHomeDiskFree': 1}") << "TypeMismatchException";
        // Null is treated apart from a wrong kind here: the number 1 above is a type mismatch,
        // whereas a null threshold raises NilObjectException. A null list, by contrast, is
        // accepted.
        QTest::newRow("threshold null") << QByteArray("{'minHomeDiskFree': null}") << "NilObjectException";
    }

    void wrongKindsFail()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, failure);
        try {
            Options options(Parse(input));
            // Reached only when the constructor accepts the input. QFAIL records the failure and
            // leaves the test.
            QFAIL("no failure raised");
        } catch (const tavrin::RuntimeException& e) {
            // Catching the common base and comparing the name makes a wrong exception type show up
            // as a readable mismatch.
            QCOMPARE(e.ClassName(), failure);
        }
    }

    void textDumpOfDaemonOptions()
    {
        // Pins order and layout byte by byte. Plain settings use a colon, a space and a tab, with
        // booleans as True or False; lists put each entry on its own tabbed line, and an empty
        // list such as alwaysLocalNets leaves just its heading. The threshold spreads over three
        // lines. The fixture's four unmodelled keys do not appear, although GetDict keeps them.
        const QString expected = QStringLiteral(
            "listenAddresses:\n"
            "\tdefault\n"
            "\ttcp://0.0.0.0:22000\n"
            "globalAnnounceServers:\n"
            "\tdefault\n"
            "globalAnnounceEnabled: \tFalse\n"
            "localAnnounceEnabled: \tTrue\n"
            "localAnnouncePort: \t21027\n"
            "localAnnounceMCAddr: \t[ff12::8384]:21027\n"
            "maxSendKbps: \t500\n"
            "maxRecvKbps: \t1000\n"
            "reconnectionIntervalS: \t60\n"
            "relaysEnabled: \tFalse\n"
            "relayReconnectIntervalM: \t10\n"
            "startBrowser: \tFalse\n"
            "natEnabled: \tTrue\n"
            "natLeaseMinutes: \t60\n"
            "natRenewalMinutes: \t30\n"
            "natTimeoutSeconds: \t10\n"
            "urAccepted: \t3\n"
            "urUniqueId: \tu1\n"
            "urURL: \thttps://data.example/newdata\n"
            "urPostInsecurely: \tFalse\n"
            "urInitialDelayS: \t1800\n"
            "restartOnWakeup: \tTrue\n"
            "autoUpgradeIntervalH: \t12\n"
            "upgradeToPreReleases: \tFalse\n"
            "keepTemporariesH: \t24\n"
            "cacheIgnoredFiles: \tFalse\n"
            "progressUpdateIntervalS: \t5\n"
            "limitBandwidthInLan: \tTrue\n"
            "minHomeDiskFree: \n"
            "\tunit: %\n"
            "\tvalue: 2\n"
            "releasesURL: \thttps://upgrades.example/meta.json\n"
            "alwaysLocalNets:\n"
            "overwriteRemoteDeviceNamesOnConnect: \tFalse\n"
            "tempIndexMinBlocks: \t10\n"
            "unackedNotificationIDs:\n"
            "\tauthenticationUserAndPassword\n"
            "trafficClass: \t0\n"
            "weakHashSelectionMethod: \tauto\n"
            "stunServers:\n"
            "\tdefault\n"
            "stunKeepaliveSeconds: \t24\n"
            "defaultKCPEnabled: \tFalse\n"
            "kcpNoDelay: \tFalse\n"
            "kcpUpdateIntervalMs: \t25\n"
            "kcpFastResend: \tFalse\n"
            "kcpCongestionControl: \tTrue\n"
            "kcpSendWindowSize: \t128\n"
            "kcpReceiveWindowSize: \t128\n"
            "defaultFolderPath: \t~/Sync\n");
        QCOMPARE(Options(FixtureOptions()).GetText(), expected);
    }

    void textDumpOfDefaults()
    {
        const Options options{QJsonObject()};
        const QString text = options.GetText();
        QVERIFY(text.endsWith("defaultFolderPath: \t~\n"));
        const QStringList lines = text.split('\n');
        // 45 settings take one line each and the threshold takes three, which gives 48. The
        // default entries belong to listenAddresses, globalAnnounceServers and stunServers, so the
        // total is 52.
        QCOMPARE(lines.size(), 48 + 3 + 1); // three default list entries, then the empty rest after the last line end
        QCOMPARE(lines.at(0), QString("listenAddresses:"));
        QCOMPARE(lines.at(1), "\t" + Options::DefaultRelayAddress());
        QCOMPARE(lines.at(2), QString("globalAnnounceServers:"));
        // Index 4 follows from the single entry in each of the two lists before it; another
        // default entry would shift this and the later indexes.
        QCOMPARE(lines.at(4), QString("globalAnnounceEnabled: \tTrue"));
        QCOMPARE(lines.at(6), QString("localAnnouncePort: \t21027"));
        QCOMPARE(lines.at(7), QString("localAnnounceMCAddr: \t"));
        QVERIFY(text.contains("urAccepted: \t-1\n"));
        QVERIFY(text.contains("limitBandwidthInLan: \tFalse\nminHomeDiskFree: \n\tunit: %\n\tvalue: 1\nreleasesURL: \t"));
        QVERIFY(text.contains("alwaysLocalNets:\noverwriteRemoteDeviceNamesOnConnect: \tFalse\n"));
        QVERIFY(text.contains("stunServers:\n\tdefault\nstunKeepaliveSeconds: \t24\n"));
    }

    void textDumpOfEmptyListsAndLargeNumbers()
    {
        // Empties the three lists that have default entries and gives unackedNotificationIDs one
        // empty entry, so that no entries and one blank entry can be told apart.
        const Options options(Parse("{'listenAddresses': [], 'globalAnnounceServers': [], 'stunServers': [], "
            "'unackedNotificationIDs': [''], 'maxSendKbps': 1000000}"));
        const QString text = options.GetText();
        // Only the blank entry adds to the 48 fixed lines, so the dump has 49 line ends.
        QCOMPARE(text.count('\n'), 48 + 1);
        QVERIFY(text.startsWith("listenAddresses:\nglobalAnnounceServers:\nglobalAnnounceEnabled: \tTrue\n"));
        // The blank entry still gets its own line, holding nothing but the tab.
        QVERIFY(text.contains("unackedNotificationIDs:\n\t\ntrafficClass: \t0\n"));
        // Large numbers must appear in full digits; Qt's default formatting of a double would give
        // 1e+06.
        QVERIFY(text.contains("maxSendKbps: \t1000000\n"));
        // Writing and reading again must keep the emptied lists empty, without bringing their
        // defaults back.
        QCOMPARE(Options(options.GetDict()).GetText(), text);
    }
};

// Supplies a main function with a core application, so the tests need no display. The moc include
// below is required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
