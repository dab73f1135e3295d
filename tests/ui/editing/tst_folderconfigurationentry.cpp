/*
 * Checks the two conversions between a folder's configuration map and the plain values that the
 * window's panes hold, without opening any window. Write puts the values into a map that may
 * already have content, and the tests look at what is replaced, what is kept and what falls back
 * to a default. Read goes the other way, starting from values that stand wherever the map says
 * nothing usable, and throws when a value is of the wrong kind. The tests need no set-up and share
 * nothing but two helper functions.
 */
#include "common/TypeMismatchException.h"
#include "ui/editing/FolderConfigurationEntry.h"

#include <QtTest>

using tavrin::FolderConfigurationEntry;
using Values = FolderConfigurationEntry::PaneValues;
using Versioning = FolderConfigurationEntry::Versioning;

namespace {

// The entry is taken by value, so the caller's map stays as it was and can be written to again
// with other values. Without further arguments the test writes into an empty map, where None as
// the versioning choice adds no key.
QVariantMap Written(const Values& values, QVariantMap entry = {}, Versioning versioning = Versioning::NoneWritesNothing)
{
    FolderConfigurationEntry::Write(entry, values, versioning);
    return entry;
}

// The smallest useful choice, a path, its folder name and one device. Everything else keeps the
// initial state of PaneValues, which is what the test of the defaults relies on.
Values Chosen(const QString& path = "/home/u/Photos")
{
    Values values;
    values.path = path;
    values.actualFolderName = "Photos";
    values.deviceIDs = {"SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV"};
    return values;
}

} // namespace

class TestFolderConfigurationEntry : public QObject {
    Q_OBJECT
private slots:
    void panesAsTheyOpenGiveTheDefaults()
    {
        const QVariantMap entry = Written(Chosen());
        QCOMPARE(entry.value("path").toString(), QStringLiteral("/home/u/Photos"));
        QCOMPARE(entry.value("label").toString(), QStringLiteral("Photos")); // empty name: the folder's own
        QCOMPARE(entry.value("type").toString(), QStringLiteral("sendreceive"));
        QCOMPARE(entry.value("order").toString(), QStringLiteral("random"));
        const QVariantMap minDiskFree = entry.value("minDiskFree").toMap();
        QCOMPARE(minDiskFree.value("value").typeId(), int(QMetaType::LongLong));
        QCOMPARE(minDiskFree.value("value").toDouble(), 1.0);
        QCOMPARE(minDiskFree.value("unit").toString(), QStringLiteral("%"));
        QCOMPARE(entry.value("rescanIntervalS").typeId(), int(QMetaType::LongLong));
        QCOMPARE(entry.value("rescanIntervalS").toDouble(), 60.0);
        QCOMPARE(entry.value("paused"), QVariant(false));
        QVERIFY(!entry.contains("versioning"));
        // Write does not make up an ID: a map that came without one leaves without one.
        QVERIFY(!entry.contains("id"));
        const QVariantList devices = entry.value("devices").toList();
        QCOMPARE(devices.size(), 1);
        // A device that is new to the entry is written with its ID alone, with no empty introducer
        // or other keys beside it.
        QCOMPARE(devices[0].toMap(), (QVariantMap{{"deviceID", Chosen().deviceIDs[0]}}));
    }

    void numbersFromTheFields_data()
    {
        QTest::addColumn<QString>("text");
        // The kind expected for the rescan interval: whole numbers are stored as integers and only
        // a real fraction as a double.
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("rescan");
        QTest::addColumn<double>("minFree");
        QTest::newRow("whole") << "120" << int(QMetaType::LongLong) << 120.0 << 120.0;
        QTest::newRow("zero") << "0" << int(QMetaType::LongLong) << 0.0 << 0.0;
        // The sign is not judged at this level: -5 is written as it stands. Refusing a negative
        // free space is left to the window, as its own test shows.
        QTest::newRow("negative") << "-5" << int(QMetaType::LongLong) << -5.0 << -5.0;
        QTest::newRow("fraction") << "2.5" << int(QMetaType::Double) << 2.5 << 2.5;
        QTest::newRow("blanks around") << " 30 " << int(QMetaType::LongLong) << 30.0 << 30.0;
        // Text that cannot be used gives each field its own default, 60 for the interval and 1 for
        // the free space. That is why the two expected columns differ from this row on.
        QTest::newRow("empty") << "" << int(QMetaType::LongLong) << 60.0 << 1.0;
        QTest::newRow("words") << "soon" << int(QMetaType::LongLong) << 60.0 << 1.0;
        // The whole text must be a number. The leading 5 is not picked out of "5 MB", so the
        // defaults apply.
        QTest::newRow("number and unit") << "5 MB" << int(QMetaType::LongLong) << 60.0 << 1.0;
        // Exponent notation is refused although it is a valid number elsewhere: "1e3" gives 60 and
        // not 1000.
        QTest::newRow("exponent") << "1e3" << int(QMetaType::LongLong) << 60.0 << 1.0;
    }

