/*
 * Checks how a shared constant gets its text. A getter looks up its key, "tavrin." and a name, in
 * the JSON table of the language asked for, then of that language without its region, then of
 * English, and last falls back to a built-in text, which may be empty. Several tests write tables
 * into mTables, point Localization at that folder and call getters. Localization keeps its
 * settings between calls, so init() and cleanup() reset it, and a table is written before the
 * SetTablesFolderForTests call that should make it count.
 */
#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "platform/DebugLog.h"

#include <QtTest>

#include <functional>

namespace {

// Ties a key to the function that must read it. A function pointer does not carry default
// arguments, so a call through getter has to pass the language, {} meaning the current one.
struct Constant {
    // The name as the key spells it. In three rows that differs from the getter, as with
    // kAddRelaySeverHelpLS and kAddRelayServerHelpLS; tables depend on the key's spelling, so the
    // two must not be evened out here.
    const char* name;
    QString (*getter)(const QString&);
};

// Every shared constant with the getter that reads it; the key is "tavrin." + name.
const Constant kConstants[] = {
        {"kAddDiscoverySeverHelpLS", &tavrin::kAddDiscoveryServerHelpLS},
        {"kAddLS", &tavrin::kAddLS},
        {"kAddRelaySeverHelpLS", &tavrin::kAddRelayServerHelpLS},
        {"kAdminPortalMenuLS", &tavrin::kAdminPortalMenuLS},
        {"kCancelLS", &tavrin::kCancelLS},
        {"kConfigurationDataInvalid", &tavrin::kConfigurationDataInvalid},
        {"kDebuggingHelpLS", &tavrin::kDebuggingHelpLS},
        {"kDefaultPathHelpLS", &tavrin::kDefaultPathHelpLS},
        {"kDeleteDeviceWarningText", &tavrin::kDeleteDeviceWarningText},
        {"kDeleteDiscoveryServerHelpLS", &tavrin::kDeleteDiscoveryServerHelpLS},
        {"kDeleteFolderButtonTipLS", &tavrin::kDeleteFolderButtonTipLS},
        {"kDeleteRelayServerHelpLS", &tavrin::kDeleteRelayServerHelpLS},
        {"kDeviceNameHelpLS", &tavrin::kDeviceNameHelpLS},
        {"kEmailDeviceBody", &tavrin::kEmailDeviceBody},
        {"kEmailDeviceSubject", &tavrin::kEmailDeviceSubject},
        {"kEnableRelaySeversHelpLS", &tavrin::kEnableRelayServersHelpLS},
        {"kFalseText", &tavrin::kFalseText},
        {"kFolderForDeviceHintTextLS", &tavrin::kFolderForDeviceHintTextLS},
        {"kFolderWindowTitleEditLS", &tavrin::kFolderWindowTitleEditLS},
        {"kIgnoredFilesList", &tavrin::kIgnoredFilesList},
        {"kLimitBandwidthOnLANHelpLS", &tavrin::kLimitBandwidthOnLANHelpLS},
        {"kListenAddressHelpLS", &tavrin::kListenAddressHelpLS},
        {"kListenPortHelpLS", &tavrin::kListenPortHelpLS},
        {"kMaxBandwidthFieldHelpLS", &tavrin::kMaxBandwidthFieldHelpLS},
        {"kMaxBandwidthPopupdHelpLS", &tavrin::kMaxBandwidthPopupdHelpLS},
        {"kMinDiskSpaceFieldHelpLS", &tavrin::kMinDiskSpaceFieldHelpLS},
        {"kMinDiskSpacePopupHelpLS", &tavrin::kMinDiskSpacePopupHelpLS},
        {"kNestedChildFolderWarningLS", &tavrin::kNestedChildFolderWarningLS},
        {"kNestedFolderWarningLS", &tavrin::kNestedFolderWarningLS},
        {"kNoDevicesLS", &tavrin::kNoDevicesLS},
        {"kNoFoldersLS", &tavrin::kNoFoldersLS},
        {"kNoGuiLS", &tavrin::kNoGuiLS},
        {"kNoIgnoredDevicesLS", &tavrin::kNoIgnoredDevicesLS},
        {"kNoIgnoredFoldersLS", &tavrin::kNoIgnoredFoldersLS},
        {"kNoOptionsLS", &tavrin::kNoOptionsLS},
        {"kOk", &tavrin::kOk},
        {"kRemoveFolderWarningText", &tavrin::kRemoveFolderWarningText},
        {"kRestartOnWakeHelpLS", &tavrin::kRestartOnWakeHelpLS},
        {"kSaveLS", &tavrin::kSaveLS},
        {"kShowFolderMsg", &tavrin::kShowFolderMsg},
        {"kTrueText", &tavrin::kTrueText},
        {"kUseTLSHelpLS", &tavrin::kUseTLSHelpLS},
        {"kValidDiscoveryAddressRequiredLS", &tavrin::kValidDiscoveryAddressRequiredLS},
        {"kValidRelayAddressRequiredLS", &tavrin::kValidRelayAddressRequiredLS},
};

// Writes the table of one language, replacing an older one. It has to return void because QVERIFY
// leaves a function with a plain return. The file closes on return, so a lookup after the call
// sees the whole table.
void WriteTable(const QString& folder, const QString& language, const QByteArray& json)
{
    QFile file(folder + QLatin1Char('/') + language + QLatin1String(".json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
}

} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private:
    QTemporaryDir mTables;

private slots:
    void init()
    {
        tavrin::Localization::ResetForTests();
        QVERIFY(mTables.isValid());
        // A table left by the test before would change the fallback: an en.json with kSaveLS, say,
        // would hide the built-in "Save".
        for (const QString& name : QDir(mTables.path()).entryList(QDir::Files))
            QFile::remove(mTables.filePath(name));
    }
    void cleanup()
    {
        tavrin::Localization::ResetForTests();
        // The sink set by brokenTableGivesDefaultsAndALogLine writes to a local list that is gone
        // by now.
        tavrin::platform::DebugLog::SetSinkForTests({});
    }

    void builtInTextsWithoutTables()
    {
        // The folder is empty, so each text below is the built-in one.
        tavrin::Localization::SetTablesFolderForTests(mTables.path());
        QCOMPARE(tavrin::kAddLS(), QStringLiteral("Add"));
        QCOMPARE(tavrin::kSaveLS(), QStringLiteral("Save"));
        QCOMPARE(tavrin::kTrueText(), QStringLiteral("True"));
        QCOMPARE(tavrin::kFalseText(), QStringLiteral("False"));
#ifdef Q_OS_MACOS
        QCOMPARE(tavrin::kShowFolderMsg(), QStringLiteral("Show In Finder"));
#else
        QCOMPARE(tavrin::kShowFolderMsg(), QStringLiteral("Show in File Manager"));
#endif
        QCOMPARE(tavrin::kEmailDeviceSubject(), QStringLiteral("tavrin Device ID"));
        QCOMPARE(tavrin::kAdminPortalMenuLS(), QString::fromUtf8("Open Web Portal\xE2\x80\xA6"));
        // Makes sure of one ellipsis character, U+2026 in three UTF-8 bytes, and not three dots.
        QCOMPARE(tavrin::kAdminPortalMenuLS().toUtf8().right(3), QByteArray("\xE2\x80\xA6"));
        // These constants have no built-in text and depend on a table for one.
        QCOMPARE(tavrin::kOk(), QString());
        QCOMPARE(tavrin::kCancelLS(), QString());
        QCOMPARE(tavrin::kDeviceNameHelpLS(), QString());
        QCOMPARE(tavrin::kNoFoldersLS(), QString());
        QVERIFY(tavrin::kIgnoredFilesList().endsWith(QStringLiteral("*Previews.lrdata root-pixels.db")));
    }

    void everyKeyIsTheConstantsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kConstants)); ++i)
            QTest::newRow(kConstants[i].name) << QString::fromLatin1(kConstants[i].name) << i;
    }
    void everyKeyIsTheConstantsName()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QJsonObject table;
        // Each key gets a text with its own name in it, so a getter that read another constant's
        // key would give itself away.
        for (const Constant& constant : kConstants)
            table.insert(QLatin1String("tavrin.") + QLatin1String(constant.name),
                         QLatin1String("text of ") + QLatin1String(constant.name));
        WriteTable(mTables.path(), QStringLiteral("fr"), QJsonDocument(table).toJson());
        tavrin::Localization::SetTablesFolderForTests(mTables.path());

        QCOMPARE(kConstants[index].getter(QStringLiteral("fr")), QStringLiteral("text of ") + name);
        // Without a language argument the current language is used.
        tavrin::Localization::SetLanguageForTests(QStringLiteral("fr"));
        QCOMPARE(kConstants[index].getter({}), QStringLiteral("text of ") + name);
    }

    void languageFallsBackToItsBaseThenEnglish()
    {
        // The second key is spelt like the getter, not like the key the getter reads, so it must
        // have no effect below.
        WriteTable(mTables.path(), QStringLiteral("de"),
                   R"({"tavrin.kSaveLS": "Sichern", "tavrin.kAddRelayServerHelpLS": "misspelt key"})");
        WriteTable(mTables.path(), QStringLiteral("de_CH"), R"({"tavrin.kAddLS": "Hinzufuegen"})");
        WriteTable(mTables.path(), QStringLiteral("en"), R"({"tavrin.kOk": "OK", "tavrin.kSaveLS": "Save it"})");
        tavrin::Localization::SetTablesFolderForTests(mTables.path());

        QCOMPARE(tavrin::kAddLS(QStringLiteral("de-CH")), QStringLiteral("Hinzufuegen"));
        // de_CH.json lacks this key, so de.json answers before en.json with its "Save it" can.
        QCOMPARE(tavrin::kSaveLS(QStringLiteral("de_CH")), QStringLiteral("Sichern"));
        QCOMPARE(tavrin::kOk(QStringLiteral("de_CH")), QStringLiteral("OK"));
        // Neither de.json nor en.json holds the key kAddRelaySeverHelpLS and there is no built-in
        // text, so the result is empty.
        QCOMPARE(tavrin::kAddRelayServerHelpLS(QStringLiteral("de")), QString());
        // No table exists for pt_BR or pt, so English answers; kTrueText is missing there too and
        // ends at the built-in text.
        QCOMPARE(tavrin::kSaveLS(QStringLiteral("pt_BR")), QStringLiteral("Save it"));
        QCOMPARE(tavrin::kTrueText(QStringLiteral("pt_BR")), QStringLiteral("True"));
    }

    void tableChangesAreSeenOnTheNextLookupAfterReset()
    {
        tavrin::Localization::SetTablesFolderForTests(mTables.path());
        QCOMPARE(tavrin::kSaveLS(QStringLiteral("it")), QStringLiteral("Save"));
        WriteTable(mTables.path(), QStringLiteral("it"), R"({"tavrin.kSaveLS": "Salva"})");
        // The lookup above found no Italian table. Setting the folder again, though it is the same
        // one, must make the next lookup read the new file.
        tavrin::Localization::SetTablesFolderForTests(mTables.path());
        QCOMPARE(tavrin::kSaveLS(QStringLiteral("it")), QStringLiteral("Salva"));
    }

    void brokenTableGivesDefaultsAndALogLine()
    {
        QStringList lines;
        tavrin::platform::DebugLog::SetSinkForTests([&lines](const QString& line) { lines << line; });
        // nl.json breaks off in the middle; sv.json is well-formed JSON with a number where a text
        // belongs.
        WriteTable(mTables.path(), QStringLiteral("nl"), "{\"tavrin.kSaveLS\": ");
        WriteTable(mTables.path(), QStringLiteral("sv"), R"({"tavrin.kSaveLS": 5, "tavrin.kAddLS": "Lägg till"})");
        tavrin::Localization::SetTablesFolderForTests(mTables.path());

        QCOMPARE(tavrin::kSaveLS(QStringLiteral("nl")), QStringLiteral("Save"));
        // Counted before sv is looked up, so this is the line for nl.json alone.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QStringLiteral("nl.json")));
        QCOMPARE(tavrin::kSaveLS(QStringLiteral("sv")), QStringLiteral("Save"));
        // One entry of the wrong type costs only itself; the rest of the table still counts.
        QCOMPARE(tavrin::kAddLS(QStringLiteral("sv")), QString::fromUtf8("Lägg till"));
    }

    void languageNeverLeavesTheTablesFolder()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        QDir(outside.path()).mkdir(QStringLiteral("tables"));
        const QString tables = outside.filePath(QStringLiteral("tables"));
        WriteTable(outside.path(), QStringLiteral("evil"), R"({"tavrin.kSaveLS": "from outside"})");
        tavrin::Localization::SetTablesFolderForTests(tables);
        // Joined to the tables folder, ../evil plus .json would name the file written above, so
        // the built-in text shows that it was not read.
        QCOMPARE(tavrin::kSaveLS(QStringLiteral("../evil")), QStringLiteral("Save"));
    }

    void shippedEnglishTableNamesTheButtons()
    {
        // No tables folder is set after the reset in init(), so the shipped tables answer.
        tavrin::Localization::SetLanguageForTests(QStringLiteral("en_GB"));
        QCOMPARE(tavrin::kOk(), QStringLiteral("OK"));
        QCOMPARE(tavrin::kCancelLS(), QStringLiteral("Cancel"));
        QCOMPARE(tavrin::kSaveLS(), QStringLiteral("Save"));
        // A language without a table of its own still gets the English captions.
        tavrin::Localization::SetLanguageForTests(QStringLiteral("ja_JP"));
        QCOMPARE(tavrin::kCancelLS(), QStringLiteral("Cancel"));
        // Every constant without a built-in text has an English text.
        tavrin::Localization::SetLanguageForTests(QStringLiteral("en"));
        for (const Constant& constant : kConstants)
            QVERIFY2(!constant.getter({}).isEmpty(), constant.name);
    }

    void lineEnding()
    {
#ifdef Q_OS_WIN
        // CR() is the platform's whole line ending, not a bare carriage return.
        QCOMPARE(tavrin::CR(), QStringLiteral("\r\n"));
#else
        QCOMPARE(tavrin::CR(), QStringLiteral("\n"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
