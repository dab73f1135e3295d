/*
 * Pins down the Folder record: how it is read from the daemon's JSON, what it writes back, how its
 * device list and versioning change, and how it is tied to a drive. There are two readers, the
 * dictionary constructor and Folder::MakeFolderFromDictionary. Both must lead to the same written
 * JSON, but only the constructor looks up the volume and links a Drive held in App::config. The
 * output is compared in three forms: GetDict(), GetVariantMap() and GetText(). init() empties the
 * configuration and installs FakeVolume, so the drives follow from the path text, not from the
 * machine.
 */
#include "base/App.h"
#include "app/AppShell.h"
#include "base/TraceLog.h"
#include "common/NilObjectException.h"
#include "common/TypeMismatchException.h"
#include "config/client/Configuration.h"
#include "config/records/Drive.h"
#include "config/records/Folder.h"
#include "platform/Volumes.h"
#include "support/StrictVariant.h"
#include "support/TestHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using tavrin::Drive;
using tavrin::Folder;
using tavrin::platform::VolumeInfo;
using tavrin::platform::Volumes;

namespace {

// A broken literal ends the run here. If it became an empty object instead, Folder would accept it
// and fill in defaults, and the test would check something other than what it shows.
QJsonObject Parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad test JSON: %s", text);
    return document.object();
}