    void numbersFromTheFields()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(double, rescan);
        QFETCH(double, minFree);
        Values values = Chosen();
        // The same text goes into both fields, so one row checks the shared parsing and the two
        // separate defaults together.
        values.rescanIntervalText = text;
        values.minDiskFreeText = text;
        const QVariantMap entry = Written(values);
        QCOMPARE(entry.value("rescanIntervalS").typeId(), kind);
        QCOMPARE(entry.value("rescanIntervalS").toDouble(), rescan);
        QCOMPARE(entry.value("minDiskFree").toMap().value("value").toDouble(), minFree);
    }

    void popupRowsAndTheirValues_data()
    {
        QTest::addColumn<int>("typeRow");
        QTest::addColumn<int>("orderRow");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("order");
        QTest::newRow("send only, alphabetic") << 1 << 1 << "sendonly" << "alphabetic";
        QTest::newRow("receive only, smallest") << 2 << 2 << "receiveonly" << "smallestFirst";
        QTest::newRow("largest") << 0 << 3 << "sendreceive" << "largestFirst";
        QTest::newRow("oldest") << 0 << 4 << "sendreceive" << "oldestFirst";
        QTest::newRow("newest") << 0 << 5 << "sendreceive" << "newestFirst";
        // Neither -1 nor 6 is a row of its popup; the orders run from 0 to 5. The entry's own
        // "readonly" and "custom" must then stay, so a value without a row is not lost.
        QTest::newRow("no row: keys kept") << -1 << 6 << "readonly" << "custom";
    }

    void popupRowsAndTheirValues()
    {
        QFETCH(int, typeRow);
        QFETCH(int, orderRow);
        QFETCH(QString, type);
        QFETCH(QString, order);
        Values values = Chosen();
        values.folderTypeRow = typeRow;
        values.pullOrderRow = orderRow;
        // The entry starts with values that no valid row writes, so every other data row also
        // proves that the old value was replaced.
        const QVariantMap entry = Written(values, {{"type", "readonly"}, {"order", "custom"}});
        QCOMPARE(entry.value("type").toString(), type);
        QCOMPARE(entry.value("order").toString(), order);
    }

    void versioningRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("simple") << 1 << QVariantMap{{"type", "simple"}, {"params", QVariantMap{{"keep", "5"}}}};
        QTest::newRow("trash can") << 2 << QVariantMap{{"type", "trashcan"}, {"params", QVariantMap{{"cleanoutDays", "30"}}}};
        QTest::newRow("external") << 3 << QVariantMap{{"type", "external"}, {"params", QVariantMap{{"command", "/bin/keep %FILE_PATH%"}}}};
    }

    void versioningRows()
    {
        QFETCH(int, row);
        QFETCH(QVariantMap, expected);
        Values values = Chosen();
        values.versioningRow = row;
        // All three parameter texts are filled in every time. The comparison with the whole
        // expected map shows that only the one belonging to the chosen row is written.
        values.keepText = "5";
        values.cleanOutText = "30";
        values.commandText = "/bin/keep %FILE_PATH%";
        const QVariantMap versioning = Written(values).value("versioning").toMap();
        QCOMPARE(versioning, expected);
        // The parameter stays the text as typed, not a number.
        QCOMPARE(versioning.value("params").toMap().first().typeId(), int(QMetaType::QString));
    }

    // The edit window writes into the folder's own entry: what it does not show stays.
    void writingIntoAnExistingEntry()
    {
        // This device is in the entry already, while the one from Chosen is new and serves as its
        // introducer too.
        const QString shared = "3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6";
        const QString added = Chosen().deviceIDs[0];
        // Beside the shown settings the entry holds keys at three depths that no pane has: in the
        // folder, in its versioning and in the versioning's parameters.
        const QVariantMap before{
            {"id", "abcd-1234"},
            {"maxConflicts", 10},
            {"copyOwnershipFromParent", true},
            {"versioning", QVariantMap{{"type", "simple"},
                                       {"params", QVariantMap{{"keep", "3"}, {"versionsPath", "/v"}}},
                                       {"cleanupIntervalS", 3600}}},
            {"devices", QVariantList{QVariantMap{{"deviceID", shared}, {"introducedBy", added}}}}};
        Values values = Chosen();
        values.name = "Holiday";
        // Simple again, the type the entry already has, so the new "7" has to be merged into the
        // existing versioning and not replace it.
        values.versioningRow = 1;
        values.keepText = "7";
        // Four IDs that must become two elements: the first matches the existing device in spite
        // of its lower case, the empty one is dropped, and the repeated one is written once.
        values.deviceIDs = {shared.toLower(), QString(), added, added};
        const QVariantMap entry = Written(values, before, Versioning::NoneRemovesVersioning);

        QCOMPARE(entry.value("id").toString(), QStringLiteral("abcd-1234"));
        QCOMPARE(entry.value("maxConflicts").toInt(), 10);
        QCOMPARE(entry.value("copyOwnershipFromParent"), QVariant(true));
        QCOMPARE(entry.value("label").toString(), QStringLiteral("Holiday"));
        // The same versioning type keeps what it had beside the shown parameter.
        const QVariantMap versioning = entry.value("versioning").toMap();
        QCOMPARE(versioning.value("cleanupIntervalS").toInt(), 3600);
        QCOMPARE(versioning.value("params").toMap(), (QVariantMap{{"keep", "7"}, {"versionsPath", "/v"}}));
        // A device that stays keeps its introducer; no empty or repeated element is written.
        const QVariantList devices = entry.value("devices").toList();
        QCOMPARE(devices.size(), 2);
        // The element is the old one with its original upper-case ID; the spelling in the pane's
        // list serves only to find it.
        QCOMPARE(devices[0].toMap(), (QVariantMap{{"deviceID", shared}, {"introducedBy", added}}));
        QCOMPARE(devices[1].toMap(), (QVariantMap{{"deviceID", added}}));

        // Another type starts afresh; None removes the versioning in the edit window only.
        values.versioningRow = 2;
        values.cleanOutText = "9";
        // The type changes from simple to trash can, so "versionsPath" and "cleanupIntervalS" go
        // as well: settings of one type have no meaning carried over to another.
        QCOMPARE(Written(values, before).value("versioning").toMap(),
                 (QVariantMap{{"type", "trashcan"}, {"params", QVariantMap{{"cleanoutDays", "9"}}}}));
        values.versioningRow = 0;
        // The default mode leaves an existing versioning in place when None is chosen. Only a
        // caller that asks for removal, as the next line does, loses the key.
        QVERIFY(Written(values, before).contains("versioning"));
        QVERIFY(!Written(values, before, Versioning::NoneRemovesVersioning).contains("versioning"));

        // No device at all (this device's ID still unknown) leaves the devices as they were.
        values.deviceIDs = {QString()};
        // The list holds one element, but an empty one. After dropping it nothing is left, and
        // writing an empty list would unshare the folder from every device, so the old list is
        // kept.
        QCOMPARE(Written(values, before).value("devices"), before.value("devices"));
    }

    void readingBackFolderTypes_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<int>("row");
        // The expected 2 is the row the starting values hold, not a default of Read: a missing key
        // changes nothing.
        QTest::newRow("missing: as laid out") << QVariant() << 2;
        QTest::newRow("sendonly") << QVariant("sendonly") << 1;
        // Each direction has two spellings, and both lead to the same row. Letter case does not
        // matter, as the next row shows.
        QTest::newRow("readonly") << QVariant("readonly") << 1;
        QTest::newRow("SendOnly") << QVariant("SendOnly") << 1;
        QTest::newRow("receiveonly") << QVariant("receiveonly") << 2;
        QTest::newRow("writeonly") << QVariant("writeonly") << 2;
        QTest::newRow("sendreceive") << QVariant("sendreceive") << 0;
        QTest::newRow("readwrite") << QVariant("readwrite") << 0;
        // A type that is present but unknown gives row 0 and not the starting row 2, unlike a
        // missing one. The pull order is treated differently: an unknown order keeps the starting
        // row.
        QTest::newRow("unknown") << QVariant("receiveencrypted") << 0;
    }

    void readingBackFolderTypes()
    {
        QFETCH(QVariant, type);
        QFETCH(int, row);
        QVariantMap entry;
        // An invalid QVariant stands for the missing key, so it is left out of the map and not
        // inserted as a null value.
        if (type.isValid())
            entry.insert("type", type);
        Values start;
        // Row 2 is chosen because it differs from the 0 expected for an unknown type, so the two
        // cases cannot be confused.
        start.folderTypeRow = 2;
        QCOMPARE(FolderConfigurationEntry::Read(entry, start).folderTypeRow, row);
    }

    void readingBackTheOtherSettings()
    {
        const QVariantMap entry{
            {"label", "Docs"},
            {"path", "/d"},
            {"order", "largestFirst"},
            {"minDiskFree", QVariantMap{{"value", 5.0}, {"unit", "KB"}}},
            {"paused", true},
            {"versioning", QVariantMap{{"type", "Simple"}, {"params", QVariantMap{{"keep", 5}}}}},
            {"devices", QVariantList{QVariantMap{{"deviceID", "A"}}, QVariantMap{{"deviceID", "B"}}}}};
        // No starting values are given here, so whatever the entry lacks shows the state of fresh
        // PaneValues.
        const Values values = FolderConfigurationEntry::Read(entry);
        QCOMPARE(values.name, QStringLiteral("Docs"));
        QCOMPARE(values.path, QStringLiteral("/d"));
        QCOMPARE(values.pullOrderRow, 3);
        // The whole number 5.0 is shown as "5", without a decimal part.
        QCOMPARE(values.minDiskFreeText, QStringLiteral("5"));
        // Units are matched without regard to case and shown in the popup's own spelling, so "KB"
        // becomes "kB".
        QCOMPARE(values.minDiskFreeUnit, QStringLiteral("kB"));
        // The entry has no rescan interval, so the field keeps its initial text.
        QCOMPARE(values.rescanIntervalText, QStringLiteral("60"));
        QVERIFY(values.paused);
        QCOMPARE(values.versioningRow, 1);
        // The entry holds the number 5 and not text; for a versioning parameter both are accepted,
        // and the field gets its text.
        QCOMPARE(values.keepText, QStringLiteral("5"));
        QCOMPARE(values.deviceIDs, QStringList({"A", "B"}));

        // Unknown values leave the control as it was; an unknown unit shows "%".
        Values start;
        // Rows other than 0, so that a control left alone can be told from one that was reset.
        start.pullOrderRow = 4;
        start.versioningRow = 3;
        start.commandText = "typed";
        const Values other = FolderConfigurationEntry::Read(
            {{"order", "fastest"},
             {"minDiskFree", QVariantMap{{"value", 2}, {"unit", "PB"}}},
             {"versioning", QVariantMap{{"type", "staggered"}}}},
            start);
        QCOMPARE(other.pullOrderRow, 4);
        QCOMPARE(other.minDiskFreeUnit, QStringLiteral("%"));
        // Staggered has no row in the popup. The control stays on External with its command, so
        // the map alone must remember the real type.
        QCOMPARE(other.versioningRow, 3);
        QCOMPARE(other.commandText, QStringLiteral("typed"));
        // Trash can without parameters: its row, an empty field; no versioning: None.
        const Values trash = FolderConfigurationEntry::Read({{"versioning", QVariantMap{{"type", "trashcan"}}}});
        QCOMPARE(trash.versioningRow, 2);
        QVERIFY(trash.cleanOutText.isEmpty());
        // A missing versioning means None and resets the starting row 3 to 0. This differs from a
        // missing folder type, which leaves its row alone.
        QCOMPARE(FolderConfigurationEntry::Read({}, start).versioningRow, 0);
    }

    void valuesOfTheWrongKindAreRefused_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        // Each row has a single key, so an exception can only come from that one value.
        QTest::newRow("label list") << QVariantMap{{"label", QVariantList{1}}};
        QTest::newRow("minDiskFree text") << QVariantMap{{"minDiskFree", "1%"}};
        // Unlike text typed into a field, which falls back to 60, text in the entry where a number
        // belongs is an error and is not replaced by a default.
        QTest::newRow("rescan text") << QVariantMap{{"rescanIntervalS", "often"}};
        QTest::newRow("paused text") << QVariantMap{{"paused", "yes"}};
        QTest::newRow("devices map") << QVariantMap{{"devices", QVariantMap{}}};
        // The outer list is right and its element is wrong: the check must reach into the list,
        // where each device has to be a map.
        QTest::newRow("device text") << QVariantMap{{"devices", QVariantList{"A"}}};
    }

    void valuesOfTheWrongKindAreRefused()
    {
        QFETCH(QVariantMap, entry);
        // The exact exception type is asked for, so a failure of another kind does not count as a
        // refusal.
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException, FolderConfigurationEntry::Read(entry));
    }
};

QTEST_MAIN(TestFolderConfigurationEntry)
#include "tst_folderconfigurationentry.moc"