// Also called while a data table is being built, so a file that cannot be opened ends the run
// instead of leaving a table without the daemon's folders.
QJsonObject Fixture()
{
    QFile file(QStringLiteral(TAVRIN_TEST_DATA_DIR "/records/daemon-config.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The first path component names the volume: "/vol1/a" lies on "/vol1".
std::optional<VolumeInfo> FakeVolume(const QString& path)
{
    // Skipping empty parts keeps the leading slash from counting as a component: "/vol1/b/c"
    // splits into vol1, b and c and gives "/vol1". With no parts at all the answer is the root
    // volume.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return VolumeInfo{QStringLiteral("/"), QStringLiteral("root")};
    return VolumeInfo{QLatin1Char('/') + parts.first(), parts.first()};
}

} // namespace

class TestFolderRecord : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        App::config = tavrin::Configuration::GetInstance();
        // Tests count the drives and compare them by position, so records linked by an earlier
        // test have to go first.
        App::config->drives.clear();
        App::config->folders.clear();
        Volumes::SetResolverForTests(FakeVolume);
    }

    void cleanup()
    {
        Volumes::SetResolverForTests(nullptr);
        App::config = nullptr;
    }

    void emptyObjectGivesEveryDefault()
    {
        const Folder folder{QJsonObject()};
        // Several defaults are not the zero of their type, such as rescanIntervalS 60,
        // autoNormalize true, a limit of 1 %, maxConflicts -1 and weakHashThresholdPct 25. A
        // reader that took an absent key as 0 or false would fail here.
        const QJsonObject expected = Parse(R"({
            "id": "", "label": "", "filesystemType": "basic", "path": "", "type": "readwrite",
            "devices": [], "rescanIntervalS": 60, "ignorePerms": false, "autoNormalize": true,
            "minDiskFree": {"unit": "%", "value": 1}, "versioning": {"type": "", "params": {}},
            "copiers": 0, "pullers": 0, "hashers": 0, "order": "random", "ignoreDelete": false,
            "scanProgressIntervalS": 0, "pullerSleepS": 0, "pullerPauseS": 0, "maxConflicts": -1,
            "disableSparseFiles": false, "disableTempIndexes": false, "paused": false,
            "weakHashThresholdPct": 25})");
        const QJsonObject written = folder.GetDict();
        QCOMPARE(written.size(), 24);
        QCOMPARE(written, expected);
        // An empty path is not looked up, so no drive is linked and none is added to the
        // configuration.
        QVERIFY(!folder.drive);
        QVERIFY(App::config->drives.isEmpty());
        // Without a given "params" the six parameters are empty, not the defaults.
        QCOMPARE(folder.versioning->params.keep, QString());
        QCOMPARE(folder.versioning->params.cleanoutDays, QString());
    }

    void daemonFoldersRoundTripUnchanged()
    {
        const QJsonArray folders = Fixture().value("folders").toArray();
        // Without this check an empty list would let the loop pass with nothing compared.
        QVERIFY(!folders.isEmpty());
        for (const QJsonValue& value : folders) {
            const QJsonObject original = value.toObject();
            const Folder folder(original);
            QCOMPARE(folder.GetDict(), original);
            QCOMPARE(Folder::MakeFolderFromDictionary(original)->GetDict(), original);
        }
    }

    void largeIntegersStayExactThroughJsonText()
    {
        // 9223372036854775807 is the largest qint64, and 9007199254740993 is 2^53 + 1, the first
        // positive integer a double cannot hold. Going through a double would turn the latter into
        // 9007199254740992, so both reading and writing have to stay with integers.
        const Folder folder(Parse(R"({"rescanIntervalS": 9223372036854775807,
                                      "maxConflicts": -9007199254740993,
                                      "minDiskFree": {"unit": "kB", "value": 9007199254740993}})"));
        QCOMPARE(folder.rescanIntervalS, std::numeric_limits<qint64>::max());
        QCOMPARE(folder.maxConflicts, Q_INT64_C(-9007199254740993));
        QCOMPARE(folder.minDiskFree->value, Q_INT64_C(9007199254740993));
        // The written text is searched as well, because that is where a number printed from a
        // double would lose its last digits.
        const QByteArray text = QJsonDocument(folder.GetDict()).toJson(QJsonDocument::Compact);
        QVERIFY2(text.contains("\"rescanIntervalS\":9223372036854775807"), text.constData());
        QVERIFY2(text.contains("\"maxConflicts\":-9007199254740993"), text.constData());
        QVERIFY2(text.contains("\"value\":9007199254740993"), text.constData());
    }

    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("expected"); // the written value under key, as JSON

        // The fallback depends on whether the key is there, not on its value: without "label" the
        // id is used, while a given empty label stays empty.
        QTest::newRow("label falls back to id") << QByteArray(R"({"id": "f1"})") << "label" << QByteArray(R"("f1")");
        QTest::newRow("empty label stays empty") << QByteArray(R"({"id": "f1", "label": ""})") << "label" << QByteArray(R"("")");
        // A given zero is a value of its own and must not be replaced by the default of 25.
        QTest::newRow("present zero wins over default") << QByteArray(R"({"weakHashThresholdPct": 0})") << "weakHashThresholdPct" << QByteArray("0");
        // Unit and value have separate defaults, so giving one leaves the other at "%" or 1.
        QTest::newRow("threshold value only") << QByteArray(R"({"minDiskFree": {"value": 5}})") << "minDiskFree" << QByteArray(R"({"unit": "%", "value": 5})");
        QTest::newRow("threshold unit only") << QByteArray(R"({"minDiskFree": {"unit": "kB"}})") << "minDiskFree" << QByteArray(R"({"unit": "kB", "value": 1})");
        QTest::newRow("threshold empty object") << QByteArray(R"({"minDiskFree": {}})") << "minDiskFree" << QByteArray(R"({"unit": "%", "value": 1})");
        // The limit is a whole number in the record, so a fraction is rounded on reading: 2.5
        // becomes 3.
        QTest::newRow("fractional threshold rounds") << QByteArray(R"({"minDiskFree": {"unit": "GB", "value": 2.5}})") << "minDiskFree" << QByteArray(R"({"unit": "GB", "value": 3})");
        QTest::newRow("window number as double") << QByteArray(R"({"rescanIntervalS": 3600.0})") << "rescanIntervalS" << QByteArray("3600");
        // Without "params", or with null in its place, the kind's parameters are written as empty
        // text. Defaults come in only when a "params" object is given, as the trashcan and
        // staggered rows show.
        QTest::newRow("kind without params writes empty keep") << QByteArray(R"({"versioning": {"type": "simple"}})") << "versioning" << QByteArray(R"({"type": "simple", "params": {"keep": ""}})");
        QTest::newRow("null params means empty parameters") << QByteArray(R"({"versioning": {"type": "simple", "params": null}})") << "versioning" << QByteArray(R"({"type": "simple", "params": {"keep": ""}})");
        // The default is the digit 1 followed by a tab. Trimming it would change what is written
        // back, so the tab has to survive.
        QTest::newRow("trashcan default keeps its tab") << QByteArray(R"({"versioning": {"type": "trashcan", "params": {}}})") << "versioning" << QByteArray(R"({"type": "trashcan", "params": {"cleanoutDays": "1\t"}})");
        QTest::newRow("staggered fills missing defaults") << QByteArray(R"({"versioning": {"type": "staggered", "params": {"maxAge": "99"}}})") << "versioning" << QByteArray(R"({"type": "staggered", "params": {"cleanInterval": "3600", "maxAge": "99", "versionsPath": ""}})");
        // "cleanoutDays" is known but belongs to another kind and is left out; "other" is unknown
        // to the record and is passed through.
        QTest::newRow("only the kind's parameters") << QByteArray(R"({"versioning": {"type": "simple", "params": {"keep": "7", "cleanoutDays": "3", "other": "x"}}})") << "versioning" << QByteArray(R"({"type": "simple", "params": {"keep": "7", "other": "x"}})");
        // The kind is matched without regard to case, yet it is written back in the spelling it
        // came with.
        QTest::newRow("kind matches in any case") << QByteArray(R"({"versioning": {"type": "External", "params": {"command": "run %FILE_PATH%"}}})") << "versioning" << QByteArray(R"({"type": "External", "params": {"command": "run %FILE_PATH%"}})");
        // An unknown kind has no parameters of its own, so even the known "keep" is not written.
        QTest::newRow("unknown kind writes no params") << QByteArray(R"({"versioning": {"type": "weekly", "params": {"keep": "1"}}})") << "versioning" << QByteArray(R"({"type": "weekly", "params": {}})");
        QTest::newRow("empty device element") << QByteArray(R"({"devices": [{}]})") << "devices" << QByteArray(R"([{"deviceID": "", "introducedBy": ""}])");
        // Entries are neither merged nor sorted on reading. An absent introducedBy is filled in as
        // empty text, and the unknown member "x" stays with its entry.
        QTest::newRow("devices kept as given, duplicates too") << QByteArray(R"({"devices": [{"deviceID": "A", "x": 1}, {"deviceID": "A", "introducedBy": "B"}]})") << "devices" << QByteArray(R"([{"deviceID": "A", "introducedBy": "", "x": 1}, {"deviceID": "A", "introducedBy": "B"}])");
        QTest::newRow("null device list is empty") << QByteArray(R"({"devices": null})") << "devices" << QByteArray("[]");
    }

    void readingRules()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, key);
        QFETCH(QByteArray, expected);
        // A QJsonDocument holds an array or an object at the top, so a bare value such as 3600 is
        // wrapped in brackets and taken out again.
        const QJsonValue want = QJsonDocument::fromJson("[" + expected + "]").array().first();
        // Broken expected text would end up as Undefined, which is also what value() returns for a
        // key that was not written. The two would compare equal, so the row could pass without
        // testing anything.
        QVERIFY2(!want.isUndefined(), expected.constData());
        const QJsonObject dict = QJsonDocument::fromJson(input).object();
        QCOMPARE(Folder(dict).GetDict().value(key), want);
        QCOMPARE(Folder::MakeFolderFromDictionary(dict)->GetDict().value(key), want);
    }

    void unmodelledMembersGoBackAtEveryLevel()
    {
        // "name" and "tqignores" are the record's own fields, never the daemon's: they come back
        // only because the daemon sent them.
        const QJsonObject input = Parse(R"({"id": "x", "name": "n", "fsWatcherEnabled": false,
            "defaults": {"list": [1, "two", null]}, "rescanIntervalS": 5,
            "devices": [{"deviceID": "D", "introducedBy": "", "encryptionPassword": "pw"}, {"deviceID": "E"}],
            "minDiskFree": {"unit": "GB", "value": 2, "exact": 1.5},
            "versioning": {"type": "simple", "params": {"keep": "3", "cleanoutDays": "9", "custom": "c"},
                           "cleanupIntervalS": 3600, "fsType": "basic"}})");
        const QJsonObject written = Folder(input).GetDict();
        // The 24 modelled keys are joined by the three others from the input: name,
        // fsWatcherEnabled and defaults.
        QCOMPARE(written.size(), 24 + 3);
        QCOMPARE(written.value("name"), QJsonValue("n"));
        QCOMPARE(written.value("fsWatcherEnabled"), QJsonValue(false));
        QCOMPARE(written.value("defaults"), input.value("defaults"));
        QCOMPARE(written.value("devices").toArray().at(0).toObject(),
                 (QJsonObject{{"deviceID", "D"}, {"introducedBy", ""}, {"encryptionPassword", "pw"}}));
        QCOMPARE(written.value("devices").toArray().at(1).toObject(), (QJsonObject{{"deviceID", "E"}, {"introducedBy", ""}}));
        QCOMPARE(written.value("minDiskFree").toObject(), input.value("minDiskFree").toObject());
        // A modelled parameter of another kind is still not written; an unmodelled one is.
        QCOMPARE(written.value("versioning").toObject(),
                 Parse(R"({"type": "simple", "params": {"keep": "3", "custom": "c"}, "cleanupIntervalS": 3600, "fsType": "basic"})"));

        // The edit entry's reader keeps them too; the configuration drops them for a new folder.
        QCOMPARE(Folder::MakeFolderFromDictionary(input)->GetDict(), written);
        auto made = Folder::MakeFolderFromDictionary(input);
        // Unmodelled members go at every level, not just the top: the versioning object below also
        // loses "custom", "cleanupIntervalS" and "fsType".
        made->DropUnmodelled();
        QCOMPARE(made->GetDict().size(), 24);
        QCOMPARE(made->GetDict().value("versioning").toObject(), Parse(R"({"type": "simple", "params": {"keep": "3"}})"));
        // Taking the unmodelled members from a record read from the same input brings the full
        // output back, nested ones included.
        made->CarryUnmodelledFrom(Folder(input));
        QCOMPARE(made->GetDict(), written);
        // Published and posted forms agree.
        const QString difference = StrictVariant::Difference(written.toVariantMap(), Folder(input).GetVariantMap());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void wrongKindsFail_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failure");
        // Null where an object is needed raises a different failure from a value of the wrong
        // kind, so each row names the class it expects. A null device list is the exception: it
        // reads as empty and has no row here.
        const QString mismatch = QStringLiteral("TypeMismatchException");
        const QString nil = QStringLiteral("NilObjectException");
        QTest::newRow("text for a number") << QByteArray(R"({"rescanIntervalS": "60"})") << mismatch;
        QTest::newRow("number for a text") << QByteArray(R"({"label": 5})") << mismatch;
        QTest::newRow("text for a Boolean") << QByteArray(R"({"paused": "true"})") << mismatch;
        // 1e30 is a whole number but far beyond the qint64 range; it must be refused, not cut down
        // to the nearest limit.
        QTest::newRow("number beyond 64 bits") << QByteArray(R"({"copiers": 1e30})") << mismatch;
        QTest::newRow("devices not an array") << QByteArray(R"({"devices": {}})") << mismatch;
        QTest::newRow("device not an object") << QByteArray(R"({"devices": ["A"]})") << mismatch;
        QTest::newRow("device null") << QByteArray(R"({"devices": [null]})") << nil;
        QTest::newRow("device ID a number") << QByteArray(R"({"devices": [{"deviceID": 7}]})") << mismatch;
        QTest::newRow("threshold not an object") << QByteArray(R"({"minDiskFree": 5})") << mismatch;
        QTest::newRow("threshold null") << QByteArray(R"({"minDiskFree": null})") << nil;
        QTest::newRow("threshold value text") << QByteArray(R"({"minDiskFree": {"value": "5"}})") << mismatch;
        QTest::newRow("versioning null") << QByteArray(R"({"versioning": null})") << nil;
        QTest::newRow("versioning text") << QByteArray(R"({"versioning": "simple"})") << mismatch;
        QTest::newRow("params not an object") << QByteArray(R"({"versioning": {"params": [1]}})") << mismatch;
        QTest::newRow("parameter not a text") << QByteArray(R"({"versioning": {"type": "simple", "params": {"keep": 5}}})") << mismatch;
    }

    void wrongKindsFail()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, failure);
        const QJsonObject dict = QJsonDocument::fromJson(input).object();
        // Both readers have to refuse the same input with the same failure, so each row runs
        // twice.
        for (int way = 0; way < 2; ++way) {
            try {
                // The variable needs a name: the statement Folder(dict); would declare a new
                // variable called dict instead of passing the object in.
                if (way == 0)
                    Folder folder(dict);
                else
                    Folder::MakeFolderFromDictionary(dict);
                QFAIL("no failure raised");
            } catch (const tavrin::RuntimeException& e) {
                // The handler catches the base class and so takes either failure; comparing the
                // class name makes sure it is the expected one.
                QCOMPARE(e.ClassName(), failure);
                QVERIFY(!e.Message().isEmpty());
            }
        }
    }

    // The observers' dictionary is made apart from the JSON form; it must stay that form's
    // conversion, types included.
    void dictionaryIsTheJsonFormConverted_data()
    {
        QTest::addColumn<QJsonObject>("input");
        const QJsonArray fixtureFolders = Fixture().value("folders").toArray();
        // The index goes into the row's name so that a failure points to one folder of the file;
        // the cast matches the %lld in the format.
        for (qsizetype i = 0; i < fixtureFolders.size(); ++i)
            QTest::addRow("daemon folder %lld", qlonglong(i)) << fixtureFolders[i].toObject();
        QTest::newRow("every default") << QJsonObject();
        QTest::newRow("simple versioning, non-ASCII label") << Parse(R"({"id": "s", "label": "Fotos été",
            "versioning": {"type": "simple", "params": {"keep": "9"}}, "paused": true, "ignorePerms": true})");
        QTest::newRow("external versioning") << Parse(R"({"versioning": {"type": "EXTERNAL", "params": {"command": "x"}}})");
        QTest::newRow("unknown versioning kind") << Parse(R"({"versioning": {"type": "weekly", "params": {"keep": "1"}}})");
        // Two entries with one device ID check that the list is converted entry by entry, and
        // numbers beyond 2^53 check that integers stay integers in both forms.
        QTest::newRow("twin shares, large numbers") << Parse(R"({"devices": [{"deviceID": "A"}, {"deviceID": "A", "introducedBy": "B"}],
            "rescanIntervalS": 9223372036854775807, "maxConflicts": -9007199254740993,
            "minDiskFree": {"unit": "GB", "value": 9007199254740993}})");
    }

    void dictionaryIsTheJsonFormConverted()
    {
        QFETCH(QJsonObject, input);
        const Folder folder(input);
        // The helper is used because QVariant's own equality can accept numbers of different
        // types; an empty result means values and types agree.
        const QString difference =
            StrictVariant::Difference(folder.GetDict().toVariantMap(), folder.GetVariantMap());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void recordWithoutSubRecordsCannotBeWritten()
    {
        // A default-constructed folder has neither a limit nor versioning, and both writers refuse
        // to work until the two are set. Setting only the limit is not enough, which the second
        // pair of checks shows.
        Folder folder;
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, folder.GetDict());
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, folder.GetVariantMap());
        folder.minDiskFree = tavrin::MinDiskFree(QStringLiteral("%"), 1);
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, folder.GetDict());
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, folder.GetVariantMap());
        folder.versioning = tavrin::FolderVersioning();
        const QJsonObject written = folder.GetDict();
        QCOMPARE(written.size(), 24);
        // The device list needs no such preparation: left alone, it is written as an empty array.
        QCOMPARE(written.value("devices"), QJsonValue(QJsonArray()));
    }

    void writtenDictionaryIsACopy()
    {
        Folder folder(Parse(R"({"id": "f", "devices": [{"deviceID": "A"}]})"));
        QJsonObject first = folder.GetDict();
        // Editing the returned object, including its nested array, must leave the record as it
        // was.
        first.insert("id", "changed");
        first.insert("devices", QJsonArray());
        QCOMPARE(folder.id, QString("f"));
        QCOMPARE(folder.devices.size(), 1);
        QCOMPARE(folder.GetDict(), folder.GetDict());
    }

    void versioningKindChangeWritesStoredParameters()
    {
        Folder folder(Parse(R"({"versioning": {"type": "simple", "params": {"keep": "7", "cleanoutDays": "3"}}})"));
        // On reading, parameters of other kinds are stored too, though they are not written. After
        // the switch "cleanoutDays" appears with its stored "3", and "keep" drops out of the
        // output.
        folder.versioning->type = QStringLiteral("trashcan");
        QCOMPARE(folder.GetDict().value("versioning").toObject().value("params").toObject(),
                 Parse(R"({"cleanoutDays": "3"})"));
        // A partial copy changes only the keys it holds and keeps no defaults.
        folder.versioning->SetParams(Parse(R"({"cleanoutDays": "9"})"));
        QCOMPARE(folder.versioning->params.cleanoutDays, QString("9"));
        QCOMPARE(folder.versioning->params.keep, QString("7"));
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException,
                                 folder.versioning->SetParams(Parse(R"({"cleanoutDays": "1", "keep": 2})")));
        // A failing SetParams is not rolled back: cleanoutDays was already taken when the number
        // under "keep" raised the error, and "keep" holds its former value. Callers cannot count
        // on all or nothing.
        QCOMPARE(folder.versioning->params.cleanoutDays, QString("1"));
        QCOMPARE(folder.versioning->params.keep, QString("7"));
    }

    void sharingList()
    {
        Folder folder{QJsonObject()};
        folder.AddDevice("AAA-111", "");
        folder.AddDevice("aaa-111", "INTRO"); // same device, other case: nothing changes
        folder.AddDevice("BBB-222", "AAA-111");
        QCOMPARE(folder.devices.size(), 2);
        QCOMPARE(folder.devices.at(0).introducedBy, QString());
        QCOMPARE(folder.devices.at(1).deviceID, QString("BBB-222"));
        QVERIFY(folder.IsSharedWithDevice("bbb-222"));
        // IDs are compared whole, so a shortened one does not match, while a difference in case
        // does no harm.
        QVERIFY(!folder.IsSharedWithDevice("BBB-22"));

        folder.RemoveDevice("ccc"); // not listed: no change
        QCOMPARE(folder.devices.size(), 2);
        folder.RemoveDevice("aaa-111");
        QCOMPARE(folder.devices.size(), 1);
        QCOMPARE(folder.devices.at(0).deviceID, QString("BBB-222"));
    }

    void removeTakesTheLastOfTwinEntries()
    {
        Folder folder(Parse(R"({"devices": [{"deviceID": "A", "introducedBy": "first"},
                                             {"deviceID": "B"},
                                             {"deviceID": "a", "introducedBy": "second"}]})"));
        // One of the twins already matches, so the add is ignored and "third" is never stored.
        folder.AddDevice("A", "third");
        QCOMPARE(folder.devices.size(), 3);
        // One call removes one entry, and it is the last match: "a" with introducer "second" goes,
        // although it is spelt in the other case. The first twin stays, so the folder still counts
        // as shared with that device.
        folder.RemoveDevice("A");
        QCOMPARE(folder.devices.size(), 2);
        QCOMPARE(folder.devices.at(0).introducedBy, QString("first"));
        QVERIFY(folder.IsSharedWithDevice("A"));
    }

    void foldersOnOneVolumeShareOneDrive()
    {
        const Folder a(Parse(R"({"path": "/vol1/a"})"));
        const Folder b(Parse(R"({"path": "/vol1/b/c"})"));
        const Folder c(Parse(R"({"path": "/vol2/x"})"));
        const Folder none(Parse(R"({"path": ""})"));
        // Three paths on two volumes make two drives, and the empty path adds none.
        QCOMPARE(App::config->drives.size(), 2);
        QVERIFY(a.drive);
        // This compares pointers: both folders hold the same Drive object, so a measurement made
        // through one is seen by the other.
        QCOMPARE(a.drive, b.drive);
        // Drives are appended in the order in which their volumes first turn up.
        QCOMPARE(c.drive, App::config->drives.at(1));
        QCOMPARE(a.drive->path, QString("/vol1"));
        QCOMPARE(a.drive->name, QString("vol1"));
        QVERIFY(!none.drive);
        // The link goes one way; reading a folder does not enter it in the drive's own folder
        // list.
        QVERIFY(a.drive->folders.isEmpty());

        // Fetching the same configuration again finds the same records.
        const Folder again(Parse(R"({"path": "/vol1/other"})"));
        // The lookup finds the drive that is already listed for /vol1, so reading folders again
        // does not pile up duplicates.
        QCOMPARE(App::config->drives.size(), 2);
        QCOMPARE(again.drive, a.drive);

        // Only the dictionary constructor links the volume.
        QVERIFY(!Folder::MakeFolderFromDictionary(Parse(R"({"path": "/vol3/a"})"))->drive);
        QCOMPARE(App::config->drives.size(), 2);
    }

    void folderWithoutVolumeIsNeverShortOfSpace()
    {
        // An empty optional means that no volume could be found. The folder is still read in full,
        // it just has no drive.
        Volumes::SetResolverForTests([](const QString&) { return std::optional<VolumeInfo>(); });
        const Folder noVolume(Parse(R"({"path": "/somewhere"})"));
        QVERIFY(!noVolume.drive);
        const Folder relative(Parse(R"({"path": "relative/path"})"));
        QVERIFY(!relative.drive);
        // Without a drive there are no figures to hold against the limit, so no shortage is
        // reported.
        QVERIFY(!relative.NotEnoughFreeDiskSpace());
        QCOMPARE(relative.GetFreeDiskSpaceReport(), Parse(R"({"sufficient": false})"));
        QVERIFY(App::config->drives.isEmpty());
    }

    void pathWithoutAnItemIsTraced()
    {
        TestHome home;
        AppShell::ResetForTests();
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
        App::config = tavrin::Configuration::GetInstance();
        const Folder folder(Parse(R"({"id": "r", "path": "relative/path", "type": "sendonly"})"));
        QVERIFY(!folder.drive);
        QCOMPARE(folder.type, QString("sendonly")); // reading went on after the trace
        // The trace is flushed before the file is opened, as lines still waiting to be written
        // would not be found in it.
        tavrin::TraceLog::Flush();
        QFile file(tavrin::TraceLog::FilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString trace = QString::fromUtf8(file.readAll());
        // The text is already in memory, so the shell is reset ahead of the checks; a failing
        // check leaves the function at once and would skip a reset placed after it.
        AppShell::ResetForTests();
        QVERIFY2(trace.contains(QStringLiteral("\tERROR: ")), qPrintable(trace));
        // The end of the trace is compared, so the entry naming SetDrive has to be the last one
        // written.
        QVERIFY2(trace.trimmed().endsWith(QStringLiteral(" in tavrin.Folder.SetDrive")), qPrintable(trace));
    }

    void freeSpaceFollowsTheSharedDrive()
    {
        Folder folder(Parse(R"({"path": "/vol1/a", "minDiskFree": {"unit": "%", "value": 25}})"));
        QVERIFY(folder.drive);
        // Both sizes are set through the folder: 250 of 1000 bytes is 25 %, which meets the limit
        // of 25 and counts as too little.
        folder.drive->totalSize = 1000;
        folder.drive->bytesFree = 250;
        QVERIFY(folder.NotEnoughFreeDiskSpace());
        QCOMPARE(folder.GetFreeDiskSpaceReport(), Parse(R"({"sufficient": true})"));
        // This time the change goes through the configuration's list. The folder sees it because
        // the record is shared, and 25.1 % free is enough.
        App::config->drives.first()->bytesFree = 251;
        QVERIFY(!folder.NotEnoughFreeDiskSpace());
    }

    void volumeLinkNeedsTheConfigurationClient()
    {
        App::config = nullptr;
        // The drive has to be found or added in the configuration's list, so a folder with a path
        // cannot be built while there is none.
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, Folder(Parse(R"({"path": "/vol1/a"})")));
        // Without a path nothing is looked up.
        QCOMPARE(Folder(Parse(R"({"id": "x"})")).id, QString("x"));
    }

    void textDump()
    {
        const Folder folder(Parse(R"({
            "id": "f1", "label": "", "path": "/data/f1", "type": "sendonly",
            "devices": [{"deviceID": "D1", "introducedBy": ""}, {"deviceID": "D2", "introducedBy": "D1"}],
            "rescanIntervalS": 1000000, "paused": true, "maxConflicts": -1,
            "minDiskFree": {"unit": "GB", "value": 3},
            "versioning": {"type": "simple", "params": {"keep": "5"}}})"));
        // The dump is not a copy of the JSON: "order" is left out, and versioning shows the
        // parameters of its kind but not the kind itself. Nested records are indented by a tab, an
        // empty line closes the versioning block, numbers carry no group separators, and the last
        // line has no newline.
        const QString expected = QStringLiteral(
            "id: \tf1\n"
            "label: \t\n"
            "filesystemType: \tbasic\n"
            "path: \t/data/f1\n"
            "type: \tsendonly\n"
            "devices: \n"
            "\tdeviceID: \tD1\n"
            "\tintroducedBy: \t\n"
            "\tdeviceID: \tD2\n"
            "\tintroducedBy: \tD1\n"
            "rescanIntervalS: \t1000000\n"
            "ignorePerms: \tFalse\n"
            "autoNormalize: \tTrue\n"
            "minDiskFree: \n"
            "\tunit: \tGB\n"
            "\tvalue: \t3\n"
            "versioning: \n"
            "\tkeep: \t5\n"
            "\n"
            "copiers: \t0\n"
            "pullers: \t0\n"
            "hashers: \t0\n"
            "ignoreDelete: \tFalse\n"
            "scanProgressIntervalS: \t0\n"
            "pullerSleepS: \t0\n"
            "pullerPauseS: \t0\n"
            "maxConflicts: \t-1\n"
            "disableSparseFiles: \tFalse\n"
            "disableTempIndexes: \tFalse\n"
            "paused: \tTrue\n"
            "weakHashThresholdPct: \t25");
        QCOMPARE(folder.GetText(), expected);
        // Asking twice must give the same text, so the dump may not build up from one call to the
        // next.
        QCOMPARE(folder.GetText(), folder.GetText());
    }

    void textDumpWithoutDevicesOrVersioning()
    {
        const QString text = Folder(Parse(R"({"id": "f"})")).GetText();
        QVERIFY(text.contains("devices: \nrescanIntervalS: \t60\n"));
        // With no versioning parameters the heading and the closing empty line remain.
        QVERIFY(text.contains("versioning: \n\ncopiers: \t0\n"));
        QVERIFY(text.endsWith("weakHashThresholdPct: \t25"));
        // The default-constructed folder lacks its limit and versioning, and the dump refuses it
        // just as the writers do.
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, Folder().GetText());
    }

    void versioningDumpPerKind_data()
    {
        QTest::addColumn<QByteArray>("versioning");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QByteArray(R"({"type": ""})") << QString();
        // The tab after the 1 is part of the stored default, not a separator added by the dump.
        QTest::newRow("trashcan default") << QByteArray(R"({"type": "trashcan", "params": {}})") << QString("\tcleanoutDays: \t1\t\n");
        QTest::newRow("staggered defaults") << QByteArray(R"({"type": "staggered", "params": {}})")
                                            << QString("\tcleanInterval: \t3600\n\tmaxAge: \t31536000\n\tversionsPath: \t\n");
        QTest::newRow("external") << QByteArray(R"({"type": "external", "params": {"command": "x"}})") << QString("\tcommand: \tx\n");
        // A given "keep" is not shown, because an unknown kind has no parameters to list.
        QTest::newRow("unknown") << QByteArray(R"({"type": "other", "params": {"keep": "1"}})") << QString();
    }

    void versioningDumpPerKind()
    {
        QFETCH(QByteArray, versioning);
        QFETCH(QString, expected);
        // The object holds nothing but versioning; with no path there is no volume lookup, so the
        // dump is the only thing under test.
        const QJsonObject dict{{"versioning", QJsonDocument::fromJson(versioning).object()}};
        QCOMPARE(Folder(dict).versioning->GetText(), expected);
    }
};

QTEST_GUILESS_MAIN(TestFolderRecord)
#include "tst_folderrecord.moc"
